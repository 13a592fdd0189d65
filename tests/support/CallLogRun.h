#pragma once

// The real program's call log as a test handles it: the lines of calls an NCID server sends, KITE
// calls sent to the program at a pace, files moved, and what the application log says of calls
// that were not written.

#include "FreePorts.h"
#include "KITEWire.h"
#include "ProgramRun.h"
#include "SqliteSession.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <cstdio>
#include <functional>

#include <sys/stat.h>

// "*DATE*MMDDYYYY*TIME*hhmm" of a moment.
inline QByteArray dateFields(const QDateTime &at)
{
    return "*DATE*" + at.toString(QStringLiteral("MMddyyyy")).toLatin1() + "*TIME*"
           + at.toString(QStringLiteral("HHmm")).toLatin1();
}

// A call line or log line of a caller, dated `at`.
inline QByteArray callLine(const QByteArray &type, const QDateTime &at, const QByteArray &name,
                           const QByteArray &number)
{
    return type + ": " + dateFields(at) + "*LINE*POTS*NMBR*" + number + "*MESG*NONE*NAME*" + name + "*";
}

inline qint64 rowCount(const QString &database)
{
    return sqliteShell(database, QStringLiteral("select count(*) from CALLLOG")).value(0).toLongLong();
}

// The settings of a program that takes KITE calls on `port` and stores them.
inline QByteArray kiteSettings(quint16 port)
{
    return "KITEClient=TRUE\nKITEClient.ClientServerIP=127.0.0.1\nKITEClient.ClientServerPort="
           + QByteArray::number(freeUdpPort()) + "\nKITEClient.ListenPort=" + QByteArray::number(port)
           + "\nKITEClientLogCalls=TRUE\nCallShow=FALSE\n";
}

// A KITE server of the test that starts the program as its client, storing its calls, and sends it
// calls "<name> <i>" from 3135<600000 + i>, about `perSecond` a second, a hundred at a time: after
// each hundred it waits until the program has shown the last of them, so that none is lost in a
// full socket buffer. `start` starts the program with those settings (by default the copy's own
// start).
class KiteCalls
{
public:
    explicit KiteCalls(ProgramCopy &copy, const std::function<void(const QByteArray &settings)> &start = {})
        : mCopy(copy)
        , mPort(freeUdpPort())
    {
        mSender.bind(QHostAddress::LocalHost, 0);
        if (start)
            start(kiteSettings(mPort));
        else
            copy.start(kiteSettings(mPort));
    }
    static QByteArray name(const QByteArray &prefix, int i) { return prefix + ' ' + QByteArray::number(i); }
    static QByteArray number(int i) { return "3135" + QByteArray::number(600000 + i); }

    // Sends the call "<prefix> <i>" at once, without waiting for the program to show it.
    void sendOne(const QByteArray &prefix, int i)
    {
        mSender.writeDatagram(kiteDatagram(3, 0, name(prefix, i), number(i)), QHostAddress::LocalHost, mPort);
    }

    // Sends calls `from` to `to` (not included); `between` runs after each hundred.
    bool send(const QByteArray &prefix, int from, int to, int perSecond = 800,
              const std::function<void(int sent)> &between = {})
    {
        const int first = from;
        QElapsedTimer pace;
        pace.start();
        for (int i = from; i < to;) {
            const int end = std::min(to, i + 100);
            for (; i < end; ++i) {
                while (pace.elapsed() * perSecond < qint64(i - from) * 1000)
                    QTest::qWait(1);
                sendOne(prefix, i);
            }
            const QString last = QString::fromLatin1(name(prefix, end - 1));
            QElapsedTimer wait;
            wait.start();
            while (mCopy.lastCall().value(0) != last) {
                if (wait.elapsed() > 60000) {
                    qWarning("call %s not shown", qPrintable(last));
                    return false;
                }
                QTest::qWait(5);
            }
            if (between)
                between(end - first);
            pace.restart();
            from = end;
        }
        return true;
    }

private:
    ProgramCopy &mCopy;
    quint16 mPort;
    QUdpSocket mSender;
};

