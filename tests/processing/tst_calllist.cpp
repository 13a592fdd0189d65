/*
 * Checks CallListModel, the table of received calls, as Globals::AddToListBox and
 * Globals::AddRowsToListBox fill it: a load appends rows in the given order under one reset, while
 * a pipeline call is sorted into place, selected, scrolled to and, with SendEmail on, marked for
 * mail. Further cases pin down the column texts and headings, sorting by the hidden date code for
 * Time and by case-blind text for other columns, stability, batch adds that must match one-by-one
 * adds, selection tracking, cell rewrites and the mark roles. Each case runs with a fresh
 * TestState and US English as the default locale, which the time texts depend on.
 */
#include "Fakes.h"
#include "TestCalls.h"
#include "TestState.h"
#include "processing/CallListModel.h"
#include "processing/CallListRows.h"
#include "records/Globals.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using M = CallListModel;

// Every test date lies in March 2026; only day and time of day vary.
QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second));
}

// The rows' texts of one column, top to bottom.
QStringList column(const M &list, int c)
{
    QStringList texts;
    for (int r = 0; r < list.rowCount(); ++r)
        texts.append(list.cell(r, c));
    return texts;
}

// Names "c0", "c1", ... with the given dates, added as the start-up load adds them.
void load(M &list, const QList<QDateTime> &dates)
{
    // loading is true, so rows are appended in list order without sorting or marks; the
    // received-name column of these rows then reads C0, C1 and so on, as later cases rely on.
    for (int i = 0; i < dates.size(); ++i)
        Globals::AddToListBox(list, convertedCall(u"c"_s + QString::number(i), QString::number(i), dates[i]), true);
}

}  // namespace

