#pragma once

// The dialog that edits one row of the number-to-script list: a number, and the script of the
// Scripts folder that runs when that number calls (or "None"). Its two kinds, wAddSubName of the
// preferences window and wSubName of the main window, share this layout and code and differ in
// where the row comes from and where Save hands it.
//
// Positions and sizes are in the dialog's content area: 387 × 119, not resizable.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class NameSubstitutionDialog : public QDialog
{
    Q_OBJECT

public:
    // The row being edited. The opener sets all three before Init; Init may correct OScript (and,
    // in wSubName, take OScript and OIndex from the list); Save replaces ONumber and OScript with
    // what the controls hold.
    QString ONumber;
    QString OScript;
    int OIndex = -1;  // -1: a new row; else the row's index where the row comes from

    // Controls, in creation order.
    QLabel *StaticText2;  // "Number to look for"
    QLineEdit *efNumber;
    QLabel *StaticText3;  // "Script to Run"
    QComboBox *pmScriptNames;
    QPushButton *pbSave;
    QPushButton *pbCancel;

    // Save: takes the controls' values, hides the dialog and hands the row over.
    void pbSave_Action();
    // Cancel: closes the dialog; nothing is stored.
    void pbCancel_Action();
    // Fills the number field and the script menu ("None", then the scripts of the Scripts folder)
    // and selects OScript there; a script that is not listed selects "None" and makes OScript
    // "None". Run once, right after the opener has set the row.
    void Init();

    // Shown as a sheet of its parent window: the parent takes no input while the dialog is up.
    void ShowAsSheet();
    // Shown on its own: the parent window stays usable beside it.
    void ShowPlain();

    // The names that the script menu offers for `folder`, after "None": every executable regular
    // file directly in it (a link to one counts), hidden files and names that the list file can't
    // hold ("|", line breaks) left out, sorted by name ignoring case. Empty when there is no
    // such folder.
    static QStringList ScriptNames(const QString &folder);

protected:
    // `folderButtonName` is the object name of the "Show Scripts Folder" button.
    NameSubstitutionDialog(const QString &folderButtonName, QWidget *parent);

    // "Show Scripts Folder": opens the Scripts folder in the file manager; the dialog stays open.
    void ShowScriptFolder();
    // Init's first step, before the controls are filled; nothing by default.
    virtual void LookUpNumber() {}
    // Save's last step, once the dialog is hidden.
    virtual void HandOver() = 0;
    // The close event, whichever way the dialog closes; runs once.
    virtual void Event_Close() = 0;

    // A handler of this dialog through the central error handling, under "<class>:<name>".
    void runGuarded(const char *name, const std::function<void()> &handler);

    QPushButton *mShowScriptFolder;

    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showWithModality(Qt::WindowModality modality);

    bool mClosed = false;
};
