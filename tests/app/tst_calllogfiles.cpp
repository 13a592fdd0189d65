// The real program's call-log file as users and their other programs handle it while the program
// runs: moved aside again and again, or restored files renamed over it, during a long NCID replay
// with live calls among its lines; copied alone (a backup with cp); archived and then written by
// another program. And the end of the terminal that started the program while calls wait for the
// call log. No call is lost or stored twice, and every file stays sound.

#include "CallLogRun.h"
#include "PtyModem.h"
#include "TestNCIDServer.h"

#include <QDir>
#include <QScopeGuard>
#include <QHash>
#include <QSet>
#include <QtTest>

#include <optional>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The call log's rows of each file by name, through the sqlite3 shell: "name|count", sorted.
QStringList namesIn(const QString &file, int prefix)
{
    return sqliteShell(file,
                       u"select substr(CIDNAME, 1, %1), count(*) from CALLLOG group by 1 order by 1"_s.arg(prefix));
}

// Whether the database has the table CALLLOG.
bool hasCallLogTable(const QString &file)
{
    return sqliteShell(file, u"select count(*) from sqlite_master where name = 'CALLLOG'"_s) == QStringList{u"1"_s};
}

// The calls in the files (CIDNUMBER: the files that hold it), each file that fails the integrity
// check named in `unsound`. A file that is not there holds none.
QHash<QString, int> numbersIn(const QStringList &files, QStringList *unsound)
{
    QHash<QString, int> stored;
    for (const QString &file : files) {
        if (!QFile::exists(file))
            continue;
        const QStringList check = sqliteShell(file, u"pragma integrity_check"_s);
        if (check != QStringList{u"ok"_s})
            unsound->append(file + u": "_s + check.mid(0, 3).join(u" "_s));
        if (!hasCallLogTable(file))
            continue;
        for (const QString &number : sqliteShell(file, u"select CIDNUMBER from CALLLOG"_s))
            ++stored[number];
    }
    return stored;
}

// The KITE calls "<prefix> <i>", `from` to `to` (not included), that are in more than one file,
// or in none without the log naming them as not written: "name: N files" each.
QStringList notInOneFileNorNamed(const QHash<QString, int> &stored, const QString &log, const QByteArray &prefix,
                                 int from, int to)
{
    QStringList wrong;
    for (int i = from; i < to; ++i) {
        const QString name = QString::fromLatin1(KiteCalls::name(prefix, i));
        const int files = stored.value(QString::fromLatin1(KiteCalls::number(i)));
        if (files > 1 || (files == 0 && callsNotWritten(log, name + u" CIDNUMBER="_s) == 0))
            wrong.append(u"%1: %2 files"_s.arg(name).arg(files));
    }
    return wrong;
}

}  // namespace

class TestCallLogFiles : public QObject
{
    Q_OBJECT

private slots:
    // An NCID server replays 80,000 calls with 2,000 live calls among its lines, while the call log
    // is moved aside fifteen times a quarter of a second apart, or restored files are renamed over it
    // as often (the old file kept by a second link, to count its rows). Afterwards every live call
    // and every replayed call is in exactly one of the files, none is named as not written, and
    // every file passes the integrity check.
    void movedDuringALongReplay_data()
    {
        QTest::addColumn<bool>("restored");
        QTest::newRow("moved aside") << false;
        QTest::newRow("restored files renamed over it") << true;
    }
    void movedDuringALongReplay()
    {
        QFETCH(bool, restored);
        constexpr int Replayed = 80000;
        constexpr int Live = 2000;
        constexpr int Moves = 15;
        ProgramCopy copy(u"rmx-files-replay"_s);
        QVERIFY(!copy.bus.address().isEmpty());

        const QString folder = copy.home.dataFolder();
        QStringList restoredFiles;
        if (restored) {
            for (int k = 0; k < Moves; ++k) {
                restoredFiles.append(copy.home.path(u"restored.%1.sdb"_s.arg(k)));
                QCOMPARE(sqliteShell(
                             restoredFiles.last(),
                             CreateCallLogTableSql
                                 + u" insert into CALLLOG values ('2025-01-01 00:00:00', 'RESTORED', '%1');"_s.arg(k)),
                         QStringList());
            }
        }
        QByteArrayList stream;
        const QDateTime first(QDate(2021, 1, 1), QTime(0, 0));
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0, live = 0; i < Replayed; ++i) {
            stream.append(callLine("CIDLOG", first.addSecs(qint64(i) * 60), "REPLAYED " + QByteArray::number(i % 100),
                                   "3136" + QByteArray::number(1000000 + i)));
            if (i % (Replayed / Live) == Replayed / Live - 1) {
                stream.append(callLine("CID", now, "LIVE " + QByteArray::number(live),
                                       "3137" + QByteArray::number(100000 + live)));
                ++live;
            }
        }
        TestServer server;
        server.replay = [](int) { return lines({"200 Server: ncidd (NCID) 1.6"}); };
        copy.start(clientSettings(server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 1, HangMs);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(copy.home.callLog()), HangMs);
        server.peers[0]->write(lines(stream) + lines({"250 End of call log"}));

