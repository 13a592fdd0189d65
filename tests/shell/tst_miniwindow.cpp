/*
 * Tests the small always-on-top caller-ID window wSmallCID: its fixed layout, the up and down
 * arrows that move the selected row of a CallListModel, the three labels that show the selected
 * call when a wMain drives it, and how closing behaves. Every test gets a fresh TestState and a
 * United States English default locale from init, and both are undone in cleanup, so date text
 * such as "8:00 AM 3/2/26" stays stable. addCalls builds rows through Globals::AddToListBox, as
 * the program's own calls would be.
 */
#include "TestState.h"
#include "processing/CallListModel.h"
#include "processing/CallListRows.h"
#include "records/Globals.h"
#include "shell/UpDownArrows.h"
#include "shell/wMain.h"
#include "shell/wSmallCID.h"

#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

using M = CallListModel;

// Call i gets the name "CALLER i", the number 5550100 + i and a date of March 1 + i at 8:00; the
// converted name "Caller i" is what the labels show. For example, i = 2 gives 5550102 on 3/3/26.
void addCalls(M &list, int count)
{
    for (int i = 0; i < count; ++i) {
        CIDEntry e;
        e.CIDName = u"CALLER "_s + QString::number(i);
        e.CIDNumber = QString::number(5550100 + i);
        e.CIDDate = QDateTime(QDate(2026, 3, 1 + i), QTime(8, 0));
        e.CIDConvertedName = u"Caller "_s + QString::number(i);
        e.CIDConvertedNumber = e.CIDNumber;
        Globals::AddToListBox(list, e, true);
    }
}

}  // namespace

class TestMiniWindow : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void cleanup()
    {
        fixture.reset();
        // Returns the default to C so the next test class or run does not inherit the US format.
        QLocale::setDefault(QLocale::c());
    }

    void design()
    {
        wSmallCID mini;
        QCOMPARE(mini.windowTitle(), u"CID Info"_s);
        QCOMPARE(mini.size(), QSize(213, 64));
        QCOMPARE(mini.minimumSize(), QSize(213, 64));
        QCOMPARE(mini.maximumSize(), QSize(213, 64));
        QCOMPARE(mini.windowType(), Qt::Tool);
        QVERIFY(mini.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(mini.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(mini.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(mini.autoFillBackground());
        QCOMPARE(mini.palette().color(QPalette::Window), QColor(Qt::white));

        // The labels sit at tops 6, 26 and 46, each 14 high, which leaves a 6-pixel gap between
        // them.
        const QList<QPair<QLabel *, int>> labels{{mini.stName, 6}, {mini.StNumber, 26}, {mini.stDate, 46}};
        for (const auto &[label, top] : labels) {
            QCOMPARE(label->geometry(), QRect(10, top, 170, 14));
            QCOMPARE(label->font().pixelSize(), 11);
            QCOMPARE(label->alignment(), Qt::AlignCenter);
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY(!label->wordWrap());
            QCOMPARE(label->text(), QString());
        }
        // The labels end at x 180, so the arrows stand clear of them, at the right edge of the
        // 213-wide window.
        QCOMPARE(mini.laChangeCall->geometry(), QRect(192, 20, 13, 23));
        QVERIFY(mini.laChangeCall->isEnabled());
    }

    // Up and down from every kind of position: (rows, selected row before, arrow, selected row
    // after, whether a selection was made).
    void arrows_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("selects");

        QTest::newRow("up from the middle") << 5 << 2 << true << 1 << true;
        QTest::newRow("down from the middle") << 5 << 2 << false << 3 << true;
        QTest::newRow("up on the top row") << 5 << 0 << true << 0 << false;
        QTest::newRow("down on the bottom row") << 5 << 4 << false << 4 << false;
        QTest::newRow("up with none selected") << 5 << -1 << true << -1 << false;
        // Down with nothing selected starts at the top row, while up with nothing selected does
        // nothing.
        QTest::newRow("down with none selected: the top row") << 5 << -1 << false << 0 << true;
        QTest::newRow("up on an empty list") << 0 << -1 << true << -1 << false;
        QTest::newRow("down on an empty list") << 0 << -1 << false << -1 << false;
        QTest::newRow("down on a single row") << 1 << 0 << false << 0 << false;
    }

    void arrows()
    {
        QFETCH(int, rows);
        QFETCH(int, before);
        QFETCH(bool, up);
        QFETCH(int, after);
        QFETCH(bool, selects);

        M list;
        addCalls(list, rows);
        wSmallCID mini;
        mini.setCallList(&list);
        list.setSelectedRow(before);
        // The spy is made after setSelectedRow, so the setup selection is not counted; only the
        // click's change is.
        QSignalSpy selections(&list, &M::selectionChanged);

        mini.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mini));
        QToolButton *button = up ? mini.laChangeCall->upButton() : mini.laChangeCall->downButton();
        QTest::mouseClick(button, Qt::LeftButton);

        QCOMPARE(list.selectedRow(), after);
        QCOMPARE(selections.size(), selects ? 1 : 0);
    }

    // With the main window, an arrow shows the newly selected call in the three lines.
    void arrowsShowTheCall()
    {
        wSmallCID mini;
        wMain main(&mini);
        addCalls(main.callList(), 3);
        // Sorting newest first makes row 0 Caller 2 (3/3). The first Down, with nothing selected,
        // picks row 0. The second Down moves to row 1, Caller 1, shown as "Call 2/3": row + 1 over
        // the row count. Up then returns to row 0, "Call 1/3".
        main.callList().sort(M::TimeColumn, Qt::DescendingOrder);
        mini.laChangeCall_Down();
        QCOMPARE(mini.stName->text(), u"Caller 2"_s);
        mini.laChangeCall_Down();
        QCOMPARE(mini.stName->text(), u"Caller 1"_s);
        QCOMPARE(mini.StNumber->text(), u"5550101"_s);
        QCOMPARE(mini.stDate->text(), u"8:00 AM 3/2/26 Call 2/3"_s);
        mini.laChangeCall_Up();
        QCOMPARE(mini.stName->text(), u"Caller 2"_s);
        QCOMPARE(mini.stDate->text(), u"8:00 AM 3/3/26 Call 1/3"_s);
    }

    void closingHidesAndKeepsTheTexts()
    {
        wSmallCID mini;
        mini.stName->setText(u"Ann"_s);
        mini.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mini));
        const QPoint where = mini.pos();
        // Without the quitting flag, close is refused and the window is only hidden, so its texts
        // and position survive a later show.
        QVERIFY(!mini.close());
        QVERIFY(mini.isHidden());
        mini.show();
        QCOMPARE(mini.stName->text(), u"Ann"_s);
        QCOMPARE(mini.pos(), where);
    }

    void closesWhileQuitting()
    {
        wSmallCID mini;
        mini.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mini));
        // This flag alone is what turns the refused close in closingHidesAndKeepsTheTexts into an
        // accepted one here.
        Globals::state().IsQuitting = true;
        QVERIFY(mini.close());
        QVERIFY(!mini.isVisible());
    }

private:
    // Held in an optional so that init can make a fresh state for every test and cleanup can end
    // it before the next one.
    std::optional<TestState> fixture;
};

QTEST_MAIN(TestMiniWindow)
#include "tst_miniwindow.moc"
