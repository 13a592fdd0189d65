// Sleep and wake: the power messages' table and what each one does, and the whole program with a
// modem on a pseudo-terminal, told of the system's sleep by a test watcher and by the logind watcher
// against a logind of the test's own.

#include "FakeLogind.h"
#include "FakeSleepWatcher.h"
#include "PrivateBus.h"
#include "PtyModem.h"
#include "ShellProgram.h"
#include "platform/LogindSleepWatcher.h"
#include "processing/CallListModel.h"
#include "processing/Pipeline.h"
#include "records/Globals.h"
#include "records/RuntimeException.h"
#include "shell/App.h"
#include "shell/Menu.h"
#include "shell/SleepWatcherMac.h"
#include "shell/wMain.h"
#include "sources/CallSources.h"

#include <QAction>
#include <QSerialPort>
#include <QtDBus>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestSleepWake : public QObject
{
    Q_OBJECT

    std::optional<ShellProgram> fixture;

    // Settings with a caller-ID modem on the pseudo-terminal.
    void writeModemPrefs(const PtyModem &modem)
    {
        fixture->ports.names = {modem.path()};
        QDir().mkpath(fixture->paths.preferences);
        QFile file(fixture->paths.preferences + u"/com.larkspur.Ringmark"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((u"[MAIN]\nHasCIDModem=TRUE\nPortName="_s + modem.path()
                    + u"\nInitString=AT+VCID=1\nDeInitString=AT+VCID=0\n"_s)
                       .toUtf8());
    }

    App::Program &program() { return *fixture->program; }
    CallSources &sources() { return fixture->sources; }

    // The application log's lines from `from` on.
    QStringList linesFrom(int from) const { return fixture->appLogLines().mid(from); }
    int lineCount() const { return int(fixture->appLogLines().size()); }

private slots:
    void init() { QVERIFY(fixture.emplace().isValid()); }
    void cleanup() { fixture.reset(); }

    // Each message by its 64-bit number: its action, then its log line; always false.
    void eventSleep_data()
    {
        QTest::addColumn<qint64>("message");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("action");
        QTest::newRow("can sleep") << Q_INT64_C(3758097008) << u"CanSystemSleep"_s << QString();
        QTest::newRow("has powered on") << Q_INT64_C(3758097152) << u"SystemHasPoweredOn"_s << u"Waking up"_s;
        QTest::newRow("will power on") << Q_INT64_C(3758097184) << u"SystemWillPowerOn"_s << QString();
        QTest::newRow("will sleep") << Q_INT64_C(3758097024) << u"SystemWillSleep"_s << u"Sleeping"_s;
        QTest::newRow("unknown") << Q_INT64_C(3758097040) << QString() << QString();
        QTest::newRow("zero") << Q_INT64_C(0) << QString() << QString();
        // The same 32 bits read as signed numbers, and with bits above them: other messages.
        QTest::newRow("will sleep, signed") << Q_INT64_C(-536870272) << QString() << QString();
        QTest::newRow("has powered on, signed") << Q_INT64_C(-536870144) << QString() << QString();
        QTest::newRow("will sleep, high bits") << Q_INT64_C(8053064320) << QString() << QString();
    }

    void eventSleep()
    {
        QFETCH(qint64, message);
        QFETCH(QString, name);
        QFETCH(QString, action);
        SleepWatcherMac watcher(nullptr);
        watcher.setActions(
            {[] { Globals::WriteToConsole(u"Sleeping"_s); }, [] { Globals::WriteToConsole(u"Waking up"_s); }});
        QCOMPARE(SleepWatcherMac::MessageName(message), name);
        QCOMPARE(watcher.Event_Sleep(message), false);
        QStringList expected{u"Sleep Notification: "_s + name};
        if (!action.isEmpty())
            expected.prepend(action);
        QCOMPARE(fixture->appLogLines(), expected);
    }

    // An exception while the sources stop ends the handler before its log line and goes to the
    // central error handling; the watcher goes on.
    void exceptionEndsTheHandler()
    {
        FakeSleepWatcher fake;
        SleepWatcherMac watcher(&fake);
        watcher.setActions({[] { throw NilObjectException(u"no window"_s); }, {}});
        watcher.start();
        QCOMPARE(fake.starts, 1);
        fake.deliver(SleepWatcher::SystemWillSleep);
        QStringList lines = fixture->appLogLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(u"Error in SleepWatcherMac:Event_Sleep: "_s), qPrintable(lines[0]));

        fake.deliver(SleepWatcher::SystemWillPowerOn);
        QCOMPARE(fixture->appLogLines().mid(1), QStringList{u"Sleep Notification: SystemWillPowerOn"_s});
    }

    // The watcher's problems, each as its own line.
    void problemLines()
    {
        FakeSleepWatcher fake;
        SleepWatcherMac watcher(&fake);
        watcher.start();
        fake.report(SleepWatcher::Problem::NotFollowed, u"no system bus"_s);
        fake.report(SleepWatcher::Problem::NoDelay, u"org.freedesktop.DBus.Error.AccessDenied: refused"_s);
        QCOMPARE(fixture->appLogLines(), (QStringList{u"Sleep and wake not followed: no system bus"_s,
                                                      u"Sleep does not wait for the call sources to stop: "
                                                      "org.freedesktop.DBus.Error.AccessDenied: refused"_s}));
    }

    // The will-sleep message de-initialises and closes the modem, the has-powered-on message opens
    // it again with its init string; the other messages only write their lines.
    void sleepAndWakeTheModem()
    {
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        writeModemPrefs(modem);
        FakeSleepWatcher watcher;
        fixture->start(&watcher);
        QCOMPARE(watcher.starts, 1);
        QSerialPort &port = *sources().MainSerial;
        QVERIFY(port.isOpen());
        QTRY_COMPARE(modem.received(), QByteArray("AT+VCID=1\r\n"));

        int from = lineCount();
        watcher.deliver(SleepWatcher::CanSystemSleep);
        QCOMPARE(linesFrom(from), QStringList{u"Sleep Notification: CanSystemSleep"_s});
        QVERIFY(port.isOpen());

        from = lineCount();
        watcher.deliver(SleepWatcher::SystemWillSleep);
        QCOMPARE(linesFrom(from),
                 (QStringList{u"Stopping Modems, Servers and Clients"_s, u"Sleep Notification: SystemWillSleep"_s}));
        QVERIFY(!port.isOpen());
        QCOMPARE(modem.received(), QByteArray("AT+VCID=1\r\nAT+VCID=0\r\n"));

        from = lineCount();
        watcher.deliver(SleepWatcher::SystemWillPowerOn);
        QCOMPARE(linesFrom(from), QStringList{u"Sleep Notification: SystemWillPowerOn"_s});
        QVERIFY(!port.isOpen());

        from = lineCount();
        watcher.deliver(SleepWatcher::SystemHasPoweredOn);
        QCOMPARE(linesFrom(from),
                 (QStringList{u"Starting Modems, Servers and Clients"_s, u"Connected to serial port: 0"_s,
                              u"No KITE Server"_s, u"No NCID Server"_s, u"No KITE Client"_s, u"No NCID Client"_s,
                              u"No YAC Client"_s, u"Sleep Notification: SystemHasPoweredOn"_s}));
        QVERIFY(port.isOpen());
        QTRY_COMPARE(modem.received(), QByteArray("AT+VCID=1\r\nAT+VCID=0\r\nAT+VCID=1\r\n"));
        QCOMPARE(sources().statusText(), u"Modem OK: Waiting for Call"_s);
    }

    // Once the program quits, a wake leaves the sources stopped.
    void noWakeAfterQuit()
    {
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        writeModemPrefs(modem);
        FakeSleepWatcher watcher;
        fixture->start(&watcher);
        QVERIFY(sources().MainSerial->isOpen());
        App::Quit(program());
        QVERIFY(!sources().MainSerial->isOpen());

        const int from = lineCount();
        watcher.deliver(SleepWatcher::SystemHasPoweredOn);
        QCOMPARE(linesFrom(from), QStringList{u"Sleep Notification: SystemHasPoweredOn"_s});
        QVERIFY(!sources().MainSerial->isOpen());
    }

    // With logind's delay lock: the modem is de-initialised and closed while the lock is still
    // held, and the lock goes right after; the wake opens the modem and takes a new lock.
    void logindWaitsForTheModem()
    {
        if (QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty())
            QSKIP("dbus-daemon is not installed");
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        PrivateBus bus;
        QVERIFY(!bus.address().isEmpty());
        {
            FakeLogind logind(QDBusConnection::connectToBus(bus.address(), u"rmx-sleep-logind"_s));
            QVERIFY(logind.isRegistered());
            LogindSleepWatcher logindWatcher(QDBusConnection::connectToBus(bus.address(), u"rmx-sleep-program"_s));
            writeModemPrefs(modem);
            fixture->start(&logindWatcher);
            QTRY_VERIFY(logindWatcher.holdsLock());
            QTRY_COMPARE(modem.received(), QByteArray("AT+VCID=1\r\n"));

            // What the modem and the lock were when the sources had stopped.
            struct AtStop
            {
                bool released = true;
                bool portOpen = true;
                QByteArray modem;
            };
            std::optional<AtStop> atStop;
            App::Program &p = program();
            program().main->AppSleepWatcherMac->setActions(
                {[&] {
                     App::ComputerIsSleeping(p);
                     atStop = AtStop{logind.released(0), sources().MainSerial->isOpen(), modem.received()};
                 },
                 [&] { App::ComputerIsWakingUp(p); }});

            logind.prepareForSleep(true);
            QTRY_VERIFY(atStop.has_value());
            QVERIFY(!atStop->released);
            QVERIFY(!atStop->portOpen);
            QCOMPARE(atStop->modem, QByteArray("AT+VCID=1\r\nAT+VCID=0\r\n"));
            QTRY_VERIFY(logind.released(0));
            QCOMPARE(fixture->appLogLines().constLast(), u"Sleep Notification: SystemWillSleep"_s);

            logind.prepareForSleep(false);
            QTRY_VERIFY(sources().MainSerial->isOpen());
            QTRY_COMPARE(modem.received(), QByteArray("AT+VCID=1\r\nAT+VCID=0\r\nAT+VCID=1\r\n"));
            QCOMPARE(fixture->appLogLines().constLast(), u"Sleep Notification: SystemHasPoweredOn"_s);
            QTRY_COMPARE(logind.locks().size(), 2);
            QTRY_VERIFY(logindWatcher.holdsLock());
            QVERIFY(!logind.released(1));

            fixture->end();
        }
        QDBusConnection::disconnectFromBus(u"rmx-sleep-logind"_s);
        QDBusConnection::disconnectFromBus(u"rmx-sleep-program"_s);
    }

    // Without a system bus, or with nobody owning logind's name on it, one line says so after the
    // start line, and the program runs as ever.
    void notFollowed_data()
    {
        QTest::addColumn<bool>("withBus");
        QTest::addColumn<QString>("line");
        QTest::newRow("no bus") << false << u"Sleep and wake not followed: no system bus"_s;
        QTest::newRow("no logind") << true << u"Sleep and wake not followed: systemd-logind is not on the system bus"_s;
    }

    void notFollowed()
    {
        QFETCH(bool, withBus);
        QFETCH(QString, line);
        std::optional<PrivateBus> bus;
        if (withBus) {
            if (QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty())
                QSKIP("dbus-daemon is not installed");
            bus.emplace();
            QVERIFY(!bus->address().isEmpty());
        }
        const QString connectionName = u"rmx-sleep-nologind"_s;
        {
            LogindSleepWatcher watcher(withBus ? QDBusConnection::connectToBus(bus->address(), connectionName)
                                               : QDBusConnection(connectionName));
            fixture->start(&watcher);
            QTRY_COMPARE(fixture->appLogLines().count(line), 1);
            QTest::qWait(200);
            const QStringList lines = fixture->appLogLines();
            QCOMPARE(lines.count(line), 1);
            QVERIFY(lines.indexOf(line) > lines.indexOf(App::StartLine()));
            QVERIFY(lines.contains(u"Starting Modems, Servers and Clients"_s));

            program().menu->mSendTestCall->trigger();
            QCOMPARE(program().main->callList().rowCount(), 1);
            QVERIFY(program().main->isVisible());

            fixture->end();
        }
        QDBusConnection::disconnectFromBus(connectionName);
    }
};

QTEST_MAIN(TestSleepWake)
#include "tst_sleepwake.moc"