class TestCallList : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        // US English gives the 12-hour time texts, such as 2:05 PM Mar 21, 2026, that the cases
        // expect; cleanup returns the default to the C locale so no later case inherits it.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void cleanup()
    {
        fixture.reset();
        QLocale::setDefault(QLocale::c());
    }

    // Names and labels are taken as plain text: markup is not interpreted, and characters beyond
    // Latin-1, one of them outside the Basic Multilingual Plane, pass through unchanged.
    void rowTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shownName");

        QTest::newRow("no label") << u"Ann Smith"_s << QString() << u"Ann Smith"_s;
        QTest::newRow("label") << u"Bob Jones"_s << u"work"_s << u"Bob Jones (work)"_s;
        QTest::newRow("markup stays text") << u"<b>x</b>"_s << u"<i>"_s << u"<b>x</b> (<i>)"_s;
        QTest::newRow("beyond Latin-1") << u"Jürgen 李 \U0001F600"_s << u"mobil"_s << u"Jürgen 李 \U0001F600 (mobil)"_s;
    }

    void rowTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QFETCH(QString, shownName);

        M list;
        const QDateTime date = at(21, 14, 5, 7);
        Globals::AddToListBox(list, convertedCall(name, u"5551212"_s, date, label), true);
        QCOMPARE(list.rowCount(), 1);
        // One expected text per column, in column order: the name with its label in parentheses,
        // the localised time, the formatted telephone, the sortable date code with seconds, the
        // number as received and the name upper-cased.
        const QStringList expected{shownName,          u"2:05 PM Mar 21, 2026"_s,
                                   u"(555) 5551212"_s, u"2026-03-21 14:05:07"_s,
                                   u"5551212"_s,       name.toUpper()};
        for (int c = 0; c < M::ColumnCount; ++c) {
            QCOMPARE(list.cell(0, c), expected[c]);
            // cell and data with the display role must agree for every column.
            QCOMPARE(list.data(list.index(0, c)).toString(), expected[c]);
        }
        // A row added with loading true carries neither a mail mark nor a picture.
        QCOMPARE(list.pendingMail(0), false);
        QCOMPARE(list.sentMailPicture(0), false);
    }

    void headings()
    {
        const M list;
        QCOMPARE(list.columnCount(), 6);
        QStringList headings;
        for (int c = 0; c < M::ColumnCount; ++c)
            headings.append(list.headerData(c, Qt::Horizontal).toString());
        // Six columns, of which only the first four have headings; the last two return empty
        // texts.
        QCOMPARE(headings, (QStringList{u"Name"_s, u"Time"_s, u"Telephone"_s, u"DateCode"_s, QString(), QString()}));
    }

    void loadingAddsRowsAndNothingElse()
    {
        // SendEmail is on to show that loaded rows still get no pending-mail mark.
        Globals::state().SendEmail = true;
        M list;
        QSignalSpy selections(&list, &M::selectionChanged);
        QSignalSpy scrolls(&list, &M::scrollRequested);
        QSignalSpy resets(&list, &M::modelReset);
        QSignalSpy inserts(&list, &M::rowsInserted);
        QSignalSpy layouts(&list, &M::layoutChanged);

        // Between beginLoading and endLoading the views see a single model reset and no row
        // inserts or layout changes; rows stay in load order, nothing is selected and no scroll is
        // requested.
        list.beginLoading();
        load(list, {at(20, 10, 0), at(21, 9, 5), at(19, 8, 0)});
        list.endLoading();

        QCOMPARE(column(list, M::NameColumn), (QStringList{u"c0"_s, u"c1"_s, u"c2"_s}));
        QCOMPARE(resets.size(), 1);
        QCOMPARE(inserts.size(), 0);
        QCOMPARE(layouts.size(), 0);
        QCOMPARE(selections.size(), 0);
        QCOMPARE(scrolls.size(), 0);
        for (int r = 0; r < 3; ++r)
            QVERIFY(!list.pendingMail(r));
        QCOMPARE(list.selectedRow(), -1);
    }

    void pipelineCallIsSortedSelectedAndShown_data()
    {
        QTest::addColumn<int>("sortColumn");
        QTest::addColumn<Qt::SortOrder>("order");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("selected");

        // Loaded: c0 20th 10:00, c1 21st 09:05, c2 19th 08:00, named "b ...", "C ...", "a ...".
        const QDateTime now = at(22, 12, 0);
        // Sorted newest first by time the selection goes to row 0, even when the new call, one
        // from the 20th at 11:00, lands below c1 at row 1; in the other sorts it goes to the new
        // call's row.
        QTest::newRow("newest first: row 0") << int(M::TimeColumn) << Qt::DescendingOrder << now
                                             << QStringList{u"new"_s, u"c1"_s, u"c0"_s, u"c2"_s} << 0;
        QTest::newRow("replayed older call: row 0 still") << int(M::TimeColumn) << Qt::DescendingOrder << at(20, 11, 0)
                                                          << QStringList{u"c1"_s, u"new"_s, u"c0"_s, u"c2"_s} << 0;
        QTest::newRow("oldest first: the new call's row")
            << int(M::TimeColumn) << Qt::AscendingOrder << now << QStringList{u"c2"_s, u"c0"_s, u"c1"_s, u"new"_s} << 3;
        // By name without case the order is a, b, bz, C, so the new call shown as bz lands at row
        // 2.
        QTest::newRow("by name: the new call's row")
            << int(M::NameColumn) << Qt::AscendingOrder << now << QStringList{u"c2"_s, u"c0"_s, u"new"_s, u"c1"_s} << 2;
    }

    void pipelineCallIsSortedSelectedAndShown()
    {
        QFETCH(int, sortColumn);
        QFETCH(Qt::SortOrder, order);
        QFETCH(QDateTime, date);
        QFETCH(QStringList, names);
        QFETCH(int, selected);

        M list;
        // Shown names differ from the received names; the received-name column is then overwritten
        // with c0 to c2 so rows can be told apart whatever the sort.
        const QStringList shown{u"b"_s, u"C"_s, u"a"_s};
        const QList<QDateTime> dates{at(20, 10, 0), at(21, 9, 5), at(19, 8, 0)};
        for (int i = 0; i < 3; ++i)
            Globals::AddToListBox(list, convertedCall(shown[i], QString::number(i), dates[i]), true);
        for (int r = 0; r < 3; ++r)
            list.setCell(r, M::ReceivedNameColumn, u"c"_s + QString::number(r));
        // The sort is set before the spies start, so only the new call's signals are counted.
        list.sort(sortColumn, order);
        QSignalSpy selections(&list, &M::selectionChanged);
        QSignalSpy scrolls(&list, &M::scrollRequested);

        // Shown as bz, while its CIDName, new, is what its received-name column shows.
        CIDEntry call = convertedCall(u"bz"_s, u"9"_s, date);
        call.CIDName = u"new"_s;
        Globals::AddToListBox(list, call, false);

        QCOMPARE(column(list, M::ReceivedNameColumn), names);
        // One pipeline call gives exactly one selection and one scroll request, both naming the
        // same row, and leaves the sort column and order as they were.
        QCOMPARE(selections.size(), 1);
        QCOMPARE(selections.first().first().toInt(), selected);
        QCOMPARE(list.selectedRow(), selected);
        QCOMPARE(scrolls.size(), 1);
        QCOMPARE(scrolls.first().first().toInt(), selected);
        QCOMPARE(list.sortColumn(), sortColumn);
        QCOMPARE(list.sortOrder(), order);
    }

    void pendingMailMarkFollowsSendEmail_data()
    {
        QTest::addColumn<bool>("sendEmail");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    void pendingMailMarkFollowsSendEmail()
    {
        QFETCH(bool, sendEmail);
        Globals::state().SendEmail = sendEmail;
        M list;
        // The font and picture values given here are what FontRole and DecorationRole hand back
        // for marked rows.
        list.setMarkAppearance(u"italic"_s, u"picture"_s);
        list.sort(M::TimeColumn, Qt::DescendingOrder);
        load(list, {at(20, 10, 0)});
        // Newest first, the pipeline call lands at row 0 above the loaded row.
        Globals::AddToListBox(list, convertedCall(u"new"_s, u"1"_s, at(21, 10, 0)), false);

        QCOMPARE(list.cell(0, M::NameColumn), u"new"_s);
        QCOMPARE(list.pendingMail(0), sendEmail);
        // The pending mark shows as the configured font and through PendingMailRole; the loaded
        // row at 1 has neither.
        QCOMPARE(list.data(list.index(0, M::DateCodeColumn), Qt::FontRole),
                 sendEmail ? QVariant(u"italic"_s) : QVariant());
        QCOMPARE(list.data(list.index(0, M::DateCodeColumn), M::PendingMailRole).toBool(), sendEmail);
        QVERIFY(!list.pendingMail(1));
        QCOMPARE(list.data(list.index(1, M::DateCodeColumn), Qt::FontRole), QVariant());
    }

    void sentMailPicture()
    {
        M list;
        list.setMarkAppearance(u"italic"_s, u"picture"_s);
        load(list, {at(20, 10, 0), at(21, 10, 0)});
        list.setPendingMail(1, true);
        // What the e-mail handling does: the topmost marked row loses its mark and gets the picture.
        list.setPendingMail(1, false);
        list.setSentMailPicture(1, true);
        // The picture sits on the Name column and in SentMailRole, and clearing the pending mark
        // removed its font although the picture is set.
        QCOMPARE(list.data(list.index(1, M::NameColumn), Qt::DecorationRole), QVariant(u"picture"_s));
        QCOMPARE(list.data(list.index(1, M::NameColumn), M::SentMailRole).toBool(), true);
        QCOMPARE(list.data(list.index(0, M::NameColumn), Qt::DecorationRole), QVariant());
        QCOMPARE(list.data(list.index(1, M::DateCodeColumn), Qt::FontRole), QVariant());
    }

    // Sorting by Time compares the hidden date-time texts, not the shown ones: with 24-hour times
    // the shown texts would put 09:05 of the 21st before 10:00 of the 20th.
    void timeSortsByTheDateCode_data()
    {
        QTest::addColumn<Qt::SortOrder>("order");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("ascending") << Qt::AscendingOrder << QStringList{u"c2"_s, u"c0"_s, u"c1"_s, u"c3"_s};
        QTest::newRow("descending") << Qt::DescendingOrder << QStringList{u"c3"_s, u"c1"_s, u"c0"_s, u"c2"_s};
    }

    void timeSortsByTheDateCode()
    {
        QFETCH(Qt::SortOrder, order);
        QFETCH(QStringList, names);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        M list;
        // Ascending by date code gives c2 on the 19th at 23:59:59, c0 on the 20th, then c1 at
        // 09:05:00 and c3 one second later; the shown texts drop seconds, so only the date code
        // puts c3 before c1 when descending.
        load(list, {at(20, 10, 0), at(21, 9, 5), at(19, 23, 59, 59), at(21, 9, 5, 1)});
        QCOMPARE(list.cell(1, M::TimeColumn), u"09:05 21. März 2026"_s);
        list.sort(M::TimeColumn, order);
        QCOMPARE(column(list, M::NameColumn), names);
    }

    void otherColumnsSortByTheirOwnTextIgnoringCase()
    {
        M list;
        const QStringList shown{u"bob"_s, u"Alice"_s, u"carl"_s, u"ALICE"_s, u"Bob"_s};
        for (int i = 0; i < shown.size(); ++i) {
            Globals::AddToListBox(list, convertedCall(shown[i], QString::number(i), at(20, 10, 0)), true);
            list.setCell(i, M::ReceivedNameColumn, QString::number(i));
        }
        // Case-blind and stable: Alice (1) before ALICE (3) and bob (0) before Bob (4) in both
        // directions, since equal names keep their row order instead of being reversed; carl (2)
        // is last ascending and first descending.
        list.sort(M::NameColumn, Qt::AscendingOrder);
        QCOMPARE(column(list, M::ReceivedNameColumn), (QStringList{u"1"_s, u"3"_s, u"0"_s, u"4"_s, u"2"_s}));
        list.sort(M::NameColumn, Qt::DescendingOrder);
        QCOMPARE(column(list, M::ReceivedNameColumn), (QStringList{u"2"_s, u"0"_s, u"4"_s, u"1"_s, u"3"_s}));
    }

    // Whatever the list held and however it was sorted before, a sort gives what a stable sort of
    // its rows gives, whether it puts a few new rows in place or sorts the whole list.
    void sortMatchesAStableSortOfTheRows()
    {
        // One row as the test sees it: id is the received-name column, which carries a unique
        // serial, while name and code are the two sort keys.
        struct Ref
        {
            QString id;
            QString name;
            QString code;
        };
        const auto rows = [](const M &list) {
            QList<Ref> refs;
            for (int r = 0; r < list.rowCount(); ++r)
                refs.append({list.cell(r, M::ReceivedNameColumn), list.cell(r, M::NameColumn),
                             list.cell(r, M::DateCodeColumn)});
            return refs;
        };
        const auto ids = [](const QList<Ref> &refs) {
            QStringList list;
            for (const Ref &r : refs)
                list.append(r.id);
            return list;
        };

        QRandomGenerator random(20260321);
        for (int round = 0; round < 12; ++round) {
            M list;
            // The tester checks the model's signals after every change; a few rounds suffice.
            std::unique_ptr<QAbstractItemModelTester> tester;
            if (round < 3)
                tester = std::make_unique<QAbstractItemModelTester>(
                    &list, QAbstractItemModelTester::FailureReportingMode::QtTest);
            int serial = 0;
            for (int step = 0; step < 25; ++step) {
                // About one step in four changes the sort column and order at random.
                if (random.bounded(4) == 0)
                    list.sort(random.bounded(2) ? int(M::TimeColumn) : int(M::NameColumn),
                              random.bounded(2) ? Qt::AscendingOrder : Qt::DescendingOrder);
                const bool byTime = list.sortColumn() == M::TimeColumn;
                const bool ascending = list.sortOrder() == Qt::AscendingOrder;
                // Mirrors the model's rule: date codes compared as text for Time, names compared
                // without case otherwise; std::stable_sort with it gives the expected order.
                const auto less = [&](const Ref &x, const Ref &y) {
                    const int c = byTime ? x.code.compare(y.code) : x.name.compare(y.name, Qt::CaseInsensitive);
                    return ascending ? c < 0 : c > 0;
                };

                // A few calls, or many, each from the load or from the pipeline.
                const int adds = random.bounded(0, step % 5 == 0 ? 70 : 4);
                for (int a = 0; a < adds; ++a) {
                    // Three letters times three digits in random case, and only four distinct
                    // times, give many equal keys so stability is exercised.
                    const QString name = QString(QChar(u'a' + random.bounded(3))) + QString::number(random.bounded(3));
                    CIDEntry e = convertedCall(random.bounded(2) ? name.toUpper() : name, u"1"_s,
                                               at(20, random.bounded(2), random.bounded(2)));
                    e.CIDName = QString::number(serial++);
                    // Loaded rows are appended unsorted and are checked only by the sort at the
                    // end of the step; a pipeline call must leave the list as a stable sort of the
                    // earlier rows with the new one after its equals.
                    const bool loading = random.bounded(2);
                    QList<Ref> expected = rows(list);
                    Globals::AddToListBox(list, e, loading);
                    if (loading)
                        continue;
                    expected.append({e.CIDName, e.CIDConvertedName, Globals::SQLDateTime(e.CIDDate)});
                    std::stable_sort(expected.begin(), expected.end(), less);
                    QCOMPARE(ids(rows(list)), ids(expected));
                }
                QList<Ref> expected = rows(list);
                std::stable_sort(expected.begin(), expected.end(), less);
                // Sorting again by the current column and order must match a stable sort of the
                // rows as they stand, including any appended by loads.
                list.sort(list.sortColumn(), list.sortOrder());
                QCOMPARE(ids(rows(list)), ids(expected));
            }
        }
    }

    // The rows of a replay's calls, added to the list together, land where adding them one by one
    // puts them, with the same marks and the same row selected, whatever the list's sort.
    void rowsAddedTogetherLandAsOneByOne_data()
    {
        QTest::addColumn<int>("sortColumn");
        QTest::addColumn<Qt::SortOrder>("order");
        QTest::addColumn<bool>("sendEmail");
        // Three sortable columns in both orders; SendEmail is on only for the Name column, so
        // marks are compared with it on and off.
        for (const int c : {int(M::TimeColumn), int(M::NameColumn), int(M::TelephoneColumn)}) {
            for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder})
                QTest::addRow("column %d, %s", c, order == Qt::AscendingOrder ? "ascending" : "descending")
                    << c << order << (c == M::NameColumn);
        }
    }

    void rowsAddedTogetherLandAsOneByOne()
    {
        QFETCH(int, sortColumn);
        QFETCH(Qt::SortOrder, order);
        QFETCH(bool, sendEmail);

        Globals::state().SendEmail = sendEmail;
        QRandomGenerator random(20261217);
        // Random shown names and numbers from small ranges and times on the 20th between 00:00 and
        // 01:02 make many rows tie; CIDName carries the serial as the row's id.
        const auto someCall = [&](int serial) {
            const QString name = QString(QChar(u'a' + random.bounded(3))) + QString::number(random.bounded(3));
            CIDEntry e = convertedCall(random.bounded(2) ? name.toUpper() : name, QString::number(random.bounded(3)),
                                       at(20, random.bounded(2), random.bounded(3)));
            e.CIDName = QString::number(serial);
            return e;
        };
        // Both lists get the same 50 loaded rows and the same sort; each batch then goes into
        // oneByOne call by call and into together through one AddRowsToListBox call.
        M oneByOne;
        M together;
        QAbstractItemModelTester tester(&together, QAbstractItemModelTester::FailureReportingMode::QtTest);
        int serial = 0;
        for (int i = 0; i < 50; ++i) {
            const CIDEntry e = someCall(serial++);
            Globals::AddToListBox(oneByOne, e, true);
            Globals::AddToListBox(together, e, true);
        }
        oneByOne.sort(sortColumn, order);
        together.sort(sortColumn, order);
        // A few rows, then more than are put in place one at a time, then calls in date order
        // (a replay) that are all newer than the rows there, and all older.
        for (const int batch : {3, 1, 120, 40, -30, -20, -200}) {
            std::vector<CIDEntry> calls;
            for (int i = 0; i < std::abs(batch); ++i) {
                calls.push_back(someCall(serial++));
                if (batch < 0)
                    calls.back().CIDDate = at(batch == -20 ? 19 : 21 + serial / 100, 10, i / 3);
            }
            for (const CIDEntry &e : calls)
                Globals::AddToListBox(oneByOne, e, false);
            QSignalSpy selections(&together, &M::selectionChanged);
            QSignalSpy scrolls(&together, &M::scrollRequested);
            // The whole batch must give the same texts, marks and selected row as the one-by-one
            // list, with one selection signal and one scroll request to that row.
            Globals::AddRowsToListBox(together, calls);
            for (const int c : {int(M::ReceivedNameColumn), int(M::TimeColumn), int(M::TelephoneColumn)})
                QCOMPARE(column(together, c), column(oneByOne, c));
            for (int r = 0; r < together.rowCount(); ++r)
                QCOMPARE(together.pendingMail(r), oneByOne.pendingMail(r));
            QCOMPARE(together.selectedRow(), oneByOne.selectedRow());
            QCOMPARE(selections.size(), 1);
            QCOMPARE(scrolls.size(), 1);
            QCOMPARE(scrolls.at(0).at(0).toInt(), oneByOne.selectedRow());
        }
    }

    // The calls of a replay that all go to one place among the rows (a caller who rang again and
    // again in one minute: after that caller's rows and before the older rows in a list newest
    // first) land there as one by one, and reach the views as one insertion there: the rows
    // already there are neither sorted nor moved again, whatever the list holds.
    void rowsAddedTogetherIntoOnePlace_data()
    {
        QTest::addColumn<int>("sortColumn");
        QTest::addColumn<Qt::SortOrder>("order");
        for (const int c : {int(M::TimeColumn), int(M::NameColumn)}) {
            for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder})
                QTest::addRow("column %d, %s", c, order == Qt::AscendingOrder ? "ascending" : "descending")
                    << c << order;
        }
    }

    void rowsAddedTogetherIntoOnePlace()
    {
        QFETCH(int, sortColumn);
        QFETCH(Qt::SortOrder, order);

        M oneByOne;
        M together;
        QAbstractItemModelTester tester(&together, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Other callers' calls before and after the minute, and the caller's first calls of the
        // minute among them.
        int serial = 0;
        // All calls share one telephone number; CIDName carries a serial as the row's id.
        const auto callOf = [&](const QString &name, const QDateTime &date) {
            CIDEntry e = convertedCall(name, u"5551112222"_s, date);
            e.CIDName = QString::number(serial++);
            return e;
        };
        // Rows 7, 27 and 47 are Redial calls at 14:04 on the 21st; odd rows are other callers on
        // the 20th and even rows on the 22nd, so that minute sits between them in time order.
        for (int i = 0; i < 60; ++i) {
            const CIDEntry e = i % 20 == 7 ? callOf(u"Redial"_s, at(21, 14, 4))
                               : i % 2     ? callOf(u"c"_s + QString::number(i), at(20, 9, i % 50))
                                           : callOf(u"x"_s + QString::number(i), at(22, 9, i % 50));
            Globals::AddToListBox(oneByOne, e, true);
            Globals::AddToListBox(together, e, true);
        }
        oneByOne.sort(sortColumn, order);
        together.sort(sortColumn, order);
        for (const int batch : {1, 5, 40, 120}) {
            std::vector<CIDEntry> calls;
            for (int i = 0; i < batch; ++i)
                calls.push_back(callOf(i % 2 ? u"REDIAL"_s : u"Redial"_s, at(21, 14, 4)));
            for (const CIDEntry &e : calls)
                Globals::AddToListBox(oneByOne, e, false);
            QSignalSpy inserted(&together, &M::rowsInserted);
            QSignalSpy moved(&together, &M::rowsMoved);
            QSignalSpy relaidOut(&together, &M::layoutChanged);
            // The batch, from 1 to 120 calls, must reach the views as a single rowsInserted, with
            // no moves and no layout change.
            Globals::AddRowsToListBox(together, calls);
            for (const int c : {int(M::ReceivedNameColumn), int(M::TimeColumn), int(M::NameColumn)})
                QCOMPARE(column(together, c), column(oneByOne, c));
            QCOMPARE(together.selectedRow(), oneByOne.selectedRow());
            QCOMPARE(inserted.size(), 1);
            QCOMPARE(moved.size(), 0);
            QCOMPARE(relaidOut.size(), 0);
        }
    }

    void sortKeepsEqualRowsInTheirOrder()
    {
        M list;
        load(list, {at(20, 10, 0), at(21, 9, 0), at(20, 10, 0), at(21, 9, 0), at(20, 10, 0)});
        // Newest first: c1 and c3 of the 21st, then c0, c2 and c4 of the 20th, each group in load
        // order; ascending keeps that order within the groups instead of reversing it.
        list.sort(M::TimeColumn, Qt::DescendingOrder);
        QCOMPARE(column(list, M::NameColumn), (QStringList{u"c1"_s, u"c3"_s, u"c0"_s, u"c2"_s, u"c4"_s}));
        list.sort(M::TimeColumn, Qt::AscendingOrder);
        QCOMPARE(column(list, M::NameColumn), (QStringList{u"c0"_s, u"c2"_s, u"c4"_s, u"c1"_s, u"c3"_s}));
        // Two pipeline calls in the same second get two rows, the later one after the earlier.
        Globals::AddToListBox(list, convertedCall(u"x"_s, u"1"_s, at(21, 9, 0)), false);
        QCOMPARE(column(list, M::NameColumn), (QStringList{u"c0"_s, u"c2"_s, u"c4"_s, u"c1"_s, u"c3"_s, u"x"_s}));
    }

    void selectionAnnouncesEverySet()
    {
        M list;
        load(list, {at(20, 10, 0), at(21, 9, 0), at(22, 9, 0)});
        QSignalSpy selections(&list, &M::selectionChanged);
        // Setting the same row twice announces it twice; row 7 lies beyond the three rows and is
        // announced as -1, like clearing with -1.
        list.setSelectedRow(1);
        list.setSelectedRow(1);
        list.setSelectedRow(7);
        list.setSelectedRow(-1);
        QCOMPARE(selections.size(), 4);
        QCOMPARE(selections[0].first().toInt(), 1);
        QCOMPARE(selections[1].first().toInt(), 1);
        QCOMPARE(selections[2].first().toInt(), -1);  // outside the list: none
        QCOMPARE(selections[3].first().toInt(), -1);
    }

    void selectionFollowsItsRowThroughSorts()
    {
        M list;
        load(list, {at(20, 10, 0), at(21, 9, 0), at(22, 9, 0)});
        list.setSelectedRow(0);  // c0
        QSignalSpy selections(&list, &M::selectionChanged);
        // c0 is the oldest, so newest first it moves to row 2, and the selection follows it
        // without a selectionChanged signal.
        list.sort(M::TimeColumn, Qt::DescendingOrder);
        QCOMPARE(list.selectedRow(), 2);
        // Added as a load, x is appended unsorted at row 3 until the next sort.
        Globals::AddToListBox(list, convertedCall(u"x"_s, u"1"_s, at(21, 10, 0)), true);
        list.sort(M::TimeColumn, Qt::DescendingOrder);  // x moves to row 1, c0 to row 3
        QCOMPARE(list.selectedRow(), 3);
        QCOMPARE(list.cell(list.selectedRow(), M::NameColumn), u"c0"_s);
        QCOMPARE(selections.size(), 0);
    }

    void removeAllRows()
    {
        M list;
        load(list, {at(20, 10, 0), at(21, 9, 0)});
        list.setSelectedRow(1);
        QSignalSpy selections(&list, &M::selectionChanged);
        // Clearing the rows drops the selection too and announces that once.
        list.removeAllRows();
        QCOMPARE(list.rowCount(), 0);
        QCOMPARE(list.selectedRow(), -1);
        QCOMPARE(selections.size(), 1);
        list.removeAllRows();  // empty: nothing to do, no fault
        // cell outside the rows gives an empty text.
        QCOMPARE(list.cell(0, 0), QString());
    }

    void setCellKeepsMarksAndTheTimeFollowsTheDateCode()
    {
        M list;
        load(list, {at(20, 10, 0)});
        list.setPendingMail(0, true);
        list.setSentMailPicture(0, true);
        // Name, telephone and received-name cells take any text, while the Time cell ignores what
        // is written and keeps the text derived from the date code.
        list.setCell(0, M::NameColumn, u"Zoë 李"_s);
        list.setCell(0, M::TelephoneColumn, u"+49 30"_s);
        list.setCell(0, M::TimeColumn, u"ignored"_s);
        list.setCell(0, M::ReceivedNameColumn, u"plain"_s);
        QCOMPARE(list.cell(0, M::NameColumn), u"Zoë 李"_s);
        QCOMPARE(list.cell(0, M::TelephoneColumn), u"+49 30"_s);
        QCOMPARE(list.cell(0, M::TimeColumn), u"10:00 AM Mar 20, 2026"_s);
        QCOMPARE(list.cell(0, M::DateCodeColumn), u"2026-03-20 10:00:00"_s);
        // The received number keeps its load value 0, and both mail marks survive every setCell.
        QCOMPARE(list.cell(0, M::ReceivedNumberColumn), u"0"_s);
        QCOMPARE(list.cell(0, M::ReceivedNameColumn), u"plain"_s);
        QVERIFY(list.pendingMail(0));
        QVERIFY(list.sentMailPicture(0));
        // Changing the date code redoes the Time text: 2026-03-22 08:00:00 reads 8:00 AM Mar 22,
        // 2026.
        list.setCell(0, M::DateCodeColumn, u"2026-03-22 08:00:00"_s);
        QCOMPARE(list.cell(0, M::TimeColumn), u"8:00 AM Mar 22, 2026"_s);
    }

    // Rewriting every row again and again (refreshes of a long list) keeps every text intact while
    // the texts no row uses any more are given back.
    void rewritingRowsKeepsTheirTexts()
    {
        M list;
        QList<QDateTime> dates;
        for (int i = 0; i < 3000; ++i)
            dates.append(at(1 + i % 28, i % 24, i % 60, i % 60));
        load(list, dates);
        for (int round = 0; round < 25; ++round) {
            for (int r = 0; r < list.rowCount(); ++r) {
                const QString name = (round % 2 ? u"Zoë 李 "_s : u"Zoe "_s) + QString::number(round) + u"-"_s
                                     + QString::number(r) + QString(40, u'x');
                // Two rounds in three write the Name column and every third the Telephone column,
                // alternating between texts with and without characters beyond Latin-1, each
                // padded with 40 x's.
                list.setCell(r, round % 3 ? M::NameColumn : M::TelephoneColumn, name);
            }
        }
        for (int r = 0; r < list.rowCount(); ++r) {
            // The last writes decide: round 23 was the last Name write, odd and so with Zoë 李, and
            // round 24 the last Telephone write, even and so plain Zoe; the date code and received
            // name from the load must be untouched.
            QCOMPARE(list.cell(r, M::NameColumn), u"Zoë 李 23-"_s + QString::number(r) + QString(40, u'x'));
            QCOMPARE(list.cell(r, M::TelephoneColumn), u"Zoe 24-"_s + QString::number(r) + QString(40, u'x'));
            QCOMPARE(list.cell(r, M::DateCodeColumn), Globals::SQLDateTime(dates[r]));
            QCOMPARE(list.cell(r, M::ReceivedNameColumn), u"C"_s + QString::number(r));
        }
    }

    // After a cell of the sort column changed, the next sort puts every row in place again.
    void changedSortKeyIsSortedAgain()
    {
        M list;
        load(list, {at(20, 10, 0), at(21, 9, 0), at(22, 9, 0)});
        list.sort(M::NameColumn, Qt::AscendingOrder);
        // c0 is at row 0 after the name sort; renaming it z leaves the list out of order, and
        // repeating the same sort must still reorder it into c1, c2, z.
        list.setCell(0, M::NameColumn, u"z"_s);
        list.sort(M::NameColumn, Qt::AscendingOrder);
        QCOMPARE(column(list, M::NameColumn), (QStringList{u"c1"_s, u"c2"_s, u"z"_s}));
    }

    void persistentIndexesFollowTheirRows()
    {
        M list;
        QList<QDateTime> dates;
        for (int i = 0; i < 100; ++i)
            dates.append(at(1 + i % 28, i % 24, i % 60));
        load(list, dates);
        // A persistent index on row 42 must be carried along by the sort so it still points at
        // c42's row, in the same column.
        const QPersistentModelIndex c42(list.index(42, M::TelephoneColumn));
        list.sort(M::TimeColumn, Qt::DescendingOrder);  // many rows: the whole list is sorted
        QCOMPARE(list.cell(c42.row(), M::NameColumn), u"c42"_s);
        QCOMPARE(c42.column(), int(M::TelephoneColumn));
    }

private:
    // Held in an optional so init and cleanup can build and destroy a fresh TestState around each
    // case.
    std::optional<TestState> fixture;
};

// Runs the cases under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCallList)
#include "tst_calllist.moc"
