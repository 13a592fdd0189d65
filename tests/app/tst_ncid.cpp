// Two copies of the real program on 127.0.0.1, each with its own home and session bus: one is the
// other's NCID server. The client takes the server's replayed call log and every new call, and
// the two swap roles for the other direction. And the program as the client of a server played by
// the test the way NCID 1.6 and 0.69 servers speak: a live call and its replay at the next
// connection.

#include "FreePorts.h"
#include "ProgramRun.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtDBus>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The call log's rows, "name|number" each, oldest first, through the sqlite3 shell.
QStringList storedCalls(const QString &database)
{
    QProcess shell;
    shell.start(u"sqlite3"_s, {database, u"select CIDNAME || '|' || CIDNUMBER from CALLLOG order by CIDDATE"_s});
    if (!shell.waitForFinished(30000) || shell.exitCode() != 0)
        return {u"sqlite3 failed: "_s + QString::fromUtf8(shell.readAllStandardError())};
    return QString::fromUtf8(shell.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

void storeCalls(const QString &database, const QStringList &values)
{
    QDir().mkpath(QFileInfo(database).path());
    QProcess shell;
    shell.start(u"sqlite3"_s, {database, u"create table CALLLOG (CIDDATE TimeStamp, CIDNAME VarChar(50), CIDNUMBER "
                                         "VarChar(20)); insert into CALLLOG values "_s
                                             + values.join(u", "_s) + u';'});
    QVERIFY(shell.waitForFinished(30000));
    QCOMPARE(shell.exitCode(), 0);
}

QByteArray serverSettings(quint16 port)
{
    return "NCIDServer=TRUE\nNCIDServer.ServerPort=" + QByteArray::number(port)
           + "\nNCIDServerSendCallsToClients=TRUE\nNCIDServerNumberCallsToSend=2\nSendConvertedToClient=FALSE\n";
}

QByteArray clientSettings(quint16 port)
{
    return "NCIDClient=TRUE\nNCIDClient.ClientServerIP=127.0.0.1\nNCIDClient.ClientServerPort="
           + QByteArray::number(port) + "\nNCIDClientAcceptCalls=TRUE\nNCIDClientLogCalls=TRUE\n";
}

// An NCID server of the test on 127.0.0.1: each connection it accepts gets the greeting and what
// `replay` gives for it (by the connection's index, 0 for the first).
class TestServer
{
public:
    TestServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *peer = server.nextPendingConnection()) {
                peers.append(peer);
                peer->write(replay(int(peers.size() - 1)));
            }
        });
    }
    quint16 port() const { return server.serverPort(); }

    std::function<QByteArray(int)> replay;
    QTcpServer server;
    QList<QPointer<QTcpSocket>> peers;
};

QByteArray lines(const QByteArrayList &lines)
{
    return lines.join("\r\n") + "\r\n";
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

namespace {

// The call log's rows, "date|name|number" each, sorted, through the sqlite3 shell.
QStringList storedRows(const QString &database)
{
    QProcess shell;
    shell.start(u"sqlite3"_s, {database, u"select CIDDATE || '|' || CIDNAME || '|' || CIDNUMBER from CALLLOG"_s});
    if (!shell.waitForFinished(30000) || shell.exitCode() != 0)
        return {u"sqlite3 failed: "_s + QString::fromUtf8(shell.readAllStandardError())};
    QStringList rows = QString::fromUtf8(shell.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    rows.sort();
    return rows;
}

}  // namespace

class TestNCID : public QObject
{
    Q_OBJECT

private slots:
    // The program as the client of a real NCID server: a live call is stored with its second; at
    // the next connection the server replays it to the minute, and it is the same call, not stored
    // again. Two callers that the replay puts in one minute are both stored. The log says once how
    // many replayed calls were stored already.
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
        server.replay = [&](int index) {
            return index == 0 ? lines({kind.greeting}) + kind.beforeLog + kind.afterLog
                              : lines({kind.greeting}) + kind.beforeLog + replay + kind.afterLog;
        };

        // A live call, with a 1.6 server's extra pairs.
        copy.start(clientSettings(server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 1, 30000);
        server.peers[0]->write(lines({"CIDINFO: *LINE*POTS*RING*1*TIME*08:15:42*",
                                      "CID: *DATE*03212026*TIME*0815*LINE*POTS*NMBR*3135550100*MESG*NONE*NAME*"
                                      "LIVE CALLER*"}));
        QTRY_COMPARE_WITH_TIMEOUT(copy.lastCall().value(0), u"LIVE CALLER"_s, 30000);
        stopProgram(copy.program);
        const QStringList live = storedRows(copy.home.callLog());
        QCOMPARE(live.size(), 1);
        QVERIFY2(live[0].endsWith(u"|LIVE CALLER|3135550100"_s), qPrintable(live[0]));

        // The next connection: the server's log holds that call, to its minute, and two callers
        // of one minute.
        const QDateTime at = QDateTime::fromString(live[0].first(19), u"yyyy-MM-dd HH:mm:ss"_s);
        const QByteArray date = at.toString(u"MMddyyyy"_s).toLatin1();
        const QByteArray time = at.toString(u"HHmm"_s).toLatin1();
        replay = lines(
            {"CIDLOG: *DATE*01022026*TIME*0800*LINE*POTS*NMBR*3135550001*MESG*NONE*NAME*FIRST CALLER*",
             "CIDLOG: *DATE*01022026*TIME*0800*LINE*POTS*NMBR*3135550002*MESG*NONE*NAME*SECOND CALLER*",
             "CIDLOG: *DATE*" + date + "*TIME*" + time + "*LINE*POTS*NMBR*3135550100*MESG*NONE*NAME*LIVE CALLER*"});
        copy.start(clientSettings(server.port()));
        const QString counted = u": NCID Client: replayed calls already in the call log, not stored again: 1\n"_s;
        QTRY_VERIFY_WITH_TIMEOUT(copy.home.log().contains(counted), 30000);
        stopProgram(copy.program);

        QCOMPARE(storedRows(copy.home.callLog()),
                 (QStringList{u"2026-01-02 08:00:00|FIRST CALLER|3135550001"_s,
                              u"2026-01-02 08:00:00|SECOND CALLER|3135550002"_s, live[0]}));
        QVERIFY(!copy.home.log().contains(u"inserting dup"_s));
        QCOMPARE(copy.home.log().count(u"NCID Client: replayed calls"_s), 1);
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
        QTRY_COMPARE_WITH_TIMEOUT(second.lastCall().value(0), u"NEWEST STORED"_s, 30000);
        QDBusMessage reply = first.connection().call(remoteCall(u"SendTestCall"_s, {u"Ann Live"_s, u"3135550123"_s}),
                                                     QDBus::Block, 30000);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE_WITH_TIMEOUT(second.lastCall().value(0) + u'|' + second.lastCall().value(2),
                                  u"Ann Live|3135550123"_s, 30000);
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
        QTRY_COMPARE_WITH_TIMEOUT(first.lastCall().value(0), u"Ann Live"_s, 30000);
        reply = second.connection().call(remoteCall(u"SendTestCall"_s, {u"Bob Back"_s, u"3135550456"_s}), QDBus::Block,
                                         30000);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE_WITH_TIMEOUT(first.lastCall().value(0) + u'|' + first.lastCall().value(2),
                                  u"Bob Back|3135550456"_s, 30000);
        stopProgram(first.program);
        stopProgram(second.program);
        QVERIFY(storedCalls(first.home.callLog()).contains(u"Bob Back|3135550456"_s));
    }
};

QTEST_GUILESS_MAIN(TestNCID)
#include "tst_ncid.moc"