        // Once the program is at it.
        QTRY_VERIFY_WITH_TIMEOUT(copy.lastCall().value(0).contains(QRegularExpression(u"^(REPLAYED|LIVE) "_s)), HangMs);
        QStringList files;
        for (int k = 0; k < Moves; ++k) {
            QTest::qWait(250);
            const QString archive = folder + u"/archive.%1.sdb"_s.arg(k);
            const QByteArray path = QFile::encodeName(copy.home.callLog());
            if (restored) {
                if (::link(path.constData(), QFile::encodeName(archive).constData()) != 0)
                    continue;
                QVERIFY(moveFile(restoredFiles[k], copy.home.callLog()));
            } else if (!moveFile(copy.home.callLog(), archive)) {
                continue;
            }
            files.append(archive);
        }
        QVERIFY(!files.isEmpty());
        qInfo("%lld of %d moves made, the last while the replay %s", qint64(files.size()), Moves,
              copy.lastCall().value(0) == u"LIVE %1"_s.arg(Live - 1) ? "was over" : "went on");
        QTRY_COMPARE_WITH_TIMEOUT(copy.lastCall().value(0), u"LIVE %1"_s.arg(Live - 1), 600000);
        stopProgram(copy.program);
        files.append(copy.home.callLog());

        QHash<QString, int> stored;
        for (const QString &file : std::as_const(files)) {
            QCOMPARE(sqliteShell(file, u"pragma integrity_check"_s), QStringList{u"ok"_s});
            // A file let go of before its table left the write-ahead log holds none of our rows:
            // they went to the call log at the path.
            if (!hasCallLogTable(file))
                continue;
            for (const QString &number :
                 sqliteShell(file, u"select CIDNUMBER from CALLLOG where CIDNAME != 'RESTORED'"_s))
                ++stored[number];
        }
        // The calls of each kind that are not in exactly one file, "number: files" each.
        const auto notOnce = [&](const char *prefix, int first, int count) {
            QStringList wrong;
            for (int i = 0; i < count; ++i) {
                const QString number = QLatin1StringView(prefix) + QString::number(first + i);
                if (stored.value(number) != 1)
                    wrong.append(number + u": "_s + QString::number(stored.value(number)));
            }
            return wrong;
        };
        const QStringList live = notOnce("3137", 100000, Live);
        const QStringList replayed = notOnce("3136", 1000000, Replayed);
        QVERIFY2(live.isEmpty() && replayed.isEmpty(),
                 qPrintable(u"live calls not in exactly one file: %1 (%2); replayed: %3 (%4)"_s.arg(live.size())
                                .arg(live.mid(0, 10).join(u", "_s))
                                .arg(replayed.size())
                                .arg(replayed.mid(0, 10).join(u", "_s))));
        QStringList others;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            if (!it.key().startsWith(u"3136"_s) && !it.key().startsWith(u"3137"_s))
                others.append(it.key());
        }
        QVERIFY2(stored.size() == Replayed + Live, qPrintable(others.mid(0, 10).join(u", "_s)));
        const QString log = copy.home.log();
        QVERIFY2(!log.contains(u"not written"_s), qPrintable(log.right(3000)));
    }

    // Twenty calls, then a second without any: a copy of the call log's file alone (as a backup
    // with cp takes it, while the program runs) holds all twenty.
    void copyOfTheFileAloneHoldsTheCalls()
    {
        ProgramCopy copy(u"rmx-files-copy"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        KiteCalls calls(copy);
        QVERIFY(calls.send("COPIED", 0, 20));
        QTest::qWait(1000);
        const QString copied = copyAlone(copy.home.callLog(), copy.home.path(u"backup"_s));
        QVERIFY(!copied.isEmpty());
        QCOMPARE(namesIn(copied, 6), QStringList{u"COPIED|20"_s});
        QCOMPARE(sqliteShell(copied, u"pragma integrity_check"_s), QStringList{u"ok"_s});
        stopProgram(copy.program);
    }

    // A hundred calls, a moment without any, then the call log is moved aside as an archive and
    // another program opens the archive before the program writes again: it finds the hundred
    // calls and adds fifty rows of its own. After ten more calls and the quit, the archive holds
    // the hundred and the fifty, the call log at the path the ten, both sound.
    void archiveThatAnotherProgramWrites()
    {
        ProgramCopy copy(u"rmx-files-archive"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        KiteCalls calls(copy);
        QVERIFY(calls.send("BEFORE", 0, 100));
        QTest::qWait(1500);
        const QString archive = copy.home.path(u"archive/archive.sdb"_s);
        QVERIFY(QDir().mkpath(QFileInfo(archive).path()));
        QVERIFY(moveFile(copy.home.callLog(), archive));
        QCOMPARE(
            sqliteShell(archive,
                        CreateCallLogTableSql.chopped(1).replace(u"create table"_s, u"create table if not exists"_s)
                            + u"; with recursive n(i) as (select 0 union all select i + 1 from n where i < 49) "
                              "insert into CALLLOG select '2025-01-01 00:00:00', 'OTHER', i from n;"_s),
            QStringList());
        QVERIFY(calls.send("AFTER", 100, 110));
        stopProgram(copy.program);

        QCOMPARE(namesIn(archive, 5), (QStringList{u"BEFOR|100"_s, u"OTHER|50"_s}));
        QCOMPARE(sqliteShell(archive, u"pragma integrity_check"_s), QStringList{u"ok"_s});
        QCOMPARE(namesIn(copy.home.callLog(), 5), QStringList{u"AFTER|10"_s});
        QCOMPARE(sqliteShell(copy.home.callLog(), u"pragma integrity_check"_s), QStringList{u"ok"_s});
        QVERIFY(!copy.home.log().contains(u"not written"_s));
    }

    // The call log moved to another folder while the program runs, a symbolic link to it put in its
    // place, and then another program writing through the path while calls come: every call before
    // the move, between it and the other program's writes, during them and after them is in the
    // one file, with the other program's rows, and the file is sound. So it is when the whole data
    // folder is moved and linked back. The move comes a moment after the first calls (the file alone
    // holds them then), or right after them.
    void movedAndLinkedBack_data()
    {
        QTest::addColumn<bool>("wholeFolder");
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("the call log moved and linked") << false << false;
        QTest::newRow("the call log moved and linked at once") << false << true;
        QTest::newRow("the data folder moved and linked") << true << false;
        QTest::newRow("the data folder moved and linked at once") << true << true;
    }
    void movedAndLinkedBack()
    {
        QFETCH(bool, wholeFolder);
        QFETCH(bool, atOnce);
        ProgramCopy copy(u"rmx-files-linked"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        KiteCalls calls(copy);
        QVERIFY(calls.send("BEFORE", 0, 20));
        if (!atOnce)
            QTest::qWait(1500);
        const QString elsewhere = copy.home.path(u"elsewhere"_s);
        QVERIFY(QDir().mkpath(elsewhere));
        const QString moved = wholeFolder ? copy.home.dataFolder() : copy.home.callLog();
        const QString target = elsewhere + u'/' + QFileInfo(moved).fileName();
        QVERIFY(moveFile(moved, target));
        QVERIFY(QFile::link(target, moved));
        QVERIFY(calls.send("BETWEEN", 20, 40));
        QStringList refused;
        for (int i = 40; i < 60; ++i) {
            QVERIFY(calls.send("DURING", i, i + 1));
            refused += sqliteShell(copy.home.callLog(), u"insert into CALLLOG values ('2025-01-01 00:00:%1', 'OTHER', '%2')"_s
                                                            .arg(i - 40, 2, 10, QChar(u'0'))
                                                            .arg(i));
        }
        QVERIFY2(refused.isEmpty(), qPrintable(refused.join(u"; "_s)));
        QVERIFY(calls.send("AFTER", 60, 80));
        stopProgram(copy.program);
        QCOMPARE(copy.program.exitStatus(), QProcess::NormalExit);

        const QStringList names = namesIn(copy.home.callLog(), 5);
        QVERIFY2(names == (QStringList{u"AFTER|20"_s, u"BEFOR|20"_s, u"BETWE|20"_s, u"DURIN|20"_s, u"OTHER|20"_s}),
                 qPrintable(names.join(u", "_s)));
        QCOMPARE(sqliteShell(copy.home.callLog(), u"pragma integrity_check"_s), QStringList{u"ok"_s});
        QVERIFY(!copy.home.log().contains(u"not written"_s));
    }

    // The call log archived while another program reads it from before the last twenty calls
    // (which the write-ahead log then can't give to the file): by "mv", or by "ln" and "rm" of its
    // name, as some tools move a file, after which the file's name in the system is gone though
    // another link keeps it. Ten more calls follow. Every call is kept in one file, the archive or
    // the call log at the path, or named as not written; both files are sound.
    void archivedWhileAnotherProgramReads_data()
    {
        QTest::addColumn<bool>("linkAndUnlink");
        QTest::newRow("mv") << false;
        QTest::newRow("ln and rm") << true;
    }
    void archivedWhileAnotherProgramReads()
    {
        QFETCH(bool, linkAndUnlink);
        ProgramCopy copy(u"rmx-files-archived"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        KiteCalls calls(copy);
        QVERIFY(calls.send("BEFORE", 0, 20));
        QTest::qWait(1500);
        CallLogRead reader(copy.home.callLog());
        QVERIFY(reader.begun(20));
        QVERIFY(calls.send("PINNED", 20, 40));

        const QString archive = copy.home.path(u"archive/archive.sdb"_s);
        QVERIFY(QDir().mkpath(QFileInfo(archive).path()));
        const QByteArray path = QFile::encodeName(copy.home.callLog());
        if (linkAndUnlink) {
            QCOMPARE(::link(path.constData(), QFile::encodeName(archive).constData()), 0);
            QCOMPARE(::unlink(path.constData()), 0);
        } else {
            QVERIFY(moveFile(copy.home.callLog(), archive));
        }
        QVERIFY(calls.send("AFTER", 40, 50));
        QVERIFY(reader.end());
        stopProgram(copy.program);
        QCOMPARE(copy.program.exitStatus(), QProcess::NormalExit);

        QHash<QString, int> stored;
        const QString unsound = countNumbers({archive, copy.home.callLog()}, stored);
        QVERIFY2(unsound.isEmpty(), qPrintable(unsound));
        const QString log = copy.home.log();
        QStringList wrong;
        for (int i = 0; i < 50; ++i) {
            const QString number = QString::fromLatin1(KiteCalls::number(i));
            const int files = stored.value(number);
            const QString prefix = i < 20 ? u"BEFORE"_s : i < 40 ? u"PINNED"_s : u"AFTER"_s;
            const bool named = callsNotWritten(log, prefix + u' ' + QString::number(i)) > 0;
            if (files > 1 || (files == 0 && !named))
                wrong.append(u"%1 %2: %3 files%4"_s.arg(prefix).arg(i).arg(files).arg(named ? u", named"_s : u""_s));
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u"; "_s) + u"\n"_s + log.right(2000)));
        qInfo("archive: %s; path: %s", qPrintable(namesIn(archive, 4).join(u", "_s)),
              qPrintable(namesIn(copy.home.callLog(), 4).join(u", "_s)));
    }

    // An NCID server replays 60,000 calls while KITE calls come, 20 a second; half a second into
    // the replay the call log is moved to another folder and a symbolic link to it put at its
    // path, and another program at once opens the path and writes 20 rows. The file stays sound,
    // and holds every replayed and every live call once, and the other program's 20 rows.
    void movedAndLinkedDuringAReplay()
    {
        constexpr int Replayed = 60000;
        constexpr int Live = 200;
        ProgramCopy copy(u"rmx-files-replaylinked"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        TestServer server;
        server.replay = [](int) { return lines({"200 Server: ncidd (NCID) 1.6"}); };
        KiteCalls calls(copy, [&](const QByteArray &settings) { copy.start(clientSettings(server.port()) + settings); });
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 1, HangMs);
        QVERIFY(calls.send("BEFORE", 0, 20));
        QByteArrayList stream;
        const QDateTime first(QDate(2021, 1, 1), QTime(0, 0));
        for (int i = 0; i < Replayed; ++i)
            stream.append(callLine("CIDLOG", first.addSecs(qint64(i) * 60),
                                   i == Replayed - 1 ? "REPLAY END" : "REPLAYED " + QByteArray::number(i % 100),
                                   "3136" + QByteArray::number(1000000 + i)));
        server.peers[0]->write(lines(stream) + lines({"250 End of call log"}));

        QElapsedTimer pace;
        pace.start();
        QStringList other;
        const QString elsewhere = copy.home.path(u"elsewhere/RingmarkX Call Log.sdb"_s);
        QVERIFY(QDir().mkpath(QFileInfo(elsewhere).path()));
        for (int i = 0; i < Live; ++i) {
            while (pace.elapsed() * 20 < qint64(i) * 1000)
                QTest::qWait(1);
            calls.sendOne("LIVE", 20 + i);
            if (i == 10) {
                QVERIFY(moveFile(copy.home.callLog(), elsewhere));
                QVERIFY(QFile::link(elsewhere, copy.home.callLog()));
                QString inserts = u"pragma busy_timeout=30000;"_s;
                for (int k = 0; k < 20; ++k)
                    inserts += u" insert into CALLLOG values ('2025-01-01 00:00:%1', 'OTHER', 'other %1');"_s.arg(
                        k, 2, 10, QChar(u'0'));
                other = sqliteShell(copy.home.callLog(), inserts);
            }
        }
        QCOMPARE(other, QStringList{u"30000"_s});
        const QString lastLive = QString::fromLatin1(KiteCalls::name("LIVE", 20 + Live - 1));
        QTRY_VERIFY_WITH_TIMEOUT(QStringList({u"REPLAY END"_s, lastLive}).contains(copy.lastCall().value(0)), 600000);
        stopProgram(copy.program);

        QStringList unsound;
        const QHash<QString, int> stored = numbersIn({elsewhere}, &unsound);
        QVERIFY2(unsound.isEmpty(), qPrintable(unsound.join(u"; "_s)));
        QStringList wrong;
        for (int i = 0; i < Replayed; ++i) {
            const QString number = u"3136"_s + QString::number(1000000 + i);
            if (stored.value(number) != 1)
                wrong.append(number + u": "_s + QString::number(stored.value(number)));
        }
        const QString log = copy.home.log();
        qInfo("replayed calls not once: %lld; %s", qint64(wrong.size()),
              qPrintable(log.split(u'\n')
                             .filter(QRegularExpression(u"replaced by another file|still uses|could not take in every row"_s))
                             .join(u"\n"_s)));
        for (int i = 0; i < 20 + Live; ++i) {
            if (stored.value(QString::fromLatin1(KiteCalls::number(i))) != 1)
                wrong.append(QString::fromLatin1(KiteCalls::number(i)) + u": "_s
                             + QString::number(stored.value(QString::fromLatin1(KiteCalls::number(i)))));
        }
        for (int k = 0; k < 20; ++k) {
            if (stored.value(u"other %1"_s.arg(k, 2, 10, QChar(u'0'))) != 1)
                wrong.append(u"other %1"_s.arg(k));
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(u"%1 wrong: "_s.arg(wrong.size()) + wrong.mid(0, 20).join(u", "_s)
                                             + u"\n"_s + log.right(2000)));
    }

    // One call, then the call log moved with "mv" to another file system (a copy of the file alone,
    // and its name removed) after a pause, while another program reads it from before the call or
    // none does; the reader ends, and another call follows after a while. Every call is in exactly
    // one file, the moved one or the call log at the path, or is named as not written.
    void movedToAnotherFileSystem_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("reader");
        for (const int delay : {0, 50, 200, 2000}) {
            QTest::addRow("%d ms", delay) << delay << false;
            QTest::addRow("%d ms, a reader", delay) << delay << true;
        }
    }
    void movedToAnotherFileSystem()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, reader);
        ProgramCopy copy(u"rmx-files-otherfs"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        const OtherFileSystemFolder elsewhere(copy.home.path(u"."_s));
        if (elsewhere.path().isEmpty())
            QSKIP("no folder on another file system");
        KiteCalls calls(copy);
        QVERIFY(calls.send("BEFORE", 0, 5));
        std::optional<SqliteSession> session;
        if (reader) {
            session.emplace(copy.home.callLog());
            QCOMPARE(session->run(u"begin; select count(*) from CALLLOG;"_s), QStringList{u"5"_s});
        }
        QVERIFY(calls.send("MOVED", 5, 6));
        QTest::qWait(delayMs);
        const QString moved = elsewhere.path() + u"/moved.sdb"_s;
        QVERIFY(moveWithMv(copy.home.callLog(), moved));
        if (session) {
            QCOMPARE(session->run(u"commit;"_s), QStringList());
            QVERIFY(session->end());
        }
        // Long enough for what the program does once it is idle.
        QTest::qWait(2500);
        QVERIFY(calls.send("AFTER", 6, 7));
        stopProgram(copy.program);

        QStringList unsound;
        const QHash<QString, int> stored = numbersIn({moved, copy.home.callLog()}, &unsound);
        const QString log = copy.home.log();
        const QStringList wrong = notInOneFileNorNamed(stored, log, "BEFORE", 0, 5)
                                  + notInOneFileNorNamed(stored, log, "MOVED", 5, 6)
                                  + notInOneFileNorNamed(stored, log, "AFTER", 6, 7);
        QVERIFY2(unsound.isEmpty() && wrong.isEmpty(),
                 qPrintable((unsound + wrong).join(u"; "_s) + u"\n"_s + log.right(2000)));
    }

    // Ten calls, a copy of the file alone taken as a backup, then another program begins to read
    // and ten calls follow; the backup is renamed over the call log. The reader ends before the
    // next call, and a while later, or after it. Every call is in the restored file, or named.
    void restoredWhileAReaderEnds_data()
    {
        QTest::addColumn<bool>("readerEndsFirst");
        QTest::newRow("the reader ends first") << true;
        QTest::newRow("the reader ends after the next call") << false;
    }
    void restoredWhileAReaderEnds()
    {
        QFETCH(bool, readerEndsFirst);
        ProgramCopy copy(u"rmx-files-restoredreader"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        KiteCalls calls(copy);
        QVERIFY(calls.send("BEFORE", 0, 10));
        QTest::qWait(1500);
        const QString backup = copyAlone(copy.home.callLog(), copy.home.path(u"backup"_s));
        QVERIFY(!backup.isEmpty());
        SqliteSession session(copy.home.callLog());
        QCOMPARE(session.run(u"begin; select count(*) from CALLLOG;"_s), QStringList{u"10"_s});
        QVERIFY(calls.send("PINNED", 10, 20));
        QVERIFY(moveFile(backup, copy.home.callLog()));
        if (readerEndsFirst) {
            QCOMPARE(session.run(u"commit;"_s), QStringList());
            QVERIFY(session.end());
            // Long enough for what the program does once it is idle.
            QTest::qWait(2500);
        }
        QVERIFY(calls.send("AFTER", 20, 21));
        if (!readerEndsFirst) {
            QCOMPARE(session.run(u"commit;"_s), QStringList());
            QVERIFY(session.end());
        }
        QVERIFY(calls.send("LAST", 21, 22));
        stopProgram(copy.program);

        QStringList unsound;
        const QHash<QString, int> stored = numbersIn({copy.home.callLog()}, &unsound);
        const QString log = copy.home.log();
        const QStringList wrong = notInOneFileNorNamed(stored, log, "BEFORE", 0, 10)
                                  + notInOneFileNorNamed(stored, log, "PINNED", 10, 20)
                                  + notInOneFileNorNamed(stored, log, "AFTER", 20, 21)
                                  + notInOneFileNorNamed(stored, log, "LAST", 21, 22);
        QVERIFY2(unsound.isEmpty() && wrong.isEmpty(),
                 qPrintable((unsound + wrong).join(u"; "_s) + u"\n"_s + log.right(2000)));
        qInfo("restored file: %s", qPrintable(namesIn(copy.home.callLog(), 4).join(u", "_s)));
    }

    // Calls come 40 a second while the call log is moved with "mv" to another file system six
    // times, a second apart; or the file the path leads to is moved to the other file system each
    // time and a symbolic link to it put at the path. Every call is in exactly one of the files,
    // or named as not written, and every file is sound.
    void streamMovedToAnotherFileSystem_data()
    {
        QTest::addColumn<bool>("linkedBack");
        QTest::newRow("moved") << false;
        QTest::newRow("moved and linked back") << true;
    }
    void streamMovedToAnotherFileSystem()
    {
        QFETCH(bool, linkedBack);
        constexpr int Calls = 280;
        ProgramCopy copy(u"rmx-files-otherfsstream"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        const OtherFileSystemFolder otherFs(copy.home.path(u"."_s));
        if (otherFs.path().isEmpty())
            QSKIP("no folder on another file system");
        const QString homeFs = copy.home.path(u"moved"_s);
        QVERIFY(QDir().mkpath(homeFs));
        KiteCalls calls(copy);
        QVERIFY(calls.send("FIRST", 0, 1));
        QStringList files;
        QElapsedTimer pace;
        pace.start();
        for (int i = 1; i < Calls; ++i) {
            while (pace.elapsed() * 40 < qint64(i) * 1000)
                QTest::qWait(1);
            calls.sendOne("CALLER", i);
            if (i % 40 != 0)
                continue;
            const int k = int(files.size());
            // Moved and linked back, the file goes to and fro between the two file systems.
            const QString to = (linkedBack && k % 2 == 1 ? homeFs : otherFs.path()) + u"/moved.%1.sdb"_s.arg(k);
            const QString from = linkedBack ? QFileInfo(copy.home.callLog()).canonicalFilePath() : copy.home.callLog();
            QVERIFY(moveWithMv(from, to));
            files.append(to);
            if (linkedBack) {
                const QString link = copy.home.callLog() + u".link"_s;
                QVERIFY(QFile::link(to, link));
                QVERIFY(moveFile(link, copy.home.callLog()));
            }
        }
        QCOMPARE(files.size(), 6);
        QTRY_COMPARE_WITH_TIMEOUT(copy.lastCall().value(0), QString::fromLatin1(KiteCalls::name("CALLER", Calls - 1)),
                                  HangMs);
        stopProgram(copy.program);
        if (!linkedBack)
            files.append(copy.home.callLog());

        QStringList unsound;
        const QHash<QString, int> stored = numbersIn(files, &unsound);
        const QString log = copy.home.log();
        const QStringList wrong =
            notInOneFileNorNamed(stored, log, "FIRST", 0, 1) + notInOneFileNorNamed(stored, log, "CALLER", 1, Calls);
        QVERIFY2(unsound.isEmpty() && wrong.isEmpty(),
                 qPrintable(u"%1 wrong: "_s.arg(wrong.size()) + (unsound + wrong).mid(0, 30).join(u"; "_s) + u"\n"_s
                            + log.right(2000)));
    }

    // Another program opens the call log and reads it; the call log is moved to another folder and
    // a symbolic link to it put at its path; calls come; the other program then writes 20 rows
    // through the connection it had, calls come again, it ends, and calls come once more. The
    // file holds the other program's rows and each call once, and is sound.
    void anotherProgramsRowsKept()
    {
        ProgramCopy copy(u"rmx-files-otherrows"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        KiteCalls calls(copy);
        QVERIFY(calls.send("BEFORE", 0, 20));
        SqliteSession other(copy.home.callLog());
        QCOMPARE(other.run(u"select count(*) from CALLLOG;"_s), QStringList{u"20"_s});
        const QString elsewhere = copy.home.path(u"elsewhere/RingmarkX Call Log.sdb"_s);
        QVERIFY(QDir().mkpath(QFileInfo(elsewhere).path()));
        QVERIFY(moveFile(copy.home.callLog(), elsewhere));
        QVERIFY(QFile::link(elsewhere, copy.home.callLog()));
        QVERIFY(calls.send("BETWEEN", 20, 40));
        QString inserts;
        for (int k = 0; k < 20; ++k)
            inserts += u"insert into CALLLOG values ('2025-01-01 00:00:%1', 'OTHER', 'other %1');\n"_s.arg(
                k, 2, 10, QChar(u'0'));
        QCOMPARE(other.run(inserts), QStringList());
        QVERIFY(calls.send("DURING", 40, 60));
        QVERIFY(other.end());
        QVERIFY(calls.send("AFTER", 60, 80));
        stopProgram(copy.program);

        const QStringList names = namesIn(copy.home.callLog(), 5);
        QVERIFY2(names == (QStringList{u"AFTER|20"_s, u"BEFOR|20"_s, u"BETWE|20"_s, u"DURIN|20"_s, u"OTHER|20"_s}),
                 qPrintable(names.join(u", "_s) + u"\n"_s + copy.home.log().right(2000)));
        QCOMPARE(sqliteShell(copy.home.callLog(), u"select count(distinct CIDNUMBER) from CALLLOG"_s),
                 QStringList{u"100"_s});
        QCOMPARE(sqliteShell(copy.home.callLog(), u"pragma integrity_check"_s), QStringList{u"ok"_s});
    }

    // Two copies of the program share one data folder: one takes an NCID server's replay of 20,000
    // calls and KITE calls, the other KITE calls; meanwhile the call log is moved to another folder
    // and a symbolic link to it put at its path. Neither waits for the other for good: every call
    // of both is in the file once, and it is sound.
    void twoCopiesShareTheDataFolder()
    {
        constexpr int Replayed = 20000;
        ProgramCopy first(u"rmx-files-shared-a"_s);
        ProgramCopy second(u"rmx-files-shared-b"_s);
        QVERIFY(!first.bus.address().isEmpty() && !second.bus.address().isEmpty());
        second.home.env.insert(u"XDG_DATA_HOME"_s, first.home.path(u"data"_s));
        TestServer server;
        server.replay = [](int) { return lines({"200 Server: ncidd (NCID) 1.6"}); };
        KiteCalls firstCalls(first,
                             [&](const QByteArray &settings) { first.start(clientSettings(server.port()) + settings); });
        KiteCalls secondCalls(second);
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 1, HangMs);
        QVERIFY(firstCalls.send("FIRST", 0, 20));
        QVERIFY(secondCalls.send("SECOND", 1000, 1020));
        QByteArrayList stream;
        const QDateTime start(QDate(2021, 1, 1), QTime(0, 0));
        for (int i = 0; i < Replayed; ++i)
            stream.append(callLine("CIDLOG", start.addSecs(qint64(i) * 60),
                                   i == Replayed - 1 ? "REPLAY END" : "REPLAYED " + QByteArray::number(i % 100),
                                   "3136" + QByteArray::number(1000000 + i)));
        server.peers[0]->write(lines(stream) + lines({"250 End of call log"}));
        QTRY_VERIFY_WITH_TIMEOUT(first.lastCall().value(0).startsWith(u"REPLAY"_s), HangMs);

        const QString elsewhere = first.home.path(u"elsewhere/RingmarkX Call Log.sdb"_s);
        QVERIFY(QDir().mkpath(QFileInfo(elsewhere).path()));
        QVERIFY(moveFile(first.home.callLog(), elsewhere));
        QVERIFY(QFile::link(elsewhere, first.home.callLog()));
        // The first copy shows replayed calls between them: its calls are only sent.
        for (int i = 20; i < 40; ++i) {
            firstCalls.sendOne("FIRST", i);
            QTest::qWait(50);
        }
        QVERIFY(secondCalls.send("SECOND", 1020, 1040));
        QTRY_VERIFY_WITH_TIMEOUT(
            QStringList({u"REPLAY END"_s, u"FIRST 39"_s}).contains(first.lastCall().value(0)), 600000);
        stopProgram(first.program);
        stopProgram(second.program);
        for (ProgramCopy *copy : {&first, &second}) {
            const QStringList said = copy->home.log().split(u'\n').filter(
                QRegularExpression(u"replaced by another file|still uses|could not take in every row"_s));
            qInfo("%s", qPrintable(said.join(u"\n"_s)));
        }

        QStringList unsound;
        const QHash<QString, int> stored = numbersIn({elsewhere}, &unsound);
        QStringList wrong;
        for (int i = 0; i < Replayed; ++i) {
            const QString number = u"3136"_s + QString::number(1000000 + i);
            if (stored.value(number) != 1)
                wrong.append(number + u": "_s + QString::number(stored.value(number)));
        }
        for (const int i : {0, 1000}) {
            for (int k = i; k < i + 40; ++k) {
                const QString number = QString::fromLatin1(KiteCalls::number(k));
                if (stored.value(number) != 1)
                    wrong.append(number + u": "_s + QString::number(stored.value(number)));
            }
        }
        QVERIFY2(unsound.isEmpty() && wrong.isEmpty(),
                 qPrintable(u"%1 wrong: "_s.arg(wrong.size()) + (unsound + wrong).mid(0, 20).join(u", "_s) + u"\n"_s
                            + first.home.log().right(1500) + u"\n"_s + second.home.log().right(1500)));
    }

    // The data folder is a symbolic link to a folder, switched to another one with "ln -sfn" while
    // calls come: the calls before are in the first folder's call log, those after in the second's,
    // each once, both sound.
    void dataFolderLinkSwitched()
    {
        ProgramCopy copy(u"rmx-files-switched"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        const QString one = copy.home.path(u"folders/one"_s);
        const QString two = copy.home.path(u"folders/two"_s);
        QVERIFY(QDir().mkpath(one) && QDir().mkpath(two) && QDir().mkpath(copy.home.path(u"data"_s)));
        QVERIFY(QFile::link(one, copy.home.dataFolder()));
        KiteCalls calls(copy);
        QVERIFY(calls.send("BEFORE", 0, 20));
        QVERIFY(QFile::link(two, copy.home.dataFolder() + u".new"_s));
        QVERIFY(moveFile(copy.home.dataFolder() + u".new"_s, copy.home.dataFolder()));
        QVERIFY(calls.send("AFTER", 20, 40));
        stopProgram(copy.program);

        const QString name = u"/RingmarkX Call Log.sdb"_s;
        QCOMPARE(namesIn(one + name, 5), QStringList{u"BEFOR|20"_s});
        QCOMPARE(namesIn(two + name, 5), QStringList{u"AFTER|20"_s});
        for (const QString &file : {one + name, two + name})
            QCOMPARE(sqliteShell(file, u"pragma integrity_check"_s), QStringList{u"ok"_s});
        QVERIFY(!copy.home.log().contains(u"not written"_s));
    }

    // Two thousand calls wait for a call log that can't be opened (a file that is no database) when
    // the program is told to hang up: by SIGHUP; by two of them 50 ms apart; as the terminal that
    // started it closes, the program its session's leader on a pseudo-terminal; and as that
    // terminal closes with the program a foreground job of an interactive shell, which gets
    // SIGHUP twice: the shell passes its own on to its jobs, and the kernel sends another as the
    // shell, the session's leader, ends. Each time it quits in order (exit 0), and its log names
    // all two thousand as not written.
    void hangUpNamesTheWaitingCalls_data()
    {
        QTest::addColumn<QString>("hangUp");
        QTest::newRow("SIGHUP") << u"signal"_s;
        QTest::newRow("two SIGHUPs 50 ms apart") << u"two signals"_s;
        QTest::newRow("its terminal closes") << u"terminal"_s;
        QTest::newRow("its terminal closes under a shell") << u"shell"_s;
    }
    void hangUpNamesTheWaitingCalls()
    {
        QFETCH(QString, hangUp);
        constexpr int Kept = 2000;
        ProgramCopy copy(u"rmx-files-hangup"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        copy.home.write(u"data/RingmarkX/RingmarkX Call Log.sdb"_s, QByteArray("not a call log\n").repeated(10));
        std::optional<PtyModem> terminal;
        QProcess shell;
        const QString exitStatus = copy.home.path(u"exit-status"_s);
        const QString programPid = copy.home.path(u"pid"_s);
        // A program that the shell started and that did not end is ended with the test.
        const auto endProgram = qScopeGuard([&] {
            QFile pidFile(programPid);
            const int pid = pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toInt() : 0;
            if (!QFile::exists(exitStatus) && pid > 0)
                ::kill(pid_t(pid), SIGKILL);
        });
        std::function<void(const QByteArray &)> start;
        if (hangUp == u"terminal"_s || hangUp == u"shell"_s) {
            terminal.emplace();
            QVERIFY(!terminal->path().isEmpty());
            const QByteArray slave = QFile::encodeName(terminal->path());
            const bool underShell = hangUp == u"shell"_s;
            // As a terminal starts its first program: a session of its own, whose controlling
            // terminal is the pty.
            const auto sessionOnTheTerminal = [slave, underShell] {
                ::setsid();
                const int fd = ::open(slave.constData(), O_RDWR);
                if (fd < 0)
                    ::_exit(125);
                ::ioctl(fd, TIOCSCTTY, 0);
                // Its input from the terminal; a shell's prompt and echo go there too, while the
                // program's output stays with the test, which reads nothing from the terminal.
                ::dup2(fd, STDIN_FILENO);
                if (underShell) {
                    ::dup2(fd, STDOUT_FILENO);
                    ::dup2(fd, STDERR_FILENO);
                }
                if (fd > STDERR_FILENO)
                    ::close(fd);
            };
            if (underShell) {
                // An interactive shell on the terminal, as a terminal window starts one, runs the
                // program as a foreground job. Between the two a shell that only waits for the
                // program and writes down how it ended: its trap is no ignored signal, so the
                // program starts with SIGHUP as every program does.
                shell.setChildProcessModifier(sessionOnTheTerminal);
                start = [&](const QByteArray &settings) {
                    copy.home.write(u"config/com.larkspur.Ringmark"_s, "[MAIN]\n" + settings);
                    QProcessEnvironment env = copy.home.env;
                    env.insert(u"PS1"_s, u"$ "_s);
                    env.insert(u"RMX"_s, QStringLiteral(RINGMARKX_BINARY));
                    env.insert(u"RMX_PID"_s, programPid);
                    env.insert(u"RMX_OUT"_s, copy.home.path(u"output"_s));
                    env.insert(u"RMX_STATUS"_s, exitStatus);
                    env.insert(u"RMX_RUN"_s, uR"(echo $$ >"$RMX_PID"; exec "$RMX" </dev/null >"$RMX_OUT" 2>&1)"_s);
                    env.insert(u"RMX_WAIT"_s, uR"(trap : HUP; sh -c "$RMX_RUN"; echo $? >"$RMX_STATUS")"_s);
                    shell.setProcessEnvironment(env);
                    shell.start(u"bash"_s, {u"--norc"_s, u"--noprofile"_s, u"-i"_s});
                    QVERIFY(shell.waitForStarted());
                    terminal->send("bash -c \"$RMX_WAIT\"\n");
                    QTRY_VERIFY_WITH_TIMEOUT(remoteControlUp(copy.connection()), HangMs);
                };
            } else {
                copy.program.setChildProcessModifier(sessionOnTheTerminal);
            }
        }
        KiteCalls calls(copy, start);
        QVERIFY(calls.send("KEPT", 0, Kept));
        if (hangUp == u"signal"_s || hangUp == u"two signals"_s) {
            const auto pid = pid_t(copy.program.processId());
            QVERIFY(pid > 0);
            ::kill(pid, SIGHUP);
            if (hangUp == u"two signals"_s) {
                QTest::qWait(50);
                ::kill(pid, SIGHUP);
            }
        } else {
            terminal.reset();
        }
        // How it ended: "exit N" or "killed by signal N".
        QString ended;
        if (hangUp == u"shell"_s) {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(exitStatus).size() > 0, HangMs);
            QFile status(exitStatus);
            QVERIFY(status.open(QIODevice::ReadOnly));
            const int code = status.readAll().trimmed().toInt();
            ended = code > 128 ? u"killed by signal %1"_s.arg(code - 128) : u"exit %1"_s.arg(code);
            shell.waitForFinished(HangMs);
        } else {
            QVERIFY(copy.program.waitForFinished(HangMs));
            ended = copy.program.exitStatus() == QProcess::NormalExit ? u"exit %1"_s.arg(copy.program.exitCode())
                                                                      : u"killed by a signal"_s;
        }
        const QString log = copy.home.log();
        const qint64 named = callsNotWritten(log, u"KEPT"_s);
        QVERIFY2(ended == u"exit 0"_s && named == Kept, qPrintable(u"%1, %2 named"_s.arg(ended).arg(named)));
    }

    // Started with nohup (SIGHUP ignored), the program outlives its terminal as before: a SIGHUP
    // leaves it running and answering, and its calls are stored.
    void hangUpIgnoredWhenStartedWithNohup()
    {
        ProgramCopy copy(u"rmx-files-nohup"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        copy.program.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
        KiteCalls calls(copy);
        QVERIFY(calls.send("BEFORE", 0, 5));
        ::kill(pid_t(copy.program.processId()), SIGHUP);
        QVERIFY(!copy.program.waitForFinished(2000));
        QVERIFY(calls.send("AFTER", 5, 10));
        stopProgram(copy.program);
        QCOMPARE(copy.program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(namesIn(copy.home.callLog(), 5), (QStringList{u"AFTER|5"_s, u"BEFOR|5"_s}));
    }
};

QTEST_GUILESS_MAIN(TestCallLogFiles)
#include "tst_calllogfiles.moc"
