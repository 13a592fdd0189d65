/*
 * Tests the main call-log window and its mini window together: layout and design values, row
 * heights, the status line, size limits, loading at Init, selection shown in both displays,
 * sorting, the list height rule, column-width texts, RefreshList, the clearing and auto-hide
 * timers, closing and plain-text display. Each test builds its own Windows fixture. In that
 * fixture the call sources and the mini window are built before the main window that points to
 * them, and are destroyed after it. Calls enter the model through Globals::AddToListBox, either
 * from the load hook that Init runs or directly, as a call arriving later would. A fresh TestState
 * is emplaced before each test and reset after it, with the locale set to US English so that date
 * texts have a fixed form.
 */
#include "TestCalls.h"
#include "TestState.h"
#include "processing/CallListModel.h"
#include "processing/CallListRows.h"
#include "processing/DateTexts.h"
#include "records/Globals.h"
#include "shell/Menu.h"
#include "shell/RoundRectStaticText.h"
#include "shell/wMain.h"
#include "shell/wSmallCID.h"
#include "sources/CallSources.h"

#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

using M = CallListModel;

// Builds a time in March of one fixed year with zero seconds. For example, at(19, 9, 7) is 9:07 AM
// on the 19th, which the US English locale shows as "9:07 AM 3/19/26".
QDateTime at(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, 0));
}

// A window with a mini window and call sources without serial ports, torn down in order.
struct Windows
{
    // Declared first so it is destroyed last; the main window receives its address and must not
    // outlive it.
    CallSources sources{nullptr};
    wSmallCID mini;
    // Takes pointers to the two members above, which is why they must be declared before it.
    wMain main{&mini, &sources};
    M &list() { return main.callList(); }

