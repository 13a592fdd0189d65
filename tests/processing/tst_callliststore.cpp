/*
 * Checks CallListStore, the row storage behind the call list: cells and out-of-range reads, change
 * reports from setters, the sort state, whole-list and one-row-at-a-time sorting, two-step
 * insertion of a new call, conversion of shown texts and clearing. Small helpers append rows that
 * differ in their received name and read that column back, so an order of rows can be compared as
 * a list of ids. PlainList is a reference copy kept as bare texts. The randomised test applies
 * every change to both it and the store, and after each step asks it for the first cell, mark or
 * selected row where the two disagree.
 */
#include "processing/CallListStore.h"
#include "processing/DateTexts.h"
#include "records/SQLDateTime.h"

#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <array>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using S = CallListStore;

// A row named `name` at the given date code; its received name tells rows apart.
int append(S &store, const QString &name, const QString &dateCode, const QString &id)
{
    // The telephone "1" and received number "2" are the same in every row, so only name, date code
    // and id tell rows apart; the result is appendRow's return value, the new row's index.
    return store.appendRow(name, u"1"_s, dateCode, u"2"_s, id);
}

// Reads each row's received name, which the helpers use as an id, in the store's current order.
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
    // Row indexes rather than texts are sorted so that each result can be mapped back to its id;
    // std::stable_sort keeps rows that compare equal, such as "B" and "b", in their present order.
    std::vector<int> rows(size_t(store.rowCount()));
    for (int r = 0; r < store.rowCount(); ++r)
        rows[size_t(r)] = r;
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const int c = store.cell(a, S::NameColumn).compare(store.cell(b, S::NameColumn), Qt::CaseInsensitive);
        // For descending order the comparison is turned round rather than the result reversed, so
        // equal rows still keep their original order.
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    QStringList list;
    for (const int r : rows)
        list.append(store.cell(r, S::ReceivedNameColumn));
    return list;
}

// The list as plain texts, for comparing the store with: every row's five stored texts (the Time
// column is made from DateCode) and its marks.
struct PlainRow
{
    // Indexed by the store's column numbers, so one column value picks the same text in both
    // lists.
    std::array<QString, S::ColumnCount> cells;  // the Time cell unused
    bool pending = false;
    bool sent = false;
};

// The reference list: rows in shown order and the selected row's index, -1 for none.
struct PlainList
{
    std::vector<PlainRow> rows;
    int selected = -1;

    // A sort by Time is a sort of the DateCode texts.
    static int textColumn(int column) { return column == S::TimeColumn ? int(S::DateCodeColumn) : column; }

    // A stable sort, the DateCode texts compared character by character and the others without
    // regard to case.
    void sort(int column, Qt::SortOrder order)
    {
        const int c = textColumn(column);
        // Date codes sort case-sensitively, character by character, so odd texts such as
        // "yesterday" also get a fixed place.
        const Qt::CaseSensitivity cs = c == S::DateCodeColumn ? Qt::CaseSensitive : Qt::CaseInsensitive;
        // The selected row is remembered by address before the rows are copied into the new order,
        // so its new index can be found in the loop below.
        const PlainRow *chosen = selected >= 0 ? &rows[size_t(selected)] : nullptr;
        std::vector<size_t> index(rows.size());
        for (size_t i = 0; i < index.size(); ++i)
            index[i] = i;
        std::stable_sort(index.begin(), index.end(), [&](size_t a, size_t b) {
            const int r = rows[a].cells[size_t(c)].compare(rows[b].cells[size_t(c)], cs);
            return order == Qt::AscendingOrder ? r < 0 : r > 0;
        });
        std::vector<PlainRow> sorted;
        for (const size_t i : index) {
            // Matches when the copied row is the one that was selected; with none selected, chosen
            // is null and selected stays -1.
            if (chosen == &rows[i])
                selected = int(sorted.size());
            sorted.push_back(rows[i]);
        }
        rows = std::move(sorted);
    }

