/*
 * Tests loading the stored calls of the SQLite call log into a CallListModel. init gives each test
 * a fresh TestState, points the call-log path inside it, installs the fake address book and only
 * then runs PrepareDB to open the database. Each test fills the log through WriteCallToDB or raw
 * SQL, then runs LoadAllCalls or LoadCallsOpenedLate. The checks read back the model's columns,
 * the global LastCall record, the app log and, through FakeView, the exact order of status and
 * visibility changes the load makes.
 */
#include "FakeAddressBook.h"
#include "TestState.h"
#include "processing/CallListModel.h"
#include "processing/CallListRows.h"
#include "processing/CallLogLoad.h"
#include "records/CallLog.h"
#include "records/Globals.h"

#include <QSignalSpy>
#include <QtTest>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// Sets only the raw name, number and date, leaving every converted field empty, so whatever the
// list shows in its converted columns was produced by the load itself.
CIDEntry call(const QString &name, const QString &number, const QDateTime &date)
{
    CIDEntry e;
    e.CIDName = name;
    e.CIDNumber = number;
    e.CIDDate = date;
    return e;
}

// Year and month are fixed so tests vary only day and time; the second defaults to 0, so at(21, 9,
// 0) is 09:00:00 on day 21 and its date code reads as such.
QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second));
}

// Collects column c over every row in row order, so one comparison checks both the content and the
// sorting; a model with no rows gives an empty list.
QStringList column(const CallListModel &list, int c)
{
    QStringList texts;
    for (int r = 0; r < list.rowCount(); ++r)
        texts.append(list.cell(r, c));
    return texts;
}

// The status line and the list's visibility, as the load leaves them, with every change noted.
struct FakeView
{
    // Starts as "Ready" so nothingToLoad can prove a load that does nothing leaves the status as
    // it found it.
    QString status = u"Ready"_s;
    bool listVisible = true;
    // Each setter call is appended in order, status texts prefixed with "status:", so a test can
    // compare the whole sequence of what the load did to the view.
    QStringList changes;

    // The three lambdas capture this, so the FakeView must outlive the returned view and every
    // load that uses it; the first reads the status, the others record each change.
    Globals::CallLogLoadView view()
    {
        return {[this] { return status; },
                [this](const QString &text) {
                    status = text;
                    changes.append(u"status:"_s + text);
                },
                [this](bool visible) {
                    listVisible = visible;
                    changes.append(visible ? u"shown"_s : u"hidden"_s);
                }};
    }
};

}  // namespace