    // Ten calls, newest first after Init: "Caller 9" on the 21st at 09:09 down to "Caller 0".
    void loadTen()
    {
        // The first hook is the load step that Init runs. Call i lands on day 12+i at 9:0i with
        // number 555-010i, and only i == 7 carries the "mobile" label. The true flag marks them as
        // loaded calls, not live ones, and the second hook is left empty.
        main.setHooks({[this] {
                           for (int i = 0; i < 10; ++i)
                               Globals::AddToListBox(list(),
                                                     convertedCall(u"Caller "_s + QString::number(i),
                                                                   u"555-010"_s + QString::number(i), at(12 + i, 9, i),
                                                                   i == 7 ? u"mobile"_s : QString()),
                                                     true);
                       },
                       {}});
        // Init runs the load hook, so the rows exist only after this call.
        main.Init();
    }
};

}  // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Each test gets a new state object; isValid guards against a state that failed to set up.
        QVERIFY(fixture.emplace().isValid());
        // A fixed locale makes the date and AM/PM texts compared below independent of the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void cleanup()
    {
        // Drops the state first, then puts back the C locale so nothing leaks into the next test.
        fixture.reset();
        QLocale::setDefault(QLocale::c());
    }

    void layout_data()
    {
        // One row per control: its expected geometry inside the central widget and its text pixel
        // size.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<int>("pixelSize");

        // The two large labels are 486 wide starting at x 20, so the content area keeps 20 pixels
        // on each side of its 526-pixel width.
        QTest::newRow("RRstName") << u"RRstName"_s << QRect(20, 13, 486, 48) << 32;
        QTest::newRow("RRstNumber") << u"RRstNumber"_s << QRect(20, 73, 486, 48) << 32;
        QTest::newRow("pbClearLog") << u"pbClearLog"_s << QRect(20, 137, 90, 20) << 9;
        QTest::newRow("stStatusText") << u"stStatusText"_s << QRect(230, 138, 276, 19) << 12;
        // The list starts at y 175 and is 158 high, ending at 333, which leaves 12 pixels below it
        // in the 345-high design area; listHeightRule relies on this same 12-pixel margin.
        QTest::newRow("lbCallLog") << u"lbCallLog"_s << QRect(20, 175, 486, 158) << 12;
    }

    void layout()
    {
        QFETCH(QString, control);
        QFETCH(QRect, geometry);
        QFETCH(int, pixelSize);

        Windows w;
        w.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.main));
        const QHash<QString, QWidget *> controls{{u"RRstName"_s, w.main.RRstName},
                                                 {u"RRstNumber"_s, w.main.RRstNumber},
                                                 {u"pbClearLog"_s, w.main.pbClearLog},
                                                 {u"stStatusText"_s, w.main.stStatusText},
                                                 {u"lbCallLog"_s, w.main.lbCallLog}};
        // Every data row uses a key of this hash, so the lookup always finds a widget here.
        QWidget *widget = controls.value(control);
        QCOMPARE(widget->parentWidget(), w.main.centralWidget());
        QCOMPARE(w.main.centralWidget()->size(), QSize(526, 345));
        QCOMPARE(widget->geometry(), geometry);
        // The rounded labels keep their text size in their own property, so they are checked
        // through TextSize instead of the widget font.
        if (auto *large = qobject_cast<RoundRectStaticText *>(widget))
            QCOMPARE(large->TextSize(), pixelSize);
        else
            QCOMPARE(widget->font().pixelSize(), pixelSize);
    }

    void design()
    {
        Windows w;
        wMain &m = w.main;
        QCOMPARE(m.windowTitle(), u"Ringmark"_s);
        // The window can be minimised but offers neither a close nor a maximise button.
        QVERIFY(!(m.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(m.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(m.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(m.pbClearLog->text(), u"Clear List"_s);
        QCOMPARE(m.stStatusText->text(), QString());
        for (RoundRectStaticText *large : {m.RRstName, m.RRstNumber}) {
            QCOMPARE(large->OvalWidth(), 16);
            QCOMPARE(large->OvalHeight(), 16);
            QCOMPARE(large->TextColor(), QColor(Qt::black));
            QCOMPARE(large->BackgroundColor(), QColor(Qt::white));
            QCOMPARE(large->focusPolicy(), Qt::NoFocus);
        }
        QCOMPARE(m.stStatusText->focusPolicy(), Qt::NoFocus);
        // Walks the focus chain from the Clear button to the next widget that accepts Tab focus.
        // The loop also stops if it comes back round to the button, so a missing list ends in a
        // failed comparison instead of an endless loop.
        QWidget *next = m.pbClearLog->nextInFocusChain();
        while (next != m.pbClearLog && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        QCOMPARE(next, m.lbCallLog);  // the only two that take the focus, in this order

        // The list: headings, three shown columns of 150 and three hidden ones, none resizable yet.
        QCOMPARE(m.lbCallLog->model(), &w.list());
        // The width text lists all six columns in order; the three hidden ones read as 0.
        QCOMPARE(m.columnWidths(), u"150,150,150,0,0,0"_s);
        for (int c = 3; c < 6; ++c)
            QVERIFY(m.lbCallLog->isColumnHidden(c));
        // Columns stay fixed until Init; initLoadsNewestFirstAndStartsTheSources checks that they
        // become interactive afterwards.
        QCOMPARE(m.lbCallLog->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
        QCOMPARE(m.lbCallLog->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(!m.lbCallLog->showGrid());
        // The model is sorted by time even before any call is loaded.
        QCOMPARE(w.list().sortColumn(), int(M::TimeColumn));

        // Timers: the clearing and auto-hide timers off, the e-mail timer running.
        QVERIFY(!m.AutoHideTimer->isActive());
        // Intervals are in milliseconds: 1 s for auto-hide and 17 s for the text reset. Neither
        // runs until something arms it.
        QCOMPARE(m.AutoHideTimer->interval(), 1000);
        QVERIFY(!m.bigTextResetTimer->isActive());
        QCOMPARE(m.bigTextResetTimer->interval(), 17000);
        // The e-mail timer runs from construction and repeats every two minutes.
        QVERIFY(m.tEMailSender->isActive());
        QVERIFY(!m.tEMailSender->isSingleShot());
        QCOMPARE(m.tEMailSender->interval(), 120000);
    }

    // Rows as high as their 12-pixel text needs, so that the list of the window as designed shows
    // about eight of them; selecting one leaves the headings as they were. The counts are those of
    // DejaVu Sans, which the install script brings: a machine's own default font may have taller
    // lines, and its rows are as high as those need.
    void rowsFitTheirText()
    {
        const QFont machineFont = QApplication::font();
        // The scope guard puts the machine's font back on every exit, including the skip and any
        // failed check.
        const auto restoreFont = qScopeGuard([&] { QApplication::setFont(machineFont); });
        QApplication::setFont(QFont(u"DejaVu Sans"_s));
        // QFontInfo reports the family actually resolved, so a substituted font is detected here
        // and the test is skipped.
        if (QFontInfo(QApplication::font()).family() != u"DejaVu Sans"_s)
            QSKIP("DejaVu Sans is not installed");
        Windows w;
        w.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.main));
        w.loadTen();
        QTableView *list = w.main.lbCallLog;
        const int rowHeight = list->rowHeight(0);
        // Each row is the font's line height plus 4 pixels. A 14-pixel line, for example, gives an
        // 18-pixel row.
        QCOMPARE(rowHeight, QFontMetrics(list->font()).height() + 4);
        QVERIFY2(rowHeight >= 16 && rowHeight <= 20, qPrintable(QString::number(rowHeight)));
        // Integer division counts only the rows that fit whole in the viewport.
        const int shown = list->viewport()->height() / rowHeight;
        QVERIFY2(shown >= 7 && shown <= 9, qPrintable(QString::number(shown)));

        QHeaderView *headings = list->horizontalHeader();
        // With heading highlighting off, a selection cannot change how the headings are drawn; the
        // pixel comparison below checks exactly that.
        QVERIFY(!headings->highlightSections());
        w.list().setSelectedRow(2);
        QVERIFY(list->selectionModel()->isRowSelected(2, {}));
        const QImage before = headings->grab().toImage();
        w.list().setSelectedRow(-1);
        QCOMPARE(headings->grab().toImage(), before);
    }

    // The status line shows what the call sources report of the modem.
    void statusLineFollowsTheModem()
    {
        Windows w;
        // Turns the modem on with port 0, which ConnectToModem reports as an invalid port on the
        // status line.
        Globals::state().HasCIDModem = true;
        Globals::state().PortNumber = 0;
        w.main.ConnectToModem();
        QCOMPARE(w.main.stStatusText->text(), u"Invalid modem port selected"_s);
        // Starting the servers and clients while the modem is still on leaves the modem's message
        // in place.
        w.main.StartServersAndClients();
        QCOMPARE(w.main.stStatusText->text(), u"Invalid modem port selected"_s);
        // With the modem off, the next start empties the status line.
        Globals::state().HasCIDModem = false;
        w.main.StartServersAndClients();
        QCOMPARE(w.main.stStatusText->text(), QString());
    }

    // The limits hold for the content area, below the menu bar.
    void sizeLimits()
    {
        // Declared before the windows, so the menu outlives the menu bar it is added to.
        Menu menu;
        Windows w;
        menu.addTo(w.main.menuBar());
        w.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.main));
        // The frame is everything above the content area, here the menu bar, so it must be
        // positive once a menu is present.
        const int frame = w.main.height() - w.main.contentHeight();
        QVERIFY(frame > 0);
        QCOMPARE(w.main.centralWidget()->y(), frame);
        QCOMPARE(w.main.minimumWidth(), 526);
        QCOMPARE(w.main.maximumWidth(), 526);
        // The limits are 132 to 32000 content pixels high, each plus the frame; the width is fixed
        // at 526.
        QCOMPARE(w.main.minimumHeight(), 132 + frame);
        QCOMPARE(w.main.maximumHeight(), 32000 + frame);
        // A request below the minimum is raised to it: 50 becomes 132.
        w.main.setContentHeight(50);
        QCOMPARE(w.main.contentHeight(), 132);
    }

    void initLoadsNewestFirstAndStartsTheSources()
    {
        // Set before the window is built, so that Init's window title can be checked against it.
        Globals::state().AppName = u"RingmarkX"_s;
        Windows w;
        w.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.main));
        // Puts text in the large labels and the modem buffer so that the checks below can show
        // Init emptying them.
        w.main.DisplayNameNumber(u"old"_s, u"old"_s);
        w.sources.ModemReadBuffer = u"RING"_s;
        w.loadTen();

        QCOMPARE(w.main.windowTitle(), u"RingmarkX"_s);
        QVERIFY(!w.sources.MainSerialFlush->isActive());
        QCOMPARE(w.main.RRstName->Text(), QString());
        QCOMPARE(w.main.RRstNumber->Text(), QString());
        QCOMPARE(w.sources.ModemReadBuffer, QString());
        QCOMPARE(w.list().rowCount(), 10);
        QCOMPARE(w.list().cell(0, M::NameColumn), u"Caller 9"_s);
        QCOMPARE(w.list().cell(9, M::NameColumn), u"Caller 0"_s);
        // Init leaves the heading's sort indicator on the time column, newest first, matching the
        // model order.
        QCOMPARE(w.main.lbCallLog->horizontalHeader()->sortIndicatorSection(), int(M::TimeColumn));
        QCOMPARE(w.main.lbCallLog->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(w.list().selectedRow(), -1);
        QVERIFY(w.main.lbCallLog->selectionModel()->selectedRows().isEmpty());
        // The view is scrolled by one row, so row 1 sits at the top.
        // aPipelineCallIsSelectedAndInView expects row 0 there after a live call instead.
        QCOMPARE(w.main.lbCallLog->rowAt(0), 1);  // the second row is the top visible row
        for (int c = 0; c < 3; ++c)
            QCOMPARE(w.main.lbCallLog->horizontalHeader()->sectionResizeMode(c), QHeaderView::Interactive);
        // Only the last seven log lines are compared, the start-up steps in order, since earlier
        // lines depend on the rest of the set-up.
        const QStringList logLines = fixture->appLogLines();
        QCOMPARE(logLines.mid(logLines.size() - 7),
                 (QStringList{u"Starting Modems, Servers and Clients"_s, u"Modem checkbox not selected"_s,
                              u"No KITE Server"_s, u"No NCID Server"_s, u"No KITE Client"_s, u"No NCID Client"_s,
                              u"No YAC Client"_s}));
    }

    void initWithAnEmptyLog()
    {
        Windows w;
        // No hook was set, so Init loads nothing and leaves no selection on the empty list.
        w.main.Init();
        QCOMPARE(w.list().rowCount(), 0);
        QCOMPARE(w.list().selectedRow(), -1);
    }

    // Selecting the third of ten rows shows it in the large labels and in the mini window, by code
    // or by a click, and selecting it again by code shows it again.
    void selectionShowsTheRowInBothDisplays()
    {
        Windows w;
        w.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.main));
        w.loadTen();
        // Rows are newest first (Caller 9, 8, 7), so row 2 is Caller 7, received on the 19th at
        // 9:07.
        const QString date = Globals::ShortDateTimeText(at(19, 9, 7));
        const auto check = [&] {
            QCOMPARE(w.main.RRstName->Text(), u"Caller 7 (mobile)"_s);
            QCOMPARE(w.main.RRstNumber->Text(), u"(555) 555-0107"_s);
            QCOMPARE(w.mini.stName->text(), u"Caller 7 (mobile)"_s);
            QCOMPARE(w.mini.StNumber->text(), u"(555) 555-0107"_s);
            // The mini window counts from 1 over all rows: row 2 of ten reads "Call 3/10".
            QCOMPARE(w.mini.stDate->text(), date + u" Call 3/10"_s);
            QCOMPARE(w.main.lbCallLog->selectionModel()->selectedRows().value(0).row(), 2);
        };
        QCOMPARE(date, u"9:07 AM 3/19/26"_s);

        w.list().setSelectedRow(2);
        check();

        // Overwrites both displays, then selects the same row again to show that a repeated
        // selection still redraws them.
        w.main.DisplayNameNumber(u"x"_s, u"y"_s);
        w.list().setSelectedRow(2);
        check();

        // Clears the selection first so that the click below makes a real change. Clicking the
        // centre of row 2's telephone cell must select the row just as code does.
        w.list().setSelectedRow(-1);
        w.main.DisplayNameNumber(u"x"_s, u"y"_s);
        const QRect cell = w.main.lbCallLog->visualRect(w.list().index(2, M::TelephoneColumn));
        QTest::mouseClick(w.main.lbCallLog->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(w.list().selectedRow(), 2);
        check();
    }

    void removingTheSelectionKeepsTheDisplays()
    {
        Windows w;
        w.loadTen();
        // Row 4 is Caller 5, whose texts are captured to show that removing the selection leaves
        // the displays untouched.
        w.list().setSelectedRow(4);
        const QString name = w.main.RRstName->Text();
        const QString date = w.mini.stDate->text();
        w.list().setSelectedRow(-1);
        QCOMPARE(w.main.RRstName->Text(), name);
        QCOMPARE(w.mini.stDate->text(), date);
        QVERIFY(w.main.lbCallLog->selectionModel()->selectedRows().isEmpty());
        w.list().setSelectedRow(4);
        // A click that removes the selection in the view leaves the displays as well.
        w.main.lbCallLog->clearSelection();
        QCOMPARE(w.list().selectedRow(), -1);
        QCOMPARE(w.main.RRstName->Text(), name);
    }

    // Clicking the "Time" heading sorts by the hidden date-time texts: ascending, a call at 9:05
    // comes after a call at 10:00 of the day before.
    void timeHeadingSortsByTheDateCode()
    {
        Windows w;
        w.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.main));
        // Adds the three calls out of time order, so the order checked after Init comes from
        // sorting.
        w.main.setHooks({[&w] {
                             Globals::AddToListBox(w.list(), convertedCall(u"Early"_s, u"1"_s, at(21, 9, 5)), true);
                             Globals::AddToListBox(w.list(), convertedCall(u"Day before"_s, u"2"_s, at(20, 10, 0)),
                                                   true);
                             Globals::AddToListBox(w.list(), convertedCall(u"Late"_s, u"3"_s, at(21, 11, 0)), true);
                         },
                         {}});
        w.main.Init();
        QHeaderView *header = w.main.lbCallLog->horizontalHeader();
        const auto names = [&] {
            QStringList n;
            for (int r = 0; r < w.list().rowCount(); ++r)
                n.append(w.list().cell(r, M::NameColumn));
            return n;
        };
        // After Init the list is newest first by time.
        QCOMPARE(names(), (QStringList{u"Late"_s, u"Early"_s, u"Day before"_s}));

        // The click lands 20 pixels inside the time heading so that it cannot hit a section edge.
        const int x = header->sectionViewportPosition(M::TimeColumn) + 20;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        // One click on the heading that is already the sort column reverses the order to
        // ascending. The 9:05 call on the 21st then sorts after the 10:00 call on the 20th.
        QCOMPARE(w.list().sortOrder(), Qt::AscendingOrder);
        QCOMPARE(names(), (QStringList{u"Day before"_s, u"Early"_s, u"Late"_s}));

        // The three names are already in alphabetical order, so sorting by name keeps them as they
        // were; only the sort column changes.
        const int nameX = header->sectionViewportPosition(M::NameColumn) + 20;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(nameX, header->height() / 2));
        QCOMPARE(w.list().sortColumn(), int(M::NameColumn));
        QCOMPARE(names(), (QStringList{u"Day before"_s, u"Early"_s, u"Late"_s}));
    }

    void aPipelineCallIsSelectedAndInView()
    {
        Windows w;
        w.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.main));
        w.loadTen();
        // The false flag adds the call as a live arrival. Its day, the 25th, is newer than all ten
        // calls, so it becomes row 0 and is selected.
        Globals::AddToListBox(w.list(), convertedCall(u"New"_s, u"5550199"_s, at(25, 8, 0), u"home"_s), false);
        QCOMPARE(w.list().selectedRow(), 0);
        QCOMPARE(w.list().cell(0, M::NameColumn), u"New (home)"_s);
        QCOMPARE(w.main.RRstName->Text(), u"New (home)"_s);
        // Eleven rows now, with the new call the first: "Call 1/11".
        QCOMPARE(w.mini.stDate->text(), Globals::ShortDateTimeText(at(25, 8, 0)) + u" Call 1/11"_s);
        QCOMPARE(w.main.lbCallLog->rowAt(0), 0);
        QCOMPARE(w.main.lbCallLog->selectionModel()->selectedRows().value(0).row(), 0);
    }

    void clearListEmptiesTheListOnly()
    {
        Windows w;
        w.loadTen();
        // Row 1 is Caller 8, whose texts must stay in both displays after the list is emptied.
        w.list().setSelectedRow(1);
        QTest::mouseClick(w.main.pbClearLog, Qt::LeftButton);
        QCOMPARE(w.list().rowCount(), 0);
        QCOMPARE(w.list().selectedRow(), -1);
        QCOMPARE(w.main.RRstName->Text(), u"Caller 8"_s);
        QCOMPARE(w.mini.StNumber->text(), u"(555) 555-0108"_s);
        // A second click on the empty list must do nothing.
        QTest::mouseClick(w.main.pbClearLog, Qt::LeftButton);  // empty: no change, no fault
        QCOMPARE(w.list().rowCount(), 0);
    }

    // The list's height and whether its bottom follows the window, for a series of window heights.
    void listHeightRule_data()
    {
        QTest::addColumn<QList<int>>("heights");
        QTest::addColumn<int>("listHeight");
        QTest::addColumn<bool>("follows");

        // Below the design height, the list height is the content height minus 175 (its top) minus
        // a 12-pixel margin, while the list follows the bottom. For example, 345 gives 158 and 500
        // gives 313.
        QTest::newRow("design") << QList<int>{345} << 158 << true;
        QTest::newRow("grown while following") << QList<int>{345, 500} << 313 << true;
        // 220 is the lowest height that still follows: 220 - 175 - 12 = 33.
        QTest::newRow("220 follows") << QList<int>{220} << 33 << true;
        // Below 220 the list stops following and keeps 33 pixels, even though it then reaches past
        // the content area.
        QTest::newRow("219 stops following at 33") << QList<int>{219} << 33 << false;
        QTest::newRow("219 then 220") << QList<int>{219, 220} << 33 << true;
        // Following resumes at 220 and stops again as soon as the height falls back to 219.
        QTest::newRow("220 then 219") << QList<int>{219, 220, 219} << 33 << false;
        QTest::newRow("shrunk further keeps 33") << QList<int>{219, 132} << 33 << false;
        // Growing from the minimum to 400 follows again: 400 - 175 - 12 = 213.
        QTest::newRow("from the minimum to 400") << QList<int>{132, 400} << 213 << true;
        QTest::newRow("from 345 to the minimum") << QList<int>{345, 132} << 33 << false;
    }

    void listHeightRule()
    {
        QFETCH(QList<int>, heights);
        QFETCH(int, listHeight);
        QFETCH(bool, follows);

        Windows w;
        w.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.main));
        for (int h : heights) {
            // Every listed height lies within the 132 to 32000 limits, so each is taken as given.
            w.main.setContentHeight(h);
            QCOMPARE(w.main.contentHeight(), h);
        }
        QCOMPARE(w.main.lbCallLog->height(), listHeight);
        // Only the height changes; the list's top stays at 175.
        QCOMPARE(w.main.lbCallLog->y(), 175);
        QCOMPARE(w.main.listFollowsBottom(), follows);
    }

    // A resize by other means than setContentHeight (the user dragging the edge) runs the rule.
    void resizingTheWindowRunsTheRule()
    {
        Windows w;
        w.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.main));
        const int frame = w.main.height() - w.main.contentHeight();
        // The frame is added back because resize takes the outer window size while the rule works
        // on the content height.
        w.main.resize(526, 200 + frame);
        // The resize arrives through window events, so the check waits for it. At 200, which is
        // below 220, the list keeps 33 and stops following.
        QTRY_COMPARE(w.main.contentHeight(), 200);
        QCOMPARE(w.main.lbCallLog->height(), 33);
        QVERIFY(!w.main.listFollowsBottom());
    }

    void columnWidths_data()
    {
        QTest::addColumn<QString>("widths");
        QTest::addColumn<QString>("result");
        QTest::newRow("saved widths") << u"200,120,90,0,0,0"_s << u"200,120,90,0,0,0"_s;
        QTest::newRow("hidden column shown") << u"100,100,100,40,0,0"_s << u"100,100,100,40,0,0"_s;
        // Fields that are empty or missing keep the column's current width: 150 for columns 1 and
        // 2, and 0 for the hidden ones.
        QTest::newRow("empty fields keep their column") << u"120,,"_s << u"120,150,150,0,0,0"_s;
        // An empty text changes nothing, and the result still lists all six columns.
        QTest::newRow("empty text") << QString() << u"150,150,150,0,0,0"_s;
    }

    void columnWidths()
    {
        QFETCH(QString, widths);
        QFETCH(QString, result);
        Windows w;
        w.main.setColumnWidths(widths);
        QCOMPARE(w.main.columnWidths(), result);
    }

    // RefreshList converts every row again from its received name and number, rewrites only the
    // shown name and number, and selects the same row again.
    void refreshListKeepsMarksAndSelection_data()
    {
        QTest::addColumn<int>("selected");
        QTest::newRow("third row selected") << 2;
        QTest::newRow("none selected") << -1;
    }

    void refreshListKeepsMarksAndSelection()
    {
        QFETCH(int, selected);
        Windows w;
        M &list = w.list();
        // Sorted by time, newest first, so the calls added on the 20th, 21st and 22nd appear as
        // Smith, Doe and O'Brien in rows 2, 1 and 0.
        list.sort(M::TimeColumn, Qt::DescendingOrder);
        const QList<QPair<QString, QString>> received{
            {u"SMITH JOHN"_s, u"5551234567"_s}, {u"DOE JANE"_s, u"5559876543"_s}, {u"O'BRIEN PAT"_s, u"5550001111"_s}};
        for (int i = 0; i < received.size(); ++i) {
            // The shown name "old" plus i differs from the received texts set below, so a refresh
            // that converts again from the received fields is visible.
            CIDEntry e = convertedCall(u"old"_s + QString::number(i), u"x"_s, at(20 + i, 9, 0), u"label"_s);
            e.CIDName = received[i].first;
            e.CIDNumber = received[i].second;
            Globals::AddToListBox(list, e, false);
        }
        // A different mark on each row, to prove that RefreshList keeps each mark on its own row.
        list.setPendingMail(0, false);
        list.setPendingMail(1, true);
        list.setSentMailPicture(2, true);
        list.setSelectedRow(selected);
        // Captures the time and date-code columns so they can be shown unchanged after the
        // refresh.
        QStringList before1, before3;
        for (int r = 0; r < 3; ++r) {
            before1.append(list.cell(r, M::TimeColumn));
            before3.append(list.cell(r, M::DateCodeColumn));
        }

        // With name reformatting and this number format on, "SMITH JOHN" and "5551234567" become
        // "Smith John" and "(555) 123-4567".
        Globals::state().ReformatName = true;
        Globals::state().NumberFormats = {u"(###) ###-####"_s};
        // A marker text: if no row is selected, the refresh must leave the displays showing it.
        w.main.DisplayNameNumber(u"shown before"_s, u"-"_s);
        w.main.RefreshList();

        QCOMPARE(list.cell(0, M::NameColumn), u"O'Brien Pat"_s);
        QCOMPARE(list.cell(0, M::TelephoneColumn), u"(555) 000-1111"_s);
        QCOMPARE(list.cell(1, M::NameColumn), u"Doe Jane"_s);
        QCOMPARE(list.cell(2, M::NameColumn), u"Smith John"_s);
        QCOMPARE(list.cell(2, M::TelephoneColumn), u"(555) 123-4567"_s);
        for (int r = 0; r < 3; ++r) {
            QCOMPARE(list.cell(r, M::TimeColumn), before1[r]);
            QCOMPARE(list.cell(r, M::DateCodeColumn), before3[r]);
        }
        QCOMPARE(list.cell(0, M::ReceivedNameColumn), u"O'BRIEN PAT"_s);
        QCOMPARE(list.cell(0, M::ReceivedNumberColumn), u"5550001111"_s);
        QVERIFY(!list.pendingMail(0));
        QVERIFY(list.pendingMail(1));
        QVERIFY(list.sentMailPicture(2));
        QVERIFY(!list.sentMailPicture(1));
        QCOMPARE(list.selectedRow(), selected);
        if (selected >= 0) {
            QCOMPARE(w.main.RRstName->Text(), u"Smith John"_s);
            QCOMPARE(w.main.RRstNumber->Text(), u"(555) 123-4567"_s);
            QCOMPARE(w.mini.stName->text(), u"Smith John"_s);
        } else {
            QCOMPARE(w.main.RRstName->Text(), u"shown before"_s);
        }
    }

    void clearingTimer_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("clearSetting");
        QTest::addColumn<bool>("armed");
        QTest::addColumn<int>("period");
        QTest::addColumn<bool>("cleared");

        // The period is seconds times 1000. With clearing off, the timer is still armed but the
        // texts stay when it fires.
        QTest::newRow("5 s, clearing on") << 5 << true << true << 5000 << true;
        QTest::newRow("5 s, clearing off") << 5 << false << true << 5000 << false;
        // Zero or negative seconds arm nothing and leave the interval at 0.
        QTest::newRow("0 s: stays") << 0 << true << false << 0 << false;
        QTest::newRow("negative: stays") << -3 << true << false << 0 << false;
        // The maximum int in seconds would overflow when multiplied by 1000 to milliseconds, and
        // is expected as the largest int interval.
        QTest::newRow("too long for a timer: clamped")
            << std::numeric_limits<int>::max() << true << true << std::numeric_limits<int>::max() << true;
    }

    void clearingTimer()
    {
        QFETCH(int, seconds);
        QFETCH(bool, clearSetting);
        QFETCH(bool, armed);
        QFETCH(int, period);
        QFETCH(bool, cleared);

        Windows w;
        Globals::state().ClearMainDisplaySeconds = seconds;
        Globals::state().ClearMainDisplay = clearSetting;
        w.main.DisplayNameNumber(u"Ann"_s, u"555"_s);
        QCOMPARE(w.main.RRstName->Text(), u"Ann"_s);
        QCOMPARE(w.main.bigTextResetTimer->isActive(), armed);
        QCOMPARE(w.main.bigTextResetTimer->interval(), period);
        if (!armed)
            return;
        QVERIFY(w.main.bigTextResetTimer->isSingleShot());
        w.main.bigTextResetTimer->setInterval(10);  // restarts it with a short period
        // Waits until the single shot has fired, since the timer then stops.
        QTRY_VERIFY(!w.main.bigTextResetTimer->isActive());
        QCOMPARE(w.main.RRstName->Text(), cleared ? QString() : u"Ann"_s);
        QCOMPARE(w.main.RRstNumber->Text(), cleared ? QString() : u"555"_s);
    }

    void nextDisplayRestartsTheClearingTimer()
    {
        Windows w;
        Globals::state().ClearMainDisplaySeconds = 5;
        Globals::state().ClearMainDisplay = true;
        w.main.DisplayNameNumber(u"Ann"_s, u"1"_s);
        // With the period now 0, the next display stops the timer that the previous one armed.
        Globals::state().ClearMainDisplaySeconds = 0;
        w.main.DisplayNameNumber(u"Bob"_s, u"2"_s);
        QVERIFY(!w.main.bigTextResetTimer->isActive());
        QCOMPARE(w.main.RRstName->Text(), u"Bob"_s);
    }

    void autoHideTimer_data()
    {
        QTest::addColumn<bool>("showBig");
        QTest::addColumn<bool>("callShow");
        QTest::newRow("big window") << true << true;
        QTest::newRow("big window, showing switched off since") << true << false;
        QTest::newRow("mini window") << false << true;
    }

    void autoHideTimer()
    {
        QFETCH(bool, showBig);
        QFETCH(bool, callShow);
        Windows w;
        w.main.show();
        w.mini.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.main));
        Globals::state().AutoHideSeconds = 30;
        // 30 seconds becomes a 30000 ms single shot.
        w.main.RestartAutoHideTimer();
        QVERIFY(w.main.AutoHideTimer->isActive());
        QVERIFY(w.main.AutoHideTimer->isSingleShot());
        QCOMPARE(w.main.AutoHideTimer->interval(), 30000);

        // Set after arming, so the timeout reads these settings when it fires and not when it
        // starts.
        Globals::state().ShowBig = showBig;
        Globals::state().CallShow = callShow;
        w.main.AutoHideTimer->setInterval(10);
        QTRY_VERIFY(!w.main.AutoHideTimer->isActive());
        // With ShowBig on, the timeout minimises the main window and leaves the mini window shown;
        // with it off, the main window stays and the mini window is hidden. CallShow does not
        // change the outcome in these rows.
        QTRY_COMPARE(w.main.isMinimized(), showBig);
        QCOMPARE(w.mini.isVisible(), showBig);
    }

    void autoHidePeriodIsClamped()
    {
        Windows w;
        // The maximum int in seconds is expected as the largest int interval, and the timer still
        // runs.
        Globals::state().AutoHideSeconds = std::numeric_limits<int>::max();
        w.main.RestartAutoHideTimer();
        QCOMPARE(w.main.AutoHideTimer->interval(), std::numeric_limits<int>::max());
        QVERIFY(w.main.AutoHideTimer->isActive());
        // Zero seconds gives a zero interval.
        Globals::state().AutoHideSeconds = 0;
        w.main.RestartAutoHideTimer();
        QCOMPARE(w.main.AutoHideTimer->interval(), 0);
    }

    void closingHidesUnlessQuitting()
    {
        Windows w;
        int writes = 0;
        bool stoppedBeforeWrite = false;
        // The second hook counts writes and records whether the stop line had already been logged
        // when the write ran.
        w.main.setHooks({{}, [&] {
                             ++writes;
                             stoppedBeforeWrite = fixture->appLog().contains(u"Stopping"_s);
                         }});
        w.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.main));

        // While not quitting, closing is refused and only hides the window: nothing is written and
        // nothing is stopped.
        QVERIFY(!w.main.close());
        QVERIFY(w.main.isHidden());
        QCOMPARE(writes, 0);
        QVERIFY(!fixture->appLog().contains(u"Stopping"_s));

        w.main.show();
        // When quitting, the close is accepted. The write hook runs once, before the stop message,
        // which ends the log.
        Globals::state().IsQuitting = true;
        QVERIFY(w.main.close());
        QCOMPARE(writes, 1);
        QVERIFY(!stoppedBeforeWrite);
        QVERIFY(fixture->appLog().endsWith(u": Stopping Modems, Servers and Clients\n"_s));
    }

    // Names and numbers are shown as typed, never as markup.
    void callerTextsArePlainText()
    {
        Windows w;
        // Markup in both the name and the number; every label must show it literally.
        Globals::AddToListBox(w.list(), convertedCall(u"<b>x</b>"_s, u"<i>1</i>"_s, at(21, 9, 0)), false);
        QCOMPARE(w.mini.stName->text(), u"<b>x</b>"_s);
        for (QLabel *label : {w.mini.stName, w.mini.StNumber, w.mini.stDate, w.main.stStatusText})
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(w.main.RRstName->Text(), u"<b>x</b>"_s);
    }

    // With RINGMARKX_SCREENSHOTS set to a folder, saves the main window and the mini window with
    // a few calls as PNG files there.
    void screenshots()
    {
        // Runs only when the variable names a folder, so ordinary runs skip it.
        const QString folder = qEnvironmentVariable("RINGMARKX_SCREENSHOTS");
        if (folder.isEmpty())
            QSKIP("RINGMARKX_SCREENSHOTS not set");
        Globals::state().AppName = u"RingmarkX"_s;
        Windows w;
        w.main.setHooks(
            {[&w] {
                 Globals::AddToListBox(w.list(), convertedCall(u"Smith John"_s, u"555-1234"_s, at(20, 10, 0)), true);
                 Globals::AddToListBox(w.list(), convertedCall(u"Doe Jane"_s, u"555-9876"_s, at(21, 9, 5), u"mobile"_s),
                                       true);
                 Globals::AddToListBox(w.list(), convertedCall(u"<b>x</b>"_s, u"555-0000"_s, at(21, 11, 30)), true);
             },
             {}});
        w.main.show();
        w.mini.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.main));
        QVERIFY(QTest::qWaitForWindowExposed(&w.mini));
        w.main.Init();
        // Status text set directly, so the picture shows a line without a modem.
        w.main.stStatusText->setText(u"Modem OK: Waiting for Call"_s);
        Globals::state().SendEmail = true;
        Globals::AddToListBox(w.list(), convertedCall(u"Test Call"_s, u"555-5555"_s, at(22, 14, 5), u"work"_s), false);
        // Marks row 2 as having sent a picture, and selects row 1 so the displays show it.
        w.list().setSentMailPicture(2, true);
        w.list().setSelectedRow(1);
        // Gives the windows time to paint before they are grabbed.
        QTest::qWait(200);
        QVERIFY(w.main.grab().save(folder + u"/main.png"_s));
        QVERIFY(w.mini.grab().save(folder + u"/mini.png"_s));
        // 219 is just below the following threshold, so this picture shows the list held at 33
        // pixels.
        w.main.setContentHeight(219);
        QTest::qWait(100);
        QVERIFY(w.main.grab().save(folder + u"/main-219.png"_s));
    }

private:
    // Optional so that init can build a new state and cleanup can destroy it around each test.
    std::optional<TestState> fixture;
};

// Creates the application object the widgets need and runs each private slot as a test, with init
// and cleanup around it.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