    // Where the store's every cell and mark differ from these; empty when they don't.
    QString differences(const S &store, bool withTimes) const
    {
        // Row count and selected row are checked first, so the loop below can index rows by the
        // store's row numbers.
        if (store.rowCount() != int(rows.size()))
            return u"%1 rows instead of %2"_s.arg(store.rowCount()).arg(rows.size());
        if (store.selectedRow() != selected)
            return u"row %1 selected instead of %2"_s.arg(store.selectedRow()).arg(selected);
        for (int r = 0; r < store.rowCount(); ++r) {
            const PlainRow &row = rows[size_t(r)];
            for (int c = 0; c < S::ColumnCount; ++c) {
                // When withTimes is false the Time column is skipped and only the stored texts are
                // checked.
                if (c == S::TimeColumn && !withTimes)
                    continue;
                // The wanted Time text is made from the DateCode text, parsed as an SQL date-time
                // and formatted as a call-list time under the default locale the test sets.
                const QString want =
                    c == S::TimeColumn
                        ? Globals::CallListTimeText(Globals::ParseSQLDateTime(row.cells[S::DateCodeColumn]))
                        : row.cells[size_t(c)];
                if (store.cell(r, c) != want)
                    return u"row %1 column %2: \"%3\" instead of \"%4\""_s.arg(r).arg(c).arg(store.cell(r, c), want);
            }
            // Pending and sent marks are compared for each row too, since they must travel with
            // their row through sorts.
            if (store.pendingMail(r) != row.pending || store.sentMail(r) != row.sent)
                return u"row %1: other marks"_s.arg(r);
        }
        return {};
    }
};

}  // namespace

// The rows without a model: what CallListModel relies on when it tells the views of a change.
class TestCallListStore : public QObject
{
    Q_OBJECT

private slots:
    // The time texts depend on the default locale; US English gives the "2:05 PM Mar 21, 2026"
    // form expected below, and cleanup restores the C locale afterwards.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // Texts come back exactly as given, including non-Latin characters, an emoji outside the Basic
    // Multilingual Plane and empty texts; the Time column is formatted from the date code.
    void cellsHoldTheTextsAsGiven()
    {
        S store;
        QCOMPARE(store.appendRow(u"Ann"_s, u"555"_s, u"2026-03-21 14:05:07"_s, u"5551212"_s, u"ANN"_s), 0);
        QCOMPARE(store.appendRow(u"Jürgen 李 \U0001F600"_s, QString(), u"2026-03-21 14:05:08"_s, QString(), u"J"_s), 1);
        QCOMPARE(store.rowCount(), 2);
        // The expected list is in column order: Name, Time, Telephone, DateCode, ReceivedNumber,
        // ReceivedName.
        const QStringList first{u"Ann"_s, u"2:05 PM Mar 21, 2026"_s, u"555"_s, u"2026-03-21 14:05:07"_s, u"5551212"_s,
                                u"ANN"_s};
        for (int c = 0; c < S::ColumnCount; ++c)
            QCOMPARE(store.cell(0, c), first[c]);
        QCOMPARE(store.cell(1, S::NameColumn), u"Jürgen 李 \U0001F600"_s);
        QCOMPARE(store.cell(1, S::TelephoneColumn), QString());
        // Reads outside the rows or columns give an empty text.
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
        // Time is derived from DateCode and cannot be set, so the setter reports no change.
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
        // Clearing a mark is reported as a change too, and leaves the other mark as it was.
        QVERIFY(store.setPendingMail(0, false));
        QVERIFY(!store.pendingMail(0));
        QVERIFY(store.sentMail(0));

        // setSelectedRow returns the row it selected; an index past the end gives -1 and also
        // clears the earlier selection.
        QCOMPARE(store.setSelectedRow(0), 0);
        QCOMPARE(store.setSelectedRow(1), -1);
        QCOMPARE(store.selectedRow(), -1);
    }

