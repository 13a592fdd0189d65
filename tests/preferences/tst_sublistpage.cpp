#include "FakeAnnouncers.h"
#include "SubRows.h"
#include "TestState.h"
#include "preferences/SubListPage.h"
#include "preferences/wAddSubName.h"
#include "records/Globals.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using Answer = Alerts::Answer;

// The page's controls as the preferences window makes them, and the page, with the list's
// selection signal forwarded as the window forwards it.
struct Page
{
    QWidget window;
    QTreeWidget *list = new QTreeWidget(&window);
    QPushButton *add = new QPushButton(u"Add"_s, &window);
    QPushButton *remove = new QPushButton(u"Delete"_s, &window);
    QPushButton *modify = new QPushButton(u"Modify"_s, &window);
    QPushButton *run = new QPushButton(u"Test Script"_s, &window);
    SubListPage page{{list, add, remove, modify, run, &window}};
    int writes = 0;

    explicit Page(const QStringList &rows)
    {
        list->setHeaderLabels({u"Number"_s, u"Script"_s});
        list->setRootIsDecorated(false);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        QObject::connect(list, &QTreeWidget::itemSelectionChanged, &page, [this] { page.lbNameSub_Change(); });
        page.WritePrefs = [this] { ++writes; };
        window.resize(551, 421);
        window.show();
        page.Load(subRows(rows));
    }

    QStringList rows() const { return subTexts(page.Rows()); }
    void selectRow(int row) { list->setCurrentItem(list->topLevelItem(row)); }
    int selectedRow() const
    {
        const QList<QTreeWidgetItem *> selected = list->selectedItems();
        return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.first());
    }
    // Delete, Modify, Test Script enabled; Add is checked to stay enabled.
    QList<bool> states() const
    {
        return {add->isEnabled(), remove->isEnabled(), modify->isEnabled(), run->isEnabled()};
    }
    wAddSubName *dialog() const { return page.wAddSubNamePTR; }
    // The dialog's Save with this number and script.
    void save(const QString &number, const QString &script = u"None"_s) const
    {
        dialog()->efNumber->setText(number);
        dialog()->pmScriptNames->setCurrentText(script);
        dialog()->pbSave->click();
    }
};

