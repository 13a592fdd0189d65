/*
 * Drives the two name-substitution dialogs, wAddSubName and wSubName, with a fresh TestState per
 * test and a Scripts folder registered in Globals::state().ScriptsFI. The tests check the fixed
 * layout and focus order, the script menu built from that folder, and how Init selects the
 * opener's script. They also check what Save, Cancel, the close box, Return and Escape hand over,
 * and how the wSubName sheet looks up and stores rows in Globals::state().SubList. Data-driven
 * tests pick the dialog kind through the twin column and the make helper. The callbacks
 * ReturnFromAddName, AddSubName and Closed are replaced by lambdas that count or record what is
 * handed over.
 */
#include "SubRows.h"
#include "TestState.h"
#include "preferences/wAddSubName.h"
#include "preferences/wSubName.h"
#include "records/Globals.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A file in `folder`, executable or not.
bool makeFile(const QString &folder, const QString &name, bool executable)
{
    // Writes a shell line so the file is not empty; it returns false if the file cannot be opened
    // or written, so each caller can QVERIFY its set-up.
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n") < 0)
        return false;
    file.close();
    // Owner read and write only; the menu tests expect only files that also carry ExeOwner to be
    // listed.
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    return file.setPermissions(permissions);
}

// Collects every item text of the combo box in order, so a whole menu can be checked with one
// QCOMPARE.
QStringList items(const QComboBox *menu)
{
    QStringList texts;
    for (int i = 0; i < menu->count(); ++i)
        texts.append(menu->itemText(i));
    return texts;
}

// Receives the URLs that the program asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Each URL passed to open, in call order; showScriptsFolder compares this with the Scripts
    // folder URL.
    QList<QUrl> opened;

public slots:
    // The slot name must match the "open" string given to QDesktopServices::setUrlHandler, or no
    // URL reaches this list.
    void open(const QUrl &url) { opened.append(url); }
};

}  // namespace

// QtTest runs init before and cleanup after every test function and data row, so each one gets its
// own fixture and Scripts folder.
class TestSubNameDialogs : public QObject
{
    Q_OBJECT

    std::optional<TestState> fixture;
    // Path of the Scripts folder inside the fixture, created in init and stored in
    // Globals::state().ScriptsFI.
    QString scripts;

    // A dialog of either kind; `twin` picks wSubName.
    static std::unique_ptr<NameSubstitutionDialog> make(bool twin)
    {
        // Both kinds are returned through the NameSubstitutionDialog base, which exposes the
        // shared controls and the ONumber and OScript fields that the tests read.
        if (twin)
            return std::make_unique<wSubName>();
        return std::make_unique<wAddSubName>();
    }

private slots:
    void init()
    {
        // cleanup has reset the optional, so emplace builds a new TestState, and isValid must hold
        // before anything is written under it.
        QVERIFY(fixture.emplace().isValid());
        scripts = fixture->filePath(u"Scripts"_s);
        QVERIFY(QDir().mkpath(scripts));
        // Dialogs built later in the test list this folder's scripts; tests that need no folder
        // overwrite or clear this value afterwards.
        Globals::state().ScriptsFI = scripts;
    }
    void cleanup() { fixture.reset(); }

