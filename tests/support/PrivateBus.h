#pragma once

#include "Waits.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// A bus of the test's own, apart from every other test: a session bus for the program's name, its
// remote control and a notification server of the test, or the system bus of a fake logind. It
// activates no services, so no desktop daemon is started on it.
class PrivateBus
{
public:
    PrivateBus()
    {
        QFile config(mDir.filePath(QStringLiteral("bus.conf")));
        if (!mDir.isValid() || !config.open(QIODevice::WriteOnly))
            return;
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n"
                           "  <type>session</type>\n"
                           "  <listen>unix:path=%1</listen>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n")
                .arg(mDir.filePath(QStringLiteral("bus")))
                .toUtf8());
        config.close();
        mDaemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                                                      QStringLiteral("--config-file=") + config.fileName()});
        if (mDaemon.waitForStarted() && mDaemon.waitForReadyRead(HangMs))
            mAddress = QString::fromUtf8(mDaemon.readLine().trimmed());
    }
    ~PrivateBus()
    {
        mDaemon.terminate();
        if (!mDaemon.waitForFinished(HangMs)) {
            mDaemon.kill();
            mDaemon.waitForFinished();
        }
    }
    QString address() const { return mAddress; }

private:
    QTemporaryDir mDir;
    QProcess mDaemon;
    QString mAddress;
};
