#include "processing/CallListStore.h"

#include <QtTest>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using S = CallListStore;

// A row named `name` at the given date code; its received name tells rows apart.
int append(S &store, const QString &name, const QString &dateCode, const QString &id)
{
    return store.appendRow(name, u"1"_s, dateCode, u"2"_s, id);
}

QStringList ids(const S &store)
{
    QStringList list;
    for (int r = 0; r < store.rowCount(); ++r)
        list.append(store.cell(r, S::ReceivedNameColumn));
    return list;
}

// What a stable sort by name, ignoring case, gives.
QStringList sortedByName(const S &store, Qt::SortOrder order)
{
    std::vector<int> rows(size_t(store.rowCount()));
    for (int r = 0; r < store.rowCount(); ++r)
        rows[size_t(r)] = r;
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const int c = store.cell(a, S::NameColumn).compare(store.cell(b, S::NameColumn), Qt::CaseInsensitive);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    QStringList list;
    for (const int r : rows)
        list.append(store.cell(r, S::ReceivedNameColumn));
    return list;
}

}  // namespace

// The rows without a model: what CallListModel relies on when it tells the views of a change.
class TestCallListStore : public QObject
{
    Q_OBJECT

private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void cellsHoldTheTextsAsGiven()
    {
        S store;
        QCOMPARE(store.appendRow(u"Ann"_s, u"555"_s, u"2026-03-21 14:05:07"_s, u"5551212"_s, u"ANN"_s), 0);
        QCOMPARE(store.appendRow(u"Jürgen 李 \U0001F600"_s, QString(), u"2026-03-21 14:05:08"_s, QString(), u"J"_s), 1);
        QCOMPARE(store.rowCount(), 2);
        const QStringList first{u"Ann"_s, u"2:05 PM Mar 21, 2026"_s, u"555"_s, u"2026-03-21 14:05:07"_s, u"5551212"_s,
                                u"ANN"_s};
        for (int c = 0; c < S::ColumnCount; ++c)
            QCOMPARE(store.cell(0, c), first[c]);
        QCOMPARE(store.cell(1, S::NameColumn), u"Jürgen 李 \U0001F600"_s);
        QCOMPARE(store.cell(1, S::TelephoneColumn), QString());
        QCOMPARE(store.cell(2, S::NameColumn), QString());
        QCOMPARE(store.cell(-1, S::NameColumn), QString());
        QCOMPARE(store.cell(0, S::ColumnCount), QString());
    }

    // The model tells the views of a change only when the store reports one.
    void setsReportWhetherTheyChangedARow()
    {
        S store;
        append(store, u"a"_s, u"2026-03-20 10:00:00"_s, u"0"_s);
        QVERIFY(store.setCell(0, S::NameColumn, u"b"_s));
        QVERIFY(!store.setCell(0, S::TimeColumn, u"ignored"_s));
        QVERIFY(!store.setCell(1, S::NameColumn, u"ignored"_s));
        QVERIFY(!store.setCell(-1, S::NameColumn, u"ignored"_s));
        QVERIFY(!store.setCell(0, S::ColumnCount, u"ignored"_s));
        QCOMPARE(store.cell(0, S::NameColumn), u"b"_s);

        QVERIFY(store.setPendingMail(0, true));
        QVERIFY(!store.setPendingMail(1, true));
        QVERIFY(store.setSentMail(0, true));
        QVERIFY(!store.setSentMail(-1, true));
        QVERIFY(store.pendingMail(0));
        QVERIFY(store.sentMail(0));
        QVERIFY(!store.pendingMail(1));
        QVERIFY(!store.sentMail(1));
        QVERIFY(store.setPendingMail(0, false));
        QVERIFY(!store.pendingMail(0));
        QVERIFY(store.sentMail(0));

        QCOMPARE(store.setSelectedRow(0), 0);
        QCOMPARE(store.setSelectedRow(1), -1);
        QCOMPARE(store.selectedRow(), -1);
    }

    void sortStateFollowsTheRows()
    {
        S store;
        QVERIFY(store.isSorted());
        append(store, u"b"_s, u"2026-03-20 10:00:00"_s, u"0"_s);
        append(store, u"a"_s, u"2026-03-21 10:00:00"_s, u"1"_s);
        QCOMPARE(store.sortedCount(), 0);
        store.sortAll({});
        QVERIFY(store.isSorted());

        QVERIFY(!store.setSort(S::ColumnCount, Qt::AscendingOrder));
        QVERIFY(!store.setSort(-1, Qt::DescendingOrder));
        QCOMPARE(store.sortColumn(), int(S::TimeColumn));
        QCOMPARE(store.sortOrder(), Qt::AscendingOrder);
        QVERIFY(store.isSorted());

        QVERIFY(store.setSort(S::TimeColumn, Qt::AscendingOrder));  // the same sort: still in order
        QVERIFY(store.isSorted());
        QVERIFY(store.setCell(1, S::NameColumn, u"z"_s));  // not the sort's text
        QVERIFY(store.isSorted());
        QVERIFY(store.setCell(0, S::DateCodeColumn, u"2026-03-22 10:00:00"_s));
        QVERIFY(!store.isSorted());
        store.sortAll({});
        QCOMPARE(ids(store), (QStringList{u"1"_s, u"0"_s}));

        QVERIFY(store.setSort(S::NameColumn, Qt::DescendingOrder));
        QCOMPARE(store.sortedCount(), 0);
    }

