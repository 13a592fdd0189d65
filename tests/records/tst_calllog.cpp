#include "SqliteSession.h"
#include "TestFiles.h"
#include "TestState.h"
#include "WriteFailure.h"
#include "records/CallLog.h"
#include "records/CallLogCheckpoint.h"
#include "records/CallLogReader.h"
#include "records/Globals.h"
#include "records/KeptCalls.h"
#include "records/SQLDateTime.h"

#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Rows of a query, read through a connection of the test's own; each row's columns joined by "|".
QStringList query(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    QStringList rows;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        sqlite3_close(db);
        return {u"<cannot open>"_s};
    }
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        rows.append(u"<error> "_s + QString::fromUtf8(sqlite3_errmsg(db)));
    } else {
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList columns;
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                columns.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)),
                                                 sqlite3_column_bytes(st, i)));
            rows.append(columns.join(u'|'));
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

CIDEntry call(const QString &name, const QString &number, const QDateTime &date)
{
    CIDEntry e;
    e.CIDName = name;
    e.CIDNumber = number;
    e.CIDDate = date;
    return e;
}

QDateTime at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

}  // namespace

// Another program's connection that holds the call log locked until it is released; or, begun
// with ReadFromNow, holds a read of it, so that what the program commits meanwhile can't be
// written into the file.
class CallLogHolder
{
public:
    static constexpr const char *ReadFromNow = "begin; select count(*) from CALLLOG";
    explicit CallLogHolder(const QString &file, const char *begin = "begin exclusive")
    {
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &mDb, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
            mHolding = sqlite3_exec(mDb, begin, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~CallLogHolder() { sqlite3_close(mDb); }
    CallLogHolder(const CallLogHolder &) = delete;
    CallLogHolder &operator=(const CallLogHolder &) = delete;

    bool isHolding() const { return mHolding; }
    // Ends the lock and the connection; false when the commit failed.
    bool release()
    {
        const bool committed = sqlite3_exec(mDb, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(mDb);
        mDb = nullptr;
        mHolding = false;
        return committed;
    }

private:
    sqlite3 *mDb = nullptr;
    bool mHolding = false;
};

class TestCallLog : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        Globals::State &s = Globals::state();
        s.RMKAppSupportFI = fixture->paths.applicationSupport;
        s.CallLogFI = s.RMKAppSupportFI + u"/RingmarkX Call Log.sdb"_s;
    }
    void cleanup()
    {
        Globals::SetCallLogOpenedLate({});
        fixture.reset();
    }

    void firstStartCreatesTheTable()
    {
        Globals::PrepareDB();
        QVERIFY(Globals::state().CallLogDB);
        QCOMPARE(fixture->appLogLines(), (QStringList{u"Prepare DB: Starting"_s, u"Prepare DB: Step 2 complete"_s,
                                                      u"Creating Database"_s, u"Database OK"_s}));
        QCOMPARE(
            query(dbFile(), "select sql from sqlite_master where name='CALLLOG'"),
            QStringList{u"CREATE TABLE CALLLOG (CIDDATE TimeStamp, CIDNAME VarChar(50), CIDNUMBER VarChar(20))"_s});
        QCOMPARE(query(dbFile(), "select tbl_name from sqlite_master where type='index' and sql like '%(CIDDATE)%' "
                                 "order by tbl_name"),
                 (QStringList{u"CALLLOG"_s, u"NCIDSTAMP"_s}));
        // Beside it, the NCID servers' dates of live calls; CALLLOG keeps its three columns.
        QCOMPARE(query(dbFile(), "select sql from sqlite_master where name='NCIDSTAMP'"),
                 QStringList{u"CREATE TABLE NCIDSTAMP (CIDDATE TimeStamp, CIDNAME VarChar(50), CIDNUMBER VarChar(20), "
                             "STAMP TimeStamp)"_s});

        // A later start uses the file as it is.
        Globals::WriteCallToDB(call(u"Ann"_s, u"5551234567"_s, at(2026, 3, 1, 9, 0, 1)));
        Globals::state().CallLogDB.reset();
        QFile::remove(appLog());
        Globals::PrepareDB();
        QVERIFY(Globals::state().CallLogDB);
        QCOMPARE(fixture->appLogLines(),
                 (QStringList{u"Prepare DB: Starting"_s, u"Prepare DB: Step 2 complete"_s, u"Database OK"_s}));
        QCOMPARE(query(dbFile(), "select * from CALLLOG"), QStringList{u"2026-03-01 09:00:01|Ann|5551234567"_s});
    }

    // A call is already stored when a row has its name and number and a date that agrees with its
    // own as far as its source tells the time: to the second, or to the minute for a replayed log
    // (whose seconds are 0). Other callers in the same second or minute are stored.
    void duplicateRule_data()
    {
        QTest::addColumn<QString>("stored");  // "S" or "M" (the precision it was written with), date, name, number
        QTest::addColumn<QString>("next");    // the same, for the call written next
        QTest::addColumn<bool>("duplicate");

        QTest::newRow("live, same caller, same second")
            << u"S|2026-03-21 14:05:07|Ann|5551112222"_s << u"S|2026-03-21 14:05:07|Ann|5551112222"_s << true;
        QTest::newRow("live, another caller, same second")
            << u"S|2026-03-21 14:05:07|Ann|5551112222"_s << u"S|2026-03-21 14:05:07|Bob|5553334444"_s << false;
        QTest::newRow("live, same name, another number")
            << u"S|2026-03-21 14:05:07|Ann|5551112222"_s << u"S|2026-03-21 14:05:07|Ann|5551112223"_s << false;
        QTest::newRow("live, same number, another name")
            << u"S|2026-03-21 14:05:07|Ann|5551112222"_s << u"S|2026-03-21 14:05:07|ANN|5551112222"_s << false;
        QTest::newRow("live, same caller, next second")
            << u"S|2026-03-21 14:05:07|Ann|5551112222"_s << u"S|2026-03-21 14:05:08|Ann|5551112222"_s << false;
        QTest::newRow("live, no name and no number twice")
            << u"S|2026-03-21 14:05:07||"_s << u"S|2026-03-21 14:05:07||"_s << true;
        QTest::newRow("live call, then its replay")
            << u"S|2026-03-21 14:05:42|Ann|5551112222"_s << u"M|2026-03-21 14:05:00|Ann|5551112222"_s << true;
        QTest::newRow("live call in the last second of the minute, then its replay")
            << u"S|2026-03-21 14:05:59|Ann|5551112222"_s << u"M|2026-03-21 14:05:00|Ann|5551112222"_s << true;
        QTest::newRow("live call, then another caller's replay in that minute")
            << u"S|2026-03-21 14:05:42|Ann|5551112222"_s << u"M|2026-03-21 14:05:00|Bob|5553334444"_s << false;
        QTest::newRow("live call, then the same caller replayed a minute later")
            << u"S|2026-03-21 14:05:59|Ann|5551112222"_s << u"M|2026-03-21 14:06:00|Ann|5551112222"_s << false;
        QTest::newRow("live call, then the same caller replayed a minute earlier")
            << u"S|2026-03-21 14:05:00|Ann|5551112222"_s << u"M|2026-03-21 14:04:00|Ann|5551112222"_s << false;
        QTest::newRow("replayed twice") << u"M|2026-03-21 14:05:00|Ann|5551112222"_s
                                        << u"M|2026-03-21 14:05:00|Ann|5551112222"_s << true;
        QTest::newRow("two callers replayed in one minute")
            << u"M|2026-03-21 14:05:00|Ann|5551112222"_s << u"M|2026-03-21 14:05:00|Bob|5553334444"_s << false;
        // A live call has its own second: a replayed row of its minute is another call.
        QTest::newRow("replayed, then the same caller live in that minute")
            << u"M|2026-03-21 14:05:00|Ann|5551112222"_s << u"S|2026-03-21 14:05:30|Ann|5551112222"_s << false;
        QTest::newRow("replayed, then the same caller live at its very second")
            << u"M|2026-03-21 14:05:00|Ann|5551112222"_s << u"S|2026-03-21 14:05:00|Ann|5551112222"_s << true;
        QTest::newRow("the same minute on another day")
            << u"S|2026-03-20 14:05:42|Ann|5551112222"_s << u"M|2026-03-21 14:05:00|Ann|5551112222"_s << false;
        // A live NCID call with its server's date (a fifth field): its replay carries that date,
        // whatever our clock said, and a row with a date from its server is found by that alone.
        QTest::newRow("live NCID call, then its replay at the server's minute before ours")
            << u"S|2026-03-21 14:05:07|Ann|5551112222|2026-03-21 14:04:00"_s
            << u"M|2026-03-21 14:04:00|Ann|5551112222"_s << true;
        QTest::newRow("live NCID call, then the same caller replayed in the row's own minute")
            << u"S|2026-03-21 14:05:07|Ann|5551112222|2026-03-21 14:04:00"_s
            << u"M|2026-03-21 14:05:00|Ann|5551112222"_s << false;
        QTest::newRow("live NCID call from a modem without a date, then its replay")
            << u"S|2026-03-21 14:05:07|Ann|5551112222|2026-01-01 00:03:00"_s
            << u"M|2026-01-01 00:03:00|Ann|5551112222"_s << true;
        QTest::newRow("live NCID call, then another caller replayed at its server's minute")
            << u"S|2026-03-21 14:05:07|Ann|5551112222|2026-03-21 14:04:00"_s
            << u"M|2026-03-21 14:04:00|Bob|5553334444"_s << false;
        QTest::newRow("live NCID call, then the same caller live at its second")
            << u"S|2026-03-21 14:05:07|Ann|5551112222|2026-03-21 14:04:00"_s
            << u"S|2026-03-21 14:05:07|Ann|5551112222"_s << true;
    }

    void duplicateRule()
    {
        QFETCH(QString, stored);
        QFETCH(QString, next);
        QFETCH(bool, duplicate);

        Globals::PrepareDB();
        QFile::remove(appLog());
        const auto write = [](const QString &fields) {
            const QStringList f = fields.split(u'|');
            const QDateTime date = QDateTime::fromString(f[1], u"yyyy-MM-dd HH:mm:ss"_s);
            CIDEntry entry = call(f[2], f[3], date);
            if (f.size() > 4)
                entry.CIDServerDate = QDateTime::fromString(f[4], u"yyyy-MM-dd HH:mm:ss"_s);
            Globals::WriteCallToDB(entry, f[0] == u"M"_s ? CallDatePrecision::Minute : CallDatePrecision::Second);
        };
        write(stored);
        write(next);

        const QString storedRow = stored.sliced(2).section(u'|', 0, 2);
        const QString callRow = next.sliced(2);
        QStringList rows{storedRow};
        if (!duplicate)
            rows.append(callRow);
        rows.sort();
        QCOMPARE(query(dbFile(), "select * from CALLLOG order by CIDDATE, CIDNAME"), rows);
        QCOMPARE(fixture->appLogLines(),
                 duplicate ? QStringList{u"Error, inserting dup call record: CIDDATE="_s + callRow.first(19)}
                           : QStringList());
    }

    // A replay's precision is the minute, so k identical lines of one minute are k calls: the j-th
    // is stored while the minute holds fewer than j rows of the caller (its live rows, found by
    // their servers' dates, and its replayed rows). After the replay the minute holds as many as
    // the larger of k and what it held; the same replay again adds none.
    void identicalCallsOfAMinute_data()
    {
        QTest::addColumn<QStringList>("before");  // rows written first, as in duplicateRule
        QTest::addColumn<int>("k");               // identical replayed lines of 14:04
        QTest::addColumn<int>("rows");            // the caller's rows after the replay

        const QString replayed = u"M|2026-03-21 14:04:00|Ann|5551112222"_s;
        const QString live = u"S|2026-03-21 14:05:07|Ann|5551112222|2026-03-21 14:04:00"_s;
        QTest::newRow("none before, one line") << QStringList() << 1 << 1;
        QTest::newRow("none before, three lines") << QStringList() << 3 << 3;
        QTest::newRow("one replayed before, two lines") << QStringList{replayed} << 2 << 2;
        QTest::newRow("two replayed before, one line") << QStringList{replayed, replayed} << 1 << 2;
        QTest::newRow("a live call before, two lines") << QStringList{live} << 2 << 2;
        QTest::newRow("a live call and a redial before, two lines") << QStringList{live, replayed} << 2 << 2;
        // The live call reached us at the very second its server's minute began: its row has the
        // date, name and number of the redial's replayed row, and only one of the two is stamped.
        QTest::newRow("a live call at its minute's first second and a redial before, two lines")
            << QStringList{u"S|2026-03-21 14:04:00|Ann|5551112222|2026-03-21 14:04:00"_s, replayed} << 2 << 2;
        QTest::newRow("a live call of another minute before, one line")
            << QStringList{u"S|2026-03-21 14:05:07|Ann|5551112222|2026-03-21 14:03:00"_s} << 1 << 2;
        QTest::newRow("a modem call in the minute before, two lines")
            << QStringList{u"S|2026-03-21 14:04:31|Ann|5551112222"_s} << 2 << 2;
    }

    void identicalCallsOfAMinute()
    {
        QFETCH(QStringList, before);
        QFETCH(int, k);
        QFETCH(int, rows);

        Globals::PrepareDB();
        // Each row before is a call of its own: a replayed one the next of its minute.
        for (int i = 0; i < before.size(); ++i) {
            const QStringList f = before[i].split(u'|');
            CIDEntry entry = call(f[2], f[3], QDateTime::fromString(f[1], u"yyyy-MM-dd HH:mm:ss"_s));
            if (f.size() > 4)
                entry.CIDServerDate = QDateTime::fromString(f[4], u"yyyy-MM-dd HH:mm:ss"_s);
            Globals::WriteCallToDB(entry, f[0] == u"M"_s ? CallDatePrecision::Minute : CallDatePrecision::Second,
                                   i + 1);
        }
        QCOMPARE(query(dbFile(), "select count(*) from CALLLOG"), QStringList{QString::number(before.size())});
        Globals::WriteCallToDB(call(u"Bob"_s, u"5553334444"_s, at(2026, 3, 21, 14, 4)), CallDatePrecision::Minute);
        const auto replay = [&] {
            const CallLogTally tally;
            for (int j = 1; j <= k; ++j)
                Globals::WriteCallToDB(call(u"Ann"_s, u"5551112222"_s, at(2026, 3, 21, 14, 4)),
                                       CallDatePrecision::Minute, j);
            return tally.duplicates();
        };
        const char *annRows = "select count(*) from CALLLOG where CIDNAME='Ann'";
        const int stored = query(dbFile(), annRows).value(0).toInt();
        QCOMPARE(replay(), qint64(k - (rows - stored)));
        QCOMPARE(query(dbFile(), annRows), QStringList{QString::number(rows)});
        QCOMPARE(replay(), qint64(k));
        QCOMPARE(query(dbFile(), annRows), QStringList{QString::number(rows)});
        QCOMPARE(query(dbFile(), "select count(*) from CALLLOG where CIDNAME='Bob'"), QStringList{u"1"_s});
    }

    // k identical replayed lines of one minute cost in proportion to k, stored a slice at a time
    // as the NCID client stores them, and so does the same replay again: the call log's statements
    // step about four times as often for four times as many lines, not sixteen times (as when
    // each line counts again the rows the lines before it added).
    void identicalCallsCostInProportion_data()
    {
        QTest::addColumn<bool>("stamps");  // the NCID servers' dates are kept and searched
        QTest::newRow("with the stamps") << true;
        QTest::newRow("without the stamps") << false;
    }

    void identicalCallsCostInProportion()
    {
        QFETCH(bool, stamps);
        const auto stepsFor = [&](int k) -> qint64 {
            Globals::State &s = Globals::state();
            s.CallLogDB.reset();
            s.CallLogFI = dataDir() + u"/Identical "_s + QString::number(k) + u".sdb"_s;
            if (!stamps) {
                query(dbFile(), Globals::CreateCallLogTable);
                query(dbFile(), "create table NCIDSTAMP (ID integer primary key, NOTE text)");
            }
            Globals::PrepareDB();
            if (!s.CallLogDB || s.CallLogDB->stamps().kept() != stamps)
                return -1;
            // Another caller of the minute, and a live call of the caller whose server dated it then.
            Globals::WriteCallToDB(call(u"Bob"_s, u"5553334444"_s, at(2026, 3, 21, 14, 4)), CallDatePrecision::Minute);
            CIDEntry live = call(u"Ann"_s, u"5551112222"_s, at(2026, 3, 21, 14, 5, 7));
            live.CIDServerDate = at(2026, 3, 21, 14, 4);
            Globals::WriteCallToDB(live);
            for (int replay = 0; replay < 2; ++replay) {
                for (int first = 1; first <= k; first += 16) {
                    const CallLogBatch slice;
                    for (int j = first; j < first + 16 && j <= k; ++j)
                        Globals::WriteCallToDB(call(u"Ann"_s, u"5551112222"_s, at(2026, 3, 21, 14, 4)),
                                               CallDatePrecision::Minute, j);
                }
            }
            // Without the stamps the live call's row counts in its own minute only.
            if (query(dbFile(), "select count(*) from CALLLOG where CIDNAME='Ann'")
                != QStringList{QString::number(stamps ? k : k + 1)})
                return -2;
            qint64 steps = 0;
            sqlite3 *db = s.CallLogDB->handle();
            for (sqlite3_stmt *st = sqlite3_next_stmt(db, nullptr); st; st = sqlite3_next_stmt(db, st))
                steps += sqlite3_stmt_status(st, SQLITE_STMTSTATUS_VM_STEP, 0);
            return steps;
        };
        const qint64 n = stepsFor(250);
        const qint64 four = stepsFor(1000);
        QVERIFY2(n > 0 && four > 0, qPrintable(u"%1, %2"_s.arg(n).arg(four)));
        QVERIFY2(four < 6 * n, qPrintable(u"250 lines: %1 steps; 1000 lines: %2 steps"_s.arg(n).arg(four)));
    }

    // The duplicate test's counts of minutes, kept from call to call, agree at every call with the
    // rows: in a random run of replayed calls, live calls with and without their servers' dates
    // (some at a minute's first second, the date of replayed rows), transactions that commit or
    // roll back, rows this connection deletes, and rows and stamps that another program adds or
    // deletes between transactions, each replayed call is stored exactly when a count of the rows
    // made afresh says so.
    void minuteCountsFollowEveryChange_data()
    {
        QTest::addColumn<bool>("stamps");  // the NCID servers' dates are kept and searched
        QTest::addColumn<quint32>("seed");
        for (const quint32 seed : {1u, 2u, 3u, 4u}) {
            QTest::addRow("with the stamps, run %u", seed) << true << seed;
            QTest::addRow("without the stamps, run %u", seed) << false << seed;
        }
    }

    void minuteCountsFollowEveryChange()
    {
        QFETCH(bool, stamps);
        QFETCH(quint32, seed);
        if (!stamps) {
            query(dbFile(), Globals::CreateCallLogTable);
            query(dbFile(), "create table NCIDSTAMP (ID integer primary key, NOTE text)");
        }
        Globals::PrepareDB();
        QVERIFY(Globals::state().CallLogDB);
        CallLogDatabase &db = *Globals::state().CallLogDB;
        QCOMPARE(db.stamps().kept(), stamps);
        QFile::remove(appLog());

        // The rows a replayed line of the minute finds, counted afresh on the same connection.
        sqlite3_stmt *count = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db.handle(),
                                    stamps ? CallStamps::CountMinuteSql
                                           : "select count(*) from CALLLOG where CIDDATE between ?1 and ?4 and "
                                             "CIDNAME=?2 and CIDNUMBER=?3",
                                    -1, &count, nullptr),
                 SQLITE_OK);
        const auto rowsOf = [&](const QByteArray &minute, const QByteArray &name, const QByteArray &number) {
            const QByteArray first = minute + ":00";
            const QByteArray last = minute + ":59";
            sqlite3_bind_text(count, 1, first.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(count, 2, name.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(count, 3, number.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(count, 4, last.constData(), -1, SQLITE_TRANSIENT);
            const qint64 rows = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
            sqlite3_reset(count);
            return rows;
        };

        QRandomGenerator random(seed);
        const QByteArrayList minutes{"2026-03-21 14:04", "2026-03-21 14:05"};
        const QByteArrayList seconds{":00", ":00", ":31"};
        bool inTransaction = false;
        int written = 0;
        int duplicates = 0;
        for (int step = 0; step < 5000; ++step) {
            const bool ann = random.bounded(2) == 0;
            const QByteArray name = ann ? "Ann" : "Bob";
            const QByteArray number = ann ? "5551112222" : "5553334444";
            const QByteArray minute = minutes[random.bounded(2)];
            const QByteArray date = minute + seconds[random.bounded(3)];
            const QByteArray otherMinute = minutes[random.bounded(2)];
            const auto another = [&](const QByteArray &sql) {
                if (!inTransaction)
                    QCOMPARE(query(dbFile(), sql.constData()), QStringList());
            };
            switch (random.bounded(17)) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
            case 5: {
                const int occurrence = 1 + random.bounded(6);
                const qint64 rows = rowsOf(minute, name, number);
                QVERIFY(rows >= 0);
                const CallLogDatabase::WriteResult result =
                    db.writeCall(QString::fromLatin1(minute + ":00"), QString::fromLatin1(name),
                                 QString::fromLatin1(number), CallDatePrecision::Minute, QString(), occurrence);
                const CallLogDatabase::WriteResult wanted = rows >= occurrence ? CallLogDatabase::WriteResult::Duplicate
                                                                               : CallLogDatabase::WriteResult::Written;
                QVERIFY2(result == wanted, qPrintable(u"step %1: %2 %3, occurrence %4 of %5 rows"_s.arg(step)
                                                          .arg(QString::fromLatin1(minute), QString::fromLatin1(name))
                                                          .arg(occurrence)
                                                          .arg(rows)));
                ++(result == CallLogDatabase::WriteResult::Written ? written : duplicates);
                break;
            }
            case 6:
            case 7:
                db.writeCall(QString::fromLatin1(date), QString::fromLatin1(name), QString::fromLatin1(number));
                break;
            case 8:
                db.writeCall(QString::fromLatin1(date), QString::fromLatin1(name), QString::fromLatin1(number),
                             CallDatePrecision::Second, QString::fromLatin1(otherMinute + ":00"));
                break;
            case 9:
                QVERIFY(db.execute(!inTransaction ? "begin" : random.bounded(3) ? "commit" : "rollback"));
                inTransaction = !inTransaction;
                break;
            case 10:
            case 11:
                QVERIFY(db.execute("delete from CALLLOG where rowid = (select max(rowid) from CALLLOG)"));
                break;
            case 12:
                another("insert into CALLLOG values ('" + date + "', '" + name + "', '" + number + "')");
                break;
            case 13:
            case 14:
                another("delete from CALLLOG where rowid = (select min(rowid) from CALLLOG where CIDNAME = '" + name
                        + "')");
                break;
            case 15:
                // A stamp whose row is gone, or not there yet.
                if (stamps)
                    another("insert into NCIDSTAMP values ('" + date + "', '" + name + "', '" + number + "', '"
                            + otherMinute + ":00')");
                break;
            default:
                if (stamps)
                    another("delete from NCIDSTAMP where rowid = (select min(rowid) from NCIDSTAMP where CIDNAME = '"
                            + name + "')");
                break;
            }
            if (QTest::currentTestFailed())
                break;
        }
        sqlite3_finalize(count);
        if (inTransaction)
            QVERIFY(db.execute("commit"));
        // The run stored and refused many.
        QVERIFY2(written > 100 && duplicates > 100,
                 qPrintable(u"%1 written, %2 refused"_s.arg(written).arg(duplicates)));
    }

    // A row stored at a second whose stamp has lost its row (another program deleted the row) gives
    // the stamp its row again: the stamp's minute, not the row's, holds one row more, and a replayed
    // line of that minute finds it, also when the minute's rows were counted before.
    void rowOfAStampCountsInTheStampsMinute()
    {
        Globals::PrepareDB();
        QVERIFY(Globals::state().CallLogDB && Globals::state().CallLogDB->stamps().kept());
        QCOMPARE(query(dbFile(), "insert into NCIDSTAMP values ('2026-03-21 14:04:31', 'Ann', '5551112222', "
                                 "'2026-03-21 14:05:00')"),
                 QStringList());
        const CIDEntry replayed = call(u"Ann"_s, u"5551112222"_s, at(2026, 3, 21, 14, 5));
        const CallLogTally tally;
        Globals::WriteCallToDB(replayed, CallDatePrecision::Minute, 1);
        Globals::WriteCallToDB(replayed, CallDatePrecision::Minute, 2);
        Globals::WriteCallToDB(call(u"Ann"_s, u"5551112222"_s, at(2026, 3, 21, 14, 4, 31)));
        Globals::WriteCallToDB(replayed, CallDatePrecision::Minute, 3);
        QCOMPARE(tally.duplicates(), 1);
        QCOMPARE(query(dbFile(), "select CIDDATE from CALLLOG order by CIDDATE"),
                 (QStringList{u"2026-03-21 14:04:31"_s, u"2026-03-21 14:05:00"_s, u"2026-03-21 14:05:00"_s}));
    }

    // The duplicate test, for either precision, searches the indexes of CIDDATE and of the NCID
    // stamps: a large call log is not read through at every call.
    void duplicateTestUsesTheIndex()
    {
        Globals::PrepareDB();
        const QDateTime t = at(2026, 3, 21, 14, 5, 0);
        Globals::WriteCallToDB(call(u"A"_s, u"1"_s, t), CallDatePrecision::Second);
        Globals::WriteCallToDB(call(u"A"_s, u"1"_s, t), CallDatePrecision::Minute);

        // The statements the call log keeps prepared that look for a caller.
        sqlite3 *db = Globals::state().CallLogDB->handle();
        QList<QByteArray> searches;
        for (sqlite3_stmt *st = sqlite3_next_stmt(db, nullptr); st; st = sqlite3_next_stmt(db, st)) {
            const QByteArray sql = sqlite3_sql(st);
            if (sql.startsWith("select") && sql.contains("CIDNUMBER"))
                searches.append(sql);
        }
        QCOMPARE(searches.size(), 2);
        for (const QByteArray &sql : searches) {
            sqlite3_stmt *plan = nullptr;
            const QByteArray explain = "explain query plan " + sql;
            QCOMPARE(sqlite3_prepare_v2(db, explain.constData(), -1, &plan, nullptr), SQLITE_OK);
            QStringList details;
            while (sqlite3_step(plan) == SQLITE_ROW)
                details.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(plan, 3))));
            sqlite3_finalize(plan);
            // Every table is searched through an index; none is scanned (the rows a subquery made,
            // a minute's few, may be).
            const QStringList searched =
                details.filter(QRegularExpression(u"^(SEARCH|SCAN) (CALLLOG|NCIDSTAMP|c|s)( |$)"_s));
            QVERIFY2(!searched.isEmpty() && searched.filter(u"USING INDEX "_s).size() == searched.size(),
                     (sql + " -> " + details.join(u" / "_s).toUtf8()).constData());
            QVERIFY2(!searched.filter(u"CALLLOG_CIDDATE"_s).isEmpty(),
                     (sql + " -> " + details.join(u" / "_s).toUtf8()).constData());
        }
    }

    // The rows of a batch reach the file together when it ends; the duplicate test sees them
    // before, and a batch inside it commits nothing of its own.
    void batchCommitsWhenItEnds()
    {
        Globals::PrepareDB();
        QFile::remove(appLog());
        const QDateTime t = at(2026, 3, 21, 14, 5, 0);
        {
            const CallLogBatch batch;
            Globals::WriteCallToDB(call(u"A"_s, u"1"_s, t));
            Globals::WriteCallToDB(call(u"A"_s, u"1"_s, t));
            {
                const CallLogBatch inner;
                Globals::WriteCallToDB(call(u"B"_s, u"2"_s, t.addSecs(60)));
            }
            QCOMPARE(query(dbFile(), "select count(*) from CALLLOG"), QStringList{u"0"_s});
        }
        QCOMPARE(query(dbFile(), "select CIDNAME from CALLLOG order by CIDDATE"), (QStringList{u"A"_s, u"B"_s}));
        QCOMPARE(fixture->appLogLines(),
                 QStringList{u"Error, inserting dup call record: CIDDATE=2026-03-21 14:05:00"_s});

        // After it each call is committed on its own again.
        Globals::WriteCallToDB(call(u"C"_s, u"3"_s, t.addSecs(120)));
        QCOMPARE(query(dbFile(), "select count(*) from CALLLOG"), QStringList{u"3"_s});
    }

    // While a tally lives, what is refused of the calls dated to the minute (a replay) is counted
    // instead of logged: calls already stored, and calls that could not be stored, with the line
    // of the first. Calls dated to the second are logged as ever. The newest tally counts.
    void tallyCountsRefusedReplayedCalls()
    {
        Globals::PrepareDB();
        QFile::remove(appLog());
        const QDateTime t = at(2026, 3, 21, 14, 5, 0);
        const auto write = [](const QString &name, const QString &number, const QDateTime &date,
                              CallDatePrecision precision) {
            Globals::WriteCallToDB(call(name, number, date), precision);
        };
        write(u"A"_s, u"1"_s, t, CallDatePrecision::Second);
        {
            const CallLogTally tally;
            for (int i = 0; i < 3; ++i)
                write(u"A"_s, u"1"_s, t, CallDatePrecision::Minute);
            write(u"B"_s, u"2"_s, t, CallDatePrecision::Minute);
            write(u"A"_s, u"1"_s, t, CallDatePrecision::Second);
            {
                const CallLogTally inner;
                write(u"B"_s, u"2"_s, t, CallDatePrecision::Minute);
                QCOMPARE(inner.duplicates(), 1);
            }
            write(u"B"_s, u"2"_s, t, CallDatePrecision::Minute);
            QCOMPARE(tally.duplicates(), 4);
            QCOMPARE(tally.failures(), 0);

            QCOMPARE(query(dbFile(), "create trigger refuse before insert on CALLLOG begin "
                                     "select raise(abort, 'refused by the test'); end"),
                     QStringList());
            write(u"C"_s, u"3"_s, t, CallDatePrecision::Minute);
            Globals::state().CallLogDB.reset();
            write(u"D"_s, u"4"_s, t, CallDatePrecision::Minute);
            QCOMPARE(tally.failures(), 2);
            QCOMPARE(
                tally.firstFailure(),
                u"Error, call record not written: CIDDATE=2026-03-21 14:05:00 CIDNAME=C CIDNUMBER=3 (refused by the test)"_s);
            QCOMPARE(tally.duplicates(), 4);
        }
        // The call dated to the second only.
        QCOMPARE(fixture->appLogLines(),
                 QStringList{u"Error, inserting dup call record: CIDDATE=2026-03-21 14:05:00"_s});
        Globals::PrepareDB();
        QFile::remove(appLog());
        write(u"A"_s, u"1"_s, t, CallDatePrecision::Minute);
        QCOMPARE(fixture->appLogLines(),
                 QStringList{u"Error, inserting dup call record: CIDDATE=2026-03-21 14:05:00"_s});
        QCOMPARE(query(dbFile(), "select CIDNAME from CALLLOG order by CIDNAME"), (QStringList{u"A"_s, u"B"_s}));
    }

    // A write that makes the database roll back the batch takes the rows before it out of the
    // call log: they are kept and written again, before the calls after it.
    void batchRolledBackKeepsItsRows()
    {
        Globals::PrepareDB();
        QCOMPARE(query(dbFile(), "create trigger refuse before insert on CALLLOG when new.CIDNAME = 'ROLL' begin "
                                 "select raise(rollback, 'rolled back by the test'); end"),
                 QStringList());
        QFile::remove(appLog());
        const QDateTime t = at(2026, 3, 21, 14, 5, 0);
        {
            const CallLogBatch batch;
            Globals::WriteCallToDB(call(u"LOST"_s, u"1"_s, t));
            Globals::WriteCallToDB(call(u"ROLL"_s, u"2"_s, t.addSecs(60)));
            Globals::WriteCallToDB(call(u"AFTER"_s, u"3"_s, t.addSecs(120)));
        }
        QCOMPARE(query(dbFile(), "select CIDNAME from CALLLOG order by rowid"), (QStringList{u"LOST"_s, u"AFTER"_s}));
        QCOMPARE(Globals::KeptCallCount(), 0);
        QCOMPARE(
            fixture->appLogLines(),
            (QStringList{
                u"Call log can't take calls now (rolled back by the test): they are kept, at most 10000, and "
                "written once it can"_s,
                u"Error, call record not written: CIDDATE=2026-03-21 14:06:00 CIDNAME=ROLL CIDNUMBER=2 (rolled back by the test)"_s,
                u"Call log takes calls again: 1 kept calls written"_s}));
    }

    void dateIsNineteenCharactersOfText()
    {
        Globals::PrepareDB();
        // Milliseconds on the date never reach the table.
        Globals::WriteCallToDB(call(u"A"_s, u"1"_s, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678))));
        QCOMPARE(query(dbFile(), "select typeof(CIDDATE), length(CIDDATE), CIDDATE from CALLLOG"),
                 QStringList{u"text|19|2026-01-02 03:04:05"_s});
    }

    void textsAreStoredWhole_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::newRow("quotes") << u"O'Brien \"Bob\""_s << u"555'1234"_s;
        QTest::newRow("statement in the name") << u"x'); drop table CALLLOG; --"_s << u"1; delete from CALLLOG"_s;
        QTest::newRow("semicolons") << u"Smith; John;"_s << u";;"_s;
        QTest::newRow("longer than declared") << QString(120, u'N') << QString(45, u'9');
        QTest::newRow("non-Latin") << u"Łukasz Żółć 山田"_s << u"+48 555 000"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void textsAreStoredWhole()
    {
        QFETCH(QString, name);
        QFETCH(QString, number);
        Globals::PrepareDB();
        Globals::WriteCallToDB(call(name, number, at(2026, 3, 21, 10, 0, 0)));
        QStringList rows;
        QVERIFY(Globals::state().CallLogDB->readCalls([&](const CallLogDatabase::Row &r) {
            rows.append(QString::fromUtf8(r.date) + u'#' + QString::fromUtf8(r.name) + u'#'
                        + QString::fromUtf8(r.number));
        }));
        QCOMPARE(rows, QStringList{u"2026-03-21 10:00:00#"_s + name + u'#' + number});
        QCOMPARE(query(dbFile(), "select count(*) from sqlite_master where name='CALLLOG'"), QStringList{u"1"_s});
    }

    void refusedInsertIsLogged()
    {
        Globals::PrepareDB();
        Globals::WriteCallToDB(call(u"Before"_s, u"1"_s, at(2026, 3, 21, 10, 0, 0)));
        QCOMPARE(query(dbFile(), "create trigger refuse before insert on CALLLOG begin "
                                 "select raise(abort, 'refused by the test'); end"),
                 QStringList());
        QFile::remove(appLog());
        Globals::WriteCallToDB(call(u"After"_s, u"2"_s, at(2026, 3, 21, 10, 0, 1)));
        QCOMPARE(
            fixture->appLogLines(),
            QStringList{
                u"Error, call record not written: CIDDATE=2026-03-21 10:00:01 CIDNAME=After CIDNUMBER=2 (refused by the test)"_s});
        QCOMPARE(query(dbFile(), "select CIDNAME from CALLLOG"), QStringList{u"Before"_s});
    }

    void readsTheLatestCalls()
    {
        Globals::PrepareDB();
        for (int i : {3, 1, 4, 0, 2})
            Globals::WriteCallToDB(call(u"C"_s + QString::number(i), QString::number(i), at(2026, 3, 21, 10, 0, i)));
        const auto read = [](int latest) {
            QStringList names;
            Globals::state().CallLogDB->readCalls(
                [&](const CallLogDatabase::Row &r) { names.append(QString::fromUtf8(r.name)); }, latest);
            return names;
        };
        QCOMPARE(read(-1), (QStringList{u"C0"_s, u"C1"_s, u"C2"_s, u"C3"_s, u"C4"_s}));
        QCOMPARE(read(2), (QStringList{u"C3"_s, u"C4"_s}));
        QCOMPARE(read(9), read(-1));
        QCOMPARE(read(0), QStringList());
    }

    void notADatabaseIsLeftAlone()
    {
        QByteArray garbage = "These are my notes, not a database.\n"_ba;
        while (garbage.size() < 8192)
            garbage += garbage;
        QVERIFY(writeFile(dbFile(), garbage));
        QVERIFY(writeFile(oldLog(), "Ann\t5551234567\t2005|3|14|9|5\n"_ba));
        const QStringList before = QDir(dataDir()).entryList(QDir::Files);

        Globals::PrepareDB();
        QVERIFY(!Globals::state().CallLogDB);
        QCOMPARE(fixture->appLogLines(), (QStringList{u"Prepare DB: Starting"_s, u"Prepare DB: Step 2 complete"_s,
                                                      u"Error! Could not initiate connection to database"_s}));
        QCOMPARE(readFile(dbFile()), garbage);
        // No journal appeared beside it, and the old log was neither imported nor renamed.
        QCOMPARE(QDir(dataDir()).entryList(QDir::Files), before);

        // Without a call log the file stays as it is; the call waits for it to open, as the log says,
        // and is named as not written when the program quits.
        Globals::WriteCallToDB(call(u"X"_s, u"1"_s, at(2026, 1, 1, 0, 0, 0)));
        QCOMPARE(readFile(dbFile()), garbage);
        QCOMPARE(fixture->appLogLines().last(),
                 u"Call log can't take calls now (the call log is not open: file is not a database): they are kept, "
                 "at most 10000, and written once it can"_s);
        Globals::WriteKeptCallsAtQuit();
        QCOMPARE(readFile(dbFile()), garbage);
        QCOMPARE(fixture->appLogLines().last(),
                 u"Error, call record not written: CIDDATE=2026-01-01 00:00:00 CIDNAME=X CIDNUMBER=1 (the program quit "
                 "while the call log could not take it: the call log is not open: file is not a database)"_s);
    }

    // A call log that another program holds locked at start is opened again: the calls that came
    // meanwhile are kept and written first, in their order, at the next call after the lock.
    void lockedAtStartKeepsItsCalls()
    {
        QCOMPARE(query(dbFile(), Globals::CreateCallLogTable), QStringList());
        CallLogHolder holder(dbFile());
        QVERIFY(holder.isHolding());

        Globals::PrepareDB();
        QVERIFY(!Globals::state().CallLogDB);
        QVERIFY(Globals::state().CallLogWaiting);
        QFile::remove(appLog());
        Globals::WriteCallToDB(call(u"LOCKED OUT"_s, u"1"_s, at(2026, 1, 1, 0, 0, 0)));
        QCOMPARE(Globals::KeptCallCount(), 1);
        QCOMPARE(fixture->appLogLines().size(), 1);
        QVERIFY2(
            fixture->appLogLines().value(0).startsWith(u"Call log can't take calls now (the call log is not open: "_s),
            qPrintable(fixture->appLogLines().value(0)));

        QVERIFY(holder.release());
        Globals::WriteCallToDB(call(u"LET IN"_s, u"2"_s, at(2026, 1, 1, 0, 0, 1)));
        QVERIFY(Globals::state().CallLogDB);
        QVERIFY(!Globals::state().CallLogWaiting);
        QCOMPARE(query(dbFile(), "select CIDNAME from CALLLOG order by rowid"),
                 (QStringList{u"LOCKED OUT"_s, u"LET IN"_s}));
        QCOMPARE(fixture->appLogLines().mid(1), (QStringList{u"Prepare DB: Step 2 complete"_s, u"Database OK"_s,
                                                             u"Call log takes calls again: 1 kept calls written"_s}));
    }

    // Calls that arrive while another program holds the call log, locked at start or later, wait
    // for nothing: each is kept at once, the log says it once, and they are written in their order
    // as soon as the lock goes, without another call. A replayed call that is stored already is
    // known from a read, which the lock allows, and is not kept.
    void callsKeptWhileLocked_data()
    {
        QTest::addColumn<bool>("atStart");
        QTest::newRow("locked at start") << true;
        QTest::newRow("locked later") << false;
    }
    void callsKeptWhileLocked()
    {
        QFETCH(bool, atStart);
        QCOMPARE(query(dbFile(), Globals::CreateCallLogTable), QStringList());
        QCOMPARE(query(dbFile(), "insert into CALLLOG values ('2025-12-31 23:00:00', 'STORED', '9')"), QStringList());
        std::optional<CallLogHolder> holder;
        if (atStart)
            QVERIFY(holder.emplace(dbFile()).isHolding());
        Globals::PrepareDB();
        QCOMPARE(Globals::state().CallLogWaiting, atStart);
        if (!atStart)
            QVERIFY(holder.emplace(dbFile()).isHolding());
        QFile::remove(appLog());

        constexpr int calls = 5;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < calls; ++i)
            Globals::WriteCallToDB(call(u"KEPT "_s + QString::number(i), QString::number(i), at(2026, 1, 1, 0, 0, i)));
        const CIDEntry replayed = call(u"STORED"_s, u"9"_s, at(2025, 12, 31, 23, 0, 0));
        if (!atStart) {
            const CallLogTally tally;
            Globals::WriteCallToDB(replayed, CallDatePrecision::Minute);
            QCOMPARE(tally.duplicates(), 1);
        }
        // Each try used to wait out the lock's two seconds.
        QVERIFY2(clock.elapsed() < CallLogDatabase::LockWaitMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(Globals::KeptCallCount(), calls);
        QCOMPARE(fixture->appLogLines().size(), 1);
        QVERIFY2(fixture->appLogLines().value(0).startsWith(u"Call log can't take calls now ("_s),
                 qPrintable(fixture->appLogLines().value(0)));
        QVERIFY(
            fixture->appLogLines().value(0).endsWith(u"): they are kept, at most 10000, and written once it can"_s));
        if (!atStart)
            QCOMPARE(query(dbFile(), "select count(*) from CALLLOG"), QStringList{u"1"_s});

        QVERIFY(holder->release());
        QTRY_COMPARE_WITH_TIMEOUT(Globals::KeptCallCount(), 0, 10000);
        QCOMPARE(query(dbFile(), "select CIDNAME from CALLLOG order by rowid"),
                 (QStringList{u"STORED"_s, u"KEPT 0"_s, u"KEPT 1"_s, u"KEPT 2"_s, u"KEPT 3"_s, u"KEPT 4"_s}));
        QCOMPARE(fixture->appLogLines().last(), u"Call log takes calls again: 5 kept calls written"_s);
        QCOMPARE(fixture->appLogLines().filter(u"not written"_s), QStringList());
    }

    // A full disk refuses the calls after the last one it took; they are kept and written in their
    // order once there is room again.
    void callsKeptWhileTheDiskIsFull()
    {
        Globals::PrepareDB();
        QFile::remove(appLog());
        sqlite3 *db = Globals::state().CallLogDB->handle();
        // The database may not grow by a page: as on a full disk, a write that needs one fails.
        const QStringList pages = query(dbFile(), "pragma page_count");
        QCOMPARE(sqlite3_exec(db, ("pragma max_page_count=" + pages.value(0).toUtf8()).constData(), nullptr, nullptr,
                              nullptr),
                 SQLITE_OK);
        constexpr int calls = 200;
        QStringList names;
        for (int i = 0; i < calls; ++i) {
            names.append(u"CALLER %1 WITH A NAME LONG ENOUGH TO FILL PAGES"_s.arg(i, 3, 10, QChar(u'0')));
            Globals::WriteCallToDB(call(names.last(), QString::number(5550000 + i), at(2026, 1, 1, 0, i / 60, i % 60)));
        }
        QVERIFY(Globals::KeptCallCount() > 0);
        QVERIFY2(
            fixture->appLogLines().value(0).startsWith(u"Call log can't take calls now (database or disk is full)"_s),
            qPrintable(fixture->appLogLines().value(0)));

        QCOMPARE(sqlite3_exec(db, "pragma max_page_count=1000000", nullptr, nullptr, nullptr), SQLITE_OK);
        QTRY_COMPARE_WITH_TIMEOUT(Globals::KeptCallCount(), 0, 10000);
        QCOMPARE(query(dbFile(), "select CIDNAME from CALLLOG order by rowid"), names);
        QCOMPARE(fixture->appLogLines().size(), 2);
        QVERIFY(fixture->appLogLines().value(1).startsWith(u"Call log takes calls again: "_s));
    }

    // A disk that fills while a batch is open refuses its commit: the batch's calls are kept, and
    // the outage ends only once they are committed.
    void batchCommitRefusedKeepsItsCalls()
    {
        Globals::PrepareDB();
        Globals::WriteCallToDB(call(u"BEFORE"_s, u"1"_s, at(2026, 3, 21, 14, 0, 0)));
        QFile::remove(appLog());
        const qint64 walSize = QFileInfo(dbFile() + u"-wal"_s).size();
        QVERIFY(walSize > 4096);
        {
            // The write-ahead log can't grow: the commit fails as on a full disk.
            const FileSizeLimit limit{rlim_t(walSize)};
            QVERIFY(limit.active);
            const CallLogBatch batch;
            Globals::WriteCallToDB(call(u"IN THE BATCH 1"_s, u"2"_s, at(2026, 3, 21, 14, 0, 1)));
            Globals::WriteCallToDB(call(u"IN THE BATCH 2"_s, u"3"_s, at(2026, 3, 21, 14, 0, 2)));
        }
        QCOMPARE(Globals::KeptCallCount(), 2);
        QCOMPARE(query(dbFile(), "select CIDNAME from CALLLOG order by rowid"), QStringList{u"BEFORE"_s});
        Globals::WriteCallToDB(call(u"AFTER"_s, u"4"_s, at(2026, 3, 21, 14, 0, 3)));
        QCOMPARE(query(dbFile(), "select CIDNAME from CALLLOG order by rowid"),
                 (QStringList{u"BEFORE"_s, u"IN THE BATCH 1"_s, u"IN THE BATCH 2"_s, u"AFTER"_s}));
        QCOMPARE(fixture->appLogLines().size(), 2);
        QVERIFY2(
            fixture->appLogLines().value(0).startsWith(u"Call log can't take calls now (the call log did not commit "
                                                       "them: "_s),
            qPrintable(fixture->appLogLines().value(0)));
        QCOMPARE(fixture->appLogLines().value(1), u"Call log takes calls again: 2 kept calls written"_s);
    }

    // What waits is bounded: a call beyond MaxKeptCalls is named in the log as not written.
    void keptCallsAreBounded()
    {
        QCOMPARE(query(dbFile(), Globals::CreateCallLogTable), QStringList());
        Globals::PrepareDB();
        CallLogHolder holder(dbFile());
        QVERIFY(holder.isHolding());
        QFile::remove(appLog());
        const QDateTime start = at(2026, 1, 1, 0, 0, 0);
        for (qsizetype i = 0; i < Globals::MaxKeptCalls + 2; ++i)
            Globals::WriteCallToDB(call(u"C"_s, QString::number(i), start.addSecs(i)));
        QCOMPARE(Globals::KeptCallCount(), Globals::MaxKeptCalls);
        const QStringList dropped = fixture->appLogLines().filter(u"not written"_s);
        QCOMPARE(dropped.size(), 2);
        // The call's name and number tell it from other calls of its second.
        QVERIFY2(dropped[0].startsWith(u"Error, call record not written: CIDDATE="_s
                                       + Globals::SQLDateTime(start.addSecs(Globals::MaxKeptCalls))
                                       + u" CIDNAME=C CIDNUMBER=10000 (the call log can't take calls now: "_s),
                 qPrintable(dropped[0]));
        QVERIFY(dropped[0].endsWith(u"; 10000 calls wait already)"_s));

        QVERIFY(holder.release());
        // Written a slice at a time, the event loop turning between.
        Globals::WriteKeptCalls();
        QTRY_COMPARE_WITH_TIMEOUT(Globals::KeptCallCount(), 0, 60000);
        QCOMPARE(query(dbFile(), "select count(*), min(CIDNUMBER + 0), max(CIDNUMBER + 0) from CALLLOG"),
                 QStringList{u"10000|0|9999"_s});
    }

    // A call that no server sends again (a live call, a modem call) is never refused for room while
    // replayed calls wait: the newest replayed call gives up its place. A replayed call beyond the
    // bound is counted as not stored. Once the call log takes calls, their server is asked for
    // them again.
    void liveCallsTakeReplayedCallsPlaces()
    {
        QCOMPARE(query(dbFile(), Globals::CreateCallLogTable), QStringList());
        Globals::PrepareDB();
        int asked = 0;
        Globals::SetReplayedCallsLetGo([&asked] { ++asked; });
        CallLogHolder holder(dbFile());
        QVERIFY(holder.isHolding());
        QFile::remove(appLog());
        const QDateTime start = at(2026, 1, 1, 0, 0, 0);
        {
            const CallLogTally tally;
            for (qsizetype i = 0; i < Globals::MaxKeptCalls + 1; ++i)
                Globals::WriteCallToDB(call(u"REPLAYED"_s, QString::number(i), start.addSecs(i * 60)),
                                       CallDatePrecision::Minute);
            QCOMPARE(tally.failures(), 1);
        }
        QCOMPARE(Globals::KeptCallCount(), Globals::MaxKeptCalls);
        Globals::WriteCallToDB(call(u"LIVE"_s, u"1"_s, at(2026, 3, 21, 14, 5, 7)));
        Globals::WriteCallToDB(call(u"MODEM"_s, u"2"_s, at(2026, 3, 21, 14, 5, 8)));
        QCOMPARE(Globals::KeptCallCount(), Globals::MaxKeptCalls);
        QCOMPARE(fixture->appLogLines().filter(u"not written"_s), QStringList());
        QCOMPARE(asked, 0);

        QVERIFY(holder.release());
        Globals::WriteKeptCalls();
        QTRY_COMPARE_WITH_TIMEOUT(Globals::KeptCallCount(), 0, 60000);
        QCOMPARE(query(dbFile(), "select CIDNAME, count(*) from CALLLOG group by CIDNAME order by CIDNAME"),
                 (QStringList{u"LIVE|1"_s, u"MODEM|1"_s, u"REPLAYED|9998"_s}));
        QCOMPARE(fixture->appLogLines().last(), u"Call log takes calls again: 10000 kept calls written; 3 replayed "
                                                "calls had no room: their server is asked again"_s);
        QCOMPARE(asked, 1);
        Globals::SetReplayedCallsLetGo({});
    }

    // A call log that can't be opened at start, whatever the cause (here its folder is not there
    // yet), is tried again as calls come: they are kept meanwhile and written once it opens.
    void openedLateForAnyCause()
    {
        Globals::State &s = Globals::state();
        const QString folder = fixture->filePath(u"not yet"_s);
        s.CallLogFI = folder + u"/RingmarkX Call Log.sdb"_s;
        Globals::PrepareDB();
        QVERIFY(!s.CallLogDB);
        QVERIFY(s.CallLogWaiting);
        QFile::remove(appLog());
        Globals::WriteCallToDB(call(u"FIRST"_s, u"1"_s, at(2026, 3, 21, 14, 5, 7)));
        Globals::WriteCallToDB(call(u"SECOND"_s, u"2"_s, at(2026, 3, 21, 14, 5, 8)));
        QCOMPARE(Globals::KeptCallCount(), 2);
        QCOMPARE(fixture->appLogLines(), QStringList{u"Call log can't take calls now (the call log is not open: unable "
                                                     "to open database file): they are kept, at most 10000, and "
                                                     "written once it can"_s});

        QVERIFY(QDir().mkpath(folder));
        Globals::WriteCallToDB(call(u"THIRD"_s, u"3"_s, at(2026, 3, 21, 14, 5, 9)));
        QVERIFY(s.CallLogDB);
        QCOMPARE(query(s.CallLogFI, "select CIDNAME from CALLLOG order by rowid"),
                 (QStringList{u"FIRST"_s, u"SECOND"_s, u"THIRD"_s}));
        QCOMPARE(fixture->appLogLines().last(), u"Call log takes calls again: 2 kept calls written"_s);
        QCOMPARE(fixture->appLogLines().filter(u"not written"_s), QStringList());
    }

    // The NCID servers' dates of live calls never cost a call. Another program's table named
    // NCIDSTAMP, one with a column that must be filled, or one that another program drops while
    // the program runs: the live calls are stored, the log says once that their dates are not
    // kept, and replayed calls are told by the minute of the rows alone, stored once however often
    // they come. Another program's table keeps its rows.
    void stampsNeverCostACall_data()
    {
        QTest::addColumn<QByteArray>("table");  // empty: ours, dropped after the call log opened
        QTest::newRow("another program's table") << "create table NCIDSTAMP (ID integer primary key, NOTE text not "
                                                    "null); insert into NCIDSTAMP (NOTE) values ('theirs')"_ba;
        QTest::newRow("a column that must be filled")
            << "create table NCIDSTAMP (CIDDATE TimeStamp, CIDNAME VarChar(50), CIDNUMBER VarChar(20), STAMP "
               "TimeStamp, SOURCE text not null)"_ba;
        QTest::newRow("dropped by another program") << QByteArray();
    }

    void stampsNeverCostACall()
    {
        QFETCH(QByteArray, table);
        QCOMPARE(query(dbFile(), Globals::CreateCallLogTable), QStringList());
        if (!table.isEmpty()) {
            for (const QByteArray &statement : table.split(';'))
                QCOMPARE(query(dbFile(), statement.constData()), QStringList());
        }
        Globals::PrepareDB();
        if (table.isEmpty())
            QCOMPARE(query(dbFile(), "drop table NCIDSTAMP"), QStringList());

        const QDateTime stamp = at(2026, 3, 21, 14, 4, 0);
        for (int i = 0; i < 3; ++i) {
            CIDEntry live = call(u"LIVE "_s + QString::number(i), QString::number(i), stamp.addSecs(10 * (i + 1)));
            live.CIDServerDate = stamp;
            Globals::WriteCallToDB(live);
        }
        QCOMPARE(query(dbFile(), "select count(*) from CALLLOG"), QStringList{u"3"_s});
        for (int replay = 0; replay < 2; ++replay) {
            const CallLogTally tally;
            for (int i = 0; i < 3; ++i)
                Globals::WriteCallToDB(call(u"LIVE "_s + QString::number(i), QString::number(i), stamp),
                                       CallDatePrecision::Minute);
            QCOMPARE(tally.duplicates(), 3);
        }
        QCOMPARE(query(dbFile(), "select count(*) from CALLLOG"), QStringList{u"3"_s});
        const QStringList notKept = fixture->appLogLines().filter(u"not kept"_s);
        QCOMPARE(notKept.size(), 1);
        QVERIFY2(notKept.value(0).startsWith(u"NCID servers' dates of live calls are not kept in the call log ("_s),
                 qPrintable(notKept.value(0)));
        if (table.startsWith("create table NCIDSTAMP (ID"))
            QCOMPARE(query(dbFile(), "select * from NCIDSTAMP"), QStringList{u"1|theirs"_s});
    }

    // Stamps of rows that another program deleted are removed when the call log opens.
    void stampsOfDeletedRowsAreRemoved()
    {
        Globals::PrepareDB();
        for (int i = 0; i < 3; ++i) {
            CIDEntry live = call(u"LIVE "_s + QString::number(i), QString::number(i), at(2026, 3, 21, 14, 5, i));
            live.CIDServerDate = at(2026, 3, 21, 14, 4, 0);
            Globals::WriteCallToDB(live);
        }
        QCOMPARE(query(dbFile(), "select count(*) from NCIDSTAMP"), QStringList{u"3"_s});
        QCOMPARE(query(dbFile(), "delete from CALLLOG where CIDNAME != 'LIVE 1'"), QStringList());
        Globals::state().CallLogDB.reset();
        Globals::PrepareDB();
        QCOMPARE(query(dbFile(), "select CIDNAME from NCIDSTAMP"), QStringList{u"LIVE 1"_s});
    }

    // A backup renamed over the call log while the program runs: before it writes, the program
    // lets go of the file it had open, without leaving that file's write-ahead log beside the new
    // one, and writes into the new one, also the rows of a batch that was open. The restored rows
    // stay; the log says it once.
    void restoredCallLogIsKept()
    {
        Globals::PrepareDB();
        for (int i = 0; i < 5; ++i)
            Globals::WriteCallToDB(call(u"BEFORE"_s, QString::number(i), at(2026, 3, 21, 14, 0, i)));
        const QString backup = fixture->filePath(u"backup.sdb"_s);
        QCOMPARE(query(backup, Globals::CreateCallLogTable), QStringList());
        QCOMPARE(query(backup, "with recursive n(i) as (select 0 union all select i + 1 from n where i < 299) "
                               "insert into CALLLOG select '2025-01-01 00:00:00', 'RESTORED', i from n"),
                 QStringList());
        QFile::remove(appLog());
        QCOMPARE(::rename(QFile::encodeName(backup).constData(), QFile::encodeName(dbFile()).constData()), 0);

        for (int i = 0; i < 10; ++i)
            Globals::WriteCallToDB(call(u"AFTER"_s, QString::number(i), at(2026, 3, 21, 15, 0, i)));
        // Another copy of it, whole, renamed over it while a batch is open.
        QCOMPARE(query(dbFile(), "pragma wal_checkpoint(TRUNCATE)"), QStringList{u"0|0|0"_s});
        const QString again = fixture->filePath(u"again.sdb"_s);
        QVERIFY(QFile::copy(dbFile(), again));
        {
            const CallLogBatch batch;
            for (int i = 10; i < 15; ++i)
                Globals::WriteCallToDB(call(u"AFTER"_s, QString::number(i), at(2026, 3, 21, 15, 0, i)));
            QCOMPARE(::rename(QFile::encodeName(again).constData(), QFile::encodeName(dbFile()).constData()), 0);
            for (int i = 15; i < 20; ++i)
                Globals::WriteCallToDB(call(u"AFTER"_s, QString::number(i), at(2026, 3, 21, 15, 0, i)));
        }
        Globals::WriteKeptCalls();
        QCOMPARE(Globals::KeptCallCount(), 0);
        Globals::state().CallLogDB.reset();
        // The calls before the restore that only the write-ahead log held (the old file, whose name is
        // gone, never takes them) are written again into the restored file.
        QCOMPARE(query(dbFile(), "select CIDNAME, count(*) from CALLLOG group by CIDNAME order by CIDNAME"),
                 (QStringList{u"AFTER|20"_s, u"BEFORE|5"_s, u"RESTORED|300"_s}));
        QCOMPARE(query(dbFile(), "pragma integrity_check"), QStringList{u"ok"_s});
        QCOMPARE(fixture->appLogLines().filter(u"Call log replaced by another file"_s).size(), 2);
        QCOMPARE(fixture->appLogLines().filter(u"inserting dup"_s), QStringList());
    }

    // The call log moved aside while the program runs, as a user archives it, and nothing put in its
    // place: the moved file keeps every row written to it and stays sound; the calls after it go
    // into a new file at the path. Also when another program reading the moved file holds up its
    // checkpoint: then its write-ahead log goes beside it, where the next reader finds it.
    void movedAsideKeepsItsRows_data()
    {
        QTest::addColumn<bool>("readerHoldsIt");
        QTest::newRow("nobody else reads it") << false;
        QTest::newRow("another program reads it") << true;
    }
    void movedAsideKeepsItsRows()
    {
        QFETCH(bool, readerHoldsIt);
        Globals::PrepareDB();
        QVERIFY(Globals::state().CallLogDB);
        // Another program reading the call log, from before the last calls: the write-ahead log can't
        // be emptied while it reads.
        sqlite3 *reader = nullptr;
        if (readerHoldsIt) {
            Globals::WriteCallToDB(call(u"MOVED"_s, u"0"_s, at(2026, 3, 21, 14, 0, 0)));
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(dbFile()).constData(), &reader, SQLITE_OPEN_READONLY, nullptr),
                     SQLITE_OK);
            // Its end leaves the files beside the path alone.
            sqlite3_db_config(reader, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            QCOMPARE(sqlite3_exec(reader, "begin; select count(*) from CALLLOG", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        for (int i = readerHoldsIt ? 1 : 0; i < 100; ++i)
            Globals::WriteCallToDB(call(u"MOVED"_s, QString::number(i), at(2026, 3, 21, 14, i / 60, i % 60)));
        const QString archive = fixture->filePath(u"archive.sdb"_s);
        QCOMPARE(::rename(QFile::encodeName(dbFile()).constData(), QFile::encodeName(archive).constData()), 0);
        QFile::remove(appLog());

        for (int i = 0; i < 10; ++i)
            Globals::WriteCallToDB(call(u"AFTER"_s, QString::number(i), at(2026, 3, 21, 15, 0, i)));
        if (reader)
            sqlite3_close(reader);
        Globals::state().CallLogDB.reset();

        QCOMPARE(query(archive, "select CIDNAME, count(*) from CALLLOG group by CIDNAME"), QStringList{u"MOVED|100"_s});
        QCOMPARE(query(archive, "pragma integrity_check"), QStringList{u"ok"_s});
        QCOMPARE(query(dbFile(), "select CIDNAME, count(*) from CALLLOG group by CIDNAME"), QStringList{u"AFTER|10"_s});
        QCOMPARE(query(dbFile(), "pragma integrity_check"), QStringList{u"ok"_s});
        QCOMPARE(fixture->appLogLines().filter(u"Call log replaced by another file"_s).size(), 1);
        // The file moved aside takes nothing more of ours: what only its write-ahead log held goes
        // beside it, and the log says so.
        QCOMPARE(fixture->appLogLines().filter(u"write-ahead log is kept beside it"_s).size(), 1);
    }

    // The call log moved aside, or another file renamed over it, while it is being opened (here
    // while the open waits for another program's lock): the connection knows that the path holds
    // another file, so the next write goes on in the file at the path rather than in one that was
    // moved away or is gone.
    void movedWhileItOpens_data()
    {
        QTest::addColumn<bool>("restored");
        QTest::newRow("moved aside") << false;
        QTest::newRow("another file renamed over it") << true;
    }
    void movedWhileItOpens()
    {
        QFETCH(bool, restored);
        QCOMPARE(query(dbFile(), Globals::CreateCallLogTable), QStringList());
        const QString other = fixture->filePath(u"other.sdb"_s);
        QCOMPARE(query(other, Globals::CreateCallLogTable), QStringList());
        const QString archive = fixture->filePath(u"archive.sdb"_s);

        std::atomic<bool> held = false;
        std::atomic<bool> opening = false;
        std::thread holder([&] {
            sqlite3 *lock = nullptr;
            sqlite3_open_v2(QFile::encodeName(dbFile()).constData(), &lock, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_exec(lock, "begin exclusive", nullptr, nullptr, nullptr);
            held = true;
            while (!opening)
                std::this_thread::yield();
            // The open has begun and waits for the lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const QByteArray path = QFile::encodeName(dbFile());
            if (restored)
                ::rename(QFile::encodeName(other).constData(), path.constData());
            else
                ::rename(path.constData(), QFile::encodeName(archive).constData());
            sqlite3_exec(lock, "commit", nullptr, nullptr, nullptr);
            sqlite3_close(lock);
        });
        while (!held)
            std::this_thread::yield();
        opening = true;
        QString error;
        const std::shared_ptr<CallLogDatabase> db = CallLogDatabase::open(dbFile(), false, &error, nullptr, 30000);
        holder.join();
        QVERIFY2(db, qPrintable(error));
        QVERIFY(db->replaced());
    }

    // The call log moved aside, or a restored copy renamed over it, while a batch's transaction is
    // open and a batch nested in it (a replay's calls, kept calls) begins, as an NCID server's
    // replay brings its lines: the rows written before the move stay in the old file, those of the
    // open transaction and after it go into the file at the path, every row in exactly one file,
    // none lost without a word, and both files sound.
    void movedWhileABatchIsOpen_data()
    {
        QTest::addColumn<bool>("restored");
        QTest::newRow("moved aside") << false;
        QTest::newRow("a restored copy renamed over it") << true;
    }
    void movedWhileABatchIsOpen()
    {
        QFETCH(bool, restored);
        Globals::PrepareDB();
        QVERIFY(Globals::state().CallLogDB);
        const auto write = [](const QString &name, int i, CallDatePrecision precision) {
            Globals::WriteCallToDB(call(name, QString::number(i), at(2026, 3, 21, 14, i / 60, i % 60)), precision);
        };
        for (int i = 0; i < 5; ++i)
            write(u"BEFORE"_s, i, CallDatePrecision::Second);
        const QString archive = fixture->filePath(u"archive.sdb"_s);
        const QString copy = fixture->filePath(u"restored.sdb"_s);
        QCOMPARE(query(copy, Globals::CreateCallLogTable), QStringList());
        QCOMPARE(query(copy, "insert into CALLLOG values ('2025-01-01 00:00:00', 'RESTORED', '1')"), QStringList());
        QFile::remove(appLog());
        {
            const CallLogBatch slice;
            for (int i = 0; i < 10; ++i)
                write(u"OUTER"_s, i, CallDatePrecision::Minute);
            // Restored over it, the old file keeps a name of its own all the same (a second link made
            // before), so that its rows can be counted.
            const QByteArray path = QFile::encodeName(dbFile());
            if (restored) {
                QCOMPARE(::link(path.constData(), QFile::encodeName(archive).constData()), 0);
                QCOMPARE(::rename(QFile::encodeName(copy).constData(), path.constData()), 0);
            } else {
                QCOMPARE(::rename(path.constData(), QFile::encodeName(archive).constData()), 0);
            }
            {
                const CallLogBatch nested;
                for (int i = 10; i < 20; ++i)
                    write(u"NESTED"_s, i, CallDatePrecision::Minute);
            }
            for (int i = 0; i < 5; ++i)
                write(u"LIVE"_s, i, CallDatePrecision::Second);
        }
        QTRY_COMPARE_WITH_TIMEOUT(Globals::KeptCallCount(), 0, 10000);
        Globals::state().CallLogDB.reset();

        const char *names = "select CIDNAME, count(*) from CALLLOG group by CIDNAME order by CIDNAME";
        // Moved aside, the old file keeps its rows (its write-ahead log goes beside it). Restored over,
        // the old file's name at the path is gone and its second name unknown: it takes nothing more
        // of ours, and the rows only its write-ahead log held are written again at the path.
        QCOMPARE(query(archive, names),
                 restored ? QStringList{u"<error> no such table: CALLLOG"_s} : QStringList{u"BEFORE|5"_s});
        QCOMPARE(query(dbFile(), names),
                 restored ? (QStringList{u"BEFORE|5"_s, u"LIVE|5"_s, u"NESTED|10"_s, u"OUTER|10"_s, u"RESTORED|1"_s})
                          : (QStringList{u"LIVE|5"_s, u"NESTED|10"_s, u"OUTER|10"_s}));
        QCOMPARE(query(archive, "pragma integrity_check"), QStringList{u"ok"_s});
        QCOMPARE(query(dbFile(), "pragma integrity_check"), QStringList{u"ok"_s});
        const QStringList lines = fixture->appLogLines();
        QCOMPARE(lines.filter(u"Call log replaced by another file"_s).size(), 1);
        QCOMPARE(lines.filter(u"could not take in every row"_s).size(), 1);
        QCOMPARE(lines.filter(u"not written"_s), QStringList());
    }

    // The call log moved to another folder and a symbolic link to it put at the path, or the whole
    // folder moved and linked back, while the NCID server still replays rows to a client through
    // the open connection. Then another program writes through the path while calls come: every
    // call and every row of the other program is in the one file, which stays sound, and nothing
    // of the old write-ahead log stays beside the old name. So too when the moved call log is then
    // moved back in place of its link.
    void movedAndLinkedBack_data()
    {
        QTest::addColumn<bool>("wholeFolder");
        QTest::addColumn<bool>("movedBack");
        QTest::newRow("the call log moved and linked") << false << false;
        QTest::newRow("the call log moved, linked and moved back") << false << true;
        QTest::newRow("its folder moved and linked") << true << false;
    }
    void movedAndLinkedBack()
    {
        QFETCH(bool, wholeFolder);
        QFETCH(bool, movedBack);
        Globals::PrepareDB();
        QVERIFY(Globals::state().CallLogDB);
        const auto write = [](const QString &name, int from, int to) {
            for (int i = from; i < to; ++i)
                Globals::WriteCallToDB(call(name, QString::number(i), at(2026, 3, 21, 14, i / 60, i % 60)));
        };
        write(u"BEFORE"_s, 0, 10);
        std::optional<CallLogReader> replay(std::in_place, Globals::state().CallLogDB, 100);
        QFile::remove(appLog());
        // Its calls are listed already: not again when it opens once the replay is over.
        int listed = 0;
        Globals::SetCallLogOpenedLate([&listed] { ++listed; });

        const QString oldFolder = QFileInfo(dbFile()).path();
        const QString elsewhere = fixture->filePath(u"elsewhere"_s);
        QVERIFY(QDir().mkpath(elsewhere));
        const QString moved = wholeFolder ? oldFolder : dbFile();
        const QString target = elsewhere + u'/' + QFileInfo(moved).fileName();
        QCOMPARE(::rename(QFile::encodeName(moved).constData(), QFile::encodeName(target).constData()), 0);
        QVERIFY(QFile::link(target, moved));

        write(u"BETWEEN"_s, 10, 20);
        // Another program: another process (SQLite shares what it knows of a file among the
        // connections of one process).
        for (int i = 20; i < 30; ++i) {
            write(u"DURING"_s, i, i + 1);
            QProcess other;
            other.start(u"sqlite3"_s, {dbFile(), u"insert into CALLLOG values ('2025-01-01 00:00:%1', 'OTHER', '%1')"_s
                                                    .arg(i - 20, 2, 10, QChar(u'0'))});
            QVERIFY(other.waitForFinished(30000));
            QVERIFY2(other.exitCode() == 0, other.readAllStandardError().constData());
        }
        qint64 replayed = 0;
        while (!replay->atEnd())
            QVERIFY2(replay->read(1000, [&replayed](const CallLogDatabase::Row &) { return ++replayed > 0; }),
                     qPrintable(replay->lastError()));
        QCOMPARE(replayed, 10);
        replay.reset();
        write(u"AFTER"_s, 30, 40);
        QTRY_COMPARE_WITH_TIMEOUT(Globals::KeptCallCount(), 0, 10000);
        if (movedBack) {
            QCOMPARE(::rename(QFile::encodeName(target).constData(), QFile::encodeName(moved).constData()), 0);
            write(u"AFTER"_s, 40, 50);
            QTRY_COMPARE_WITH_TIMEOUT(Globals::KeptCallCount(), 0, 10000);
        }
        // Its write-ahead log is where another program finds it: beside the file by its name now.
        struct stat info = {};
        QCOMPARE(::lstat(QFile::encodeName(oldFolder + u"/RingmarkX Call Log.sdb-wal"_s).constData(), &info),
                 wholeFolder || movedBack ? 0 : -1);
        QCOMPARE(::lstat(QFile::encodeName(target + (wholeFolder ? u"/RingmarkX Call Log.sdb-wal"_s : u"-wal"_s))
                             .constData(),
                         &info),
                 movedBack ? -1 : 0);
        Globals::state().CallLogDB.reset();

        QCOMPARE(query(dbFile(), "select CIDNAME, count(*) from CALLLOG group by CIDNAME order by CIDNAME"),
                 (QStringList{movedBack ? u"AFTER|20"_s : u"AFTER|10"_s, u"BEFORE|10"_s, u"BETWEEN|10"_s,
                              u"DURING|10"_s, u"OTHER|10"_s}));
        QCOMPARE(query(dbFile(), "pragma integrity_check"), QStringList{u"ok"_s});
        const QStringList lines = fixture->appLogLines();
        QCOMPARE(lines.filter(u"Call log replaced by another file"_s).size(), wholeFolder ? 0 : movedBack ? 2 : 1);
        QCOMPARE(lines.filter(u"not written"_s), QStringList());
        QCOMPARE(listed, 0);
    }

    // Another program (another process) has the call log open from before it is moved to another
    // folder and linked back, or moved aside; it then writes rows through the connection it had.
    // While it has them open, its write-ahead log and shared memory stay where they are and the
    // calls wait (the path's next connection could take them for its file's); once it ends, its
    // rows and every call are kept, each once, and every file is sound.
    void anotherProgramKeepsItsConnection_data()
    {
        QTest::addColumn<bool>("linkedBack");
        QTest::newRow("moved and linked back") << true;
        QTest::newRow("moved aside") << false;
    }
    void anotherProgramKeepsItsConnection()
    {
        QFETCH(bool, linkedBack);
        Globals::PrepareDB();
        QVERIFY(Globals::state().CallLogDB);
        const auto write = [](const QString &name, int from, int to) {
            for (int i = from; i < to; ++i)
                Globals::WriteCallToDB(call(name, QString::number(i), at(2026, 3, 21, 14, i / 60, i % 60)));
        };
        write(u"BEFORE"_s, 0, 10);
        std::optional<SqliteSession> other(std::in_place, dbFile());
        QCOMPARE(other->run(u"select count(*) from CALLLOG;"_s), QStringList{u"10"_s});
        const QString wal = dbFile() + u"-wal"_s;
        const QString shm = dbFile() + u"-shm"_s;
        struct stat walBefore = {};
        struct stat shmBefore = {};
        QCOMPARE(::stat(QFile::encodeName(wal).constData(), &walBefore), 0);
        QCOMPARE(::stat(QFile::encodeName(shm).constData(), &shmBefore), 0);

        const QString moved = fixture->filePath(linkedBack ? u"elsewhere/RingmarkX Call Log.sdb"_s : u"archive.sdb"_s);
        QVERIFY(QDir().mkpath(QFileInfo(moved).path()));
        QCOMPARE(::rename(QFile::encodeName(dbFile()).constData(), QFile::encodeName(moved).constData()), 0);
        if (linkedBack)
            QVERIFY(QFile::link(moved, dbFile()));
        write(u"BETWEEN"_s, 10, 20);
        QString inserts;
        for (int i = 0; i < 10; ++i)
            inserts += u"insert into CALLLOG values ('2025-01-01 00:00:%1', 'OTHER', '%1');\n"_s.arg(i, 2, 10, QChar(u'0'));
        QCOMPARE(other->run(inserts), QStringList());
        write(u"DURING"_s, 20, 30);
        // Still where they were, and the same files.
        struct stat walNow = {};
        struct stat shmNow = {};
        QCOMPARE(::stat(QFile::encodeName(wal).constData(), &walNow), 0);
        QCOMPARE(::stat(QFile::encodeName(shm).constData(), &shmNow), 0);
        QCOMPARE(walNow.st_ino, walBefore.st_ino);
        QCOMPARE(shmNow.st_ino, shmBefore.st_ino);
        QCOMPARE(Globals::KeptCallCount(), 20);

        QVERIFY(other->end());
        other.reset();
        write(u"AFTER"_s, 30, 40);
        QTRY_COMPARE_WITH_TIMEOUT(Globals::KeptCallCount(), 0, 10000);
        Globals::state().CallLogDB.reset();

        const char *names = "select CIDNAME, count(*) from CALLLOG group by CIDNAME order by CIDNAME";
        if (linkedBack) {
            QCOMPARE(query(dbFile(), names), (QStringList{u"AFTER|10"_s, u"BEFORE|10"_s, u"BETWEEN|10"_s,
                                                          u"DURING|10"_s, u"OTHER|10"_s}));
        } else {
            QCOMPARE(query(moved, names), (QStringList{u"BEFORE|10"_s, u"OTHER|10"_s}));
            QCOMPARE(query(dbFile(), names), (QStringList{u"AFTER|10"_s, u"BETWEEN|10"_s, u"DURING|10"_s}));
        }
        for (const QString &file : {moved, dbFile()})
            QCOMPARE(query(file, "pragma integrity_check"), QStringList{u"ok"_s});
        QCOMPARE(fixture->appLogLines().filter(u"Another program still uses the write-ahead log"_s).size(), 1);
        QCOMPARE(fixture->appLogLines().filter(u"not written"_s), QStringList());
    }

    // A call log that is a symbolic link to a file elsewhere from the start (the user keeps it on
    // another disk) is the call log at the path: written on, with another program's rows beside the
    // program's, and never followed as if it had moved.
    void linkedFromTheStart()
    {
        const QString elsewhere = fixture->filePath(u"elsewhere/calls.sdb"_s);
        QVERIFY(QDir().mkpath(QFileInfo(elsewhere).path()));
        QCOMPARE(query(elsewhere, Globals::CreateCallLogTable), QStringList());
        QVERIFY(QFile::link(elsewhere, dbFile()));
        Globals::PrepareDB();
        QVERIFY(Globals::state().CallLogDB);
        for (int i = 0; i < 10; ++i) {
            Globals::WriteCallToDB(call(u"LINKED"_s, QString::number(i), at(2026, 3, 21, 14, 0, i)));
            QProcess other;
            other.start(u"sqlite3"_s, {dbFile(), u"insert into CALLLOG values ('2025-01-01 00:00:%1', 'OTHER', '%1')"_s
                                                    .arg(i, 2, 10, QChar(u'0'))});
            QVERIFY(other.waitForFinished(30000));
            QVERIFY2(other.exitCode() == 0, other.readAllStandardError().constData());
        }
        Globals::state().CallLogDB.reset();
        QCOMPARE(query(elsewhere, "select CIDNAME, count(*) from CALLLOG group by CIDNAME order by CIDNAME"),
                 (QStringList{u"LINKED|10"_s, u"OTHER|10"_s}));
        QCOMPARE(fixture->appLogLines().filter(u"Call log replaced by another file"_s), QStringList());
    }

    // The call log archived while another program reads it from before the last calls, so that
    // its write-ahead log can't be written into it: moved aside (the write-ahead log goes beside
    // it); archived by a link and the removal of its old name (the file's name is gone, though the
    // archive keeps it); or a restored copy renamed over it (the old file is gone). No call is lost:
    // each is in one file, the archive or the call log at the path, and so are a replay's
    // identical rows of one minute, each of them.
    void archivedWhileAnotherProgramReads_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("moved aside") << u"mv"_s;
        QTest::newRow("a link made and the old name removed") << u"ln rm"_s;
        QTest::newRow("a restored copy renamed over it") << u"restored"_s;
    }
    void archivedWhileAnotherProgramReads()
    {
        QFETCH(QString, how);
        Globals::PrepareDB();
        QVERIFY(Globals::state().CallLogDB);
        const auto write = [](const QString &name, int from, int to) {
            for (int i = from; i < to; ++i)
                Globals::WriteCallToDB(call(name, QString::number(i), at(2026, 3, 21, 14, 0, i)));
        };
        write(u"BEFORE"_s, 0, 5);
        QVERIFY(Globals::state().CallLogDB->checkpoint());
        CallLogHolder reader(dbFile(), CallLogHolder::ReadFromNow);
        QVERIFY(reader.isHolding());
        write(u"PINNED"_s, 5, 15);
        for (int occurrence = 1; occurrence <= 3; ++occurrence)
            Globals::WriteCallToDB(call(u"REPLAYED"_s, u"3135550000"_s, at(2026, 3, 21, 13, 0)),
                                   CallDatePrecision::Minute, occurrence);
        QFile::remove(appLog());

        const QString archive = fixture->filePath(u"archive/archive.sdb"_s);
        QVERIFY(QDir().mkpath(QFileInfo(archive).path()));
        const QByteArray path = QFile::encodeName(dbFile());
        if (how == u"mv"_s) {
            QCOMPARE(::rename(path.constData(), QFile::encodeName(archive).constData()), 0);
        } else if (how == u"ln rm"_s) {
            QCOMPARE(::link(path.constData(), QFile::encodeName(archive).constData()), 0);
            QCOMPARE(::unlink(path.constData()), 0);
        } else {
            const QString copy = fixture->filePath(u"restored.sdb"_s);
            QCOMPARE(query(copy, Globals::CreateCallLogTable), QStringList());
            QCOMPARE(query(copy, "insert into CALLLOG values ('2025-01-01 00:00:00', 'RESTORED', '1')"), QStringList());
            QCOMPARE(::rename(QFile::encodeName(copy).constData(), path.constData()), 0);
        }
        write(u"AFTER"_s, 15, 20);
        QTRY_COMPARE_WITH_TIMEOUT(Globals::KeptCallCount(), 0, 10000);
        QVERIFY(reader.release());
        Globals::state().CallLogDB.reset();

        const char *names = "select CIDNAME, count(*) from CALLLOG group by CIDNAME order by CIDNAME";
        if (how == u"mv"_s) {
            QCOMPARE(query(archive, names), (QStringList{u"BEFORE|5"_s, u"PINNED|10"_s, u"REPLAYED|3"_s}));
            QCOMPARE(query(dbFile(), names), QStringList{u"AFTER|5"_s});
        } else if (how == u"ln rm"_s) {
            QCOMPARE(query(archive, names), QStringList{u"BEFORE|5"_s});
            QCOMPARE(query(dbFile(), names), (QStringList{u"AFTER|5"_s, u"PINNED|10"_s, u"REPLAYED|3"_s}));
        } else {
            QCOMPARE(query(dbFile(), names),
                     (QStringList{u"AFTER|5"_s, u"PINNED|10"_s, u"REPLAYED|3"_s, u"RESTORED|1"_s}));
        }
        for (const QString &file : {archive, dbFile()}) {
            if (QFile::exists(file))
                QCOMPARE(query(file, "pragma integrity_check"), QStringList{u"ok"_s});
        }
        const QStringList lines = fixture->appLogLines();
        QCOMPARE(lines.filter(u"could not take in every row"_s).size(), 1);
        QCOMPARE(lines.filter(u"written again into the call log at the path"_s).size(), how == u"mv"_s ? 0 : 1);
        QCOMPARE(lines.filter(u"not written"_s), QStringList());
    }

    // The rows written again after an archive by "ln" and "rm" under another program's read (as
    // above) wait in the places of kept calls, and the promise of those holds for them: a live row
    // is never refused for room while replayed rows wait. Replayed rows give up their places, the
    // newest first, each named or counted as not written, and their server is asked for them again
    // once the rest are written; a live row beyond the places is named as not written.
    void rowsWrittenAgainLeaveLiveCallsTheirPlaces_data()
    {
        QTest::addColumn<int>("replayed");   // a replay's rows, one a minute
        QTest::addColumn<int>("identical");  // then a replay's identical rows of one minute
        QTest::addColumn<int>("live");       // then live rows
        QTest::addColumn<int>("waiting");    // then replayed calls kept while another program holds it locked
        QTest::addColumn<QStringList>("atThePath");
        QTest::addColumn<int>("named");  // rows named as not written
        QTest::addColumn<int>("asked");  // times their server is asked again

        QTest::newRow("2,000 replayed, 30 identical, 20 live")
            << 2000 << 30 << 20 << 0
            << QStringList{u"AFTER|1"_s, u"IDENTICAL|30"_s, u"LIVE|20"_s, u"REPLAYED|2000"_s} << 0 << 0;
        QTest::newRow("12,000 replayed, 30 identical, 20 live")
            << 12000 << 30 << 20 << 0 << QStringList{u"AFTER|1"_s, u"LIVE|20"_s, u"REPLAYED|9980"_s} << 2050 << 1;
        QTest::newRow("20 live, 10,000 replayed waiting")
            << 0 << 0 << 20 << 10000 << QStringList{u"AFTER|1"_s, u"LIVE|20"_s, u"WAITING|9980"_s} << 0 << 1;
        QTest::newRow("10,010 live") << 0 << 0 << 10010 << 0 << QStringList{u"AFTER|1"_s, u"LIVE|10000"_s} << 10 << 0;
    }
    void rowsWrittenAgainLeaveLiveCallsTheirPlaces()
    {
        QFETCH(int, replayed);
        QFETCH(int, identical);
        QFETCH(int, live);
        QFETCH(int, waiting);
        QFETCH(QStringList, atThePath);
        QFETCH(int, named);
        QFETCH(int, asked);
        Globals::PrepareDB();
        QVERIFY(Globals::state().CallLogDB);
        int askedAgain = 0;
        Globals::SetReplayedCallsLetGo([&askedAgain] { ++askedAgain; });
        const auto forget = qScopeGuard([] { Globals::SetReplayedCallsLetGo({}); });
        Globals::WriteCallToDB(call(u"BEFORE"_s, u"1"_s, at(2026, 3, 21, 14, 0)));
        QVERIFY(Globals::state().CallLogDB->checkpoint());
        CallLogHolder reader(dbFile(), CallLogHolder::ReadFromNow);
        QVERIFY(reader.isHolding());
        {
            const CallLogBatch batch;
            for (int i = 0; i < replayed; ++i)
                Globals::WriteCallToDB(call(u"REPLAYED"_s, QString::number(i), at(2024, 1, 1, 0, 0).addSecs(60LL * i)),
                                       CallDatePrecision::Minute);
            for (int occurrence = 1; occurrence <= identical; ++occurrence)
                Globals::WriteCallToDB(call(u"IDENTICAL"_s, u"3135550000"_s, at(2026, 3, 1, 12, 34)),
                                       CallDatePrecision::Minute, occurrence);
        }
        {
            const CallLogBatch batch;
            for (int i = 0; i < live; ++i)
                Globals::WriteCallToDB(call(u"LIVE"_s, QString::number(i), at(2026, 3, 21, 14, 5).addSecs(i)));
        }
        std::optional<CallLogHolder> locked;
        if (waiting > 0) {
            locked.emplace(dbFile());
            QVERIFY(locked->isHolding());
        }
        for (int i = 0; i < waiting; ++i)
            Globals::WriteCallToDB(call(u"WAITING"_s, QString::number(i), at(2025, 1, 1, 0, 0).addSecs(60LL * i)),
                                   CallDatePrecision::Minute);
        QCOMPARE(Globals::KeptCallCount(), waiting);
        QFile::remove(appLog());

        const QString archive = fixture->filePath(u"archive/archive.sdb"_s);
        QVERIFY(QDir().mkpath(QFileInfo(archive).path()));
        const QByteArray path = QFile::encodeName(dbFile());
        QCOMPARE(::link(path.constData(), QFile::encodeName(archive).constData()), 0);
        QCOMPARE(::unlink(path.constData()), 0);
        Globals::WriteCallToDB(call(u"AFTER"_s, u"2"_s, at(2026, 3, 21, 18, 0)));
        QTRY_COMPARE_WITH_TIMEOUT(Globals::KeptCallCount(), 0, 120000);
        QVERIFY(reader.release());
        if (locked)
            QVERIFY(locked->release());
        Globals::state().CallLogDB.reset();

        const char *names = "select CIDNAME, count(*) from CALLLOG group by CIDNAME order by CIDNAME";
        QCOMPARE(query(archive, names), QStringList{u"BEFORE|1"_s});
        const QStringList stored = query(dbFile(), names);
        QVERIFY2(stored == atThePath, qPrintable(stored.join(u", "_s)));
        for (const QString &file : {archive, dbFile()})
            QCOMPARE(query(file, "pragma integrity_check"), QStringList{u"ok"_s});
        const QStringList lines = fixture->appLogLines();
        const QStringList notWritten = lines.filter(u"not written"_s);
        QCOMPARE(notWritten.size(), named);
        QCOMPARE(notWritten.filter(u"CIDNAME=LIVE "_s).size(), replayed > 0 ? 0 : named);
        QCOMPARE(askedAgain, asked);
        QCOMPARE(lines.filter(u"replayed calls had no room: their server is asked again"_s).size(), asked);
    }

    // Once the program has written its calls and goes on without writing, the call log's file alone
    // holds every one of them (as a user's copy of just that file takes it), also when another
    // program reading an older state of it held that up for a while.
    void fileAloneHoldsEveryCallWhenIdle_data()
    {
        QTest::addColumn<bool>("readerHoldsIt");
        QTest::newRow("nobody else reads it") << false;
        QTest::newRow("another program reads it for a while") << true;
    }
    void fileAloneHoldsEveryCallWhenIdle()
    {
        QFETCH(bool, readerHoldsIt);
        Globals::PrepareDB();
        QVERIFY(Globals::state().CallLogDB);
        const auto write = [](int from, int to) {
            for (int i = from; i < to; ++i)
                Globals::WriteCallToDB(call(u"IDLE"_s, QString::number(i), at(2026, 3, 21, 14, 0, i)));
        };
        sqlite3 *reader = nullptr;
        const auto closeReader = qScopeGuard([&reader] { sqlite3_close(reader); });
        if (readerHoldsIt) {
            write(0, 5);
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(dbFile()).constData(), &reader, SQLITE_OPEN_READONLY, nullptr),
                     SQLITE_OK);
            QCOMPARE(sqlite3_exec(reader, "begin; select count(*) from CALLLOG", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        write(readerHoldsIt ? 5 : 0, 20);
        QTemporaryDir copies;
        int copyNumber = 0;
        // A copy of the file alone, in a folder of its own: nothing of the write-ahead log beside it.
        const auto rowsOfACopy = [&] {
            const QString copy = copies.filePath(QString::number(++copyNumber) + u".sdb"_s);
            if (!QFile::copy(dbFile(), copy))
                return QStringList{u"<not copied>"_s};
            return query(copy, "select count(*) from CALLLOG");
        };
        if (readerHoldsIt) {
            QTest::qWait(2 * Globals::CallLogCheckpointRetryMs);
            QVERIFY(Globals::CallLogCheckpointDue());
            QCOMPARE(sqlite3_exec(reader, "commit", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        QTRY_COMPARE_WITH_TIMEOUT(rowsOfACopy(), QStringList{u"20"_s}, 10000);
        QTRY_VERIFY(!Globals::CallLogCheckpointDue());
    }

    // However often the idle checkpoint can't run (a burst that never lets the program rest), the
    // write-ahead log is written into the file every thousand pages, as SQLite does by default: it
    // does not grow without end.
    void writeAheadLogStaysBounded()
    {
        Globals::PrepareDB();
        QVERIFY(Globals::state().CallLogDB);
        for (int i = 0; i < 4000; ++i)
            Globals::WriteCallToDB(
                call(u"BURST"_s, QString::number(i), at(2026, 3, 21, i / 3600, i / 60 % 60, i % 60)));
        const qint64 pageSize = query(dbFile(), "pragma page_size").value(0).toLongLong();
        QVERIFY(pageSize > 0);
        const qint64 logBytes = QFileInfo(dbFile() + u"-wal"_s).size();
        QVERIFY2(logBytes <= (CallLogDatabase::AutoCheckpointPages + 100) * (pageSize + 24),
                 qPrintable(QString::number(logBytes)));
        QCOMPARE(query(dbFile(), "select count(*) from CALLLOG"), QStringList{u"4000"_s});
    }

    // However the call log came to take calls late (a file that is no database at start, a lock
    // held at start, a file that is no database renamed over it), the calls kept meanwhile are
    // written a slice at a time, in a few transactions, not one each.
    void keptCallsWrittenTogether_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("no database at start") << u"text at start"_s;
        QTest::newRow("a lock at start") << u"lock at start"_s;
        QTest::newRow("no database renamed over it") << u"text renamed over"_s;
    }
    void keptCallsWrittenTogether()
    {
        QFETCH(QString, cause);
        constexpr int Calls = 2000;
        const QString good = fixture->filePath(u"good.sdb"_s);
        QCOMPARE(query(good, Globals::CreateCallLogTable), QStringList());
        const QString text = fixture->filePath(u"notes.txt"_s);
        QVERIFY(writeFile(text, QByteArray("not a call log\n").repeated(100)));
        const auto renameOver = [this](const QString &file) {
            return ::rename(QFile::encodeName(file).constData(), QFile::encodeName(dbFile()).constData()) == 0;
        };
        std::optional<CallLogHolder> holder;
        if (cause == u"text at start"_s) {
            QVERIFY(renameOver(text));
        } else if (cause == u"lock at start"_s) {
            QCOMPARE(query(dbFile(), Globals::CreateCallLogTable), QStringList());
            QVERIFY(holder.emplace(dbFile()).isHolding());
        }
        Globals::PrepareDB();
        QCOMPARE(bool(Globals::state().CallLogDB), cause == u"text renamed over"_s);
        if (cause == u"text renamed over"_s)
            QVERIFY(renameOver(text));

        int commits = 0;
        Globals::SetCallLogOpenedLate([&commits] {
            sqlite3_commit_hook(
                Globals::state().CallLogDB->handle(),
                [](void *counter) {
                    ++*static_cast<int *>(counter);
                    return 0;
                },
                &commits);
        });
        for (int i = 0; i < Calls; ++i)
            Globals::WriteCallToDB(call(u"KEPT"_s, QString::number(i), at(2026, 1, 1, i / 3600, i / 60 % 60, i % 60)));
        QCOMPARE(Globals::KeptCallCount(), Calls);

        if (holder)
            QVERIFY(holder->release());
        else
            QVERIFY(renameOver(good));
        Globals::WriteKeptCalls();
        QTRY_COMPARE_WITH_TIMEOUT(Globals::KeptCallCount(), 0, 60000);
        QCOMPARE(query(dbFile(), "select count(*), count(distinct CIDNUMBER) from CALLLOG"),
                 QStringList{u"2000|2000"_s});
        // One a call, before.
        QVERIFY2(commits > 0 && commits <= Calls / 20, qPrintable(QString::number(commits)));
        QVERIFY(fixture->appLogLines().contains(u"Call log takes calls again: 2000 kept calls written"_s));
    }

    // The program is told once, when the locked call log opens and before the calls kept meanwhile
    // are written: what it then reads of the log is what was stored before. What it throws is
    // handled and the calls are still written.
    void lockedAtStartTellsWhenItOpens_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::newRow("told") << false;
        QTest::newRow("throws") << true;
    }
    void lockedAtStartTellsWhenItOpens()
    {
        QFETCH(bool, throws);
        QCOMPARE(query(dbFile(), Globals::CreateCallLogTable), QStringList());
        QCOMPARE(query(dbFile(), "insert into CALLLOG values ('2025-12-31 23:00:00', 'STORED', '9')"), QStringList());
        CallLogHolder holder(dbFile());
        QVERIFY(holder.isHolding());

        QList<QStringList> told;
        Globals::SetCallLogOpenedLate([&told, throws] {
            QStringList names;
            Globals::state().CallLogDB->readCalls(
                [&names](const CallLogDatabase::Row &row) { names.append(QString::fromUtf8(row.name)); });
            told.append(names);
            if (throws)
                throw std::runtime_error("list not filled");
        });
        Globals::PrepareDB();
        QVERIFY(Globals::state().CallLogWaiting);
        Globals::WriteCallToDB(call(u"LOCKED OUT"_s, u"1"_s, at(2026, 1, 1, 0, 0, 0)));
        QVERIFY(told.isEmpty());

        QVERIFY(holder.release());
        Globals::WriteCallToDB(call(u"LET IN"_s, u"2"_s, at(2026, 1, 1, 0, 0, 1)));
        QCOMPARE(told, QList<QStringList>{QStringList{u"STORED"_s}});
        Globals::WriteCallToDB(call(u"LATER"_s, u"3"_s, at(2026, 1, 1, 0, 0, 2)));
        QCOMPARE(told.size(), 1);
        QCOMPARE(query(dbFile(), "select CIDNAME from CALLLOG order by CIDDATE"),
                 (QStringList{u"STORED"_s, u"LOCKED OUT"_s, u"LET IN"_s, u"LATER"_s}));
        QCOMPARE(fixture->appLog().contains(u"Error in Globals:LoadAllCalls: list not filled"_s), throws);
    }

    void aFolderInPlaceOfTheFile()
    {
        QVERIFY(QDir().mkpath(dbFile()));
        Globals::PrepareDB();
        QVERIFY(!Globals::state().CallLogDB);
        QCOMPARE(fixture->appLogLines().value(2), u"Error! Could not initiate connection to database"_s);
    }

    void existingDatabaseWithoutTheTable_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::newRow("empty file") << true;
        QTest::newRow("database with another table") << false;
    }
    void existingDatabaseWithoutTheTable()
    {
        QFETCH(bool, empty);
        if (empty)
            QVERIFY(writeFile(dbFile(), QByteArray()));
        else
            QCOMPARE(query(dbFile(), "create table NOTES (TEXT VarChar(10))"), QStringList());
        if (!empty)
            QVERIFY(!query(dbFile(), "insert into NOTES values ('keep me')").value(0).startsWith(u"<"_s));

        Globals::PrepareDB();
        QVERIFY(Globals::state().CallLogDB);
        QVERIFY(fixture->appLogLines().contains(u"Creating Database"_s));
        Globals::WriteCallToDB(call(u"Ann"_s, u"1"_s, at(2026, 3, 1, 9, 0, 0)));
        QCOMPARE(query(dbFile(), "select CIDNAME from CALLLOG"), QStringList{u"Ann"_s});
        if (!empty)
            QCOMPARE(query(dbFile(), "select * from NOTES"), QStringList{u"keep me"_s});
    }

    void oldLogIsImported_data()
    {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("CR") << "\r"_ba;
        QTest::newRow("LF") << "\n"_ba;
        QTest::newRow("CR LF") << "\r\n"_ba;
    }
    void oldLogIsImported()
    {
        QFETCH(QByteArray, lineEnd);
        const QList<QByteArray> lines{
            "Ann Smith\t(555) 123-4567\t2005|3|14|9|5"_ba,
            "M\xfcller\t5559876543\t2005|3|14|9|6"_ba,        // Latin-1
            "M\xc3\xbcller\t5559876543\t2005|3|14|9|7"_ba,    // UTF-8
            "Same Minute\t5550000000\t2005|3|14|9|7"_ba,      // another caller in that minute
            "M\xfcller\t(555) 987-6543\t2005|3|14|9|7"_ba,    // refused: this caller has a row in that minute
            "Broken Date\t5550000001\t2005|March|14|9|8"_ba,  // skipped
            ""_ba,                                            // skipped
            "PRIVATE\tP\t2005|12|31|23|60"_ba,                // carries into the next year
        };
        QVERIFY(writeFile(oldLog(), lines.join(lineEnd) + lineEnd));

        Globals::PrepareDB();
        QCOMPARE(query(dbFile(), "select * from CALLLOG order by CIDDATE, CIDNAME"),
                 (QStringList{u"2005-03-14 09:05:00|Ann Smith|5551234567"_s, u"2005-03-14 09:06:00|Müller|5559876543"_s,
                              u"2005-03-14 09:07:00|Müller|5559876543"_s,
                              u"2005-03-14 09:07:00|Same Minute|5550000000"_s, u"2006-01-01 00:00:00|PRIVATE|P"_s}));
        QCOMPARE(fixture->appLogLines().mid(4),
                 (QStringList{u"Error, inserting dup call record: CIDDATE=2005-03-14 09:07:00"_s,
                              u"Old call log: line 6 skipped, its date could not be read"_s,
                              u"Old call log: line 7 skipped, its date could not be read"_s}));
        QVERIFY(!QFileInfo::exists(oldLog()));
        QCOMPARE(readFile(dataDir() + u"/Old RingmarkX Call Log"_s), lines.join(lineEnd) + lineEnd);
    }

    void renameNeverOverwrites()
    {
        QVERIFY(writeFile(dataDir() + u"/Old RingmarkX Call Log"_s, "an earlier import\n"_ba));
        QVERIFY(writeFile(oldLog(), "Ann\t1\t2005|3|14|9|5\n"_ba));
        Globals::PrepareDB();
        QCOMPARE(readFile(dataDir() + u"/Old RingmarkX Call Log"_s), "an earlier import\n"_ba);
        QCOMPARE(readFile(dataDir() + u"/Old RingmarkX Call Log 2"_s), "Ann\t1\t2005|3|14|9|5\n"_ba);
        QVERIFY(!QFileInfo::exists(oldLog()));
        QCOMPARE(query(dbFile(), "select count(*) from CALLLOG"), QStringList{u"1"_s});
    }

    void importAgainDoublesNothing()
    {
        const QByteArray content = "Ann\t1\t2005|3|14|9|5\nBob\t2\t2005|3|14|9|6"_ba;
        QVERIFY(writeFile(oldLog(), content));
        Globals::PrepareDB();
        // The same log found again (an import that could not finish, say) adds no row.
        QVERIFY(QFile::rename(dataDir() + u"/Old RingmarkX Call Log"_s, oldLog()));
        Globals::state().CallLogDB.reset();
        QFile::remove(appLog());
        Globals::PrepareDB();
        QCOMPARE(query(dbFile(), "select count(*) from CALLLOG"), QStringList{u"2"_s});
        QCOMPARE(fixture->appLogLines().mid(2),
                 (QStringList{u"Database OK"_s, u"Error, inserting dup call record: CIDDATE=2005-03-14 09:05:00"_s,
                              u"Error, inserting dup call record: CIDDATE=2005-03-14 09:06:00"_s}));
    }

    void dateTexts_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("afternoon") << at(2026, 3, 21, 14, 5, 7) << u"2026-03-21 14:05:07"_s;
        QTest::newRow("midnight") << at(2026, 1, 1, 0, 0, 0) << u"2026-01-01 00:00:00"_s;
        QTest::newRow("milliseconds") << QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0, 999)) << u"2026-01-01 00:00:00"_s;
        QTest::newRow("three-digit year") << at(999, 1, 1, 0, 0, 0) << u"0999-01-01 00:00:00"_s;
        QTest::newRow("invalid") << QDateTime() << QString();
    }
    void dateTexts()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, text);
        QCOMPARE(Globals::DBDateTime(date), text);
        QCOMPARE(Globals::DBDateTimeQuery(date), u"'"_s + text + u"'"_s);
    }

private:
    QString dataDir() const { return Globals::state().RMKAppSupportFI; }
    QString dbFile() const { return Globals::state().CallLogFI; }
    QString oldLog() const { return dataDir() + u"/RingmarkX Call Log"_s; }
    QString appLog() const { return fixture->appLogPath(); }

    std::optional<TestState> fixture;
};

QTEST_GUILESS_MAIN(TestCallLog)
#include "tst_calllog.moc"
