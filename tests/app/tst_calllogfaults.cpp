// The real program's call log under faults, as another program or the system causes them: a table
// NCIDSTAMP of another shape, another program holding the call log while a long replay and live
// calls come, a data folder that can't be written at start, and a backup renamed over the call log
// while the program runs. No call is lost, none is stored twice, and a restored file is kept.

#include "CallLogRun.h"
#include "TestNCIDServer.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QtTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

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
    if (!chattr.waitForFinished(HangMs) || chattr.exitCode() != 0) {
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
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(copy.home.callLog()), 3, HangMs);
        const QStringList stored = storedRows(copy.home.callLog());

        for (int replay = 1; replay <= 2; ++replay) {
            stopProgram(copy.program);
            copy.start(clientSettings(server.port()));
            QTRY_COMPARE_WITH_TIMEOUT(
                copy.home.log().count(
                    u": NCID Client: replayed calls already in the call log, not stored again: 3\n"_s),
                replay, HangMs);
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
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 1, HangMs);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(copy.home.callLog()), HangMs);

        CallLogLock holder(copy.home.callLog());
        QTRY_VERIFY_WITH_TIMEOUT(holder.held(), HangMs);
        server.peers[0]->write(replay);
        QTRY_VERIFY_WITH_TIMEOUT(copy.home.log().contains(u": NCID Client: replayed calls not stored: 2000 ("_s),
                                 300000);
        server.peers[0]->write(lines({callLine("CID", QDateTime::currentDateTime(), "LIVE NCID", "3135550900")}));
        QTRY_COMPARE_WITH_TIMEOUT(copy.lastCall().value(0), u"LIVE NCID"_s, HangMs);
        QUdpSocket sender;
        sender.writeDatagram(kiteDatagram(3, 0, "KITE CALLER", "3135550901"), QHostAddress::LocalHost, kitePort);
        QTRY_COMPARE_WITH_TIMEOUT(copy.lastCall().value(0), u"KITE CALLER"_s, HangMs);
        QVERIFY(holder.release());

        // The program connects again for the replayed calls that found no room.
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 2, HangMs);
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
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 1, HangMs);
        const auto call = [&](int i) {
            server.peers[0]->write(
                lines({callLine("CID", QDateTime::currentDateTime(), "CALLER " + QByteArray::number(i),
                                "31355507" + QByteArray::number(i))}));
        };
        for (int i = 0; i < 3; ++i) {
            call(i);
            QTRY_COMPARE_WITH_TIMEOUT(copy.lastCall().value(0), u"CALLER "_s + QString::number(i), HangMs);
        }
        QVERIFY(!QFile::exists(copy.home.callLog()));
        QTest::qWait(2000);
        QVERIFY(makeUnwritable(folder, false, &why));
        writable.dismiss();
        for (int i = 3; i < 6; ++i) {
            call(i);
            QTRY_COMPARE_WITH_TIMEOUT(copy.lastCall().value(0), u"CALLER "_s + QString::number(i), HangMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(copy.home.callLog()), 6, HangMs);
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
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 1, HangMs);
        const auto call = [&](const QByteArray &name, int i) {
            server.peers[0]->write(lines({callLine("CID", QDateTime::currentDateTime(), name + QByteArray::number(i),
                                                   "3135" + QByteArray::number(500000 + i))}));
        };
        for (int i = 0; i < 5; ++i)
            call("BEFORE ", i);
        // In the file itself, as the program makes it once idle: a file renamed over it then takes
        // nothing of it (what only its write-ahead log held would be written into the new one).
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(copyAlone(copy.home.callLog(), copy.home.path(u"alone"_s))), 5, HangMs);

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
        QTRY_COMPARE_WITH_TIMEOUT(copy.lastCall().value(0), u"AFTER 19"_s, HangMs);
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(copy.home.callLog()), 320, HangMs);
        stopProgram(copy.program);
        QCOMPARE(sqliteShell(copy.home.callLog(),
                             u"select substr(CIDNAME, 1, 5), count(*) from CALLLOG group by 1 order by 1"_s),
                 (QStringList{u"AFTER|20"_s, u"RESTO|300"_s}));
        QCOMPARE(sqliteShell(copy.home.callLog(), u"pragma integrity_check"_s), QStringList{u"ok"_s});
        QCOMPARE(copy.home.log().count(u"Call log replaced by another file"_s), 1);
    }

    // The call log moved aside while the program runs (as a user archives it), nothing put in its
    // place, after 100 KITE calls; then 10 more. After the program quits the moved file holds the
    // 100 and a new file at the path the 10, both sound.
    void movedAsideKeepsItsRows()
    {
        ProgramCopy copy(u"rmx-faults-moved"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        KiteCalls calls(copy);
        QVERIFY(calls.send("BEFORE", 0, 100));
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(copy.home.callLog()), 100, HangMs);
        const QString archive = copy.home.dataFolder() + u"/archive.sdb"_s;
        QVERIFY(moveFile(copy.home.callLog(), archive));
        QVERIFY(calls.send("AFTER", 100, 110));
        stopProgram(copy.program);

        QCOMPARE(sqliteShell(archive, u"select substr(CIDNAME, 1, 6), count(*) from CALLLOG group by 1"_s),
                 QStringList{u"BEFORE|100"_s});
        QCOMPARE(sqliteShell(archive, u"pragma integrity_check"_s), QStringList{u"ok"_s});
        QCOMPARE(sqliteShell(copy.home.callLog(), u"select substr(CIDNAME, 1, 5), count(*) from CALLLOG group by 1"_s),
                 QStringList{u"AFTER|10"_s});
        QCOMPARE(sqliteShell(copy.home.callLog(), u"pragma integrity_check"_s), QStringList{u"ok"_s});
        QVERIFY(!copy.home.log().contains(u"not written"_s));
    }

    // What another program may put in the call log's place while the program runs, after 20 calls
    // and before 10 more: nothing (the file deleted outright), a database without CALLLOG, a
    // symbolic link to a call log elsewhere (the file itself moved aside), or a text file renamed
    // over it. The program goes on in what it finds, leaves what is no call log untouched, and
    // loses no call without naming it.
    void whatTakesTheCallLogsPlace_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("the file deleted") << u"deleted"_s;
        QTest::newRow("a database without CALLLOG") << u"database"_s;
        QTest::newRow("a symbolic link") << u"link"_s;
        QTest::newRow("a text file") << u"text"_s;
    }
    void whatTakesTheCallLogsPlace()
    {
        QFETCH(QString, what);
        ProgramCopy copy(u"rmx-faults-place"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        KiteCalls calls(copy);
        QVERIFY(calls.send("BEFORE", 0, 20));
        // In the file itself, as the program makes it once idle: deleted or replaced then, the file
        // takes its calls with it (those only its write-ahead log held would be written again).
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(copyAlone(copy.home.callLog(), copy.home.path(u"alone"_s))), 20, HangMs);

        const QString path = copy.home.callLog();
        const QString aside = copy.home.path(u"aside.sdb"_s);
        const QString elsewhere = copy.home.path(u"elsewhere.sdb"_s);
        const QString other = copy.home.path(u"other.sdb"_s);
        const QByteArray text = QByteArray("notes, not calls\n").repeated(10);
        if (what == u"deleted"_s) {
            QVERIFY(QFile::remove(path));
        } else if (what == u"database"_s) {
            QCOMPARE(sqliteShell(other, u"create table NOTES (TEXT text); insert into NOTES values ('keep me');"_s),
                     QStringList());
            QVERIFY(moveFile(other, path));
        } else if (what == u"link"_s) {
            QCOMPARE(sqliteShell(elsewhere,
                                 CreateCallLogTableSql
                                     + u" insert into CALLLOG values ('2025-01-01 00:00:00', 'ELSEWHERE', '1');"_s),
                     QStringList());
            QVERIFY(moveFile(path, aside));
            QVERIFY(QFile::link(elsewhere, path));
        } else {
            copy.home.write(u"other.txt"_s, text);
            QVERIFY(moveFile(copy.home.path(u"other.txt"_s), path));
        }
        QVERIFY(calls.send("AFTER", 20, 30));
        stopProgram(copy.program);

        const QString log = copy.home.log();
        const auto names = [](const QString &file) {
            return sqliteShell(file,
                               u"select rtrim(substr(CIDNAME, 1, 6)), count(*) from CALLLOG group by 1 order by 1"_s);
        };
        if (what == u"text"_s) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), text);
            QCOMPARE(callsNotWritten(log, u"AFTER"_s), 10);
            return;
        }
        QVERIFY2(!log.contains(u"not written"_s), qPrintable(log.right(2000)));
        if (what == u"link"_s) {
            QVERIFY(QFileInfo(path).isSymLink());
            QCOMPARE(names(elsewhere), (QStringList{u"AFTER|10"_s, u"ELSEWH|1"_s}));
            QCOMPARE(names(aside), QStringList{u"BEFORE|20"_s});
            QCOMPARE(sqliteShell(aside, u"pragma integrity_check"_s), QStringList{u"ok"_s});
            QCOMPARE(sqliteShell(elsewhere, u"pragma integrity_check"_s), QStringList{u"ok"_s});
            return;
        }
        QCOMPARE(names(path), QStringList{u"AFTER|10"_s});
        QCOMPARE(sqliteShell(path, u"pragma integrity_check"_s), QStringList{u"ok"_s});
        if (what == u"database"_s)
            QCOMPARE(sqliteShell(path, u"select TEXT from NOTES"_s), QStringList{u"keep me"_s});
    }

    // The call log moved aside 50 times while 10,000 KITE calls come, 800 a second: every call is
    // in exactly one of the files, each of them sound.
    void movedAsideAgainAndAgain()
    {
        constexpr int Calls = 10000;
        constexpr int Moves = 50;
        ProgramCopy copy(u"rmx-faults-moves"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        KiteCalls calls(copy);
        QStringList files;
        QVERIFY(calls.send("CALLER", 0, Calls, 800, [&](int sent) {
            if (sent % (Calls / Moves) != 0 || sent == Calls)
                return;
            files.append(copy.home.dataFolder() + u"/archive "_s + QString::number(files.size()) + u".sdb"_s);
            QVERIFY(moveFile(copy.home.callLog(), files.last()));
        }));
        QCOMPARE(files.size(), Moves - 1);
        stopProgram(copy.program);
        files.append(copy.home.callLog());

        QSet<QString> stored;
        qint64 rows = 0;
        for (const QString &file : std::as_const(files)) {
            QCOMPARE(sqliteShell(file, u"pragma integrity_check"_s), QStringList{u"ok"_s});
            const QStringList numbers = sqliteShell(file, u"select CIDNUMBER from CALLLOG"_s);
            rows += numbers.size();
            stored.unite(QSet<QString>(numbers.cbegin(), numbers.cend()));
        }
        QCOMPARE(rows, Calls);
        QCOMPARE(stored.size(), Calls);
        QCOMPARE(copy.home.log().count(u"Call log replaced by another file"_s), Moves - 1);
    }

    // Calls that peers send and the call log refuses for good (a database whose CALLLOG has other
    // columns, renamed over the call log): the program quits within the minute, and the log
    // accounts for every one of them, a few named and the rest counted.
    void lostCallsAccountedForAtQuit()
    {
        ProgramCopy copy(u"rmx-faults-lost"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        KiteCalls calls(copy);
        QVERIFY(calls.send("STORED", 0, 1));
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(copy.home.callLog()), 1, HangMs);
        const QString other = copy.home.path(u"other.sdb"_s);
        QCOMPARE(sqliteShell(other, u"create table CALLLOG (ID integer primary key, NOTE text not null);"_s),
                 QStringList());
        QVERIFY(moveFile(other, copy.home.callLog()));
        QVERIFY(calls.send("REFUSED", 1, 31));
        stopProgram(copy.program);
        const QString log = copy.home.log();
        QVERIFY2(log.count(u"CIDNAME=REFUSED"_s) <= 10, qPrintable(log.right(3000)));
        QCOMPARE(callsNotWritten(log, u"REFUSED"_s), 30);
    }

    // 10,000 KITE calls kept while the call log is a file that is no database, since the start; then
    // a sound call log is renamed over it: all 10,000 are written, in their order, and the program
    // answers its remote control meanwhile (the longest answer is printed).
    void keptCallsWrittenWhenTheCallLogOpensLate()
    {
        constexpr int Calls = 10000;
        ProgramCopy copy(u"rmx-faults-late"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        copy.home.write(u"data/RingmarkX/RingmarkX Call Log.sdb"_s, QByteArray("not a call log\n").repeated(10));
        KiteCalls calls(copy);
        QVERIFY(calls.send("KEPT", 0, Calls));
        const QString good = copy.home.path(u"good.sdb"_s);
        QCOMPARE(sqliteShell(good, CreateCallLogTableSql), QStringList());
        QVERIFY(moveFile(good, copy.home.callLog()));

        QElapsedTimer since;
        since.start();
        qint64 longest = 0;
        while (!copy.home.log().contains(u"Call log takes calls again: "_s) && since.elapsed() < 120000) {
            QElapsedTimer answer;
            answer.start();
            QCOMPARE(copy.lastCall().value(0), u"KEPT 9999"_s);
            longest = std::max(longest, answer.elapsed());
            QTest::qWait(10);
        }
        qInfo("written within %lld ms; the longest answer of the remote control took %lld ms", since.elapsed(),
              longest);
        stopProgram(copy.program);
        const QString log = copy.home.log();
        QVERIFY2(log.contains(u": Call log takes calls again: 10000 kept calls written\n"_s),
                 qPrintable(log.right(2000)));
        QCOMPARE(sqliteShell(copy.home.callLog(), u"select count(*), count(distinct CIDNUMBER) from CALLLOG"_s),
                 QStringList{u"10000|10000"_s});
        QCOMPARE(sqliteShell(copy.home.callLog(),
                             u"select count(*) from CALLLOG a join CALLLOG b on b.rowid = a.rowid + 1 where "
                             "b.CIDNUMBER + 0 < a.CIDNUMBER + 0"_s),
                 QStringList{u"0"_s});
        QVERIFY(!log.contains(u"not written"_s));
    }

    // 15,000 KITE calls while the call log can't be opened, then the program quits: the 10,000 that
    // waited are named as not written, and of the 5,000 beyond the bound a few are named and the
    // rest counted; so every call is accounted for, in a log that stays within bounds.
    void callsBeyondTheBoundAccountedForAtQuit()
    {
        constexpr int Calls = 15000;
        ProgramCopy copy(u"rmx-faults-bound-quit"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        copy.home.write(u"data/RingmarkX/RingmarkX Call Log.sdb"_s, QByteArray("not a call log\n").repeated(10));
        KiteCalls calls(copy);
        QElapsedTimer since;
        since.start();
        QVERIFY(calls.send("LOST", 0, Calls));
        stopProgram(copy.program);
        const QString log = copy.home.log();
        QCOMPARE(callsNotWritten(log, u"LOST"_s), Calls);
        // Beyond the 10,000: three named and a count line a minute at the most.
        const qsizetype lines = log.count(u"CIDNAME=LOST "_s);
        QVERIFY2(lines > 10000 && lines <= 10000 + 4 * (1 + since.elapsed() / 60000),
                 qPrintable(QString::number(lines)));
        QCOMPARE(log.count(u"the program quit while the call log could not take it"_s), 10000);
    }
};

QTEST_GUILESS_MAIN(TestCallLogFaults)
#include "tst_calllogfaults.moc"
