// The real program with a caller-ID modem played on a pseudo-terminal: a call written into the
// modem's line ends as a row of the call log, and the modem log shows both directions; a logind of
// the test's own puts the system to sleep and wakes it; the modem goes away, is not there at the
// start, and sends a burst of calls with the reset after every call on.

#include "FakeLogind.h"
#include "PrivateBus.h"
#include "ProgramRun.h"
#include "PtyModem.h"

#include <QScopeGuard>
#include <QtDBus>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A home of the program's own, its settings naming the modem on `device`, without a session bus
// and without a system bus.
struct ModemHome
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    explicit ModemHome(const QString &device)
    {
        env.insert(u"HOME"_s, dir.path());
        env.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, path(u"data"_s));
        env.insert(u"XDG_STATE_HOME"_s, path(u"state"_s));
        env.insert(u"XDG_CACHE_HOME"_s, path(u"cache"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // No session bus: the program runs alone, apart from any other test's instance.
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + path(u"no-bus"_s));
        env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path="_s + path(u"no-system-bus"_s));
        QDir().mkpath(path(u"config"_s));
        QFile prefs(path(u"config/com.larkspur.Ringmark"_s));
        if (prefs.open(QIODevice::WriteOnly))
            prefs.write((u"[MAIN]\nHasCIDModem=TRUE\nPortName="_s + device
                         + u"\nInitString=AT+VCID=1\nDeInitString=AT+VCID=0\n"_s)
                            .toUtf8());
    }
    QString path(const QString &relative) const { return dir.path() + u'/' + relative; }
    QString log() const { return readText(path(u"state/RingmarkX/RingmarkX.log"_s)); }
};

