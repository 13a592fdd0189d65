// Two copies of the real program on 127.0.0.1, each with its own home and session bus: one is the
// other's NCID server. The client takes the server's replayed call log and every new call, and
// the two swap roles for the other direction. And the program as the client of a server played by
// the test the way NCID 1.6 and 0.69 servers speak: a live call and its replay at the next
// connection. And the program replaying a long call log to clients that read slowly, or not at
// all, while it answers its remote control.

#include "FreePorts.h"
#include "ProgramRun.h"
#include "TestNCIDServer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtDBus>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The call log's rows, "name|number" each, oldest first, through the sqlite3 shell.
QStringList storedCalls(const QString &database)
{
    return sqliteShell(database, u"select CIDNAME || '|' || CIDNUMBER from CALLLOG order by CIDDATE"_s);
}

void storeCalls(const QString &database, const QStringList &values)
{
    QDir().mkpath(QFileInfo(database).path());
    QCOMPARE(
        sqliteShell(database, CreateCallLogTableSql + u" insert into CALLLOG values "_s + values.join(u", "_s) + u';'),
        QStringList());
}

// `count` calls, one a minute from 2020-01-01, through the sqlite3 shell.
void storeManyCalls(const QString &database, int count)
{
    QDir().mkpath(QFileInfo(database).path());
    QProcess shell;
    shell.start(u"sqlite3"_s, {database});
    shell.write("create table CALLLOG (CIDDATE TimeStamp, CIDNAME VarChar(50), CIDNUMBER VarChar(20));\n"
                "begin;\nwith recursive n(i) as (select 0 union all select i + 1 from n where i < "
                + QByteArray::number(count - 1)
                + ")\ninsert into CALLLOG select strftime('%Y-%m-%d %H:%M:%S', 1577836800 + i * 60, 'unixepoch'),\n"
                  "  'CALLER ' || i, '313555' || printf('%04d', i % 10000) from n;\ncommit;\n");
    shell.closeWriteChannel();
    QVERIFY(shell.waitForFinished(HangMs));
    QCOMPARE(shell.exitCode(), 0);
}

// An NCID client of the test that takes at most `bytesPerTick` every 20 ms (none: it never
// reads), with a small receive window, so that the server can't hand its replay to the system.
struct SlowClient
{
    SlowClient(quint16 port, qint64 bytesPerTick)
    {
        socket.setReadBufferSize(qMax<qint64>(bytesPerTick, 1024));
        socket.bind(QHostAddress::LocalHost, 0);
        socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8192);
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (bytesPerTick > 0) {
            QObject::connect(&ticks, &QTimer::timeout, &socket,
                             [this, bytesPerTick] { received += socket.read(bytesPerTick); });
            ticks.start(20);
        }
    }
    QTcpSocket socket;
    QTimer ticks;
    QByteArray received;
};

QByteArray serverSettings(quint16 port)
{
    return "NCIDServer=TRUE\nNCIDServer.ServerPort=" + QByteArray::number(port)
           + "\nNCIDServerSendCallsToClients=TRUE\nNCIDServerNumberCallsToSend=2\nSendConvertedToClient=FALSE\n";
}

// A real server's lines around its call log: an NCID 1.6 server ends the log and the connection's
// start with status lines; a 0.69 server says nothing.
struct ServerKind
{
    QByteArray greeting;
    QByteArray beforeLog;
    QByteArray afterLog;
};

}  // namespace

Q_DECLARE_METATYPE(ServerKind)

class TestNCID : public QObject
{
    Q_OBJECT

private slots:
    // The program as the client of a server that speaks as ncidd does: the live call line carries
    // the server's own date of the call (here the minute before ours), and its replay at every
    // later connection carries it again. The live call is one row after a reconnect and after a
    // restart of the program; the same caller again in the next minute, missed while the program
    // was away, is a row of its own; two callers of one minute are both stored; replayed lines
    // that a NUL or a blank precedes are stored. The log says once a replay how many replayed calls
    // were stored already.
    void liveCallAndItsReplay_data()
    {
        QTest::addColumn<ServerKind>("kind");
        QTest::newRow("NCID 1.6") << ServerKind{
            "200 Server: ncidd (NCID) 1.6", lines({"210 API: 1.5 Feature Set 1 2 3 4 5"}),
            lines({"250 End of call log", "OPT: hangup", "300 End of connection startup"})};
        QTest::newRow("NCID 0.69") << ServerKind{"200 Network CallerID Server Version 0.69", {}, {}};
    }

