#include "TestCalls.h"
#include "TestState.h"
#include "preferences/wSubName.h"
#include "processing/CallListModel.h"
#include "processing/CallListRows.h"
#include "records/DataFolder.h"
#include "records/Globals.h"
#include "records/Prefs.h"
#include "shell/wMain.h"
#include "shell/wSmallCID.h"
#include "sources/CallSources.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

using M = CallListModel;

const QString command = u"Set up AppleScript for number"_s;

// The main window with the settings read as at start (first run: the list file is written) and
// the settings written as the program writes them, counted. Two calls in the list: row 0 "Smith
// John" received as "5551234", row 1 "Doe Jane" received as "5559876"; none selected.
struct Windows
{
    CallSources sources{nullptr};
    wSmallCID mini;
    wMain main{&mini, &sources};
    int written = 0;

    explicit Windows(const FakePaths &paths)
    {
        Globals::ReadPrefs(paths, {});
        // The received names stay as they are: a new conversion shows in the list.
        Globals::state().ReformatName = false;
        main.setHooks({{}, [this] {
                           ++written;
                           Globals::WritePrefs({});
                       }});
        M &list = main.callList();
        list.sort(M::TimeColumn, Qt::AscendingOrder);
        Globals::AddToListBox(list, convertedCall(u"Smith John"_s, u"5551234"_s, QDateTime({2026, 3, 20}, {9, 0})),
                              false);
        Globals::AddToListBox(list, convertedCall(u"Doe Jane"_s, u"5559876"_s, QDateTime({2026, 3, 21}, {9, 0})),
                              false);
        list.setSelectedRow(-1);
    }
    M &list() { return main.callList(); }
    // The lines of the list file on disk.
    static QStringList listFile()
    {
        QFile file(Globals::state().SubListFI);
        if (!file.open(QIODevice::ReadOnly))
            return {u"<unreadable>"_s};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // A right click on the call list, as the desktop reports it.
    void rightClick()
    {
        QWidget *viewport = main.lbCallLog->viewport();
        const QPoint at(10, 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
    }
};

// The popup menu that is open, if any.
QMenu *openMenu()
{
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

}  // namespace

// The main window takes the number-to-script sheet's row into the stored list.
class TestSubNameSheet : public QObject
{
    Q_OBJECT

    std::optional<TestState> fixture;

private slots:
    void init() { QVERIFY(fixture.emplace().isValid()); }
    void cleanup() { fixture.reset(); }

    // The handlers themselves: one command while a row is selected, none and no menu without.
    void constructContextualMenu_data()
    {
        QTest::addColumn<int>("selected");
        QTest::newRow("no row selected") << -1;
        QTest::newRow("a row selected") << 1;
    }
    void constructContextualMenu()
    {
        QFETCH(int, selected);
        Windows w{fixture->paths};
        w.list().setSelectedRow(selected);
        QMenu base;
        const bool shown = w.main.lbCallLog_ConstructContextualMenu(&base, 10, 5);
        QCOMPARE(shown, selected >= 0);
        if (selected < 0) {
            QVERIFY(base.actions().isEmpty());
            return;
        }
        QCOMPARE(base.actions().size(), 1);
        QCOMPARE(base.actions().first()->text(), command);
        QVERIFY(base.actions().first()->isEnabled());
    }

    // A right click on the list: no menu without a selected row; with one, the menu's one command
    // opens the sheet for that call.
    void rightClickOnTheList()
    {
        Windows w{fixture->paths};
        w.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.main));

        w.rightClick();
        QCOMPARE(openMenu(), nullptr);
        QVERIFY(w.main.findChildren<QMenu *>().isEmpty());

        w.list().setSelectedRow(1);
        w.rightClick();
        QPointer<QMenu> menu = openMenu();
        QVERIFY(menu);
        QVERIFY(QTest::qWaitForWindowExposed(menu.data()));
        QCOMPARE(menu->actions().size(), 1);
        QAction *item = menu->actions().first();
        QCOMPARE(item->text(), command);
        QVERIFY(item->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());

        QVERIFY(Globals::wSubNamePTR);
        QCOMPARE(Globals::wSubNamePTR->ONumber, u"5559876"_s);
        // The menu is gone once it has closed.
        QTRY_VERIFY(menu.isNull());
    }