// The processor time a process has used so far, in clock ticks.
qint64 cpuTicks(qint64 pid)
{
    const QString stat = readText(u"/proc/%1/stat"_s.arg(pid));
    // The fields after the command name, which is in parentheses: utime and stime are the 12th and
    // 13th of them.
    const QStringList fields = stat.mid(stat.lastIndexOf(u')') + 2).split(u' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

}  // namespace

class TestModemCall : public QObject
{
    Q_OBJECT

private slots:
    void callFromTheModem()
    {
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        const QString device = modem.path();
        const auto received = [&modem] { return modem.received(); };

        ModemHome home(device);
        QVERIFY(home.dir.isValid());
        const auto path = [&](const QString &relative) { return home.path(relative); };
        QVERIFY(QFile::exists(path(u"config/com.larkspur.Ringmark"_s)));

        QProcess program;
        startProgram(program, home.env);
        const QString logFile = path(u"state/RingmarkX/RingmarkX.log"_s);
        const QString modemLogFile = path(u"state/RingmarkX/RingmarkX Modem.log"_s);
        QTRY_VERIFY_WITH_TIMEOUT(received().contains("AT+VCID=1\r\n"), HangMs);
        QVERIFY2(readText(logFile).contains(u": Connected to serial port: "_s), qPrintable(readText(logFile)));
        // Without a system bus the program says once that it can't follow the system's sleep.
        QCOMPARE(readText(logFile).count(u": Sleep and wake not followed: no system bus\n"_s), 1);

        const QByteArray call =
            "\r\nRING\r\n\r\nDATE = 0321\r\nTIME = 1405\r\nNMBR = 3135551234\r\nNAME = SPRINGER ANN\r\n";
        modem.send(call);
        const QString database = path(u"data/RingmarkX/RingmarkX Call Log.sdb"_s);
        const auto rows = [&] { return sqliteShell(database, u"select CIDNAME || '|' || CIDNUMBER from CALLLOG"_s); };
        QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList{u"SPRINGER ANN|3135551234"_s}, HangMs);

        program.terminate();
        QVERIFY(program.waitForFinished(HangMs));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QTRY_VERIFY(received().endsWith("AT+VCID=0\r\n"));

        const QString modemLog = readText(modemLogFile);
        QVERIFY2(modemLog.contains(u">AT+VCID=1\r\n>\n"_s), qPrintable(modemLog));
        QVERIFY2(modemLog.contains(u'<' + QString::fromLatin1(call) + u"<\n"_s), qPrintable(modemLog));
        QVERIFY2(modemLog.contains(u">AT+VCID=0\r\n>\n"_s), qPrintable(modemLog));
    }

    // systemd-logind on the system bus (a bus of the test's own): the program holds a delay lock,
    // lets it go only once the modem has its de-init string and is closed, and after the wake opens
    // the modem again and takes a new lock.
    void sleepAndWake()
    {
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        if (QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty())
            QSKIP("dbus-daemon is not installed");
        PrivateBus systemBus;
        QVERIFY(!systemBus.address().isEmpty());
        const QString connectionName = u"rmx-test-logind"_s;
        {
            FakeLogind logind(QDBusConnection::connectToBus(systemBus.address(), connectionName));
            QVERIFY(logind.isRegistered());
            ModemHome home(modem.path());
            QVERIFY(home.dir.isValid());
            home.env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, systemBus.address());

            QProcess program;
            startProgram(program, home.env);
            QTRY_VERIFY_WITH_TIMEOUT(modem.received().contains("AT+VCID=1\r\n"), HangMs);
            QTRY_COMPARE_WITH_TIMEOUT(logind.locks().size(), 1, HangMs);
            QCOMPARE(logind.locks()[0].who, u"RingmarkX"_s);
            QCOMPARE(logind.locks()[0].mode, u"delay"_s);

            logind.prepareForSleep(true);
            QTRY_VERIFY_WITH_TIMEOUT(logind.released(0), HangMs);
            // The de-init string went out before the lock was let go.
            QCOMPARE(modem.received(), QByteArray("AT+VCID=1\r\nAT+VCID=0\r\n"));
            QTRY_VERIFY(home.log().contains(u": Sleep Notification: SystemWillSleep\n"_s));
            QVERIFY(home.log().indexOf(u": Stopping Modems, Servers and Clients\n"_s)
                    < home.log().indexOf(u": Sleep Notification: SystemWillSleep\n"_s));

            logind.prepareForSleep(false);
            QTRY_COMPARE_WITH_TIMEOUT(modem.received(), QByteArray("AT+VCID=1\r\nAT+VCID=0\r\nAT+VCID=1\r\n"), HangMs);
            QTRY_COMPARE_WITH_TIMEOUT(logind.locks().size(), 2, HangMs);
            QTRY_VERIFY(home.log().contains(u": Sleep Notification: SystemHasPoweredOn\n"_s));
            QVERIFY(!logind.released(1));
            QVERIFY(!home.log().contains(u"Sleep and wake not followed"_s));

            program.terminate();
            QVERIFY(program.waitForFinished(HangMs));
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            // The program's end lets the lock go.
            QTRY_VERIFY(logind.released(1));
        }
        QDBusConnection::disconnectFromBus(connectionName);
    }

    // The modem goes away under the running program (the pseudo-terminal's modem side closed, as
    // a USB modem pulled out): the port is closed with one log line, and the program goes back to
    // using no processor time.
    void modemGoesAway()
    {
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        ModemHome home(modem.path());
        QVERIFY(home.dir.isValid());
        QProcess program;
        startProgram(program, home.env);
        QTRY_VERIFY_WITH_TIMEOUT(modem.received().contains("AT+VCID=1\r\n"), HangMs);

        modem.unplug();
        QTRY_VERIFY_WITH_TIMEOUT(home.log().contains(u": Modem port closed: "_s), HangMs);
        QTest::qWait(500);
        const qint64 before = cpuTicks(program.processId());
        QTest::qWait(2000);
        const qint64 used = cpuTicks(program.processId()) - before;
        // A program that spins uses all of the two seconds; one that waits, next to none.
        QVERIFY2(used < sysconf(_SC_CLK_TCK) / 2, qPrintable(u"%1 clock ticks in 2 s"_s.arg(used)));
        const QString log = home.log();
        QCOMPARE(log.count(u": Modem port closed: "_s), 1);
        // The system ends the modem's side with the end of the file or with an error, whichever the
        // program reads first; never with the text of an older error ("Resource temporarily
        // unavailable").
        QVERIFY2(log.contains(u": Modem port closed: read error\n"_s)
                     || log.contains(u": Modem port closed: the device is gone\n"_s),
                 qPrintable(log.right(2000)));

        program.terminate();
        QVERIFY(program.waitForFinished(HangMs));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    }

    // The modem's port is not there at the start: the log says so, and the saved port name is
    // still in the preferences file after the program has written its settings.
    void portAbsentAtTheStart()
    {
        // A name no system gives a port, so that no other device takes its place.
        const QString device = u"ttyRingmarkX-absent"_s;
        ModemHome home(device);
        QVERIFY(home.dir.isValid());
        QProcess program;
        startProgram(program, home.env);
        QTRY_VERIFY_WITH_TIMEOUT(home.log().contains(u": No YAC Client\n"_s), HangMs);
        QVERIFY2(home.log().contains(u": Modem port not present: ttyRingmarkX-absent\n"_s), qPrintable(home.log()));
        QVERIFY(!home.log().contains(u"Modem checkbox not selected"_s));

        program.terminate();
        QVERIFY(program.waitForFinished(HangMs));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        const QString prefs = readText(home.path(u"config/com.larkspur.Ringmark"_s));
        QVERIFY2(prefs.contains(u"\nPortName=ttyRingmarkX-absent\n"_s), qPrintable(prefs));
        QVERIFY(prefs.contains(u"\nHasCIDModem=TRUE\n"_s));
    }

    // A thousand calls written into the modem's line at once, with the reset after every call on:
    // the program goes on answering over D-Bus while it takes them, and the calls of one read share
    // one reset.
    void burstWithTheResetKeepsAnswering()
    {
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        ProgramCopy copy(u"rmx-test-modem-burst"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        copy.start("HasCIDModem=TRUE\nPortName=" + modem.path().toUtf8()
                   + "\nInitString=AT+VCID=1\nDeInitString=AT+VCID=0\nResetModemAfterEveryCall=TRUE\n");
        QTRY_VERIFY_WITH_TIMEOUT(modem.received().contains("AT+VCID=1\r\n"), HangMs);

        // A client of the program asks for the last call again and again, from a thread of its own,
        // while this one writes.
        QDBusConnection bus = copy.connection();
        std::atomic<bool> stop = false;
        std::atomic<qint64> longest = 0;
        std::atomic<int> answers = 0;
        std::atomic<int> failures = 0;
        std::thread client([&] {
            while (!stop) {
                QElapsedTimer answered;
                answered.start();
                const QDBusMessage reply = bus.call(remoteCall(u"LastCall"_s), QDBus::Block, HangMs);
                longest = std::max(longest.load(), answered.elapsed());
                ++(reply.type() == QDBusMessage::ReplyMessage ? answers : failures);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        const auto endClient = [&] {
            stop = true;
            if (client.joinable())
                client.join();
        };
        // A failed check returns at once: the client ends there too.
        const auto endClientOnReturn = qScopeGuard(endClient);

        constexpr int calls = 1000;
        const QByteArray burst = modemCallBurst(calls);
        QVERIFY(modem.sendAll(burst));
        // Until the line back from the program has been quiet for a while.
        QByteArray seen = modem.received();
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 3000) {
            QTest::qWait(50);
            if (modem.received() != seen) {
                seen = modem.received();
                quiet.restart();
            }
        }
        endClient();
        qInfo("LastCall answered %d times, the longest answer in %lld ms", answers.load(), qlonglong(longest.load()));
        // Every question was answered while the program took the burst. How fast is for
        // bench/modem_reset_burst.sh to say: on a busy machine a sanitizer build answers a few times
        // a second at best. One reset per call, which kept the program from answering for tens of
        // seconds, shows below as more resets than reads of the port.
        QCOMPARE(failures.load(), 0);
        QVERIFY(answers > 0);
        const QStringList last = copy.lastCall();
        QVERIFY2(last.value(0).startsWith(u"CALLER "_s), qPrintable(last.join(u'|')));
        // At most one reset for each read of the port (each one entry of text received in the
        // modem log).
        const QString modemLog = readText(copy.home.path(u"state/RingmarkX/RingmarkX Modem.log"_s));
        const qsizetype reads = modemLog.count(QRegularExpression(u"\\d\\d:\\d\\d:\\d\\d<"_s));
        const qsizetype resets = copy.home.log().count(u": Resetting Modem\n"_s);
        QVERIFY(resets >= 1);
        QVERIFY2(resets <= reads, qPrintable(u"%1 resets for %2 reads"_s.arg(resets).arg(reads)));
        QCOMPARE(modem.received().count("AT+VCID=0\r\n"), resets);
    }
};

QTEST_GUILESS_MAIN(TestModemCall)
#include "tst_modemcall.moc"
