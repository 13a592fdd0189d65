#pragma once

// The number-to-script page of the preferences window: its list of numbers and their scripts
// (column 0 "Number", column 1 "Script") with Add, Delete, Modify and Test Script. The page works
// on the list alone: the window fills it from Globals::SubList when it opens and copies the rows
// back on Save, so Cancel drops every change made here.
//
// The window owns the controls and forwards their events to the handlers below.

#include "records/CIDEntry.h"

#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>

#include <functional>

class wAddSubName;
class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;
class QWidget;

class SubListPage final : public QObject
{
    Q_OBJECT

public:
    struct Controls
    {
        QTreeWidget *lbNameSub;  // two columns "Number", "Script"; made and laid out by the window
        QPushButton *pbAdd, *pbDelete, *pbModify, *pbRunScript;
        QWidget *window;  // the preferences window: the Add dialog is a sheet on it
    };
    // Every control must be set and outlive the page.
    explicit SubListPage(Controls controls, QObject *parent = nullptr);

    // Fills the list in order; no row selected; Add enabled, Delete, Modify and Test Script not.
    void Load(const QList<SubEntry> &rows);
    // The rows as the list shows them, in order.
    QList<SubEntry> Rows() const;
    // The window is closing: an open dialog closes too.
    void CloseDialog();

    // Writes the settings (Globals::WritePrefs with the live windows), after a row is added or
    // changed; none: nothing is written.
    std::function<void()> WritePrefs;

    // The open add/modify dialog, or null.
    QPointer<wAddSubName> wAddSubNamePTR;

    // Handlers of the page's controls.
    void lbNameSub_Change();
    void lbNameSub_DoubleClick();
    void pbAdd_Action();
    void pbDelete_Action();
    void pbModify_Action();
    void pbRunScript_Action();
    // The dialog's Save: takes its row into the list. True when the dialog is finished, false
    // when it must be shown again (the duplicate-number question was cancelled).
    bool ReturnFromAddName();

private:
    QTreeWidgetItem *selectedRow() const;
    void select(QTreeWidgetItem *row);
    // Creates the dialog for `number` and `script`, kept in wAddSubNamePTR; `row` is the list row
    // it edits (null: a new row). `title` empty: the dialog's own title.
    void makeDialog(const QString &title, const QString &number, const QString &script, QTreeWidgetItem *row);
    // Modify and the double-click.
    void openForSelectedRow(const QString &title);
    bool numberListed(const QString &number) const;

    Controls mControls;
    // The row the open dialog edits; it follows the row when rows above it go, and becomes
    // invalid when the row itself goes.
    QPersistentModelIndex mDialogRow;
};