    void layout_data()
    {
        // Both kinds must have the same layout; only the object name of the folder button differs.
        QTest::addColumn<bool>("twin");
        QTest::newRow("wAddSubName") << false;
        QTest::newRow("wSubName") << true;
    }
    void layout()
    {
        QFETCH(bool, twin);
        const auto dialog = make(twin);
        // Init runs before show, so the controls are filled and placed as a caller would see them.
        dialog->Init();
        dialog->show();
        // The checks wait until the window is mapped, so its size and flags are those of the shown
        // window.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

        QCOMPARE(dialog->windowTitle(), u"Name Substitution"_s);
        QCOMPARE(dialog->size(), QSize(387, 119));
        // Equal minimum and maximum sizes keep the dialog from being resized.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        const Qt::WindowFlags flags = dialog->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

        // The folder button is not a member of the shared base, so it is looked up by its object
        // name, which depends on the kind.
        const QString folderButton = twin ? u"pbShowScriptFolder1"_s : u"pbShowScriptFolder"_s;
        struct Expected
        {
            QWidget *control;
            QRect geometry;
            QString text;
            int pixelSize;  // -1: the default size
        };
        auto *button = dialog->findChild<QPushButton *>(folderButton);
        QVERIFY(button);
        // Each geometry is relative to the dialog, because the loop first requires each control's
        // parent to be the dialog itself.
        const QList<Expected> expected{
            {dialog->StaticText2, {14, 14, 120, 20}, u"Number to look for"_s, 12},
            {dialog->efNumber, {146, 13, 221, 22}, QString(), 12},
            {dialog->StaticText3, {14, 47, 120, 20}, u"Script to Run"_s, 12},
            {dialog->pmScriptNames, {146, 47, 221, 20}, QString(), 12},
            {dialog->pbSave, {20, 79, 69, 20}, u"Save"_s, 12},
            {dialog->pbCancel, {101, 79, 69, 20}, u"Cancel"_s, 12},
            {button, {216, 79, 151, 20}, u"Show Scripts Folder"_s, -1},
        };
        for (const Expected &e : expected) {
            QCOMPARE(e.control->parentWidget(), dialog.get());
            QCOMPARE(e.control->geometry(), e.geometry);
            // QFont::pixelSize gives -1 when the size was not set in pixels, which is why the
            // folder button expects -1.
            QCOMPARE(e.control->font().pixelSize(), e.pixelSize);
            // Only labels and push buttons have text to compare; the line edit and combo box rows
            // carry an empty text that neither check uses.
            if (auto *label = qobject_cast<QLabel *>(e.control))
                QCOMPARE(label->text(), e.text);
            if (auto *push = qobject_cast<QPushButton *>(e.control))
                QCOMPARE(push->text(), e.text);
        }
        QCOMPARE(dialog->efNumber->text(), QString());
        // The two labels only need the same alignment as each other, whatever it is.
        QCOMPARE(dialog->StaticText2->alignment(), dialog->StaticText3->alignment());

        // Return presses Save; the focus runs menu, Save, number, Cancel, folder button.
        QVERIFY(dialog->pbSave->isDefault());
        QVERIFY(!dialog->pbCancel->isDefault());
        QList<QWidget *> chain;
        // Walks the focus chain from the menu back round to itself and keeps only widgets that
        // take Tab focus; with do-while the start widget is examined on the first pass.
        QWidget *next = dialog->pmScriptNames;
        do {
            if (next->focusPolicy() & Qt::TabFocus)
                chain.append(next);
            next = next->nextInFocusChain();
        } while (next != dialog->pmScriptNames);
        const QList<QWidget *> order{dialog->pmScriptNames, dialog->pbSave, dialog->efNumber, dialog->pbCancel, button};
        // Comparing whole lists also proves that no other widget in the dialog takes Tab focus.
        QCOMPARE(chain, order);
    }

    // Only executable files directly in the Scripts folder are offered, after "None", by name.
    void scriptMenuListsExecutableFiles()
    {
        // The names test order and filters: the non-executable, hidden, pipe-containing, nested
        // and dangling entries must all be left out.
        QVERIFY(makeFile(scripts, u"run.sh"_s, true));
        QVERIFY(makeFile(scripts, u"Zeta"_s, true));
        QVERIFY(makeFile(scripts, u"notes.txt"_s, false));
        QVERIFY(makeFile(scripts, u"script.scpt"_s, false));  // a name is no type
        QVERIFY(makeFile(scripts, u".hidden"_s, true));
        QVERIFY(makeFile(scripts, u"a|b"_s, true));  // the list file can't hold it
        // A file in a subfolder must not be offered; only direct entries of Scripts count.
        QVERIFY(QDir(scripts).mkdir(u"folder"_s));
        QVERIFY(makeFile(scripts + u"/folder"_s, u"inner.sh"_s, true));
        // A symlink to an executable is listed under its own name, link, while the dangling link
        // named broken is not.
        QVERIFY(QFile::link(scripts + u"/run.sh"_s, scripts + u"/link"_s));
        QVERIFY(QFile::link(scripts + u"/nothing"_s, scripts + u"/broken"_s));

        wAddSubName dialog;
        dialog.Init();
        // None comes first, then link, run.sh and Zeta in case-insensitive order; a plain
        // code-point sort would put Zeta before link.
        QCOMPARE(items(dialog.pmScriptNames), (QStringList{u"None"_s, u"link"_s, u"run.sh"_s, u"Zeta"_s}));
    }

