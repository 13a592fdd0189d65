// The real program's call log under faults, as another program or the system causes them: a table
// NCIDSTAMP of another shape, another program holding the call log while a long replay and live
// calls come, a data folder that can't be written at start, and a backup renamed over the call log
// while the program runs. No call is lost, none is stored twice, and a restored file is kept.

#include "FreePorts.h"
#include "KITEWire.h"
#include "ProgramRun.h"
#include "TestNCIDServer.h"

#include <QScopeGuard>
#include <QUdpSocket>
#include <QtTest>

#include <cstdio>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// "*DATE*MMDDYYYY*TIME*hhmm" of a moment.
QByteArray dateFields(const QDateTime &at)
{
    return "*DATE*" + at.toString(u"MMddyyyy"_s).toLatin1() + "*TIME*" + at.toString(u"HHmm"_s).toLatin1();
}

// A call line or log line of a caller, dated `at`.
QByteArray callLine(const QByteArray &type, const QDateTime &at, const QByteArray &name, const QByteArray &number)
{
    return type + ": " + dateFields(at) + "*LINE*POTS*NMBR*" + number + "*MESG*NONE*NAME*" + name + "*";
}

qint64 rowCount(const QString &database)
{
    return sqliteShell(database, u"select count(*) from CALLLOG"_s).value(0).toLongLong();
}

// Until the current minute has a quarter of a minute left: live lines dated now by the server, and
// stored a moment later, fall in one minute.
void waitForTheMinutesStart()
{
    while (QTime::currentTime().second() >= 45)
        QTest::qWait(500);
}

// A folder that the program can't write into, nor create a file in, until `writable`; as root (who
// may write anywhere) through the file system's immutable flag. False, with why, when it can't be
// made so.
bool makeUnwritable(const QString &folder, bool unwritable, QString *why)
{
    if (::geteuid() != 0)
        return QFile::setPermissions(folder, unwritable ? QFile::ReadOwner | QFile::ExeOwner
                                                        : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess chattr;
    chattr.start(u"chattr"_s, {unwritable ? u"+i"_s : u"-i"_s, folder});
    if (!chattr.waitForFinished(30000) || chattr.exitCode() != 0) {
        *why = u"chattr: "_s + QString::fromLocal8Bit(chattr.readAllStandardError());
        return false;
    }
    return true;
}

}  // namespace