    // Only the command's text (ignoring case) opens the sheet; every choice counts as handled.
    void contextualMenuAction_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("opens");
        QTest::newRow("the command") << command << true;
        QTest::newRow("other case") << command.toUpper() << true;
        QTest::newRow("another item") << u"Copy"_s << false;
    }
    void contextualMenuAction()
    {
        QFETCH(QString, text);
        QFETCH(bool, opens);
        Windows w{fixture->paths};
        w.list().setSelectedRow(0);
        QAction item(text);
        QVERIFY(w.main.lbCallLog_ContextualMenuAction(&item));
        QCOMPARE(!Globals::wSubNamePTR.isNull(), opens);
    }

    // One sheet on the main window for the selected call's number as received, with the last
    // chosen script preselected; chosen again, the open sheet shows as it is.
    void addAppleScriptToNumber()
    {
        Windows w{fixture->paths};
        const QString scripts = Globals::state().ScriptsFI;
        QFile script(scripts + u"/last.sh"_s);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        Globals::state().LastScript = u"last.sh"_s;
        w.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.main));

        w.main.AddAppleScriptToNumber();
        QVERIFY(Globals::wSubNamePTR.isNull());

        w.list().setSelectedRow(0);
        QCOMPARE(w.list().cell(0, M::TelephoneColumn), u"(555) 5551234"_s);
        w.main.AddAppleScriptToNumber();
        QPointer<wSubName> sheet = Globals::wSubNamePTR;
        QVERIFY(sheet);
        QCOMPARE(sheet->parentWidget(), &w.main);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->ONumber, u"5551234"_s);
        QCOMPARE(sheet->efNumber->text(), u"5551234"_s);
        QCOMPARE(sheet->OIndex, -1);
        QCOMPARE(sheet->OScript, u"last.sh"_s);
        QCOMPARE(sheet->pmScriptNames->currentText(), u"last.sh"_s);

        sheet->efNumber->setText(u"typed"_s);
        sheet->hide();
        w.list().setSelectedRow(1);
        w.main.AddAppleScriptToNumber();
        QCOMPARE(Globals::wSubNamePTR.data(), sheet.data());
        QCOMPARE(w.main.findChildren<wSubName *>().size(), 1);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->ONumber, u"5551234"_s);
        QCOMPARE(sheet->efNumber->text(), u"typed"_s);
        QCOMPARE(w.written, 0);
    }

    // Save through the sheet that the main window opened: the row goes into the list, the call
    // list is converted again and the list file is written, once; Cancel does none of it.
    void saveFromTheMainWindow_data()
    {
        QTest::addColumn<int>("row");        // the selected call
        QTest::addColumn<QString>("typed");  // the number field at Save; "<cancel>": Cancel
        QTest::addColumn<QStringList>("file");
        QTest::addColumn<int>("writes");

        QTest::newRow("new number: appended")
            << 1 << u"5559876"_s << QStringList{u"5551234||None"_s, u"Default||None"_s, u"5559876||None"_s} << 1;
        QTest::newRow("listed number: that row changed")
            << 0 << u"5550000"_s << QStringList{u"5550000||None"_s, u"Default||None"_s} << 1;
        QTest::newRow("emptied: nothing") << 0 << QString() << QStringList{u"5551234||None"_s, u"Default||None"_s} << 0;
        QTest::newRow("cancelled: nothing")
            << 1 << u"<cancel>"_s << QStringList{u"5551234||None"_s, u"Default||None"_s} << 0;
    }
    void saveFromTheMainWindow()
    {
        QFETCH(int, row);
        QFETCH(QString, typed);
        QFETCH(QStringList, file);
        QFETCH(int, writes);

        Windows w{fixture->paths};
        Globals::state().SubList = {{u"5551234"_s, u"None"_s}, {u"Default"_s, u"None"_s}};
        Globals::WriteSubList();
        w.list().setSelectedRow(row);
        w.main.AddAppleScriptToNumber();
        QPointer<wSubName> sheet = Globals::wSubNamePTR;
        QVERIFY(sheet);
        QCOMPARE(sheet->OIndex, row == 0 ? 0 : -1);

        if (typed == u"<cancel>"_s) {
            sheet->pbCancel->click();
        } else {
            sheet->efNumber->setText(typed);
            sheet->pbSave->click();
        }

        QVERIFY(Globals::wSubNamePTR.isNull());
        QCOMPARE(w.written, writes);
        QCOMPARE(Windows::listFile(), file);
        // The shown names are the conversion's again (the received names, not title-cased) only
        // after a save.
        const QString expectedName = writes ? u"SMITH JOHN"_s : u"Smith John"_s;
        QCOMPARE(w.list().cell(0, M::NameColumn), expectedName);
        QCOMPARE(w.list().selectedRow(), row);
        QTRY_VERIFY(sheet.isNull());
    }

    void addSubName_data()
    {
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("writes");
        QTest::newRow("new number: appended")
            << u"5550000"_s << u"5550000"_s << QStringList{u"5551234|None"_s, u"Default|None"_s, u"5550000|None"_s}
            << 1;
        QTest::newRow("listed number: that row, no second")
            << u"5551234"_s << u"5559999"_s << QStringList{u"5559999|None"_s, u"Default|None"_s} << 1;
        QTest::newRow("emptied: nothing, nothing written")
            << u"5551234"_s << QString() << QStringList{u"5551234|None"_s, u"Default|None"_s} << 0;
    }
    void addSubName()
    {
        QFETCH(QString, opened);
        QFETCH(QString, typed);
        QFETCH(QStringList, after);
        QFETCH(int, writes);

        CallSources sources{nullptr};
        wSmallCID mini;
        wMain main{&mini, &sources};
        int written = 0;
        main.setHooks({{}, [&] { ++written; }});
        Globals::State &s = Globals::state();
        s.SubList = {{u"5551234"_s, u"None"_s}, {u"Default"_s, u"None"_s}};

        auto *sheet = new wSubName(&main);
        Globals::wSubNamePTR = sheet;
        sheet->AddSubName = [&main] { main.AddSubName(); };
        sheet->ONumber = opened;
        sheet->OScript = u"None"_s;
        sheet->Init();
        sheet->ShowAsSheet();
        sheet->efNumber->setText(typed);
        sheet->pbSave->click();

        QStringList rows;
        for (const SubEntry &entry : s.SubList)
            rows.append(entry.ONumber + u"|"_s + entry.OScript);
        QCOMPARE(rows, after);
        QCOMPARE(written, writes);
        QVERIFY(Globals::wSubNamePTR.isNull());
    }

    // With RINGMARKX_SCREENSHOTS set to a folder, saves the call list's context menu and the sheet
    // that its command opens there; RINGMARKX_SCREENSHOT_WAIT keeps each on screen that many
    // milliseconds longer.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("RINGMARKX_SCREENSHOTS");
        if (folder.isEmpty())
            QSKIP("RINGMARKX_SCREENSHOTS not set");
        const int wait = qEnvironmentVariableIntValue("RINGMARKX_SCREENSHOT_WAIT") + 200;
        Windows w{fixture->paths};
        w.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.main));
        w.list().setSelectedRow(1);
        w.rightClick();
        QMenu *menu = openMenu();
        QVERIFY(menu);
        QTest::qWait(wait);
        QVERIFY(menu->grab().save(folder + u"/calllist-menu.png"_s));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().first()).center());
        QVERIFY(Globals::wSubNamePTR);
        QTest::qWait(wait);
        QVERIFY(Globals::wSubNamePTR->grab().save(folder + u"/subname-sheet.png"_s));
    }

    // Without an open sheet there is nothing to take.
    void noSheet()
    {
        CallSources sources{nullptr};
        wSmallCID mini;
        wMain main{&mini, &sources};
        int written = 0;
        main.setHooks({{}, [&] { ++written; }});
        Globals::state().SubList = {{u"Default"_s, u"None"_s}};
        main.AddSubName();
        QCOMPARE(Globals::state().SubList.size(), 1);
        QCOMPARE(written, 0);
    }
};

QTEST_MAIN(TestSubNameSheet)
#include "tst_subnamesheet.moc"