    void sortStateFollowsTheRows()
    {
        S store;
        // An empty store counts as sorted.
        QVERIFY(store.isSorted());
        append(store, u"b"_s, u"2026-03-20 10:00:00"_s, u"0"_s);
        append(store, u"a"_s, u"2026-03-21 10:00:00"_s, u"1"_s);
        // Appended rows count as unsorted until a sort places them, so sortedCount stays at 0.
        QCOMPARE(store.sortedCount(), 0);
        store.sortAll({});
        QVERIFY(store.isSorted());

        // An invalid column is refused and the default sort, Time ascending, stays.
        QVERIFY(!store.setSort(S::ColumnCount, Qt::AscendingOrder));
        QVERIFY(!store.setSort(-1, Qt::DescendingOrder));
        QCOMPARE(store.sortColumn(), int(S::TimeColumn));
        QCOMPARE(store.sortOrder(), Qt::AscendingOrder);
        QVERIFY(store.isSorted());

        QVERIFY(store.setSort(S::TimeColumn, Qt::AscendingOrder));  // the same sort: still in order
        QVERIFY(store.isSorted());
        QVERIFY(store.setCell(1, S::NameColumn, u"z"_s));  // not the sort's text
        QVERIFY(store.isSorted());
        // The date code is the text Time sorts by, so changing it puts the store out of order.
        QVERIFY(store.setCell(0, S::DateCodeColumn, u"2026-03-22 10:00:00"_s));
        QVERIFY(!store.isSorted());
        store.sortAll({});
        // Row "1" (21 March) now comes before row "0" (22 March) in ascending order.
        QCOMPARE(ids(store), (QStringList{u"1"_s, u"0"_s}));

        QVERIFY(store.setSort(S::NameColumn, Qt::DescendingOrder));
        // A different sort makes every row unsorted again.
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
        // Row indexes to follow; sortAll rewrites each in place with that row's new index.
        std::vector<int> followed{0, 4, 1};
        store.sortAll(followed);
        // A case-insensitive stable sort gives a, B, b, c, d; "B" (id 1) stays before "b" (id 4)
        // because it was appended first.
        QCOMPARE(ids(store), (QStringList{u"2"_s, u"1"_s, u"4"_s, u"3"_s, u"0"_s}));
        // Row 0 ("d") went to 4, row 4 ("b") to 2 and row 1 ("B") to 1.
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
        // Computed before any move, from the three sorted rows followed by the four added ones in
        // append order.
        const QStringList expected = sortedByName(store, Qt::AscendingOrder);

        QStringList moves;
        while (!store.isSorted()) {
            const int from = store.sortedCount();
            const int to = store.placeOfNextUnsortedRow();
            // The row being placed sits at sortedCount; its place is at or above that index, never
            // below.
            QVERIFY(to <= from);
            moves.append(QString::number(from) + u'>' + QString::number(to));
            store.moveNextUnsortedRow(to);
            QCOMPARE(store.sortedCount(), from + 1);
        }
        // Traced: "B" goes after "b" to 2; "0" sorts before "a" to 0; the second "c" stays at 5,
        // after the first; "bb" goes after "B" to 4, giving 0, a, b, B, bb, c, c.
        QCOMPARE(moves, (QStringList{u"3>2"_s, u"4>0"_s, u"5>5"_s, u"6>4"_s}));
        QCOMPARE(ids(store), expected);
        // The selected "b" went from 1 to 2 when "0" was placed above it.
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
        // Descending by time the rows are c, b, a; x has b's date code, so a stable sort puts it
        // after b, at 2.
        QCOMPARE(place, 2);
        // Until insertPreparedRow the row is not counted and the order is unchanged.
        QCOMPARE(store.rowCount(), 3);
        QCOMPARE(ids(store), (QStringList{u"2"_s, u"1"_s, u"0"_s}));
        store.insertPreparedRow();
        QCOMPARE(ids(store), (QStringList{u"2"_s, u"1"_s, u"3"_s, u"0"_s}));
        QVERIFY(store.isSorted());
        // Inserting below the selected row leaves the selection at 1.
        QCOMPARE(store.selectedRow(), 1);

        // y is newer than every row and goes first, pushing the selected "b" from 1 to 2.
        QCOMPARE(store.prepareSortedRow(u"y"_s, u"1"_s, u"2026-03-23 10:00:00"_s, u"2"_s, u"4"_s), 0);
        store.insertPreparedRow();
        QCOMPARE(ids(store), (QStringList{u"4"_s, u"2"_s, u"1"_s, u"3"_s, u"0"_s}));
        QCOMPARE(store.selectedRow(), 2);
        QCOMPARE(store.cell(store.selectedRow(), S::NameColumn), u"b"_s);

        // At the selected row's own place: the selected row moves down below the new one.
        QCOMPARE(store.prepareSortedRow(u"z"_s, u"1"_s, u"2026-03-22 10:00:00"_s, u"2"_s, u"5"_s), 2);
        // z shares c's date code, so it goes after c at 2, which was b's place; b is pushed to 3.
        store.insertPreparedRow();
        QCOMPARE(ids(store), (QStringList{u"4"_s, u"2"_s, u"5"_s, u"1"_s, u"3"_s, u"0"_s}));
        QCOMPARE(store.selectedRow(), 3);
        QCOMPARE(store.cell(store.selectedRow(), S::NameColumn), u"b"_s);
    }

