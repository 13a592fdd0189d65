// The program as the client of an NCID server whose log holds one caller's call again and again in
// one minute (a caller who rang again and again): a long replay of identical lines, then a live
// call.

#include "ProgramRun.h"
#include "TestNCIDServer.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestNCIDIdentical : public QObject
{
    Q_OBJECT

private slots:
    // A replay of 20,000 identical lines of one minute, after an older call, is 20,000 calls: each
    // is stored, and so is the live call the server sends right after the replay, which the lines
    // before it don't hold up for long. The same replay after a restart adds none.
    void identicalLinesThenALiveCall()
    {
        constexpr int Lines = 20000;
        ProgramCopy copy(u"rmx-ncid-identical"_s);
        QVERIFY(!copy.bus.address().isEmpty());

        QByteArray replay = "200 Server: ncidd (NCID) 1.6\r\n"
                            "CIDLOG: *DATE*03212026*TIME*1300*LINE*POTS*NMBR*5550001111*MESG*NONE*NAME*EARLIER*\r\n";
        const QByteArray line = "CIDLOG: *DATE*03212026*TIME*1404*LINE*POTS*NMBR*5551112222*MESG*NONE*NAME*REDIAL*\r\n";
        replay.reserve(replay.size() + Lines * line.size() + 64);
        for (int i = 0; i < Lines; ++i)
            replay += line;
        replay += "250 End of call log\r\n300 End of connection startup\r\n";
        const QByteArray live =
            "CID: *DATE*03212026*TIME*1500*LINE*POTS*NMBR*5553334444*MESG*NONE*NAME*LIVE CALLER*\r\n";

        TestServer server;
        server.replay = [&](int index) { return index == 0 ? replay + live : replay; };
        const auto rows = [&](const QString &name) {
            return sqliteShell(copy.home.callLog(), u"select count(*) from CALLLOG where CIDNAME='%1'"_s.arg(name))
                .value(0);
        };
        copy.start(clientSettings(server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 1, HangMs);
        // The live call is stored in the same transaction as the lines before it, or after them. A
        // replay takes seconds here; lines that cost each other more and more took minutes.
        QTRY_COMPARE_WITH_TIMEOUT(rows(u"LIVE CALLER"_s), u"1"_s, HangMs);
        QCOMPARE(rows(u"REDIAL"_s), QString::number(Lines));
        QCOMPARE(rows(u"EARLIER"_s), u"1"_s);
        QCOMPARE(copy.lastCall().value(0), u"LIVE CALLER"_s);

        // After a restart the program connects again and takes the same replay.
        stopProgram(copy.program);
        copy.start(clientSettings(server.port()));
        QTRY_VERIFY_WITH_TIMEOUT(
            copy.home.log().contains(u": NCID Client: replayed calls already in the call log, not stored again: "_s
                                     + QString::number(Lines + 1) + u'\n'),
            HangMs);
        stopProgram(copy.program);
        QCOMPARE(rows(u"REDIAL"_s), QString::number(Lines));
        QCOMPARE(sqliteShell(copy.home.callLog(), u"select count(*) from CALLLOG"_s),
                 QStringList{QString::number(Lines + 2)});
        QCOMPARE(sqliteShell(copy.home.callLog(), u"pragma integrity_check"_s), QStringList{u"ok"_s});
        QVERIFY(!copy.home.log().contains(u"replayed calls not stored"_s));
    }
};

QTEST_GUILESS_MAIN(TestNCIDIdentical)
#include "tst_ncididentical.moc"