    void scriptMenuWithoutFolder_data()
    {
        // Three ways to have nothing to offer: no folder set, a path that does not exist, and the
        // real folder left empty.
        QTest::addColumn<QString>("folder");
        QTest::newRow("none known") << QString();
        QTest::newRow("missing") << u"/nonexistent/Scripts"_s;
        QTest::newRow("empty") << u"scripts"_s;
    }
    void scriptMenuWithoutFolder()
    {
        QFETCH(QString, folder);
        // The empty-folder row carries the marker text scripts, because the real path is only
        // known after init has run.
        Globals::state().ScriptsFI = folder == u"scripts"_s ? scripts : folder;
        wSubName dialog;
        // The opener's script cannot be offered here, so Init is expected to reset OScript to
        // None.
        dialog.OScript = u"run.sh"_s;
        dialog.Init();
        QCOMPARE(items(dialog.pmScriptNames), QStringList{u"None"_s});
        QCOMPARE(dialog.OScript, u"None"_s);
    }

    // The opener's script is selected ignoring case; one that is not offered gives "None".
    void initSelectsScript_data()
    {
        // The third column is OScript after Init: a match that differs only in case keeps the
        // opener's spelling while the menu shows the listed item, and a script not on the menu is
        // replaced by None.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("scriptAfterInit");
        QTest::newRow("listed") << u"run.sh"_s << u"run.sh"_s << u"run.sh"_s;
        QTest::newRow("other case") << u"RUN.SH"_s << u"run.sh"_s << u"RUN.SH"_s;
        // none in lower case matches the None item and is kept as it was given.
        QTest::newRow("None") << u"none"_s << u"None"_s << u"none"_s;
        QTest::newRow("missing") << u"gone.sh"_s << u"None"_s << u"None"_s;
        // notes.txt exists but lacks the executable bit, so it is not on the menu and the
        // selection falls back to None.
        QTest::newRow("not executable") << u"notes.txt"_s << u"None"_s << u"None"_s;
        QTest::newRow("empty") << QString() << u"None"_s << u"None"_s;
    }
    void initSelectsScript()
    {
        QFETCH(QString, script);
        QFETCH(QString, selected);
        QFETCH(QString, scriptAfterInit);
        QVERIFY(makeFile(scripts, u"run.sh"_s, true));
        QVERIFY(makeFile(scripts, u"notes.txt"_s, false));

        wAddSubName dialog;
        // Keeps the close after Save from deleting this stack-allocated dialog.
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        // Init is expected to copy ONumber into efNumber.
        dialog.ONumber = u"5551234"_s;
        dialog.OScript = script;
        dialog.Init();
        QCOMPARE(dialog.efNumber->text(), u"5551234"_s);
        QCOMPARE(dialog.pmScriptNames->currentText(), selected);
        QCOMPARE(dialog.OScript, scriptAfterInit);

        // Save takes the item's text as listed, and the number as typed, untrimmed.
        int handedOver = 0;
        // Stands in for the opener; returning true, unlike the false in keys, lets the dialog
        // close instead of showing it again.
        dialog.ReturnFromAddName = [&] {
            ++handedOver;
            return true;
        };
        dialog.efNumber->setText(u" 555 1234 "_s);
        dialog.pbSave->click();
        QCOMPARE(handedOver, 1);
        QCOMPARE(dialog.ONumber, u" 555 1234 "_s);
        // In the other-case row OScript becomes run.sh, the item text, and not RUN.SH as it was
        // given.
        QCOMPARE(dialog.OScript, selected);
    }