    void liveCallAndItsReplay()
    {
        QFETCH(ServerKind, kind);

        ProgramCopy copy(u"rmx-ncid-replay"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        TestServer server;
        QByteArray replay;
        server.replay = [&](int) { return lines({kind.greeting}) + kind.beforeLog + replay + kind.afterLog; };

        // The server's minute of the call, before ours, and the minute after it.
        const QDateTime stamp = QDateTime::currentDateTime().addSecs(-60);
        const auto field = [](const QDateTime &at) {
            return "*DATE*" + at.toString(u"MMddyyyy"_s).toLatin1() + "*TIME*" + at.toString(u"HHmm"_s).toLatin1();
        };
        const QByteArray live = field(stamp) + "*LINE*POTS*NMBR*3135550100*MESG*NONE*NAME*LIVE CALLER*";
        const QByteArray nextMinute =
            field(stamp.addSecs(60)) + "*LINE*POTS*NMBR*3135550100*MESG*NONE*NAME*LIVE CALLER*";

        copy.start(clientSettings(server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 1, HangMs);
        server.peers[0]->write(lines({"CIDINFO: *LINE*POTS*RING*1*TIME*08:15:42*", "CID: " + live}));
        QTRY_COMPARE_WITH_TIMEOUT(copy.lastCall().value(0), u"LIVE CALLER"_s, HangMs);
        QTRY_COMPARE_WITH_TIMEOUT(storedRows(copy.home.callLog()).size(), 1, HangMs);
        const QString liveRow = storedRows(copy.home.callLog()).value(0);
        QVERIFY2(liveRow.endsWith(u"|LIVE CALLER|3135550100"_s), qPrintable(liveRow));

        // The server ends the connection; the program connects again and gets the server's log:
        // the live call at the server's minute, two callers of one minute, one line after a NUL
        // and one after a blank.
        replay =
            lines({"CIDLOG: *DATE*01022026*TIME*0800*LINE*POTS*NMBR*3135550001*MESG*NONE*NAME*FIRST CALLER*",
                   QByteArray(1, '\0')
                       + "CIDLOG: *DATE*01022026*TIME*0800*LINE*POTS*NMBR*3135550002*MESG*NONE*NAME*SECOND CALLER*",
                   " CIDLOG: *DATE*01022026*TIME*0900*LINE*POTS*NMBR*3135550003*MESG*NONE*NAME*THIRD CALLER*",
                   "CIDLOG: " + live});
        server.peers[0]->disconnectFromHost();
        const QString reconnectCount =
            u": NCID Client: replayed calls already in the call log, not stored again: 1\n"_s;
        QTRY_VERIFY_WITH_TIMEOUT(copy.home.log().contains(reconnectCount), HangMs);
        const QStringList afterReconnect{u"2026-01-02 08:00:00|FIRST CALLER|3135550001"_s,
                                         u"2026-01-02 08:00:00|SECOND CALLER|3135550002"_s,
                                         u"2026-01-02 09:00:00|THIRD CALLER|3135550003"_s, liveRow};
        QTRY_COMPARE_WITH_TIMEOUT(storedRows(copy.home.callLog()), afterReconnect, HangMs);

        // The program starts again; meanwhile the same caller called again in the next minute.
        stopProgram(copy.program);
        replay += lines({"CIDLOG: " + nextMinute});
        copy.start(clientSettings(server.port()));
        const QString restartCount = u": NCID Client: replayed calls already in the call log, not stored again: 4\n"_s;
        QTRY_VERIFY_WITH_TIMEOUT(copy.home.log().contains(restartCount), HangMs);
        stopProgram(copy.program);

        QStringList rows = afterReconnect;
        rows.append(QDateTime(stamp.date(), QTime(stamp.time().hour(), stamp.time().minute()))
                        .addSecs(60)
                        .toString(u"yyyy-MM-dd HH:mm:ss"_s)
                    + u"|LIVE CALLER|3135550100"_s);
        rows.sort();
        QCOMPARE(storedRows(copy.home.callLog()), rows);
        QVERIFY(!copy.home.log().contains(u"inserting dup"_s));
        QVERIFY2(!copy.home.log().contains(u"replayed lines that could not be read"_s), qPrintable(copy.home.log()));
        QCOMPARE(copy.home.log().count(u"NCID Client: replayed calls already"_s), 2);
    }

    // Another program (a database browser, a backup) holds the call log locked for 15 seconds
    // while five calls come: none is lost, each is stored once the lock has gone, and the program
    // answers its remote control at once all the while.
    void callsWhileAnotherProgramHoldsTheCallLog()
    {
        ProgramCopy copy(u"rmx-ncid-locked"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        TestServer server;
        server.replay = [](int) {
            return lines({"200 Server: ncidd (NCID) 1.6", "250 End of call log", "300 End of connection startup"});
        };
        copy.start(clientSettings(server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 1, HangMs);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(copy.home.callLog()), HangMs);

        // The other program: its exclusive transaction stays open until it is told to commit.
        CallLogLock holder(copy.home.callLog());
        QTRY_VERIFY_WITH_TIMEOUT(holder.held(), HangMs);

        QElapsedTimer lock;
        lock.start();
        qint64 longest = 0;
        int sent = 0;
        int answered = 0;
        while (lock.elapsed() < 15000) {
            if (sent < 5 && lock.elapsed() >= sent * 2500) {
                server.peers[0]->write(
                    lines({"CID: *DATE*03212026*TIME*0815*LINE*POTS*NMBR*313555020" + QByteArray::number(sent)
                           + "*MESG*NONE*NAME*LOCKED OUT " + QByteArray::number(sent) + "*"}));
                ++sent;
            }
            QElapsedTimer asked;
            asked.start();
            const QDBusMessage reply = copy.connection().call(remoteCall(u"LastCall"_s), QDBus::Block, HangMs);
            longest = std::max(longest, asked.elapsed());
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
            ++answered;
            QTest::qWait(100);
        }
        QCOMPARE(copy.lastCall().value(0), u"LOCKED OUT 4"_s);
        QCOMPARE(storedRows(copy.home.callLog()), QStringList());
        QVERIFY(holder.release());

        QTRY_COMPARE_WITH_TIMEOUT(storedCalls(copy.home.callLog()).size(), 5, HangMs);
        QCOMPARE(storedCalls(copy.home.callLog()),
                 (QStringList{u"LOCKED OUT 0|3135550200"_s, u"LOCKED OUT 1|3135550201"_s, u"LOCKED OUT 2|3135550202"_s,
                              u"LOCKED OUT 3|3135550203"_s, u"LOCKED OUT 4|3135550204"_s}));
        QVERIFY2(answered >= 50, qPrintable(QString::number(answered)));
        QVERIFY2(longest < 500, qPrintable(u"LastCall took %1 ms"_s.arg(longest)));
        const QString log = copy.home.log();
        QCOMPARE(log.count(u"Call log can't take calls now ("_s), 1);
        QVERIFY2(log.contains(u": Call log takes calls again: 5 kept calls written\n"_s), qPrintable(log));
        QVERIFY(!log.contains(u"not written"_s));
    }

    void serverAndClient()
    {
        ProgramCopy first(u"rmx-ncid-first"_s);
        ProgramCopy second(u"rmx-ncid-second"_s);
        QVERIFY(!first.bus.address().isEmpty() && !second.bus.address().isEmpty());
        storeCalls(first.home.callLog(), {u"('2026-01-02 08:00:00', 'OLDEST STORED', '3135550001')"_s,
                                          u"('2026-01-02 09:00:00', 'MIDDLE STORED', '(313) 555-0002')"_s,
                                          u"('2026-01-02 10:00:00', 'NEWEST STORED', '3135550003')"_s});

        // The first copy serves, the second connects: it takes the newest two logged calls and then
        // the first copy's new call.
        const quint16 firstPort = freeTcpPort();
        first.start(serverSettings(firstPort));
        second.start(clientSettings(firstPort));
        QTRY_COMPARE_WITH_TIMEOUT(second.lastCall().value(0), u"NEWEST STORED"_s, HangMs);
        QDBusMessage reply = first.connection().call(remoteCall(u"SendTestCall"_s, {u"Ann Live"_s, u"3135550123"_s}),
                                                     QDBus::Block, HangMs);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE_WITH_TIMEOUT(second.lastCall().value(0) + u'|' + second.lastCall().value(2),
                                  u"Ann Live|3135550123"_s, HangMs);
        stopProgram(first.program);
        stopProgram(second.program);
        QCOMPARE(storedCalls(second.home.callLog()),
                 (QStringList{u"MIDDLE STORED|3135550002"_s, u"NEWEST STORED|3135550003"_s, u"Ann Live|3135550123"_s}));
        QVERIFY(second.home.log().contains(u": Starting NCID Client\n"_s));
        QVERIFY(first.home.log().contains(u": Starting NCID Server\n"_s));

        // The other way round: the second copy serves its own call log, which now holds the calls
        // it took, and the first copy connects.
        const quint16 secondPort = freeTcpPort();
        second.start(serverSettings(secondPort));
        first.start(clientSettings(secondPort));
        QTRY_COMPARE_WITH_TIMEOUT(first.lastCall().value(0), u"Ann Live"_s, HangMs);
        reply = second.connection().call(remoteCall(u"SendTestCall"_s, {u"Bob Back"_s, u"3135550456"_s}), QDBus::Block,
                                         30000);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE_WITH_TIMEOUT(first.lastCall().value(0) + u'|' + first.lastCall().value(2),
                                  u"Bob Back|3135550456"_s, HangMs);
        stopProgram(first.program);
        stopProgram(second.program);
        QVERIFY(storedCalls(first.home.callLog()).contains(u"Bob Back|3135550456"_s));
    }

    // A replay of 100,000 logged calls to a client that reads slowly, beside one that never
    // reads: LastCall is answered at once all the while, and the slow client gets every call in
    // order, then the end of the start-up.
    void lastCallDuringLongReplay()
    {
        constexpr int logged = 100000;
        ProgramCopy server(u"rmx-ncid-replay"_s);
        QVERIFY(!server.bus.address().isEmpty());
        storeManyCalls(server.home.callLog(), logged);
        const quint16 port = freeTcpPort();
        server.start("NCIDServer=TRUE\nNCIDServer.ServerPort=" + QByteArray::number(port)
                     + "\nNCIDServerSendCallsToClients=TRUE\nNCIDServerNumberCallsToSend=" + QByteArray::number(logged)
                     + "\n");

        SlowClient stalled(port, 0);
        SlowClient slow(port, 32 * 1024);
        QVERIFY(slow.socket.waitForConnected(HangMs));
        qint64 longest = 0;
        int answered = 0;
        QElapsedTimer replay;
        replay.start();
        while (!slow.received.contains("250 End of call log") && replay.elapsed() < 120000) {
            QElapsedTimer asked;
            asked.start();
            const QDBusMessage reply = server.connection().call(remoteCall(u"LastCall"_s), QDBus::Block, HangMs);
            longest = std::max(longest, asked.elapsed());
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
            QCOMPARE(reply.arguments().value(0).toStringList().size(), 5);
            ++answered;
            QTest::qWait(100);
        }
        QVERIFY2(answered >= 5, qPrintable(QString::number(answered)));
        QVERIFY2(longest < 500, qPrintable(u"LastCall took %1 ms"_s.arg(longest)));

        slow.ticks.stop();
        slow.socket.setReadBufferSize(0);
        QTRY_VERIFY_WITH_TIMEOUT((slow.received += slow.socket.readAll()).endsWith("300 End of connection startup\r\n"),
                                 HangMs);
        const QList<QByteArray> lines = slow.received.split('\n');
        QCOMPARE(lines.size(), logged + 4);
        QVERIFY(lines[1].startsWith("CIDLOG: *DATE*01012020*TIME*0000*NMBR*3135550000*"));
        QVERIFY(lines[logged].startsWith("CIDLOG: *DATE*03102020*TIME*1039*NMBR*3135559999*"));
        QCOMPARE(lines[logged + 1], "250 End of call log\r");
        QCOMPARE(stalled.socket.state(), QAbstractSocket::ConnectedState);
    }
};

QTEST_GUILESS_MAIN(TestNCID)
#include "tst_ncid.moc"
