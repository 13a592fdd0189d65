#pragma once

// A desktop of the test's own: a virtual X server (Xvfb, on a display number it picks itself) with
// the openbox window manager, and xdotool to find windows and to type and click as a user does.

#include "Waits.h"

#include <QProcess>
#include <QtTest>

class X11Desktop
{
public:
    X11Desktop() = default;
    ~X11Desktop() { stop(); }
    X11Desktop(const X11Desktop &) = delete;
    X11Desktop &operator=(const X11Desktop &) = delete;

    // Starts the server and the window manager and waits until both serve; false (with the reason
    // in error()) otherwise.
    bool start()
    {
        // The server writes the display number it took to the given descriptor, once it listens.
        mServer.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")});
        if (!mServer.waitForStarted(HangMs))
            return fail(QStringLiteral("Xvfb did not start (package xvfb)"));
        QByteArray number;
        QDeadlineTimer deadline(30000);
        while (!number.contains('\n') && !deadline.hasExpired() && mServer.state() == QProcess::Running) {
            mServer.waitForReadyRead(500);
            number += mServer.readAllStandardOutput();
        }
        if (!number.contains('\n'))
            return fail(QStringLiteral("Xvfb gave no display number: ")
                        + QString::fromUtf8(mServer.readAllStandardError()));
        mDisplay = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

        mWindowManager.setProcessEnvironment(environment());
        mWindowManager.start(QStringLiteral("openbox"), {});
        if (!mWindowManager.waitForStarted(HangMs))
            return fail(QStringLiteral("openbox did not start (package openbox)"));
        // The window manager serves once it tells the desktops apart.
        deadline.setRemainingTime(30000);
        while (!xdotool({QStringLiteral("get_num_desktops")}).ok) {
            if (deadline.hasExpired() || mWindowManager.state() != QProcess::Running)
                return fail(QStringLiteral("openbox did not take the display"));
            QTest::qWait(100);
        }
        return true;
    }

    void stop()
    {
        for (QProcess *process : {&mWindowManager, &mServer}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(HangMs)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    QString display() const { return mDisplay; }
    QString error() const { return mError; }

    // The environment of a program that shows its windows on this desktop.
    QProcessEnvironment environment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) const
    {
        env.insert(QStringLiteral("DISPLAY"), mDisplay);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // libxkbcommon-x11 hands strndup() unterminated names with their length, which is sound but
        // what AddressSanitizer's strict string checks refuse.
        QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        asan.replace(QStringLiteral("strict_string_checks=1"), QStringLiteral("strict_string_checks=0"));
        if (!asan.isEmpty())
            env.insert(QStringLiteral("ASAN_OPTIONS"), asan);
        return env;
    }

    struct Result
    {
        bool ok = false;
        QStringList lines;  // its output's lines
    };
    // Runs xdotool with these arguments on this desktop.
    Result xdotool(const QStringList &arguments) const
    {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(HangMs)) {
            tool.kill();
            tool.waitForFinished();
            return {};
        }
        return {tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
                QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)};
    }

    // The shown windows of the process `pid`, those whose title matches the regular expression
    // `title` when it is given.
    QStringList windows(qint64 pid, const QString &title = QString()) const
    {
        QStringList arguments{QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--pid"), QString::number(pid)};
        if (!title.isEmpty())
            arguments << QStringLiteral("--name") << title;
        return xdotool(arguments).lines;
    }

private:
    bool fail(const QString &why)
    {
        mError = why;
        stop();
        return false;
    }

    QProcess mServer;
    QProcess mWindowManager;
    QString mDisplay;
    QString mError;
};