class TestCallLogLoad : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // emplace replaces any earlier fixture, so every test starts with a new directory and
        // state; isValid guards against a fixture that could not be set up.
        QVERIFY(fixture.emplace().isValid());
        Globals::services().addressBook = &book;
        book.persons.clear();
        Globals::State &s = Globals::state();
        s.RMKAppSupportFI = fixture->path();
        // The call log lives inside the fixture's directory, so each test opens an empty log of
        // its own.
        s.CallLogFI = fixture->filePath(u"RingmarkX Call Log.sdb"_s);
        s.LoadCalls = true;
        s.ReformatName = true;
        s.SubList.append(SubEntry{u"Default"_s, u"None"_s});
        // A sentinel name: tests where nothing is loaded check that LastCall still carries it.
        s.LastCall.CIDName = u"No Last Call"_s;
        // Must come after the paths above are set; the QVERIFY stops the test if no database was
        // opened.
        Globals::PrepareDB();
        QVERIFY(s.CallLogDB);
    }
    // Resetting the optional ends the fixture after every test, so no log or state carries into
    // the next.
    void cleanup() { fixture.reset(); }

    void loadsEveryCallInOneReset()
    {
        // The three calls are written out of date order: the newest second, the oldest third...
        // the load must still list them oldest first.
        Globals::WriteCallToDB(call(u"SMITH JOHN"_s, u"5551234567"_s, at(21, 9, 0)));
        // A number with brackets, blank and dash: the received-number column shows only its
        // digits.
        Globals::WriteCallToDB(call(u"Early Bird"_s, u"(555) 000-1111"_s, at(20, 6, 30)));
        Globals::WriteCallToDB(call(u"Late Owl"_s, u"5552223333"_s, at(22, 23, 59, 59)));

        CallListModel list;
        QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&list, &QAbstractItemModel::rowsInserted);
        FakeView shown;
        Globals::LoadAllCalls(list, shown.view());

        // One reset and no row insertions: the whole list is built at once rather than row by row.
        QCOMPARE(resets.count(), 1);
        QCOMPARE(inserts.count(), 0);
        // Oldest first; names converted (title case), numbers cleaned to their digits.
        QCOMPARE(column(list, CallListModel::DateCodeColumn),
                 (QStringList{u"2026-03-20 06:30:00"_s, u"2026-03-21 09:00:00"_s, u"2026-03-22 23:59:59"_s}));
        QCOMPARE(column(list, CallListModel::NameColumn),
                 (QStringList{u"Early Bird"_s, u"Smith John"_s, u"Late Owl"_s}));
        QCOMPARE(column(list, CallListModel::ReceivedNumberColumn),
                 (QStringList{u"5550001111"_s, u"5551234567"_s, u"5552223333"_s}));
        QCOMPARE(column(list, CallListModel::ReceivedNameColumn),
                 (QStringList{u"Early Bird"_s, u"SMITH JOHN"_s, u"Late Owl"_s}));
        // The load sets its status, hides the list while filling it, shows it again and restores
        // the status it read at the start, here "Ready".
        QCOMPARE(shown.changes,
                 (QStringList{u"status:Loading call log"_s, u"hidden"_s, u"shown"_s, u"status:Ready"_s}));

        // LastCall takes the newest call by date, with both the raw and the converted name and
        // number filled in.
        const CIDEntry &last = Globals::state().LastCall;
        QCOMPARE(last.CIDName, u"Late Owl"_s);
        QCOMPARE(last.CIDConvertedName, u"Late Owl"_s);
        QCOMPARE(last.CIDNumber, u"5552223333"_s);
        QCOMPARE(last.CIDDate, at(22, 23, 59, 59));
    }

    void newestCallWithItsLabel()
    {
        // The book's numbers are written with blanks and brackets yet match the stored digits, so
        // both calls get the person's name with the label of the matching number.
        book.persons.append(FakeAddressBook::person(u"p1"_s, u"Ann"_s, u"Smith"_s,
                                                    {u"home=555 123 4567"_s, u"mobile=(555) 987-6543"_s}));
        Globals::WriteCallToDB(call(u"CALLER"_s, u"5551234567"_s, at(21, 9, 0)));
        Globals::WriteCallToDB(call(u"CALLER"_s, u"5559876543"_s, at(21, 10, 0)));
        // Set before the load so the last assertion can show the load overwrites only the fields
        // it fills.
        Globals::state().LastCall.CIDScript = u"kept.scpt"_s;

        CallListModel list;
        Globals::LoadAllCalls(list);
        QCOMPARE(column(list, CallListModel::NameColumn),
                 (QStringList{u"Ann Smith (home)"_s, u"Ann Smith (mobile)"_s}));
        const CIDEntry &last = Globals::state().LastCall;
        QCOMPARE(last.CIDConvertedName, u"Ann Smith (mobile)"_s);
        QCOMPARE(last.CIDConvertedNumber, u"(555) 987-6543"_s);
        QCOMPARE(last.CIDName, u"CALLER"_s);
        QCOMPARE(last.CIDNumber, u"5559876543"_s);
        QCOMPARE(last.CIDScript, u"kept.scpt"_s);  // fields the load does not set stay
    }

    // Callers may share a date: every one is loaded, those of one date in the order they were
    // stored, and the last stored of the newest date is the last call.
    void callsSharingADate()
    {
        Globals::WriteCallToDB(call(u"FIRST"_s, u"5551111111"_s, at(21, 9, 0, 0)));
        Globals::WriteCallToDB(call(u"SECOND"_s, u"5552222222"_s, at(21, 9, 0, 0)));
        Globals::WriteCallToDB(call(u"OLDER"_s, u"5553333333"_s, at(20, 9, 0, 0)));
        // Stored with CallDatePrecision::Minute, yet its date code reads the same as the two
        // earlier calls of that date, and it still follows them in storing order.
        Globals::WriteCallToDB(call(u"THIRD"_s, u"5554444444"_s, at(21, 9, 0, 0)), CallDatePrecision::Minute);

        CallListModel list;
        Globals::LoadAllCalls(list);
        QCOMPARE(column(list, CallListModel::ReceivedNameColumn),
                 (QStringList{u"OLDER"_s, u"FIRST"_s, u"SECOND"_s, u"THIRD"_s}));
        QCOMPARE(column(list, CallListModel::DateCodeColumn),
                 (QStringList{u"2026-03-20 09:00:00"_s, u"2026-03-21 09:00:00"_s, u"2026-03-21 09:00:00"_s,
                              u"2026-03-21 09:00:00"_s}));
        const CIDEntry &last = Globals::state().LastCall;
        QCOMPARE(last.CIDName, u"THIRD"_s);
        QCOMPARE(last.CIDNumber, u"5554444444"_s);
        QCOMPARE(last.CIDDate, at(21, 9, 0, 0));
    }

    void manyCallsInOrder()
    {
        // More rows than one hand-over between the reading and the filling carries, the callers
        // repeating; a known caller's label on every one of its rows.
        book.persons.append(
            FakeAddressBook::person(u"p1"_s, u"Ann"_s, u"Smith"_s, {u"home=555 123 0007"_s, u"mobile=555 123 0008"_s}));
        // The raw handle lets the test wrap the writes in one SQLite transaction, so ten thousand
        // inserts run quickly.
        sqlite3 *db = Globals::state().CallLogDB->handle();
        QCOMPARE(sqlite3_exec(db, "begin", nullptr, nullptr, nullptr), SQLITE_OK);
        const QDateTime start = at(1, 0, 0);
        // 10007 rows, more than one hand-over between reading and filling carries, and not a
        // multiple of 13 or of the sampling step.
        constexpr int count = 10007;
        // Written newest first, so the load has to reverse the storing order to list them oldest
        // first.
        for (int i = count - 1; i >= 0; --i)
            Globals::WriteCallToDB(
                call(u"CALLER %1"_s.arg(i % 13), u"555123%1"_s.arg(i % 13, 4, 10, QLatin1Char('0')), start.addSecs(i)));
        QCOMPARE(sqlite3_exec(db, "commit", nullptr, nullptr, nullptr), SQLITE_OK);

        CallListModel list;
        Globals::LoadAllCalls(list);
        QCOMPARE(list.rowCount(), count);
        // Samples every 997th row, 11 rows from 0 to 9970; row i holds the call at start plus i
        // seconds.
        for (int i = 0; i < count; i += 997) {
            QCOMPARE(list.cell(i, CallListModel::DateCodeColumn), Globals::DBDateTime(start.addSecs(i)));
            QCOMPARE(list.cell(i, CallListModel::ReceivedNameColumn), u"CALLER %1"_s.arg(i % 13));
            // Rows of callers 7 and 8 show the book name with its label; all others show the raw
            // name title-cased, "CALLER 3" becoming "Caller 3".
            const QString shown = i % 13 == 7   ? u"Ann Smith (home)"_s
                                  : i % 13 == 8 ? u"Ann Smith (mobile)"_s
                                                : u"Caller %1"_s.arg(i % 13);
            QCOMPARE(list.cell(i, CallListModel::NameColumn), shown);
        }
        // The newest call is i = 10006; 10006 mod 13 is 9, so the last call is "CALLER 9".
        QCOMPARE(Globals::state().LastCall.CIDDate, start.addSecs(count - 1));
        QCOMPARE(Globals::state().LastCall.CIDName, u"CALLER %1"_s.arg((count - 1) % 13));
    }

    // Two callers whose name and number, put together, give the same bytes are two callers.
    void callersAreToldApartByNameAndNumber()
    {
        sqlite3 *db = Globals::state().CallLogDB->handle();
        // Written as raw SQL because the names and numbers hold a NUL character, which the cast
        // from hex stores as text; both rows must be loaded as two distinct callers.
        QCOMPARE(sqlite3_exec(db,
                              "insert into CALLLOG values ('2026-03-21 09:00:00', cast(x'410035' as text), '6');"
                              "insert into CALLLOG values ('2026-03-21 10:00:00', 'A', cast(x'350036' as text));",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        CallListModel list;
        Globals::LoadAllCalls(list);
        QCOMPARE(column(list, CallListModel::ReceivedNameColumn), (QStringList{u"A\u00005"_s, u"A"_s}));
        // The two numbers come back intact, NUL included, rather than being merged with each other
        // or with the names.
        QCOMPARE(column(list, CallListModel::ReceivedNumberColumn), (QStringList{u"6"_s, u"56"_s}));
    }

    void nothingToLoad_data()
    {
        // Three cases: LoadCalls off, no open log, and an open but empty table; touchesView says
        // whether the load runs its status and visibility sequence at all.
        QTest::addColumn<bool>("loadCalls");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("touchesView");
        QTest::newRow("LoadCalls off") << false << true << false;
        QTest::newRow("no call log") << true << false << false;
        QTest::newRow("empty table") << true << true << true;
    }
    void nothingToLoad()
    {
        QFETCH(bool, loadCalls);
        QFETCH(bool, open);
        QFETCH(bool, touchesView);
        // A stored call exists only in the "LoadCalls off" case, proving the setting alone keeps
        // stored calls out of the list.
        if (!touchesView && open)
            Globals::WriteCallToDB(call(u"Stored"_s, u"1"_s, at(21, 9, 0)));
        Globals::state().LoadCalls = loadCalls;
        if (!open)
            Globals::state().CallLogDB.reset();
        // The date of LastCall before the load; none of the cases may change it.
        const QDateTime started = Globals::state().LastCall.CIDDate;

        CallListModel list;
        FakeView shown;
        Globals::LoadAllCalls(list, shown.view());
        QCOMPARE(list.rowCount(), 0);
        QCOMPARE(Globals::state().LastCall.CIDName, u"No Last Call"_s);
        QCOMPARE(Globals::state().LastCall.CIDDate, started);
        QCOMPARE(shown.status, u"Ready"_s);
        QVERIFY(shown.listVisible);
        // The view sees changes exactly when touchesView is set, so only the empty-table case
        // shows the loading sequence.
        QCOMPARE(shown.changes.isEmpty(), !touchesView);
    }

    void rowsWithUnreadableDatesAreLeftOut()
    {
        Globals::WriteCallToDB(call(u"Good"_s, u"1"_s, at(21, 9, 0)));
        sqlite3 *db = Globals::state().CallLogDB->handle();
        // Three rows the load cannot read a date from: free text, an ISO form with T and
        // milliseconds, and NULL.
        QCOMPARE(sqlite3_exec(db,
                              "insert into CALLLOG values ('yesterday', 'Bad', '2');"
                              "insert into CALLLOG values ('2026-03-21T09:00:01.000', 'Bad', '3');"
                              "insert into CALLLOG values (NULL, 'Bad', '4')",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        CallListModel list;
        Globals::LoadAllCalls(list);
        QCOMPARE(column(list, CallListModel::ReceivedNameColumn), QStringList{u"Good"_s});
        QCOMPARE(Globals::state().LastCall.CIDName, u"Good"_s);
        // All three skipped rows are counted in one app-log line, while the good row still loads
        // and becomes the last call.
        QVERIFY(fixture->appLog().contains(u"Call log: 3 calls with a date that could not be read were not loaded"_s));
    }

    // A call log that opened at a call after start-up: its stored calls join the calls listed
    // since, none twice, in the list's sort; the new call stays selected and the last call.
    void callsOfALogOpenedLate_data()
    {
        QTest::addColumn<int>("sortColumn");
        QTest::addColumn<Qt::SortOrder>("order");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("selected");
        // Four calls merged in the list's own sort; selected is the row where the live call ends
        // up: 0 for newest first and by name, 3 for oldest first.
        QTest::newRow("newest first") << int(CallListModel::TimeColumn) << Qt::DescendingOrder
                                      << QStringList{u"Live"_s, u"While Locked"_s, u"Newest Stored"_s,
                                                     u"Older Stored"_s}
                                      << 0;
        QTest::newRow("by name") << int(CallListModel::NameColumn) << Qt::AscendingOrder
                                 << QStringList{u"Live"_s, u"Newest Stored"_s, u"Older Stored"_s, u"While Locked"_s}
                                 << 0;
        QTest::newRow("oldest first") << int(CallListModel::TimeColumn) << Qt::AscendingOrder
                                      << QStringList{u"Older Stored"_s, u"Newest Stored"_s, u"While Locked"_s,
                                                     u"Live"_s}
                                      << 3;
    }
    void callsOfALogOpenedLate()
    {
        QFETCH(int, sortColumn);
        QFETCH(Qt::SortOrder, order);
        QFETCH(QStringList, names);
        QFETCH(int, selected);
        Globals::WriteCallToDB(call(u"OLDER STORED"_s, u"5550000001"_s, at(20, 9, 0)));
        Globals::WriteCallToDB(call(u"NEWEST STORED"_s, u"5550000002"_s, at(21, 9, 0)));

        // The calls listed as the pipeline lists them: one while the log was locked, then the one
        // being stored as the log opens.
        CallListModel list;
        // The sort is set before any row is added, so AddToListBox and the late load both place
        // rows by it.
        list.sort(sortColumn, order);
        // A call listed while the log could not be opened; it is newer than both stored calls.
        CIDEntry whileLocked = call(u"WHILE LOCKED"_s, u"5550000003"_s, at(21, 14, 0));
        whileLocked.CIDConvertedName = u"While Locked"_s;
        Globals::AddToListBox(list, whileLocked, false);
        // The live call at 14:05:07 is newest of all, so it stays the last call after the load.
        CIDEntry live = call(u"LIVE"_s, u"5550000004"_s, at(21, 14, 5, 7));
        live.CIDConvertedName = u"Live"_s;
        Globals::AddToListBox(list, live, false);
        Globals::State &s = Globals::state();
        s.LastCall = live;

        QSignalSpy selections(&list, &CallListModel::selectionChanged);
        QSignalSpy scrolls(&list, &CallListModel::scrollRequested);
        FakeView shown;
        // Must merge the two stored calls into the rows already listed, adding none of them twice.
        Globals::LoadCallsOpenedLate(list, shown.view());

        QCOMPARE(column(list, CallListModel::NameColumn), names);
        QCOMPARE(list.selectedRow(), selected);
        QCOMPARE(list.cell(selected, CallListModel::ReceivedNameColumn), u"LIVE"_s);
        // Exactly one selection change and one scroll request, both naming the live call's row in
        // its new place.
        QCOMPARE(selections.count(), 1);
        QCOMPARE(selections.at(0).at(0).toInt(), selected);
        QCOMPARE(scrolls.count(), 1);
        QCOMPARE(scrolls.at(0).at(0).toInt(), selected);
        // A late load runs the same status and visibility sequence as a load at start-up.
        QCOMPARE(shown.changes,
                 (QStringList{u"status:Loading call log"_s, u"hidden"_s, u"shown"_s, u"status:Ready"_s}));
        QCOMPARE(s.LastCall.CIDName, u"LIVE"_s);
        QCOMPARE(s.LastCall.CIDConvertedName, u"Live"_s);
        QCOMPARE(s.LastCall.CIDDate, at(21, 14, 5, 7));
    }

    // With LoadCalls off the calls listed since start stay alone.
    void logOpenedLateWithoutLoadCalls()
    {
        Globals::WriteCallToDB(call(u"STORED"_s, u"5550000001"_s, at(20, 9, 0)));
        // With LoadCalls off the late load leaves the list and the last call as they were, even
        // though the log has a stored call.
        Globals::state().LoadCalls = false;
        CallListModel list;
        CIDEntry live = call(u"LIVE"_s, u"5550000004"_s, at(21, 14, 5, 7));
        Globals::AddToListBox(list, live, false);
        Globals::state().LastCall = live;
        Globals::LoadCallsOpenedLate(list);
        QCOMPARE(column(list, CallListModel::ReceivedNameColumn), QStringList{u"LIVE"_s});
        QCOMPARE(Globals::state().LastCall.CIDName, u"LIVE"_s);
    }

private:
    // An optional so init can build a new fixture for each test and cleanup can destroy it.
    std::optional<TestState> fixture;
    // Installed as the address book in init; its persons are cleared per test and filled by tests
    // that need labels.
    FakeAddressBook book;
};

// Runs the tests with a core application only, no GUI.
QTEST_GUILESS_MAIN(TestCallLogLoad)
#include "tst_calllogload.moc"