// Renames a file within its folder system; false when the system refused.
inline bool moveFile(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Another program (an sqlite3 shell) that reads the call log in one transaction from when it has
// begun until it ends: the program can't write what it commits meanwhile into the file.
class CallLogRead
{
public:
    explicit CallLogRead(const QString &database)
    {
        // Its answers unbuffered, to tell when its read has begun.
        mShell.start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), QStringLiteral("sqlite3"), database});
        mShell.write("begin;\nselect count(*) from CALLLOG;\n");
    }
    ~CallLogRead() { end(); }
    CallLogRead(const CallLogRead &) = delete;
    CallLogRead &operator=(const CallLogRead &) = delete;

    // Whether its read has begun, on the rows it counted.
    bool begun(qint64 rows)
    {
        return QTest::qWaitFor(
            [&] { return (mAnswer += mShell.readAllStandardOutput()).trimmed() == QByteArray::number(rows); }, 30000);
    }
    // Ends the read and the shell; false when that failed.
    bool end()
    {
        if (mShell.state() == QProcess::NotRunning)
            return mShell.exitStatus() == QProcess::NormalExit && mShell.exitCode() == 0;
        mShell.write("commit;\n.quit\n");
        mShell.closeWriteChannel();
        return mShell.waitForFinished(HangMs) && mShell.exitStatus() == QProcess::NormalExit && mShell.exitCode() == 0;
    }

private:
    QProcess mShell;
    QByteArray mAnswer;
};

// Counts the rows of each number that the call-log files hold together into `rows`, through the
// sqlite3 shell. What the integrity check said of a file that failed it; empty when all passed.
inline QString countNumbers(const QStringList &files, QHash<QString, int> &rows)
{
    QString unsound;
    for (const QString &file : files) {
        const QStringList check = sqliteShell(file, QStringLiteral("pragma integrity_check"));
        if (check != QStringList{QStringLiteral("ok")})
            unsound += file + QStringLiteral(": ") + check.join(u' ') + u'\n';
        for (const QString &number : sqliteShell(file, QStringLiteral("select CIDNUMBER from CALLLOG")))
            ++rows[number];
    }
    return unsound;
}

// The lines of the application log that name a call that was not written, and how many calls
// they account for: a line names one, a count line ("… (N times since the last such line)") N.
inline qint64 callsNotWritten(const QString &log, const QString &name)
{
    static const QRegularExpression counted(QStringLiteral(" \\((\\d+) times since the last such line\\)$"));
    qint64 calls = 0;
    for (const QString &line : log.split(u'\n')) {
        if (!line.contains(QStringLiteral("Error, call record not written: "))
            || !line.contains(QStringLiteral(" CIDNAME=") + name))
            continue;
        const QRegularExpressionMatch times = counted.match(line);
        calls += times.hasMatch() ? times.captured(1).toLongLong() : 1;
    }
    return calls;
}

// A copy of the file alone, as a backup with cp takes it, in a folder of its own: nothing of its
// write-ahead log beside it. Empty when it could not be copied.
inline QString copyAlone(const QString &file, const QString &folder)
{
    QDir().mkpath(folder);
    const QString copy = folder + QStringLiteral("/copy.sdb");
    QFile::remove(copy);
    return QFile::copy(file, copy) ? copy : QString();
}

// Moves a file with the system's "mv", which copies it and removes the old name when the new one is
// on another file system; false when it failed.
inline bool moveWithMv(const QString &from, const QString &to)
{
    QProcess mv;
    mv.start(QStringLiteral("mv"), {QStringLiteral("-f"), from, to});
    return mv.waitForFinished(HangMs) && mv.exitStatus() == QProcess::NormalExit && mv.exitCode() == 0;
}

// A folder on another file system than `near` (a tmpfs), removed with the object; empty when there
// is none the test may use.
class OtherFileSystemFolder
{
public:
    explicit OtherFileSystemFolder(const QString &near)
        : mDir(QStringLiteral("/dev/shm/rmx-otherfs-XXXXXX"))
    {
        struct stat here
        {
        };
        struct stat there
        {
        };
        if (mDir.isValid() && ::stat(QFile::encodeName(near).constData(), &here) == 0
            && ::stat(QFile::encodeName(mDir.path()).constData(), &there) == 0 && here.st_dev != there.st_dev)
            mPath = mDir.path();
    }
    QString path() const { return mPath; }

private:
    QTemporaryDir mDir;
    QString mPath;
};