class TestCallLogFaults : public QObject
{
    Q_OBJECT

private slots:
    // Another program's table named NCIDSTAMP in the call log, or one with a column the program
    // can't fill: three live NCID calls are stored all the same, and two replays of them (after a
    // restart each) add none.
    void stampTableOfAnotherShape_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("another program's table")
            << u"create table NCIDSTAMP (ID integer primary key, NOTE text not null);"_s;
        QTest::newRow("a column that must be filled")
            << u"create table NCIDSTAMP (CIDDATE TimeStamp, CIDNAME VarChar(50), CIDNUMBER VarChar(20), STAMP "
               "TimeStamp, SOURCE text not null);"_s;
    }

    void stampTableOfAnotherShape()
    {
        QFETCH(QString, table);
        ProgramCopy copy(u"rmx-faults-stamps"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        QDir().mkpath(copy.home.dataFolder());
        QCOMPARE(sqliteShell(copy.home.callLog(), CreateCallLogTableSql + table), QStringList());

        waitForTheMinutesStart();
        const QDateTime now = QDateTime::currentDateTime();
        QByteArrayList live;
        QByteArrayList logged;
        for (int i = 0; i < 3; ++i) {
            live.append(callLine("CID", now, "LIVE " + QByteArray::number(i), "31355501" + QByteArray::number(i)));
            logged.append(callLine("CIDLOG", now, "LIVE " + QByteArray::number(i), "31355501" + QByteArray::number(i)));
        }
        TestServer server;
        server.replay = [&](int index) {
            return lines({"200 Server: ncidd (NCID) 1.6"}) + (index == 0 ? lines(live) : lines(logged))
                   + lines({"250 End of call log", "300 End of connection startup"});
        };
        copy.start(clientSettings(server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(copy.home.callLog()), 3, 30000);
        const QStringList stored = storedRows(copy.home.callLog());

        for (int replay = 1; replay <= 2; ++replay) {
            stopProgram(copy.program);
            copy.start(clientSettings(server.port()));
            QTRY_COMPARE_WITH_TIMEOUT(
                copy.home.log().count(
                    u": NCID Client: replayed calls already in the call log, not stored again: 3\n"_s),
                replay, 30000);
        }
        stopProgram(copy.program);
        QCOMPARE(storedRows(copy.home.callLog()), stored);
        QVERIFY(copy.home.log().contains(u"NCID servers' dates of live calls are not kept in the call log ("_s));
        QVERIFY(!copy.home.log().contains(u"not written"_s));
    }

    // Another program holds the call log while a replay of 12,000 calls comes: 10,000 wait, the
    // rest find no room. A live NCID call and a KITE call that come next take the places of
    // replayed calls; once the call log takes calls, all are stored, the program asks its NCID
    // server for its log again, and the call log holds the 12,000 and the two, none twice.
    void liveCallsWhileALongReplayWaits()
    {
        constexpr int Replayed = 12000;
        ProgramCopy copy(u"rmx-faults-bound"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        QByteArrayList log;
        const QDateTime first(QDate(2021, 1, 1), QTime(0, 0));
        for (int i = 0; i < Replayed; ++i)
            log.append(callLine("CIDLOG", first.addSecs(qint64(i) * 60), "REPLAYED " + QByteArray::number(i % 100),
                                "3135" + QByteArray::number(100000 + i)));
        const QByteArray replay = lines({"200 Server: ncidd (NCID) 1.6"}) + lines(log) + lines({"250 End of call log"});
        TestServer server;
        server.replay = [&](int index) { return index == 0 ? lines({"200 Server: ncidd (NCID) 1.6"}) : replay; };
        const quint16 kitePort = freeUdpPort();
        copy.start(clientSettings(server.port()) + "KITEClient=TRUE\nKITEClient.ClientServerIP=127.0.0.1\n"
                   + "KITEClient.ClientServerPort=" + QByteArray::number(freeUdpPort())
                   + "\nKITEClient.ListenPort=" + QByteArray::number(kitePort) + "\nKITEClientLogCalls=TRUE\n");
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(copy.home.callLog()), 30000);

        CallLogLock holder(copy.home.callLog());
        QTRY_VERIFY_WITH_TIMEOUT(holder.held(), 30000);
        server.peers[0]->write(replay);
        QTRY_VERIFY_WITH_TIMEOUT(copy.home.log().contains(u": NCID Client: replayed calls not stored: 2000 ("_s),
                                 300000);
        server.peers[0]->write(lines({callLine("CID", QDateTime::currentDateTime(), "LIVE NCID", "3135550900")}));
        QTRY_COMPARE_WITH_TIMEOUT(copy.lastCall().value(0), u"LIVE NCID"_s, 30000);
        QUdpSocket sender;
        sender.writeDatagram(kiteDatagram(3, 0, "KITE CALLER", "3135550901"), QHostAddress::LocalHost, kitePort);
        QTRY_COMPARE_WITH_TIMEOUT(copy.lastCall().value(0), u"KITE CALLER"_s, 30000);
        QVERIFY(holder.release());

        // The program connects again for the replayed calls that found no room.
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 2, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(copy.home.callLog()), Replayed + 2, 300000);
        stopProgram(copy.program);
        QCOMPARE(rowCount(copy.home.callLog()), Replayed + 2);
        QCOMPARE(sqliteShell(copy.home.callLog(),
                             u"select CIDNAME || CIDNUMBER from CALLLOG group by CIDDATE, CIDNAME, CIDNUMBER having "
                             "count(*) > 1"_s),
                 QStringList());
        QCOMPARE(sqliteShell(copy.home.callLog(),
                             u"select CIDNAME from CALLLOG where CIDNUMBER in ('3135550900', '3135550901') order by "
                             "CIDNAME"_s),
                 (QStringList{u"KITE CALLER"_s, u"LIVE NCID"_s}));
        QVERIFY2(copy.home.log().contains(u"replayed calls had no room: their server is asked again"_s),
                 qPrintable(copy.home.log().right(2000)));
    }

    // The data folder can't be written when the program starts, and can two seconds later: the
    // calls of both times are stored, in the data folder's call log.
    void dataFolderUnwritableAtStart()
    {
        ProgramCopy copy(u"rmx-faults-folder"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        const QString folder = copy.home.dataFolder();
        QVERIFY(QDir().mkpath(folder + u"/Scripts"_s));
        copy.home.write(u"data/RingmarkX/RingmarkX Substitution List"_s, "Default||None\n");
        QString why;
        if (!makeUnwritable(folder, true, &why))
            QSKIP(qPrintable(why));
        auto writable = qScopeGuard([&] { makeUnwritable(folder, false, &why); });

        TestServer server;
        server.replay = [](int) { return lines({"200 Server: ncidd (NCID) 1.6", "300 End of connection startup"}); };
        copy.start(clientSettings(server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 1, 30000);
        const auto call = [&](int i) {
            server.peers[0]->write(
                lines({callLine("CID", QDateTime::currentDateTime(), "CALLER " + QByteArray::number(i),
                                "31355507" + QByteArray::number(i))}));
        };
        for (int i = 0; i < 3; ++i) {
            call(i);
            QTRY_COMPARE_WITH_TIMEOUT(copy.lastCall().value(0), u"CALLER "_s + QString::number(i), 30000);
        }
        QVERIFY(!QFile::exists(copy.home.callLog()));
        QTest::qWait(2000);
        QVERIFY(makeUnwritable(folder, false, &why));
        writable.dismiss();
        for (int i = 3; i < 6; ++i) {
            call(i);
            QTRY_COMPARE_WITH_TIMEOUT(copy.lastCall().value(0), u"CALLER "_s + QString::number(i), 30000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(copy.home.callLog()), 6, 30000);
        stopProgram(copy.program);
        QCOMPARE(
            sqliteShell(copy.home.callLog(), u"select CIDNAME from CALLLOG order by rowid"_s),
            (QStringList{u"CALLER 0"_s, u"CALLER 1"_s, u"CALLER 2"_s, u"CALLER 3"_s, u"CALLER 4"_s, u"CALLER 5"_s}));
        const QString log = copy.home.log();
        QVERIFY2(log.contains(u"Call log can't take calls now (the call log is not open: unable to open database "
                              "file)"_s),
                 qPrintable(log));
        QVERIFY(log.contains(u": Call log takes calls again: 3 kept calls written\n"_s));
    }

    // A backup with 300 calls renamed over the call log while the program runs, then 20 calls:
    // after the program quits, the file holds the 300 and the 20 and passes the integrity check.
    void restoredCallLogIsKept()
    {
        ProgramCopy copy(u"rmx-faults-restored"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        TestServer server;
        server.replay = [](int) { return lines({"200 Server: ncidd (NCID) 1.6", "300 End of connection startup"}); };
        copy.start(clientSettings(server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 1, 30000);
        const auto call = [&](const QByteArray &name, int i) {
            server.peers[0]->write(lines({callLine("CID", QDateTime::currentDateTime(), name + QByteArray::number(i),
                                                   "3135" + QByteArray::number(500000 + i))}));
        };
        for (int i = 0; i < 5; ++i)
            call("BEFORE ", i);
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(copy.home.callLog()), 5, 30000);

        const QString backup = copy.home.path(u"backup.sdb"_s);
        QCOMPARE(sqliteShell(backup, CreateCallLogTableSql
                                         + u" with recursive n(i) as (select 0 union all select i + 1 from n where "
                                           "i < 299) insert into CALLLOG select '2025-01-01 00:00:00', "
                                           "'RESTORED', i from n;"_s),
                 QStringList());
        QCOMPARE(::rename(QFile::encodeName(backup).constData(), QFile::encodeName(copy.home.callLog()).constData()),
                 0);
        for (int i = 0; i < 20; ++i)
            call("AFTER ", i);
        QTRY_COMPARE_WITH_TIMEOUT(copy.lastCall().value(0), u"AFTER 19"_s, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(copy.home.callLog()), 320, 30000);
        stopProgram(copy.program);
        QCOMPARE(sqliteShell(copy.home.callLog(),
                             u"select substr(CIDNAME, 1, 5), count(*) from CALLLOG group by 1 order by 1"_s),
                 (QStringList{u"AFTER|20"_s, u"RESTO|300"_s}));
        QCOMPARE(sqliteShell(copy.home.callLog(), u"pragma integrity_check"_s), QStringList{u"ok"_s});
        QCOMPARE(copy.home.log().count(u"Call log replaced by another file"_s), 1);
    }
};

QTEST_GUILESS_MAIN(TestCallLogFaults)
#include "tst_calllogfaults.moc"
