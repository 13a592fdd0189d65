/*
 * A fixed-size dialog that edits one name-substitution entry: a number, and a script chosen from
 * the executable files of the scripts folder. Init calls LookUpNumber and then fills the field and
 * the menu from ONumber and OScript. Save copies both back, hides the dialog and calls HandOver.
 * Cancel and the title bar's close button both end in closeEvent, which runs Event_Close only
 * once. Button handlers run through guarded under a label made of the class name and the handler
 * name, and the dialog deletes itself when closed.
 */
#include "preferences/NameSubstitutionDialog.h"

#include "preferences/PixelFont.h"
#include "records/DataFolder.h"
#include "records/Globals.h"
#include "records/Guarded.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

namespace {

// The dialog's fixed client size in pixels; every widget below is placed at absolute coordinates
// inside it.
constexpr int contentWidth = 387;
constexpr int contentHeight = 119;

// The labels in front of the fields: single-line, black, right-aligned against their field.
QLabel *makeLabel(const QString &text, const QString &name, const QRect &geometry, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setFont(pixelFont(12));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}

QPushButton *makeButton(const QString &text, const QString &name, const QRect &geometry, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    // Without auto-default, a focused button does not take over Return, so Save stays the only
    // default button.
    button->setAutoDefault(false);
    return button;
}

// A name that a row of the list file can't hold: the file's separator or a line break in it.
bool storable(const QString &name)
{
    // A file named "a|b.sh" is left out of the menu.
    return !name.contains(QLatin1Char('|')) && !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r'));
}

}  // namespace

// The custom hints give a title bar with a close and a minimize button, and no maximize button.
NameSubstitutionDialog::NameSubstitutionDialog(const QString &folderButtonName, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
{
    setWindowTitle(QStringLiteral("Name Substitution"));
    setFixedSize(contentWidth, contentHeight);
    setAttribute(Qt::WA_DeleteOnClose);

    StaticText2 =
        makeLabel(QStringLiteral("Number to look for"), QStringLiteral("StaticText2"), {14, 14, 120, 20}, this);

    efNumber = new QLineEdit(this);
    efNumber->setObjectName(QStringLiteral("efNumber"));
    efNumber->setGeometry(146, 13, 221, 22);
    efNumber->setFont(pixelFont(12));

    StaticText3 = makeLabel(QStringLiteral("Script to Run"), QStringLiteral("StaticText3"), {14, 47, 120, 20}, this);

    pmScriptNames = new QComboBox(this);
    pmScriptNames->setObjectName(QStringLiteral("pmScriptNames"));
    pmScriptNames->setGeometry(146, 47, 221, 20);
    pmScriptNames->setFont(pixelFont(12));

    pbSave = makeButton(QStringLiteral("Save"), QStringLiteral("pbSave"), {20, 79, 69, 20}, this);
    pbSave->setFont(pixelFont(12));
    // Return anywhere in the dialog presses Save.
    pbSave->setDefault(true);
    pbCancel = makeButton(QStringLiteral("Cancel"), QStringLiteral("pbCancel"), {101, 79, 69, 20}, this);
    pbCancel->setFont(pixelFont(12));
    // The object name of this button is supplied by the caller.
    mShowScriptFolder = makeButton(QStringLiteral("Show Scripts Folder"), folderButtonName, {216, 79, 151, 20}, this);

    // The focus runs from the script menu to Save, the number field, Cancel and the folder button.
    setTabOrder(pmScriptNames, pbSave);
    setTabOrder(pbSave, efNumber);
    setTabOrder(efNumber, pbCancel);
    setTabOrder(pbCancel, mShowScriptFolder);
    // The number field has focus when the dialog first opens.
    efNumber->setFocus();

    connect(pbSave, &QPushButton::clicked, this, [this] { runGuarded("pbSave_Action", [this] { pbSave_Action(); }); });
    connect(pbCancel, &QPushButton::clicked, this,
            [this] { runGuarded("pbCancel_Action", [this] { pbCancel_Action(); }); });
}

void NameSubstitutionDialog::runGuarded(const char *name, const std::function<void()> &handler)
{
    // The label reads, for example, "NameSubstitutionDialog:pbSave_Action", built from the runtime
    // class name.
    guarded(QString::fromLatin1(metaObject()->className()) + QLatin1Char(':') + QLatin1String(name), handler);
}

QStringList NameSubstitutionDialog::ScriptNames(const QString &folder)
{
    QStringList names;
    if (folder.isEmpty())
        return names;
    // The directory listing is filtered to executable files and sorted by name, ignoring case;
    // each entry is checked again below and dropped if it cannot be stored.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Executable | QDir::NoDotAndDotDot,
                                                           QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &file : files) {
        if (file.isFile() && file.isExecutable() && storable(file.fileName()))
            names.append(file.fileName());
    }
    return names;
}

void NameSubstitutionDialog::Init()
{
    // LookUpNumber runs first because the widgets are filled from the ONumber and OScript it
    // leaves behind.
    LookUpNumber();
    efNumber->setText(ONumber);

    pmScriptNames->clear();
    pmScriptNames->addItem(Globals::NoScript);
    pmScriptNames->addItems(ScriptNames(Globals::state().ScriptsFI));

    int chosen = -1;
    for (int i = 0; i < pmScriptNames->count(); ++i) {
        // Matching ignores case, so a saved "Notify.sh" selects "notify.sh". If no entry matches,
        // index 0 (Globals::NoScript) is chosen and OScript is reset to it.
        if (pmScriptNames->itemText(i).compare(OScript, Qt::CaseInsensitive) == 0) {
            chosen = i;
            break;
        }
    }
    if (chosen < 0) {
        chosen = 0;
        OScript = Globals::NoScript;
    }
    pmScriptNames->setCurrentIndex(chosen);
}

void NameSubstitutionDialog::pbSave_Action()
{
    ONumber = efNumber->text();
    OScript = pmScriptNames->currentText();
    // The dialog is hidden before HandOver runs, and it is not closed, so Event_Close does not run
    // on Save.
    hide();
    HandOver();
}

void NameSubstitutionDialog::pbCancel_Action()
{
    // close() reaches closeEvent, which runs Event_Close.
    close();
}

void NameSubstitutionDialog::ShowScriptFolder()
{
    const QString &folder = Globals::state().ScriptsFI;
    if (folder.isEmpty())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void NameSubstitutionDialog::ShowAsSheet()
{
    showWithModality(Qt::WindowModal);
}

void NameSubstitutionDialog::ShowPlain()
{
    showWithModality(Qt::NonModal);
}

void NameSubstitutionDialog::showWithModality(Qt::WindowModality modality)
{
    // A window takes a new modality only when it is shown again.
    if (windowModality() != modality) {
        // Hiding and then showing again lets a dialog that is already visible pick up the new
        // modality, for example when it is switched from a plain window to a sheet.
        if (isVisible())
            hide();
        setWindowModality(modality);
    }
    show();
    raise();
    activateWindow();
}

void NameSubstitutionDialog::closeEvent(QCloseEvent *event)
{
    // QDialog's own close handling would reject() the dialog, which closes it a second time.
    event->accept();
    // mClosed makes Event_Close run only once, however many close events arrive.
    if (mClosed)
        return;
    mClosed = true;
    runGuarded("Event_Close", [this] { Event_Close(); });
}

void NameSubstitutionDialog::keyPressEvent(QKeyEvent *event)
{
    // No button answers Escape, and the dialog doesn't close on it either.
    if (event->matches(QKeySequence::Cancel)) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}