    // The rows CallListModel keeps persistent indexes of, and the selected row, are where their
    // rows went.
    void sortAllTellsWhereTheRowsWent()
    {
        S store;
        const QStringList names{u"d"_s, u"B"_s, u"a"_s, u"c"_s, u"b"_s};
        for (int i = 0; i < names.size(); ++i)
            append(store, names[i], u"2026-03-20 10:00:00"_s, QString::number(i));
        QVERIFY(store.setSort(S::NameColumn, Qt::AscendingOrder));
        store.setSelectedRow(3);  // "c"
        std::vector<int> followed{0, 4, 1};
        store.sortAll(followed);
        QCOMPARE(ids(store), (QStringList{u"2"_s, u"1"_s, u"4"_s, u"3"_s, u"0"_s}));
        QCOMPARE(followed, (std::vector<int>{4, 2, 1}));
        QCOMPARE(store.selectedRow(), 3);
        QVERIFY(store.isSorted());
    }

    // A few new rows are placed one at a time; the result is a stable sort of every row, and the
    // selected row follows its row through every move.
    void unsortedRowsArePlacedOneByOne()
    {
        S store;
        const QStringList sorted{u"a"_s, u"b"_s, u"c"_s};
        for (int i = 0; i < sorted.size(); ++i)
            append(store, sorted[i], u"2026-03-20 10:00:00"_s, u"s"_s + QString::number(i));
        QVERIFY(store.setSort(S::NameColumn, Qt::AscendingOrder));
        store.sortAll({});
        const QStringList added{u"B"_s, u"0"_s, u"c"_s, u"bb"_s};
        for (int i = 0; i < added.size(); ++i)
            append(store, added[i], u"2026-03-20 10:00:00"_s, u"n"_s + QString::number(i));
        store.setSelectedRow(1);  // "b"
        const QStringList expected = sortedByName(store, Qt::AscendingOrder);

        QStringList moves;
        while (!store.isSorted()) {
            const int from = store.sortedCount();
            const int to = store.placeOfNextUnsortedRow();
            QVERIFY(to <= from);
            moves.append(QString::number(from) + u'>' + QString::number(to));
            store.moveNextUnsortedRow(to);
            QCOMPARE(store.sortedCount(), from + 1);
        }
        QCOMPARE(moves, (QStringList{u"3>2"_s, u"4>0"_s, u"5>5"_s, u"6>4"_s}));
        QCOMPARE(ids(store), expected);
        QCOMPARE(store.cell(store.selectedRow(), S::NameColumn), u"b"_s);
    }

    // The model announces the insertion between the two steps: the row is not a row of the list
    // until the second.
    void aPreparedRowAppearsOnlyWhenInserted()
    {
        S store;
        append(store, u"a"_s, u"2026-03-20 10:00:00"_s, u"0"_s);
        append(store, u"b"_s, u"2026-03-21 10:00:00"_s, u"1"_s);
        append(store, u"c"_s, u"2026-03-22 10:00:00"_s, u"2"_s);
        QVERIFY(store.setSort(S::TimeColumn, Qt::DescendingOrder));
        store.sortAll({});
        store.setSelectedRow(1);  // "b"

        // The same second as "b": after it, as a stable sort puts a row appended last.
        const int place = store.prepareSortedRow(u"x"_s, u"1"_s, u"2026-03-21 10:00:00"_s, u"2"_s, u"3"_s);
        QCOMPARE(place, 2);
        QCOMPARE(store.rowCount(), 3);
        QCOMPARE(ids(store), (QStringList{u"2"_s, u"1"_s, u"0"_s}));
        store.insertPreparedRow();
        QCOMPARE(ids(store), (QStringList{u"2"_s, u"1"_s, u"3"_s, u"0"_s}));
        QVERIFY(store.isSorted());
        QCOMPARE(store.selectedRow(), 1);

        QCOMPARE(store.prepareSortedRow(u"y"_s, u"1"_s, u"2026-03-23 10:00:00"_s, u"2"_s, u"4"_s), 0);
        store.insertPreparedRow();
        QCOMPARE(ids(store), (QStringList{u"4"_s, u"2"_s, u"1"_s, u"3"_s, u"0"_s}));
        QCOMPARE(store.selectedRow(), 2);
        QCOMPARE(store.cell(store.selectedRow(), S::NameColumn), u"b"_s);

        // At the selected row's own place: the selected row moves down below the new one.
        QCOMPARE(store.prepareSortedRow(u"z"_s, u"1"_s, u"2026-03-22 10:00:00"_s, u"2"_s, u"5"_s), 2);
        store.insertPreparedRow();
        QCOMPARE(ids(store), (QStringList{u"4"_s, u"2"_s, u"5"_s, u"1"_s, u"3"_s, u"0"_s}));
        QCOMPARE(store.selectedRow(), 3);
        QCOMPARE(store.cell(store.selectedRow(), S::NameColumn), u"b"_s);
    }

    void clearEmptiesTheStore()
    {
        S store;
        append(store, u"a"_s, u"2026-03-20 10:00:00"_s, u"0"_s);
        store.setPendingMail(0, true);
        store.setSelectedRow(0);
        store.clear();
        QCOMPARE(store.rowCount(), 0);
        QCOMPARE(store.selectedRow(), -1);
        QVERIFY(store.isSorted());
        QCOMPARE(append(store, u"b"_s, u"2026-03-20 10:00:00"_s, u"1"_s), 0);
        QVERIFY(!store.pendingMail(0));
        QCOMPARE(store.cell(0, S::NameColumn), u"b"_s);
    }
};

QTEST_GUILESS_MAIN(TestCallListStore)
#include "tst_callliststore.moc"
