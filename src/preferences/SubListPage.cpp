/*
 * Keeps the preferences window's number-to-script list and its buttons in step, and runs the
 * add/modify dialog for it. Load and Rows move rows in and out of the list. lbNameSub_Change
 * decides which buttons are usable and runs after loading, deleting and storing a row. makeDialog
 * creates one dialog at a time, held in wAddSubNamePTR and cleared by the dialog's Closed
 * callback. The dialog's Save comes back through ReturnFromAddName, which adds or changes a row
 * and then calls WritePrefs; mDialogRow ties a modify dialog to its row while rows are deleted
 * beside it.
 */
#include "preferences/SubListPage.h"

#include "platform/Alerts.h"
#include "preferences/wAddSubName.h"
#include "processing/Announcements.h"
#include "processing/NameConversion.h"
#include "records/DataFolder.h"
#include "records/Globals.h"

#include <QPushButton>
#include <QTreeWidget>

namespace {

constexpr int numberColumn = 0;
constexpr int scriptColumn = 1;

const QString duplicateMessage = QStringLiteral("Duplicate Number Found");
const QString duplicateExplanation = QStringLiteral(
    "If you save this entry then you will have duplicate numbers in the phone number lookup list. If you save, then "
    "when a call comes in the first entry found matching the number would be used.");

// The duplicate-number question; without an alert service the answer is its default, Cancel.
Alerts::Answer askAboutDuplicate()
{
    Alerts *alerts = Globals::services().alerts;
    if (!alerts) {
        Globals::WriteToConsole(duplicateMessage);
        return Alerts::Answer::Cancel;
    }
    return alerts->runCautionAlert(duplicateMessage, duplicateExplanation, QStringLiteral("Save"),
                                   QStringLiteral("Don't Save"));
}

}  // namespace

SubListPage::SubListPage(Controls controls, QObject *parent)
    : QObject(parent)
    , mControls(controls)
{
}

void SubListPage::Load(const QList<SubEntry> &rows)
{
    QTreeWidget *list = mControls.lbNameSub;
    list->clear();
    for (const SubEntry &entry : rows)
        new QTreeWidgetItem(list, {entry.ONumber, entry.OScript});
    // The selection and the current item are both cleared, so selectedRow finds nothing and the
    // buttons come up as for no selection.
    list->clearSelection();
    list->setCurrentItem(nullptr);
    lbNameSub_Change();
}

QList<SubEntry> SubListPage::Rows() const
{
    QList<SubEntry> rows;
    const QTreeWidget *list = mControls.lbNameSub;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list->topLevelItem(i);
        rows.append({row->text(numberColumn), row->text(scriptColumn)});
    }
    return rows;
}

void SubListPage::CloseDialog()
{
    if (wAddSubNamePTR)
        wAddSubNamePTR->close();
}

QTreeWidgetItem *SubListPage::selectedRow() const
{
    const QList<QTreeWidgetItem *> selected = mControls.lbNameSub->selectedItems();
    // With single selection at most one row is selected; an empty selection gives null, which
    // every handler below checks before using the row.
    return selected.isEmpty() ? nullptr : selected.first();
}

void SubListPage::select(QTreeWidgetItem *row)
{
    mControls.lbNameSub->setCurrentItem(row);
    row->setSelected(true);
    mControls.lbNameSub->scrollToItem(row);
    // The window forwards the list's own signal as well; the rule gives the same result twice.
    lbNameSub_Change();
}

void SubListPage::lbNameSub_Change()
{
    const QTreeWidgetItem *row = selectedRow();
    mControls.pbAdd->setEnabled(true);
    mControls.pbDelete->setEnabled(row != nullptr);
    mControls.pbModify->setEnabled(row != nullptr);
    // Test Script needs a row whose script differs from Globals::NoScript, compared ignoring case.
    mControls.pbRunScript->setEnabled(row != nullptr
                                      && row->text(scriptColumn).compare(Globals::NoScript, Qt::CaseInsensitive) != 0);
}