    // Return in the number field saves; Escape does nothing.
    void keys()
    {
        wAddSubName dialog;
        dialog.Init();
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        QList<QString> handed;
        bool hiddenMeanwhile = false;
        // Records the number handed over and whether the dialog was hidden at that moment;
        // returning false asks the user to try again.
        dialog.ReturnFromAddName = [&] {
            handed.append(dialog.ONumber);
            hiddenMeanwhile = !dialog.isVisible();
            return false;
        };
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.efNumber->setFocus();
        // Escape must leave the dialog shown and hand nothing over.
        QTest::keyClick(dialog.efNumber, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        QVERIFY(handed.isEmpty());

        // Typed key by key, so ONumber must come from the field when Return is pressed.
        QTest::keyClicks(dialog.efNumber, u"4441234"_s);
        QTest::keyClick(dialog.efNumber, Qt::Key_Return);
        QCOMPARE(handed, QList<QString>{u"4441234"_s});
        // The dialog was hidden while the callback ran and is shown again after the callback
        // returned false.
        QVERIFY(hiddenMeanwhile);
        // Told to try again: shown again with the values entered.
        QVERIFY(dialog.isVisible());
        // The dialog shown again must not become modal.
        QCOMPARE(dialog.windowModality(), Qt::NonModal);
        QCOMPARE(dialog.efNumber->text(), u"4441234"_s);
    }

    // Save, Cancel and the close box, for both kinds: what is handed over and what is cleared.
    void closing_data()
    {
        QTest::addColumn<bool>("twin");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("handedOver");
        // Each kind gets three rows, and only the Save row expects a single hand-over.
        for (bool twin : {false, true}) {
            const char *kind = twin ? "wSubName" : "wAddSubName";
            QTest::addRow("%s save", kind) << twin << u"save"_s << 1;
            QTest::addRow("%s cancel", kind) << twin << u"cancel"_s << 0;
            QTest::addRow("%s close box", kind) << twin << u"close"_s << 0;
        }
    }
    void closing()
    {
        QFETCH(bool, twin);
        QFETCH(QString, how);
        QFETCH(int, handedOver);

        int handed = 0;
        int closed = 0;
        // QPointer clears itself when the dialog is deleted, which the last check waits for.
        QPointer<NameSubstitutionDialog> dialog;
        if (twin) {
            // Made on the heap with no owner because closing is expected to delete the dialog,
            // which a stack object could not allow.
            auto *sheet = new wSubName;
            // Registers this as the current sheet; every way of closing must clear this pointer.
            Globals::wSubNamePTR = sheet;
            // sheet is captured by value because the pointer variable ends with the if block,
            // before the callback runs.
            sheet->AddSubName = [&handed, sheet] {
                ++handed;
                // The sheet is still in place while the main window takes its row.
                QCOMPARE(Globals::wSubNamePTR.data(), sheet);
            };
            dialog = sheet;
        } else {
            auto *add = new wAddSubName;
            add->ReturnFromAddName = [&] {
                ++handed;
                return true;
            };
            // Expected to run exactly once, whichever of the three ways the dialog closes.
            add->Closed = [&] { ++closed; };
            dialog = add;
        }
        dialog->ONumber = u"5551234"_s;
        dialog->Init();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));

        if (how == u"save"_s)
            QTest::mouseClick(dialog->pbSave, Qt::LeftButton);
        else if (how == u"cancel"_s)
            QTest::mouseClick(dialog->pbCancel, Qt::LeftButton);
        else
            dialog->close();

