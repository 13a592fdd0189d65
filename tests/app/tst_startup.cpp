// Starts the real program as a user would, with its own home and XDG folders.

#include "ProgramRun.h"
#include "PtyModem.h"

#include <QtDBus>
#include <QtTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

struct Notification
{
    QString summary;
    QString body;
};

}  // namespace

// The notification service, as far as the program uses it.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QList<Notification> posted;

public slots:
    QStringList GetCapabilities() { return {u"body"_s}; }
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        posted.append({summary, body});
        return uint(posted.size());
    }
};

// A keyring that takes every call and never answers, as a locked keyring waiting for its unlock
// prompt, or a hung one, is to its callers: the Secret Service, and KWallet, which QtKeychain asks
// first in a KDE session.
class HungKeyring : public QDBusVirtualObject
{
public:
    QStringList calls;  // "interface.member" of every call taken

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        calls.append(message.interface() + u'.' + message.member());
        return true;
    }
};

class TestStartup : public QObject
{
    Q_OBJECT

    using Home = ProgramHome;

    static void startProgram(QProcess &program, const Home &home) { ::startProgram(program, home); }
    static void stop(QProcess &program) { stopProgram(program); }

    // The call log's rows, one "date|name|number" text each, through the sqlite3 shell.
    static QStringList storedRows(const QString &database)
    {
        return sqliteShell(database,
                           u"select CIDDATE || '|' || CIDNAME || '|' || CIDNUMBER from CALLLOG order by CIDDATE"_s);
    }

private slots:
    void writesTheStartLineAndCreatesTheLogFolder()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.path());
        env.insert(u"XDG_CONFIG_HOME"_s, home.path() + u"/config"_s);
        env.insert(u"XDG_DATA_HOME"_s, home.path() + u"/data"_s);
        env.insert(u"XDG_STATE_HOME"_s, home.path() + u"/state"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);

        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(RINGMARKX_BINARY), {});
        QVERIFY(program.waitForStarted());

        const QString log = home.path() + u"/state/RingmarkX/RingmarkX.log"_s;
        auto content = [&] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(content().contains(u": Starting RingmarkX v"_s), HangMs);

        // The start line comes first; the start-up writes its own lines after it.
        const QRegularExpression line(
            uR"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d: Starting RingmarkX v\d+\.\d+\.\d+ \(build \d+\)\n)"_s);
        QVERIFY2(line.match(content()).hasMatch(), qPrintable(content()));
        // The main window was made and started the call sources.
        QTRY_VERIFY_WITH_TIMEOUT(content().contains(u": Starting Modems, Servers and Clients\n"_s), HangMs);
        QCOMPARE(program.state(), QProcess::Running);

        program.terminate();
        if (!program.waitForFinished(HangMs)) {
            program.kill();
            program.waitForFinished();
        }
    }

    // Test calls sent through the remote control run through the whole pipeline (notification,
    // the number's script) and are never stored; SIGTERM quits in order: the sources stop and
    // the settings are written.
    void testCallsAndOrderlyQuit()
    {
        PrivateBus bus;
        QVERIFY(!bus.address().isEmpty());
        const QString connectionName = u"rmx-test-notifications"_s;
        {
            QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), connectionName);
            QVERIFY(connection.isConnected());
            NotificationServer notifications;
            QVERIFY(connection.registerObject(u"/org/freedesktop/Notifications"_s, &notifications,
                                              QDBusConnection::ExportAllSlots));
            QVERIFY(connection.registerService(u"org.freedesktop.Notifications"_s));

            Home home(bus.address());
            QVERIFY(home.dir.isValid());
            // An earlier run's settings, list, script and call log.
            home.write(u"config/com.larkspur.Ringmark"_s,
                       "[MAIN]\nVersion=0.0.1 (build 0)\nCallShow=TRUE\nShowBig=TRUE\nLoadCalls=TRUE\nMainHeight=300\n"
                       "MainColWidths=0,200,\n");
            home.write(u"data/RingmarkX/RingmarkX Substitution List"_s, "5555551212||record.sh\nDefault||None\n");
            home.write(u"data/RingmarkX/Scripts/record.sh"_s,
                       "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$2\" >> \"$HOME/script-calls\"\n");
            QFile::setPermissions(home.path(u"data/RingmarkX/Scripts/record.sh"_s),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QCOMPARE(sqliteShell(
                         home.callLog(),
                         CreateCallLogTableSql
                             + u"insert into CALLLOG values ('2026-01-02 03:04:05', 'STORED CALLER', '3135550000');"_s),
                     QStringList());

            QProcess program;
            startProgram(program, home);
            QTRY_VERIFY_WITH_TIMEOUT(remoteControlUp(connection), HangMs);
            QVERIFY(home.log().contains(u": Starting Modems, Servers and Clients\n"_s));
            QTRY_VERIFY_WITH_TIMEOUT(!notifications.posted.isEmpty(), HangMs);
            QCOMPARE(notifications.posted[0].summary, u"Started"_s);

            // The menu's test call, with its number's script; then the defaults of the remote call.
            QDBusMessage reply =
                connection.call(remoteCall(u"SendTestCall"_s, {QString(), u"5555551212"_s}), QDBus::Block, HangMs);
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
            reply = connection.call(remoteCall(u"SendTestCall"_s, {u"Jane Roe"_s, QString()}), QDBus::Block, HangMs);
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);

            QTRY_COMPARE_WITH_TIMEOUT(notifications.posted.size(), 3, HangMs);
            QCOMPARE(notifications.posted[1].summary, u"Incoming Call"_s);
            QCOMPARE(notifications.posted[1].body, u"Call From Test Call\n5555551212"_s);
            QCOMPARE(notifications.posted[2].body, u"Call From Jane Roe\n1112223333"_s);
            const auto scriptCalls = [&] {
                QFile f(home.path(u"script-calls"_s));
                return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
            };
            QTRY_COMPARE_WITH_TIMEOUT(scriptCalls(), u"Test Call|5555551212\n"_s, HangMs);

            program.terminate();
            QVERIFY(program.waitForFinished(HangMs));
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);

            const QString log = home.log();
            QVERIFY2(log.contains(u": Stopping Modems, Servers and Clients\n"_s), qPrintable(log));
            QCOMPARE(log.count(u": Starting RingmarkX v"_s), 1);
            // Test calls are never stored; the stored call is still there.
            QCOMPARE(storedRows(home.callLog()), QStringList{u"2026-01-02 03:04:05|STORED CALLER|3135550000"_s});

            // The settings were written at the quit, from the live windows.
            QFile prefs(home.prefsFile());
            QVERIFY(prefs.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(prefs.readAll());
            const QRegularExpression version(uR"(\nVersion=\d+\.\d+\.\d+ \(build \d+\)\n)"_s);
            QVERIFY2(version.match(text).hasMatch(), qPrintable(text));
            QVERIFY(!text.contains(u"Version=0.0.1 (build 0)"_s));
            QVERIFY2(text.contains(u"\nMainHeight=300\n"_s), qPrintable(text));
            QVERIFY2(text.contains(u"\nMainColWidths=150,200,150\n"_s), qPrintable(text));
            QVERIFY(text.contains(u"\nCallShow=TRUE\n"_s));

            connection.unregisterService(u"org.freedesktop.Notifications"_s);
            connection.unregisterObject(u"/org/freedesktop/Notifications"_s);
        }
        QDBusConnection::disconnectFromBus(connectionName);
    }

    // Another program asks about the last call before and after a test call it sends.
    void lastCallOverTheBus()
    {
        PrivateBus bus;
        QVERIFY(!bus.address().isEmpty());
        const QString connectionName = u"rmx-test-lastcall"_s;
        {
            QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), connectionName);
            QVERIFY(connection.isConnected());
            Home home(bus.address());
            QVERIFY(home.dir.isValid());
            home.write(u"data/contacts/alice.vcf"_s, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Walker;Alice;;;\r\n"
                                                     "FN:Alice Walker\r\nTEL;TYPE=CELL:555-123-4567\r\nEND:VCARD\r\n");

            // The start time, in the user's long date and time forms, is one of these.
            const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
            QProcess program;
            startProgram(program, home);
            QTRY_VERIFY_WITH_TIMEOUT(remoteControlUp(connection), HangMs);
            const QDateTime after = QDateTime::currentDateTime().addSecs(1);
            const QLocale locale = QLocale::system();
            const auto longForm = [&locale](const QDateTime &t) {
                return locale.toString(t.date(), QLocale::LongFormat) + u' '
                       + locale.toString(t, locale.timeFormat(QLocale::LongFormat));
            };
            QStringList startTimes;
            for (QDateTime t = before; t <= after; t = t.addSecs(1))
                startTimes.append(longForm(t));

            QDBusMessage reply = connection.call(remoteCall(u"LastCall"_s), QDBus::Block, HangMs);
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
            QStringList texts = reply.arguments().value(0).toStringList();
            QCOMPARE(texts.size(), 5);
            QCOMPARE(texts.mid(0, 4), (QStringList{u"No Last Call"_s, QString(), QString(), QString()}));
            QVERIFY2(startTimes.contains(texts[4]), qPrintable(texts[4] + u" not in "_s + startTimes.join(u" / "_s)));

            const QDateTime sent = QDateTime::currentDateTime();
            reply = connection.call(remoteCall(u"SendTestCall"_s, {u"Alice"_s, u"5551234567"_s}), QDBus::Block, HangMs);
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
            reply = connection.call(remoteCall(u"LastCall"_s), QDBus::Block, HangMs);
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
            texts = reply.arguments().value(0).toStringList();
            QCOMPARE(texts.size(), 5);
            QCOMPARE(texts.mid(0, 4), (QStringList{u"Alice"_s, u"Alice Walker"_s, u"5551234567"_s, u"555-123-4567"_s}));
            QStringList callTimes;
            for (QDateTime t = sent.addSecs(-1); t <= QDateTime::currentDateTime().addSecs(1); t = t.addSecs(1))
                callTimes.append(longForm(t));
            QVERIFY2(callTimes.contains(texts[4]), qPrintable(texts[4]));

            // Only the interface's own methods are handled.
            reply = connection.call(remoteCall(u"Quit"_s), QDBus::Block, HangMs);
            QCOMPARE(reply.errorName(), u"org.freedesktop.DBus.Error.UnknownMethod"_s);
            QCOMPARE(program.state(), QProcess::Running);

            stop(program);
            QCOMPARE(program.exitCode(), 0);
        }
        QDBusConnection::disconnectFromBus(connectionName);
    }

    // A client that waits for the program's name and calls the moment it appears is answered, after
    // start-up: the object is on the bus before the name, and the call waits for the call log to
    // be loaded instead of failing.
    void callTheMomentTheNameAppears()
    {
        PrivateBus bus;
        QVERIFY(!bus.address().isEmpty());
        const QString connectionName = u"rmx-test-first-call"_s;
        {
            QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), connectionName);
            QVERIFY(connection.isConnected());
            Home home(bus.address());
            QVERIFY(home.dir.isValid());
            home.write(u"config/com.larkspur.Ringmark"_s, "[MAIN]\nLoadCalls=TRUE\n");
            // A call log large enough that loading it takes a while after the name is claimed.
            QDir().mkpath(home.dataFolder());
            QCOMPARE(
                sqliteShell(home.callLog(),
                            CreateCallLogTableSql
                                + u"with recursive n(i) as (select 0 union all select i + 1 from n where i < 199999) "
                                  "insert into CALLLOG select strftime('%Y-%m-%d %H:%M:%S', 946684800 + i * 31, "
                                  "'unixepoch'), case when i = 199999 then 'NEWEST CALLER' else 'SMITH JOHN' end, "
                                  "'3135550000' from n;"_s,
                            60000),
                QStringList());

            for (int run = 0; run < 3; ++run) {
                QDBusServiceWatcher watcher(u"com.larkspur.Ringmark"_s, connection,
                                            QDBusServiceWatcher::WatchForRegistration);
                std::optional<QDBusPendingCall> pending;
                connect(&watcher, &QDBusServiceWatcher::serviceRegistered, this,
                        [&] { pending.emplace(connection.asyncCall(remoteCall(u"LastCall"_s), 60000)); });
                QProcess program;
                startProgram(program, home);
                QTRY_VERIFY_WITH_TIMEOUT(pending.has_value(), HangMs);
                QTRY_VERIFY_WITH_TIMEOUT(pending->isFinished(), HangMs);
                const QDBusMessage reply = pending->reply();
                QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
                // Answered once the call log was loaded: its newest call is the last call.
                QCOMPARE(reply.arguments().value(0).toStringList().value(0), u"NEWEST CALLER"_s);
                QVERIFY(home.log().contains(u": Starting Modems, Servers and Clients\n"_s));
                stop(program);
                QCOMPARE(program.exitCode(), 0);
            }
        }
        QDBusConnection::disconnectFromBus(connectionName);
    }

    // Another program holds the call log locked while the program starts: it starts with no call.
    // The first modem call after the lock is gone opens the log, loads the stored calls (the load
    // reports the stored call whose date it can't read) and stays the last call; nothing stored
    // is written twice.
    void callLogLockedAtStart()
    {
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        ProgramCopy copy(u"rmx-test-locked-log"_s);
        QDir().mkpath(copy.home.dataFolder());
        QCOMPARE(sqliteShell(copy.home.callLog(),
                             CreateCallLogTableSql
                                 + u"insert into CALLLOG values ('2026-01-02 03:04:05', 'OLDER STORED', '3135550001');"
                                   "insert into CALLLOG values ('2026-01-03 03:04:05', 'NEWEST STORED', '3135550002');"
                                   "insert into CALLLOG values ('some day', 'UNREADABLE DATE', '3135550003');"_s),
                 QStringList());
        // The other program: its exclusive transaction stays open until it is told to commit.
        CallLogLock lock(copy.home.callLog());
        QTRY_VERIFY_WITH_TIMEOUT(lock.held(), HangMs);

        copy.start("LoadCalls=TRUE\nHasCIDModem=TRUE\nPortName=" + modem.path().toUtf8() + "\nInitString=AT\n");
        QTRY_VERIFY_WITH_TIMEOUT(modem.received().contains("AT\r\n"), HangMs);
        QVERIFY2(copy.home.log().contains(u": Error! Could not initiate connection to database\n"_s),
                 qPrintable(copy.home.log()));
        QCOMPARE(copy.lastCall().value(0), u"No Last Call"_s);

        QVERIFY(lock.release());
        modem.send("\r\nRING\r\n\r\nDATE = 0321\r\nTIME = 1405\r\nNMBR = 3135551234\r\nNAME = SPRINGER ANN\r\n"
                   "\r\nRING\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(copy.lastCall().value(0), u"SPRINGER ANN"_s, HangMs);
        QTRY_COMPARE_WITH_TIMEOUT(storedRows(copy.home.callLog()).size(), 4, HangMs);
        // Ordered by the date text: the live call's date sorts before "some day".
        const QStringList rows = storedRows(copy.home.callLog());
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.mid(0, 2), (QStringList{u"2026-01-02 03:04:05|OLDER STORED|3135550001"_s,
                                              u"2026-01-03 03:04:05|NEWEST STORED|3135550002"_s}));
        QVERIFY2(rows[2].endsWith(u"|SPRINGER ANN|3135551234"_s), qPrintable(rows[2]));
        QCOMPARE(rows[3], u"some day|UNREADABLE DATE|3135550003"_s);
        QVERIFY2(
            copy.home.log().contains(u": Call log: 1 calls with a date that could not be read were not loaded\n"_s),
            qPrintable(copy.home.log()));
        QCOMPARE(copy.lastCall().value(0), u"SPRINGER ANN"_s);
        stopProgram(copy.program);
        QCOMPARE(copy.program.exitCode(), 0);
    }

    // A keyring that never answers on the program's session bus: the program answers LastCall
    // within 5 seconds of its start all the same. With e-mail off it never asks the keyring; with
    // e-mail on it asks (and a call's e-mail waits for the answer). In a KDE session QtKeychain asks
    // KWallet first, then the Secret Service.
    void startNeverWaitsForTheKeyring_data()
    {
        QTest::addColumn<bool>("sendEmail");
        QTest::addColumn<bool>("kde");
        QTest::newRow("e-mail off") << false << false;
        QTest::newRow("e-mail on") << true << false;
        QTest::newRow("e-mail off, KDE session") << false << true;
        QTest::newRow("e-mail on, KDE session") << true << true;
    }

    void startNeverWaitsForTheKeyring()
    {
        QFETCH(bool, sendEmail);
        QFETCH(bool, kde);
        ProgramCopy copy(u"rmx-test-hung-keyring"_s);
        QDBusConnection connection = copy.connection();
        QVERIFY(connection.isConnected());
        HungKeyring keyring;
        QVERIFY(connection.registerVirtualObject(u"/"_s, &keyring, QDBusConnection::SubPath));
        const auto unregister =
            qScopeGuard([&connection] { connection.unregisterObject(u"/"_s, QDBusConnection::UnregisterTree); });
        for (const QString &name : {u"org.freedesktop.secrets"_s, u"org.kde.kwalletd5"_s})
            QVERIFY(connection.registerService(name));

        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
                                 "GNOME_DESKTOP_SESSION_ID"})
            copy.home.env.remove(QString::fromLatin1(name));
        if (kde) {
            copy.home.env.insert(u"XDG_CURRENT_DESKTOP"_s, u"KDE"_s);
            copy.home.env.insert(u"KDE_SESSION_VERSION"_s, u"5"_s);
        }
        copy.home.write(u"config/com.larkspur.Ringmark"_s,
                        "[MAIN]\nSendEMail="_ba + (sendEmail ? "TRUE" : "FALSE")
                            + "\nEmailAddr=me@example.org\nSMTPServer=127.0.0.1\nSMTPUserName=ann\n"_ba);

        // LastCall, the moment the program's name appears.
        QDBusServiceWatcher watcher(u"com.larkspur.Ringmark"_s, connection, QDBusServiceWatcher::WatchForRegistration);
        std::optional<QDBusPendingCall> pending;
        connect(&watcher, &QDBusServiceWatcher::serviceRegistered, this,
                [&] { pending.emplace(connection.asyncCall(remoteCall(u"LastCall"_s), 60000)); });
        QElapsedTimer sinceStart;
        startProgram(copy.program, copy.home);
        sinceStart.start();
        QTRY_VERIFY_WITH_TIMEOUT(pending && pending->isFinished(), HangMs);
        qInfo("LastCall answered %lld ms after the start", qint64(sinceStart.elapsed()));
        const QDBusMessage reply = pending->reply();
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        QCOMPARE(reply.arguments().value(0).toStringList().value(0), u"No Last Call"_s);
        QVERIFY(copy.home.log().contains(u": Starting Modems, Servers and Clients\n"_s));

        // A call: with e-mail on, its e-mail waits for the keyring, which has been asked.
        copy.testCall(u"Jane Roe"_s, u"5551234567"_s);
        QCOMPARE(copy.lastCall().value(0), u"Jane Roe"_s);
        if (sendEmail) {
            QTRY_VERIFY_WITH_TIMEOUT(!keyring.calls.isEmpty(), HangMs);
            qInfo("The keyring was asked: %s", qPrintable(keyring.calls.join(u", "_s)));
        } else
            QVERIFY2(keyring.calls.isEmpty(), qPrintable(keyring.calls.join(u", "_s)));
        QVERIFY(!copy.home.log().contains(u"SMTP password"_s));

        stopProgram(copy.program);
        QCOMPARE(copy.program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.program.exitCode(), 0);
    }

    // Window places from a hand-edited or corrupt preferences file: the program starts, puts the
    // windows where the first run would and quits in order, writing those places.
    void windowPlacesOutOfRange()
    {
        ProgramCopy copy(u"rmx-test-places"_s);
        copy.start("MainTop=2147483647\nMainLeft=-2147483648\nMainHeight=2147483647\nSmallTop=2147483647\n"
                   "SmallLeft=-2147483648\nMainColWidths=2147483647,2147483647,2147483647\n");
        stopProgram(copy.program);
        QCOMPARE(copy.program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.program.exitCode(), 0);
        QFile prefs(copy.home.prefsFile());
        QVERIFY(prefs.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(prefs.readAll());
        for (const QString &line :
             {u"\nMainTop=60\n"_s, u"\nMainLeft=40\n"_s, u"\nMainHeight=32000\n"_s, u"\nMainColWidths=150,150,150\n"_s})
            QVERIFY2(text.contains(line), qPrintable(text));
        QVERIFY2(!text.contains(u"2147483"_s), qPrintable(text));
    }

    // A second start in the same session brings the first one's main window forward and exits 0;
    // the first runs on.
    void secondStartShowsTheFirst()
    {
        PrivateBus bus;
        QVERIFY(!bus.address().isEmpty());
        const QString connectionName = u"rmx-test-second"_s;
        {
            QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), connectionName);
            QVERIFY(connection.isConnected());
            Home home(bus.address());

            QProcess first;
            startProgram(first, home);
            QTRY_VERIFY_WITH_TIMEOUT(remoteControlUp(connection), HangMs);

            QProcess second;
            startProgram(second, home);
            QVERIFY(second.waitForFinished(HangMs));
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 0);

            const QString log = home.log();
            QVERIFY2(log.contains(u": RingmarkX already runs in this session: its main window was brought forward\n"_s),
                     qPrintable(log));
            QCOMPARE(log.count(u": Starting RingmarkX v"_s), 1);
            QCOMPARE(first.state(), QProcess::Running);
            QVERIFY(remoteControlUp(connection));

            // SIGINT quits in order too.
            ::kill(pid_t(first.processId()), SIGINT);
            QVERIFY(first.waitForFinished(HangMs));
            QCOMPARE(first.exitStatus(), QProcess::NormalExit);
            QCOMPARE(first.exitCode(), 0);
            QVERIFY(home.log().contains(u": Stopping Modems, Servers and Clients\n"_s));
        }
        QDBusConnection::disconnectFromBus(connectionName);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
