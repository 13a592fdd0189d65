// Two copies of the real program on 127.0.0.1, each with its own home and session bus: one is the
// other's NCID server. The client takes the server's replayed call log and every new call, and
// the two swap roles for the other direction.

#include "FreePorts.h"
#include "ProgramRun.h"

#include <QTcpServer>
#include <QtDBus>
#include <QtTest>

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

}  // namespace

class TestNCID : public QObject
{
    Q_OBJECT

private slots:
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