        QCOMPARE(handed, handedOver);
        if (twin)
            QVERIFY(Globals::wSubNamePTR.isNull());
        else
            QCOMPARE(closed, 1);
        // The dialog goes: the next opening makes a fresh one.
        QTRY_VERIFY(dialog.isNull());
    }

    void showScriptsFolder_data()
    {
        QTest::addColumn<bool>("twin");
        QTest::addColumn<bool>("folderKnown");
        QTest::newRow("wAddSubName") << false << true;
        QTest::newRow("wSubName") << true << true;
        QTest::newRow("no folder") << false << false;
    }
    void showScriptsFolder()
    {
        QFETCH(bool, twin);
        QFETCH(bool, folderKnown);
        // With ScriptsFI cleared, the button has no folder to open.
        if (!folderKnown)
            Globals::state().ScriptsFI.clear();
        UrlCatcher catcher;
        // Sends file URLs given to QDesktopServices::openUrl to catcher.open instead of the
        // desktop, so no folder is really opened.
        QDesktopServices::setUrlHandler(u"file"_s, &catcher, "open");
        const auto dialog = make(twin);
        dialog->Init();
        dialog->show();
        auto *button = dialog->findChild<QPushButton *>(twin ? u"pbShowScriptFolder1"_s : u"pbShowScriptFolder"_s);
        QVERIFY(button);
        button->click();
        // Removed before the checks, so a failing QCOMPARE cannot leave the handler pointing at
        // the catcher after it is destroyed.
        QDesktopServices::unsetUrlHandler(u"file"_s);

        if (folderKnown)
            QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(scripts)});
        else
            QVERIFY(catcher.opened.isEmpty());
        // Showing the folder must leave the dialog open.
        QVERIFY(dialog->isVisible());
    }

    // The main window's sheet edits the first entry with its number (as text, ignoring case), or
    // starts a new one with the last chosen script.
    void sheetLooksNumberUp_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("index");
        // 5551234 is at indexes 1 and 4; the lookup takes index 1 and its script b.sh.
        QTest::newRow("listed twice: the first") << u"5551234"_s << u"b.sh"_s << 1;
        // 555.1234 equals neither 555-1234 nor 5551234 as text, so OIndex stays -1 and the sheet
        // keeps last.sh, the last chosen script.
        QTest::newRow("other separators: not listed") << u"555.1234"_s << u"last.sh"_s << -1;
        // DEFAULT matches Default at index 3 whatever the case, and that entry's script is None.
        QTest::newRow("other case") << u"DEFAULT"_s << u"None"_s << 3;
        // x is found at index 2, but gone.sh is not in the folder, so the sheet falls back to
        // None.
        QTest::newRow("script no longer offered") << u"x"_s << u"None"_s << 2;
    }
    void sheetLooksNumberUp()
    {
        QFETCH(QString, number);
        QFETCH(QString, script);
        QFETCH(int, index);
        for (const char *name : {"a.sh", "b.sh", "last.sh"})
            QVERIFY(makeFile(scripts, QString::fromLatin1(name), true));
        // Each row is written as number|script; a.sh, b.sh and last.sh exist, and gone.sh does
        // not.
        Globals::state().SubList =
            subRows({u"555-1234|a.sh"_s, u"5551234|b.sh"_s, u"x|gone.sh"_s, u"Default|None"_s, u"5551234|a.sh"_s});

        wSubName sheet;
        sheet.ONumber = number;
        sheet.OScript = u"last.sh"_s;
        // Set to -1 before Init, so the checked value can only come from the lookup.
        sheet.OIndex = -1;
        sheet.Init();
        QCOMPARE(sheet.OIndex, index);
        QCOMPARE(sheet.OScript, script);
        QCOMPARE(sheet.pmScriptNames->currentText(), script);
        QCOMPARE(sheet.efNumber->text(), number);
    }

    // What the sheet's row does to Globals::SubList, also when the list changed while it was open.
    void sheetStoresRow_data()
    {
        QTest::addColumn<QString>("opened");     // the number the sheet was opened for
        QTest::addColumn<QString>("typed");      // the number field at Save
        QTest::addColumn<QString>("meanwhile");  // what happened to the list before Save
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QStringList>("after");

        // start is the list as set up, which the emptied-number row expects to see unchanged.
        const QStringList start = QStringList{u"111|a.sh"_s, u"222|None"_s, u"Default|None"_s};
        QTest::newRow("listed: that entry") << u"222"_s << u"222"_s << QString() << true
                                            << QStringList{u"111|a.sh"_s, u"222|b.sh"_s, u"Default|None"_s};
        // The entry found when the sheet opened keeps its place and takes both the typed number
        // and b.sh.
        QTest::newRow("listed, number edited") << u"222"_s << u"333"_s << QString() << true
                                               << QStringList{u"111|a.sh"_s, u"333|b.sh"_s, u"Default|None"_s};
        QTest::newRow("not listed: appended")
            << u"444"_s << u"444"_s << QString() << true
            << QStringList{u"111|a.sh"_s, u"222|None"_s, u"Default|None"_s, u"444|b.sh"_s};
        // Only the number the sheet was opened for picks the target: typing 111, already at index
        // 0, still appends a new row.
        QTest::newRow("not listed, typed a listed number: appended")
            << u"444"_s << u"111"_s << QString() << true
            << QStringList{u"111|a.sh"_s, u"222|None"_s, u"Default|None"_s, u"111|b.sh"_s};
        // An empty number stores nothing, and StoreInSubList returns false.
        QTest::newRow("number emptied") << u"222"_s << QString() << QString() << false << start;
        // After 000 is put in front, 222 sits at index 2 instead of 1; the row must update that
        // entry and leave 111|a.sh, now at index 1, alone.
        QTest::newRow("entry moved down")
            << u"222"_s << u"222"_s << u"insert first"_s << true
            << QStringList{u"000|None"_s, u"111|a.sh"_s, u"222|b.sh"_s, u"Default|None"_s};
        // After the removal, index 1 holds Default|None, which must stay as it is; the row is
        // appended instead.
        QTest::newRow("entry removed: appended, no other entry touched")
            << u"222"_s << u"222"_s << u"remove it"_s << true
            << QStringList{u"111|a.sh"_s, u"Default|None"_s, u"222|b.sh"_s};
        // Opened for Default at index 2, then the list is cut to one entry, so that index is past
        // the end and the row is appended.
        QTest::newRow("list shortened below the index")
            << u"Default"_s << u"Default"_s << u"keep first"_s << true << QStringList{u"111|a.sh"_s, u"Default|b.sh"_s};
    }
    void sheetStoresRow()
    {
        QFETCH(QString, opened);
        QFETCH(QString, typed);
        QFETCH(QString, meanwhile);
        QFETCH(bool, changed);
        QFETCH(QStringList, after);
        QVERIFY(makeFile(scripts, u"a.sh"_s, true));
        QVERIFY(makeFile(scripts, u"b.sh"_s, true));
        // A reference, so the changes made meanwhile reach the same list the sheet stores into.
        QList<SubEntry> &list = Globals::state().SubList;
        list = subRows({u"111|a.sh"_s, u"222|None"_s, u"Default|None"_s});

        wSubName sheet;
        sheet.setAttribute(Qt::WA_DeleteOnClose, false);
        sheet.ONumber = opened;
        sheet.OScript = u"None"_s;
        sheet.Init();
        sheet.efNumber->setText(typed);
        // b.sh must be a menu item, which the two makeFile calls ensure.
        sheet.pmScriptNames->setCurrentText(u"b.sh"_s);

        if (meanwhile == u"insert first"_s)
            list.prepend({u"000"_s, u"None"_s});
        else if (meanwhile == u"remove it"_s)
            list.removeAt(1);
        else if (meanwhile == u"keep first"_s)
            list.resize(1);

        bool stored = false;
        // StoreInSubList is called from inside the save callback, and its result records whether
        // the list changed.
        sheet.AddSubName = [&] { stored = sheet.StoreInSubList(); };
        sheet.pbSave->click();
        QCOMPARE(stored, changed);
        QCOMPARE(subTexts(list), after);
    }
};

// QTEST_MAIN creates the QApplication that the widgets need before any test runs.
QTEST_MAIN(TestSubNameDialogs)
#include "tst_subnamedialogs.moc"
