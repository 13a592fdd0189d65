// The call log's slice reader against a real SQLite file: the newest rows in the order of their
// dates and then of their writing, however the reads are cut and however far the first row lies
// back; rows written meanwhile are not among them; a reader that stops and goes on; dates that
// are not text; a table that has gone.

#include "TestState.h"
#include "records/CallLogReader.h"
#include "records/Globals.h"

#include <QtTest>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

struct Stored
{
    QString date;
    QString name;
};

// "date|name" of a row.
QString text(const CallLogDatabase::Row &row)
{
    return QString::fromUtf8(row.date) + u'|' + QString::fromUtf8(row.name);
}

}  // namespace

class TestCallLogReader : public QObject
{
    Q_OBJECT

    std::optional<TestState> fixture;
    QList<Stored> stored;  // in the order written

    std::shared_ptr<CallLogDatabase> db() { return Globals::state().CallLogDB; }

    // Rows whose dates repeat and come out of order: row i has date (i * 7919) % distinct, so
    // each date is written count / distinct times, its rows apart.
    void storeRows(int count, int distinct)
    {
        QVERIFY(db()->execute("begin"));
        for (int i = 0; i < count; ++i) {
            const int d = (i * 7919) % distinct;
            const QString date = Globals::SQLDateTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(60LL * d));
            store(date, u"CALLER %1"_s.arg(i));
        }
        QVERIFY(db()->execute("commit"));
    }
    // A row through SQL of the test's own: the call log's writer keeps one row a date.
    void store(const QString &date, const QString &name)
    {
        const QByteArray sql =
            "insert into CALLLOG values ('" + date.toUtf8() + "', '" + name.toUtf8() + "', '5551212')";
        QVERIFY2(db()->execute(sql.constData()), qPrintable(db()->lastError()));
        stored.append({date, name});
    }
    // The newest `latest` of the stored rows, ordered by date and then by writing.
    QStringList expected(qsizetype latest) const
    {
        QList<Stored> rows = stored;
        std::stable_sort(rows.begin(), rows.end(), [](const Stored &a, const Stored &b) { return a.date < b.date; });
        QStringList texts;
        for (qsizetype i = std::max<qsizetype>(0, rows.size() - latest); i < rows.size(); ++i)
            texts.append(rows[i].date + u'|' + rows[i].name);
        return texts;
    }
    // Everything the reader hands over, asking for `perRead` rows a read; a read that hands over
    // more shows as a row of its own.
    static QStringList readAll(CallLogReader &reader, qint64 perRead)
    {
        QStringList texts;
        for (int reads = 0; !reader.atEnd() && reads < 100000; ++reads) {
            qint64 handed = 0;
            if (!reader.read(perRead, [&](const CallLogDatabase::Row &row) {
                    texts.append(text(row));
                    ++handed;
                    return true;
                }))
                texts.append(u"<failed> "_s + reader.lastError());
            if (handed > perRead)
                texts.append(u"<too many>"_s);
        }
        return texts;
    }