void SubListPage::makeDialog(const QString &title, const QString &number, const QString &script, QTreeWidgetItem *row)
{
    auto *dialog = new wAddSubName(mControls.window);
    if (!title.isEmpty())
        dialog->setWindowTitle(title);
    dialog->ONumber = number;
    dialog->OScript = script;
    // OIndex is the row's position at opening time. mDialogRow holds a persistent index to column
    // 0 of the same row, so ReturnFromAddName still finds it after rows above it are deleted.
    dialog->OIndex = row ? mControls.lbNameSub->indexOfTopLevelItem(row) : -1;
    mDialogRow = row ? QPersistentModelIndex(mControls.lbNameSub->model()->index(dialog->OIndex, numberColumn))
                     : QPersistentModelIndex();

    // The page goes with the window; a dialog that outlives it just closes.
    const QPointer<SubListPage> page(this);
    // If the page is gone by the time Save runs, the answer true lets the dialog simply close.
    dialog->ReturnFromAddName = [page] { return page ? page->ReturnFromAddName() : true; };
    dialog->Closed = [page, dialog] {
        // The pointer is cleared only while it still names this very dialog.
        if (page && page->wAddSubNamePTR == dialog)
            page->wAddSubNamePTR = nullptr;
    };
    wAddSubNamePTR = dialog;
    // Init runs only after ONumber, OScript and OIndex are set, as the dialog requires.
    dialog->Init();
}

void SubListPage::pbAdd_Action()
{
    // An open dialog is reused as it stands, whichever row or new row it edits; a dialog for a new
    // row is made only when none is open.
    if (!wAddSubNamePTR)
        makeDialog(QStringLiteral("Add Name"), QString(), Globals::NoScript, nullptr);
    wAddSubNamePTR->ShowAsSheet();
}

void SubListPage::openForSelectedRow(const QString &title)
{
    QTreeWidgetItem *row = selectedRow();
    if (!row)
        return;
    if (!wAddSubNamePTR)
        makeDialog(title, row->text(numberColumn), row->text(scriptColumn), row);
    // Modify and double-click show the dialog beside the window, not as a sheet, so the list stays
    // usable and rows can be deleted while it is open.
    wAddSubNamePTR->ShowPlain();
}

void SubListPage::pbModify_Action()
{
    openForSelectedRow(QStringLiteral("Modify Name"));
}

void SubListPage::lbNameSub_DoubleClick()
{
    openForSelectedRow(QString());
}

void SubListPage::pbDelete_Action()
{
    QTreeWidgetItem *row = selectedRow();
    if (!row)
        return;
    // Deleting the item takes it out of the list; if it is the row an open dialog edits,
    // mDialogRow becomes invalid.
    delete row;
    // The list would select the next row in the deleted one's place; nothing stays selected.
    mControls.lbNameSub->clearSelection();
    lbNameSub_Change();
}

void SubListPage::pbRunScript_Action()
{
    const QTreeWidgetItem *row = selectedRow();
    if (!row)
        return;
    CIDEntry call;
    call.CIDNumber = row->text(numberColumn);
    CIDEntry converted = Globals::ConvertName(call);
    // The row's script as the list shows it, not the one that the stored list gives the number.
    converted.CIDScript = row->text(scriptColumn);
    Globals::RunTheScript(converted);
}

bool SubListPage::numberListed(const QString &number) const
{
    const QTreeWidget *list = mControls.lbNameSub;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        // Numbers are compared ignoring case; only new rows are checked against the list.
        if (list->topLevelItem(i)->text(numberColumn).compare(number, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool SubListPage::ReturnFromAddName()
{
    if (!wAddSubNamePTR)
        return true;
    const QString number = wAddSubNamePTR->ONumber;
    const QString script = wAddSubNamePTR->OScript;
    const bool newRow = wAddSubNamePTR->OIndex < 0;
    // An empty number stores nothing and lets the dialog close.
    if (number.isEmpty())
        return true;

    QTreeWidget *list = mControls.lbNameSub;
    if (newRow) {
        // Only a new row whose number is already listed raises the question; a changed row may
        // take any number.
        if (numberListed(number)) {
            const QPointer<SubListPage> page(this);
            const Alerts::Answer answer = askAboutDuplicate();
            // The question waits in an event loop of its own; the window may have gone meanwhile.
            if (!page)
                return true;
            // Cancel sends the dialog back for another try and Action goes on to add the row; any
            // other answer closes the dialog with nothing added.
            if (answer == Alerts::Answer::Cancel)
                return false;
            if (answer != Alerts::Answer::Action)
                return true;
        }
        select(new QTreeWidgetItem(list, {number, script}));
    } else {
        // Rows may have been deleted while the dialog was open beside the window: only the row it
        // was opened for is changed, and nothing when that row is gone.
        if (!mDialogRow.isValid())
            return true;
        // mDialogRow.row() is the row's present position: opened at 5 with two rows above it
        // deleted since, it gives 3.
        QTreeWidgetItem *row = list->topLevelItem(mDialogRow.row());
        if (!row)
            return true;
        row->setText(numberColumn, number);
        row->setText(scriptColumn, script);
        select(row);
    }
    // WritePrefs runs only once a row was actually added or changed.
    if (WritePrefs)
        WritePrefs();
    return true;
}