    // Random appends, sorts, new calls put in place, rewritten cells, marks and conversions give
    // the same cells, marks, order and selected row as a plain list of texts sorted stably.
    void matchesAPlainListThroughRandomChanges_data()
    {
        QTest::addColumn<int>("oddDates");  // one date in this many is no SQL date-time text; 0: none
        QTest::newRow("date codes only") << 0;
        QTest::newRow("other texts too") << 40;
    }
    void matchesAPlainListThroughRandomChanges()
    {
        QFETCH(int, oddDates);
        // Names that differ only in case or accents make ties for the case-insensitive sorts; an
        // empty name is included as well.
        const QStringList names{u"Ann"_s,   u"ann"_s,   u"ANN"_s,  u"Bob"_s,  u"Zoë"_s,  u"zoË"_s, u"李"_s,
                                u"Émile"_s, u"emile"_s, QString(), u"Ölaf"_s, u"olaf"_s, u"😀 x"_s};
        const QStringList numbers{u"1"_s, u"22"_s, QString(), u"333"_s, u"(555) 12"_s};
        // Ties, a text that has the form without being a date, and texts of other forms.
        const QStringList odd{QString(), u"yesterday"_s, u"2026-13-45 99:99:99"_s, u"2026-03-21T10:00:00"_s,
                              u"2026-03-21 10:00:00 "_s};
        // A fixed seed makes each run draw the same sequence, so a failing step can be repeated.
        QRandomGenerator random(20260321);
        auto pick = [&random](const QStringList &from) { return from[random.bounded(from.size())]; };
        int day = 1;
        // date(true) gives a date code later than any given before, by raising day; date(false)
        // picks again among codes up to day, so codes often repeat. When oddDates is non-zero,
        // about one call in oddDates returns an odd text instead.
        auto date = [&](bool newest) {
            if (oddDates > 0 && random.bounded(oddDates) == 0)
                return pick(odd);
            const int d = newest ? ++day : 1 + random.bounded(day);
            // Each value of d is an hour slot: d = 7 gives 7 / 3 = 2 days after 1 January and hour
            // 7 % 3 = 1, the text "2026-01-03 01:00:00".
            return QDateTime(QDate(2026, 1, 1).addDays(d / 3), QTime(d % 3, 0)).toString(u"yyyy-MM-dd HH:mm:ss"_s);
        };
        auto randomRow = [&](bool newest) {
            PlainRow row;
            row.cells[S::ReceivedNameColumn] = pick(names);
            row.cells[S::ReceivedNumberColumn] = pick(numbers);
            // Shown name and telephone are derived from the received texts, so a conversion can
            // later rewrite them while the received texts stay.
            row.cells[S::NameColumn] = row.cells[S::ReceivedNameColumn].toUpper();
            row.cells[S::TelephoneColumn] = u"#"_s + row.cells[S::ReceivedNumberColumn];
            row.cells[S::DateCodeColumn] = date(newest);
            return row;
        };
        // Passes the cells in appendRow's argument order; inside this test it hides the file-level
        // append helper.
        auto append = [](S &store, const PlainRow &row) {
            return store.appendRow(row.cells[S::NameColumn], row.cells[S::TelephoneColumn],
                                   row.cells[S::DateCodeColumn], row.cells[S::ReceivedNumberColumn],
                                   row.cells[S::ReceivedNameColumn]);
        };

        S store;
        PlainList plain;
        // 150 rows are appended unsorted to both lists in the same order, so they start equal with
        // nothing selected.
        for (int i = 0; i < 150; ++i) {
            const PlainRow row = randomRow(false);
            append(store, row);
            plain.rows.push_back(row);
        }
        for (int step = 0; step < 400; ++step) {
            const int rows = store.rowCount();
            const int what = random.bounded(100);
            QString done;
            // what picks the step: below 12 a new sort; 12 to 49 a new call when the store is
            // sorted, otherwise up to 59 an append; then cell rewrites, marks, selection and, from
            // 92, a conversion.
            if (what < 12) {
                const int column = random.bounded(S::ColumnCount);
                const auto order = random.bounded(2) ? Qt::AscendingOrder : Qt::DescendingOrder;
                QVERIFY(store.setSort(column, order));
                store.sortAll({});
                // The plain list sorts the same column stably; PlainList::sort maps a Time sort to
                // DateCode.
                plain.sort(column, order);
                done = u"sort by %1 %2"_s.arg(column).arg(order);
            } else if (what < 50 && store.isSorted()) {
                // A call of the pipeline, most often the newest one.
                const PlainRow row = randomRow(random.bounded(4) != 0);
                // Only reached when the store is sorted, since the prepared row's place is found
                // among sorted rows.
                store.prepareSortedRow(row.cells[S::NameColumn], row.cells[S::TelephoneColumn],
                                       row.cells[S::DateCodeColumn], row.cells[S::ReceivedNumberColumn],
                                       row.cells[S::ReceivedNameColumn]);
                store.insertPreparedRow();
                plain.rows.push_back(row);
                // Pushing and re-sorting stably puts the new row after rows that compare equal,
                // where the store's place must also be.
                plain.sort(store.sortColumn(), store.sortOrder());
                done = u"a call"_s;
            } else if (what < 60) {
                const PlainRow row = randomRow(true);
                // Appended rows are not sorted in, so both lists keep them at the end, and no call
                // is added until the next sort step.
                append(store, row);
                plain.rows.push_back(row);
                done = u"a row appended"_s;
            } else if (what < 75 && rows > 0) {
                const int row = random.bounded(rows);
                const int column = QList<int>{S::NameColumn, S::TelephoneColumn, S::DateCodeColumn,
                                              S::ReceivedNumberColumn, S::ReceivedNameColumn}[random.bounded(5)];
                // Date codes are redrawn from earlier ones or the odd texts; other columns get a
                // name joined to a number, which may differ in case from other rows.
                const QString text = column == S::DateCodeColumn ? date(false) : pick(names) + pick(numbers);
                // With a valid row and a stored column, the store must report a change.
                QVERIFY(store.setCell(row, column, text));
                plain.rows[size_t(row)].cells[size_t(column)] = text;
                done = u"cell %1, %2 set"_s.arg(row).arg(column);
            } else if (what < 85 && rows > 0) {
                const int row = random.bounded(rows);
                const bool on = random.bounded(2);
                if (random.bounded(2)) {
                    store.setPendingMail(row, on);
                    plain.rows[size_t(row)].pending = on;
                } else {
                    store.setSentMail(row, on);
                    plain.rows[size_t(row)].sent = on;
                }
                done = u"a mark"_s;
            } else if (what < 92) {
                // Picks from -1 to rows - 1, so clearing the selection is covered too.
                const int row = random.bounded(rows + 1) - 1;
                store.setSelectedRow(row);
                plain.selected = row;
                done = u"row %1 selected"_s.arg(row);
            } else {
                // Each caller converted once.
                const QString tag = QString::number(step);
                // Distinct callers are counted by their four texts joined with newlines, before
                // those texts are rewritten below.
                QSet<QString> callers;
                for (PlainRow &row : plain.rows) {
                    callers.insert(QStringList{row.cells[S::NameColumn], row.cells[S::TelephoneColumn],
                                               row.cells[S::ReceivedNumberColumn], row.cells[S::ReceivedNameColumn]}
                                       .join(u'\n'));
                    // The expected shown texts: lower-case received name and received number, each
                    // tagged with the step number so every conversion gives new texts.
                    row.cells[S::NameColumn] = row.cells[S::ReceivedNameColumn].toLower() + tag;
                    row.cells[S::TelephoneColumn] = row.cells[S::ReceivedNumberColumn] + u'/' + tag;
                }
                int conversions = 0;
                store.convertShownTexts([&](const QString &receivedName, const QString &receivedNumber) {
                    ++conversions;
                    return S::ShownTexts{receivedName.toLower() + tag, receivedNumber + u'/' + tag};
                });
                // The store must call the converter once per distinct caller, not once per row.
                QCOMPARE(conversions, callers.size());
                done = u"converted"_s;
            }
            if (done.isEmpty())
                continue;
            // Time texts are compared on steps 0, 25, 50 and so on; stored texts, marks and
            // selection after every step.
            const QString differences = plain.differences(store, step % 25 == 0);
            QVERIFY2(differences.isEmpty(), qPrintable(u"step %1, %2: %3"_s.arg(step).arg(done, differences)));
        }
        // The 150 starting rows plus those added by calls and appends across 400 steps must pass
        // 300, so the run did grow the list.
        QVERIFY(store.rowCount() > 300);
    }

    void clearEmptiesTheStore()
    {
        S store;
        append(store, u"a"_s, u"2026-03-20 10:00:00"_s, u"0"_s);
        store.setPendingMail(0, true);
        store.setSelectedRow(0);
        // clear drops rows, marks and the selection and leaves an empty, sorted store.
        store.clear();
        QCOMPARE(store.rowCount(), 0);
        QCOMPARE(store.selectedRow(), -1);
        QVERIFY(store.isSorted());
        // A row appended after clear is row 0 again and does not inherit the old row's pending
        // mark.
        QCOMPARE(append(store, u"b"_s, u"2026-03-20 10:00:00"_s, u"1"_s), 0);
        QVERIFY(!store.pendingMail(0));
        QCOMPARE(store.cell(0, S::NameColumn), u"b"_s);
    }
};

// Runs the slots with a QCoreApplication, since the store needs no GUI.
QTEST_GUILESS_MAIN(TestCallListStore)
#include "tst_callliststore.moc"