private slots:
    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        Globals::state().CallLogFI = fixture->filePath(u"RingmarkX Call Log.sdb"_s);
        Globals::PrepareDB();
        QVERIFY(db());
        stored.clear();
    }
    void cleanup() { fixture.reset(); }

    // The newest rows, oldest first, with rows of one date in the order they were written,
    // however many rows a read takes and however many steps the search for the first row takes.
    void newestRows_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("distinct");
        QTest::addColumn<qint64>("latest");
        QTest::addColumn<qint64>("seekStep");
        QTest::addColumn<qint64>("perRead");

        QTest::newRow("all, one read") << 30 << 10 << qint64(100) << qint64(50000) << qint64(1000);
        QTest::newRow("all, as many as stored") << 30 << 10 << qint64(30) << qint64(7) << qint64(4);
        QTest::newRow("newest 20 of 30, a row a read") << 30 << 10 << qint64(20) << qint64(50000) << qint64(1);
        QTest::newRow("first row inside a date") << 3000 << 1000 << qint64(2000) << qint64(50000) << qint64(1000);
        QTest::newRow("search in steps") << 3000 << 1000 << qint64(2000) << qint64(97) << qint64(333);
        QTest::newRow("search steps end on the first row")
            << 3000 << 1000 << qint64(2000) << qint64(500) << qint64(1000);
        QTest::newRow("newest 1") << 3000 << 1000 << qint64(1) << qint64(50000) << qint64(1000);
        QTest::newRow("more than stored, in steps") << 3000 << 1000 << qint64(9999999) << qint64(1000) << qint64(1000);
    }
    void newestRows()
    {
        QFETCH(int, count);
        QFETCH(int, distinct);
        QFETCH(qint64, latest);
        QFETCH(qint64, seekStep);
        QFETCH(qint64, perRead);
        storeRows(count, distinct);
        CallLogReader reader(db(), latest, seekStep);
        const QStringList rows = readAll(reader, perRead);
        QCOMPARE(rows.size(), qsizetype(std::min<qint64>(latest, count)));
        QCOMPARE(rows, expected(latest));
    }

    // No rows: an empty table, latest below 1, no database.
    void noRows()
    {
        QVERIFY(readAll(*std::make_unique<CallLogReader>(db(), 10), 10).isEmpty());
        store(u"2026-01-01 10:00:00"_s, u"A"_s);
        QVERIFY(readAll(*std::make_unique<CallLogReader>(db(), 0), 10).isEmpty());
        QVERIFY(readAll(*std::make_unique<CallLogReader>(nullptr, 10), 10).isEmpty());
    }

    // Rows written after the reader was made are not among its rows, wherever their dates put
    // them, and writing between two reads works.
    void rowsWrittenMeanwhile()
    {
        store(u"2026-01-01 10:00:00"_s, u"A"_s);
        store(u"2026-01-01 12:00:00"_s, u"C"_s);
        store(u"2026-01-01 14:00:00"_s, u"E"_s);
        CallLogReader reader(db(), 10);
        const QStringList before = expected(10);
        store(u"2026-01-01 11:00:00"_s, u"B"_s);
        QStringList rows;
        QVERIFY(reader.read(1, [&](const CallLogDatabase::Row &row) {
            rows.append(text(row));
            return true;
        }));
        QCOMPARE(db()->writeCall(u"2026-01-01 13:00:00"_s, u"D"_s, u"1"_s), CallLogDatabase::WriteResult::Written);
        store(u"2026-01-01 15:00:00"_s, u"F"_s);
        rows += readAll(reader, 1);
        QCOMPARE(rows, before);
    }

    // A reader that stops in the middle of a read goes on with the next row.
    void stopsAndGoesOn()
    {
        storeRows(50, 50);
        CallLogReader reader(db(), 50);
        QStringList rows;
        while (!reader.atEnd()) {
            QVERIFY(reader.read(1000, [&](const CallLogDatabase::Row &row) {
                rows.append(text(row));
                return rows.size() % 7 != 0;
            }));
        }
        QCOMPARE(rows, expected(50));
    }

    // Dates that are no text keep their place in the order (numbers before texts); rows without
    // a date are none of the rows.
    void datesNotText()
    {
        QVERIFY(db()->execute("insert into CALLLOG values (20260101, 'NUMBER', '1'), (NULL, 'NONE', '2'), "
                              "(1.5, 'REAL', '3'), ('2026-01-01 09:00:00', 'TEXT', '4'), (7, 'SEVEN', '5')"));
        CallLogReader reader(db(), 10, 1);
        QCOMPARE(readAll(reader, 1),
                 (QStringList{u"1.5|REAL"_s, u"7|SEVEN"_s, u"20260101|NUMBER"_s, u"2026-01-01 09:00:00|TEXT"_s}));
        CallLogReader newest(db(), 3, 1);
        QCOMPARE(readAll(newest, 1), (QStringList{u"7|SEVEN"_s, u"20260101|NUMBER"_s, u"2026-01-01 09:00:00|TEXT"_s}));
    }

    // A table that is gone, before the reader is made or between two reads: the read fails with
    // the database's reason and the reader ends.
    void tableGone_data()
    {
        QTest::addColumn<bool>("before");
        QTest::newRow("before") << true;
        QTest::newRow("between reads") << false;
    }
    void tableGone()
    {
        QFETCH(bool, before);
        storeRows(10, 10);
        if (before)
            QVERIFY(db()->execute("drop table CALLLOG"));
        CallLogReader reader(db(), 10);
        if (!before) {
            QVERIFY(reader.read(3, [](const CallLogDatabase::Row &) { return true; }));
            QVERIFY(db()->execute("drop table CALLLOG"));
        }
        QVERIFY(!reader.read(3, [](const CallLogDatabase::Row &) { return true; }));
        QVERIFY(reader.atEnd());
        QCOMPARE(reader.lastError(), u"no such table: CALLLOG"_s);
    }
};

QTEST_GUILESS_MAIN(TestCallLogReader)
#include "tst_calllogreader.moc"
