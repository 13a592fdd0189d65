#pragma once

// Another program's connection to an SQLite database, as the tests play it with the sqlite3 shell.

#include "Waits.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

// Another program's connection to a database that stays open between its statements (an sqlite3
// shell), as a database browser keeps one.
class SqliteSession
{
public:
    explicit SqliteSession(const QString &database)
    {
        mShell.start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), QStringLiteral("-eL"), QStringLiteral("sqlite3"),
                                                database});
        mShell.waitForStarted();
        mShell.write(".timeout 30000\n");
    }
    ~SqliteSession() { end(); }
    SqliteSession(const SqliteSession &) = delete;
    SqliteSession &operator=(const SqliteSession &) = delete;

    // Runs the statements and returns what they print, a line each, and each error as a line
    // "error: ..."; waits for them to end, at most `waitMs`.
    QStringList run(const QString &sql, int waitMs = 60000)
    {
        const QByteArray marker = "end of statements " + QByteArray::number(++mRuns);
        mShell.write(sql.toUtf8() + "\nselect '" + marker + "';\n");
        QByteArray out;
        QElapsedTimer wait;
        wait.start();
        while (!out.contains(marker) && wait.elapsed() < waitMs && mShell.state() == QProcess::Running) {
            mShell.waitForReadyRead(100);
            out += mShell.readAllStandardOutput();
        }
        QStringList lines = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
        lines.removeAll(QString::fromLatin1(marker));
        for (const QString &error : QString::fromUtf8(mShell.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts))
            lines.append(QStringLiteral("error: ") + error);
        if (!out.contains(marker))
            lines.append(QStringLiteral("error: no answer"));
        return lines;
    }
    // Ends the shell (its connection closes); false when that failed.
    bool end()
    {
        if (mShell.state() == QProcess::NotRunning)
            return mShell.exitStatus() == QProcess::NormalExit;
        mShell.write(".quit\n");
        mShell.closeWriteChannel();
        return mShell.waitForFinished(HangMs) && mShell.exitStatus() == QProcess::NormalExit;
    }

private:
    QProcess mShell;
    int mRuns = 0;
};