bool makeScript(const QString &folder, const QString &name)
{
    QFile file(QDir(folder).filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n") > 0
           && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

const QStringList threeRows{u"5551234|None"_s, u"abc|hello.sh"_s, u"Default|None"_s};

}  // namespace

class TestSubListPage : public QObject
{
    Q_OBJECT

    std::optional<TestState> fixture;
    FakeAlerts alerts;
    FakeScriptRunner scripts;

private slots:
    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        alerts = FakeAlerts();
        scripts = FakeScriptRunner();
        Globals::State &s = Globals::state();
        s.ScriptsFI = fixture->filePath(u"Scripts"_s);
        QVERIFY(QDir().mkpath(s.ScriptsFI));
        QVERIFY(makeScript(s.ScriptsFI, u"hello.sh"_s));
        QVERIFY(makeScript(s.ScriptsFI, u"other.sh"_s));
        Globals::services().alerts = &alerts;
        Globals::services().scriptRunner = &scripts;
    }
    void cleanup() { fixture.reset(); }

    // The list as loaded, in order, nothing selected; only Add enabled. Rows() gives it back.
    void load()
    {
        Page p(threeRows);
        QCOMPARE(p.rows(), threeRows);
        QCOMPARE(p.list->topLevelItem(1)->text(0), u"abc"_s);
        QCOMPARE(p.list->topLevelItem(1)->text(1), u"hello.sh"_s);
        QCOMPARE(p.selectedRow(), -1);
        QCOMPARE(p.states(), (QList<bool>{true, false, false, false}));

        // Loading again replaces the rows.
        p.selectRow(0);
        p.page.Load(subRows({u"1|None"_s}));
        QCOMPARE(p.rows(), QStringList{u"1|None"_s});
        QCOMPARE(p.states(), (QList<bool>{true, false, false, false}));
    }

    void selectionSetsButtons_data()
    {
        QTest::addColumn<QString>("script");  // "-": no row selected
        QTest::addColumn<bool>("testScript");
        QTest::newRow("None") << u"None"_s << false;
        QTest::newRow("none in other case") << u"NONE"_s << false;
        QTest::newRow("a script") << u"hello.sh"_s << true;
        QTest::newRow("a missing script") << u"gone.sh"_s << true;
        QTest::newRow("nothing selected") << u"-"_s << false;
    }
    void selectionSetsButtons()
    {
        QFETCH(QString, script);
        QFETCH(bool, testScript);
        Page p({u"1|None"_s, u"2|"_s + script});
        p.selectRow(1);
        if (script == u"-"_s)
            p.list->clearSelection();
        const bool selected = script != u"-"_s;
        QCOMPARE(p.states(), (QList<bool>{true, selected, selected, testScript}));
    }

    // Add opens one dialog, a sheet on the window titled "Add Name", for a new row.
    void addOpensSheet()
    {
        Page p(threeRows);
        p.page.pbAdd_Action();
        wAddSubName *dialog = p.dialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Add Name"_s);
        QCOMPARE(dialog->parentWidget(), &p.window);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->ONumber, QString());
        QCOMPARE(dialog->OScript, u"None"_s);
        QCOMPARE(dialog->OIndex, -1);
        QCOMPARE(dialog->efNumber->text(), QString());
        QCOMPARE(dialog->pmScriptNames->currentText(), u"None"_s);

        // Again, and through Modify: the same dialog, as it was.
        dialog->efNumber->setText(u"typed"_s);
        p.page.pbAdd_Action();
        p.selectRow(1);
        p.page.pbModify_Action();
        QCOMPARE(p.dialog(), dialog);
        QCOMPARE(dialog->windowTitle(), u"Add Name"_s);
        QCOMPARE(dialog->efNumber->text(), u"typed"_s);
        QCOMPARE(dialog->OIndex, -1);
    }

    // Modify and the double-click open the dialog for the selected row, beside the window.
    void modifyOpensDialog_data()
    {
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("title");
        QTest::newRow("Modify") << false << 1 << u"Modify Name"_s;
        QTest::newRow("double-click") << true << 1 << u"Name Substitution"_s;
        QTest::newRow("Modify on Default") << false << 2 << u"Modify Name"_s;
        QTest::newRow("double-click on Default") << true << 2 << u"Name Substitution"_s;
    }
    void modifyOpensDialog()
    {
        QFETCH(bool, doubleClick);
        QFETCH(int, row);
        QFETCH(QString, title);
        Page p(threeRows);
        p.selectRow(row);
        doubleClick ? p.page.lbNameSub_DoubleClick() : p.page.pbModify_Action();
        wAddSubName *dialog = p.dialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), title);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::NonModal);
        QCOMPARE(dialog->OIndex, row);
        const SubEntry shown = p.page.Rows().at(row);
        QCOMPARE(dialog->efNumber->text(), shown.ONumber);
        QCOMPARE(dialog->pmScriptNames->currentText(), shown.OScript);

        // The Default row takes a script like any other.
        p.save(shown.ONumber, u"other.sh"_s);
        QVERIFY(!p.dialog());
        QCOMPARE(p.page.Rows().at(row).OScript, u"other.sh"_s);
        QCOMPARE(p.page.Rows().at(row).ONumber, shown.ONumber);
        QCOMPARE(p.selectedRow(), row);
        QCOMPARE(p.writes, 1);
    }

    void nothingSelected()
    {
        Page p(threeRows);
        p.page.pbModify_Action();
        p.page.lbNameSub_DoubleClick();
        QVERIFY(!p.dialog());
        p.page.pbDelete_Action();
        p.page.pbRunScript_Action();
        QCOMPARE(p.rows(), threeRows);
        QVERIFY(scripts.started.isEmpty());
    }

    // What the dialog's Save of a new row does: the duplicate test compares text ignoring case,
    // without reading digits out of the numbers, and the question's answer decides.
    void addRow_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QList<Answer>>("answers");
        QTest::addColumn<int>("questions");
        QTest::addColumn<bool>("added");
        QTest::addColumn<bool>("dialogBack");

        const QList<Answer> none;
        QTest::newRow("new number") << u"5559999"_s << none << 0 << true << false;
        QTest::newRow("other separators: no question") << u"555-1234"_s << none << 0 << true << false;
        QTest::newRow("empty: dropped") << QString() << none << 0 << false << false;
        QTest::newRow("other case, Save") << u"ABC"_s << QList<Answer>{Answer::Action} << 1 << true << false;
        QTest::newRow("other case, Don't Save") << u"ABC"_s << QList<Answer>{Answer::Other} << 1 << false << false;
        QTest::newRow("same text, Cancel") << u"abc"_s << QList<Answer>{Answer::Cancel} << 1 << false << true;
        QTest::newRow("Default again, Save") << u"default"_s << QList<Answer>{Answer::Action} << 1 << true << false;
    }
    void addRow()
    {
        QFETCH(QString, number);
        QFETCH(QList<Answer>, answers);
        QFETCH(int, questions);
        QFETCH(bool, added);
        QFETCH(bool, dialogBack);

        Page p(threeRows);
        alerts.answers = answers;
        p.page.pbAdd_Action();
        const QPointer<wAddSubName> dialog = p.dialog();
        p.save(number, u"hello.sh"_s);

        QCOMPARE(alerts.cautions.size(), questions);
        QStringList expected = threeRows;
        if (added)
            expected.append(number + u"|hello.sh"_s);
        QCOMPARE(p.rows(), expected);
        QCOMPARE(p.writes, added ? 1 : 0);
        QCOMPARE(p.selectedRow(), added ? 3 : -1);
        QCOMPARE(p.states(), (QList<bool>{true, added, added, added}));
        if (dialogBack) {
            // Shown again beside the window, with what was entered.
            QCOMPARE(p.dialog(), dialog.data());
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->windowModality(), Qt::NonModal);
            QCOMPARE(dialog->efNumber->text(), number);
            QCOMPARE(dialog->pmScriptNames->currentText(), u"hello.sh"_s);
            QCOMPARE(dialog->OIndex, -1);
        } else {
            QVERIFY(!p.dialog());
            QTRY_VERIFY(dialog.isNull());
        }
    }

    // The question as asked; a cancelled question is asked again by the next Save.
    void duplicateQuestion()
    {
        Page p(threeRows);
        alerts.answers = {Answer::Cancel, Answer::Action};
        p.page.pbAdd_Action();
        wAddSubName *dialog = p.dialog();
        p.save(u"5551234"_s);
        QCOMPARE(alerts.cautions.size(), 1);
        const FakeAlerts::Caution &asked = alerts.cautions.first();
        QCOMPARE(asked.message, u"Duplicate Number Found"_s);
        QCOMPARE(asked.explanation,
                 u"If you save this entry then you will have duplicate numbers in the phone number lookup list. If "
                 "you save, then when a call comes in the first entry found matching the number would be used."_s);
        QCOMPARE(asked.action, u"Save"_s);
        QCOMPARE(asked.other, u"Don't Save"_s);

        QCOMPARE(p.dialog(), dialog);
        dialog->pbSave->click();
        QCOMPARE(alerts.cautions.size(), 2);
        QCOMPARE(p.rows(), threeRows + QStringList{u"5551234|None"_s});
        QCOMPARE(p.selectedRow(), 3);
        QVERIFY(!p.dialog());
    }

    // Without an alert service the question takes its default answer, Cancel.
    void duplicateWithoutAlerts()
    {
        Globals::services().alerts = nullptr;
        Page p(threeRows);
        p.page.pbAdd_Action();
        p.save(u"abc"_s);
        QCOMPARE(p.rows(), threeRows);
        QVERIFY(p.dialog());
        QVERIFY(p.dialog()->isVisible());
        QVERIFY(fixture->appLogLines().contains(u"Duplicate Number Found"_s));
    }

    // Modify to a number another row holds: no question, both rows stay; an emptied number
    // leaves the row as it was.
    void modifyRow_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("writes");
        QTest::newRow("to a duplicate") << u"5551234"_s
                                        << QStringList{u"5551234|None"_s, u"5551234|other.sh"_s, u"Default|None"_s}
                                        << 1;
        QTest::newRow("new number") << u"777"_s << QStringList{u"5551234|None"_s, u"777|other.sh"_s, u"Default|None"_s}
                                    << 1;
        QTest::newRow("emptied") << QString() << threeRows << 0;
    }
    void modifyRow()
    {
        QFETCH(QString, number);
        QFETCH(QStringList, after);
        QFETCH(int, writes);
        Page p(threeRows);
        p.selectRow(1);
        p.page.pbModify_Action();
        p.save(number, u"other.sh"_s);
        QVERIFY(alerts.cautions.isEmpty());
        QCOMPARE(p.rows(), after);
        QCOMPARE(p.writes, writes);
        QVERIFY(!p.dialog());
    }

    // The Modify dialog stays usable beside the window, so rows can go while it is open: its Save
    // changes only the row it was opened for, and nothing once that row is gone.
    void rowsDeletedWhileModifying_data()
    {
        QTest::addColumn<int>("deleted");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("selected");
        QTest::newRow("a row above") << 0 << QStringList{u"abc|None"_s, u"777|hello.sh"_s} << 1;
        QTest::newRow("the row itself") << 2 << QStringList{u"5551234|None"_s, u"abc|None"_s} << -1;
    }
    void rowsDeletedWhileModifying()
    {
        QFETCH(int, deleted);
        QFETCH(QStringList, after);
        QFETCH(int, selected);
        Page p({u"5551234|None"_s, u"abc|None"_s, u"Default|None"_s});
        p.selectRow(2);
        p.page.pbModify_Action();
        QCOMPARE(p.dialog()->OIndex, 2);
        p.selectRow(deleted);
        p.page.pbDelete_Action();

        p.save(u"777"_s, u"hello.sh"_s);
        QCOMPARE(p.rows(), after);
        QCOMPARE(p.selectedRow(), selected);
        QCOMPARE(p.writes, selected < 0 ? 0 : 1);
        QVERIFY(!p.dialog());
    }

    // Delete removes the selected row, the Default row too, and leaves nothing selected.
    void deleteRow_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("middle") << 1 << QStringList{u"5551234|None"_s, u"Default|None"_s};
        QTest::newRow("Default") << 2 << QStringList{u"5551234|None"_s, u"abc|hello.sh"_s};
    }
    void deleteRow()
    {
        QFETCH(int, row);
        QFETCH(QStringList, after);
        Globals::state().SubList = subRows(threeRows);
        Page p(threeRows);
        p.selectRow(row);
        p.page.pbDelete_Action();
        QCOMPARE(p.rows(), after);
        QCOMPARE(p.selectedRow(), -1);
        QCOMPARE(p.states(), (QList<bool>{true, false, false, false}));
        // The stored list changes only when the window is saved.
        QCOMPARE(subTexts(Globals::state().SubList), threeRows);
        QCOMPARE(p.writes, 0);
    }

    // Test Script runs the row's script as the list shows it, for the row's number converted.
    void testScript_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QStringList>("arguments");  // empty: nothing runs
        QTest::newRow("listed script") << u"5551234|hello.sh"_s << QStringList{QString(), u"555-1234"_s};
        QTest::newRow("None") << u"5551234|None"_s << QStringList();
        QTest::newRow("missing script") << u"5551234|gone.sh"_s << QStringList();
        QTest::newRow("Default row") << u"Default|hello.sh"_s << QStringList{QString(), u"Default"_s};
    }
    void testScript()
    {
        QFETCH(QString, row);
        QFETCH(QStringList, arguments);
        Globals::State &s = Globals::state();
        s.NumberFormats = {u"###-####"_s};
        // The stored list would give the number another script: the row's own is run.
        s.SubList = subRows({u"5551234|other.sh"_s});
        scripts.present = {u"hello.sh"_s, u"other.sh"_s};
        Page p({row});
        p.selectRow(0);
        p.page.pbRunScript_Action();
        if (arguments.isEmpty()) {
            QVERIFY(scripts.started.isEmpty());
            return;
        }
        QCOMPARE(scripts.started.size(), 1);
        QCOMPARE(scripts.started.first().program, s.ScriptsFI + u"/hello.sh"_s);
        QCOMPARE(scripts.started.first().arguments, arguments);
    }

    // The window's closing takes the dialog with it; so does the dialog's own close box, after
    // which Add makes a fresh dialog.
    void dialogCloses_data()
    {
        QTest::addColumn<bool>("byWindow");
        QTest::newRow("window closing") << true;
        QTest::newRow("close box") << false;
    }
    void dialogCloses()
    {
        QFETCH(bool, byWindow);
        Page p(threeRows);
        p.page.pbAdd_Action();
        const QPointer<wAddSubName> first = p.dialog();
        first->efNumber->setText(u"typed"_s);
        if (byWindow)
            p.page.CloseDialog();
        else
            first->close();
        QVERIFY(!p.dialog());
        QVERIFY(!first->isVisible());
        QTRY_VERIFY(first.isNull());
        QCOMPARE(p.rows(), threeRows);

        p.page.pbAdd_Action();
        QVERIFY(p.dialog());
        QCOMPARE(p.dialog()->efNumber->text(), QString());
    }

    // A dialog whose page went with its window closes on Save and changes nothing.
    void pageGone()
    {
        auto p = std::make_unique<Page>(threeRows);
        p->page.pbAdd_Action();
        QPointer<wAddSubName> dialog = p->dialog();
        dialog->setParent(nullptr, Qt::Dialog);
        p.reset();
        QVERIFY(dialog);
        dialog->efNumber->setText(u"5559999"_s);
        dialog->pbSave->click();
        QTRY_VERIFY(dialog.isNull());
    }
};

QTEST_MAIN(TestSubListPage)
#include "tst_sublistpage.moc"
