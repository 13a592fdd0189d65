#pragma once

// The main window's number-to-script sheet, for the number of a call: edits the list's row for
// that number, or adds one. Its Save goes straight into Globals::SubList and the stored settings,
// through the main window (wMain::AddSubName, which calls StoreInSubList).

#include "preferences/NameSubstitutionDialog.h"
#include "records/CIDEntry.h"

#include <QPointer>

#include <functional>
#include <optional>

class wSubName final : public NameSubstitutionDialog
{
    Q_OBJECT

public:
    explicit wSubName(QWidget *parent = nullptr);

    QPushButton *const pbShowScriptFolder1;
    void pbShowScriptFolder1_Action();

    // wMain::AddSubName, given by the opener; Save calls it and then closes the sheet.
    std::function<void()> AddSubName;

    // Puts the saved row into Globals::SubList: nothing for an empty number; a new row appended
    // for OIndex -1; otherwise the entry that Init found for the number gets the new number and
    // script. When the list was changed meanwhile, that entry is looked for where it now is; when
    // it is gone, the row is appended. Never touches another entry. False when nothing changed.
    bool StoreInSubList();

protected:
    // Takes the script and the index of the first entry of Globals::SubList with the sheet's
    // number (compared as text, ignoring case).
    void LookUpNumber() override;
    void HandOver() override;
    void Event_Close() override;

private:
    std::optional<SubEntry> mEntryFound;  // the entry at OIndex as Init found it
};

namespace Globals {

// The open sheet, or null. Set by its opener, cleared by the sheet's close event.
inline QPointer<wSubName> wSubNamePTR;

}  // namespace Globals
