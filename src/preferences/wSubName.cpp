/*
 * Implements the number-to-script sheet around one Globals::SubList row. LookUpNumber keeps the
 * index of the first row that matches the sheet's number, together with a copy of that row.
 * StoreInSubList later uses both to write the edited number and script back to that row, or to
 * find the row again by its contents. HandOver runs the opener's AddSubName hook before closing.
 * Event_Close clears Globals::wSubNamePTR only while it still points at this sheet.
 */
#include "preferences/wSubName.h"

#include "records/Globals.h"

#include <QPushButton>

namespace {

// Two rows count as the same entry only when both number and script are equal, compared
// case-sensitively.
bool sameEntry(const SubEntry &a, const SubEntry &b)
{
    return a.ONumber == b.ONumber && a.OScript == b.OScript;
}

}  // namespace

wSubName::wSubName(QWidget *parent)
    : NameSubstitutionDialog(QStringLiteral("pbShowScriptFolder1"), parent)
    , pbShowScriptFolder1(mShowScriptFolder)
{
    connect(pbShowScriptFolder1, &QPushButton::clicked, this,
            [this] { runGuarded("pbShowScriptFolder1_Action", [this] { pbShowScriptFolder1_Action(); }); });
}

void wSubName::pbShowScriptFolder1_Action()
{
    ShowScriptFolder();
}

void wSubName::LookUpNumber()
{
    const QList<SubEntry> &list = Globals::state().SubList;
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].ONumber.compare(ONumber, Qt::CaseInsensitive) == 0) {
            OScript = list[i].OScript;
            OIndex = i;
            mEntryFound = list[i];
            return;
        }
    }
}

bool wSubName::StoreInSubList()
{
    if (ONumber.isEmpty())
        return false;
    QList<SubEntry> &list = Globals::state().SubList;
    qsizetype target = -1;
    // With no stored copy (mEntryFound empty), an index inside the list is trusted as it is.
    if (OIndex >= 0 && OIndex < list.size() && (!mEntryFound || sameEntry(list[OIndex], *mEntryFound))) {
        target = OIndex;
    } else if (OIndex >= 0 && mEntryFound) {
        // The list was rebuilt while the sheet was open: the entry may have moved.
        for (qsizetype i = 0; i < list.size() && target < 0; ++i) {
            if (sameEntry(list[i], *mEntryFound))
                target = i;
        }
    }
    if (target < 0) {
        list.append({ONumber, OScript});
        return true;
    }
    list[target].ONumber = ONumber;
    list[target].OScript = OScript;
    return true;
}

void wSubName::HandOver()
{
    if (AddSubName)
        AddSubName();
    close();
}

void wSubName::Event_Close()
{
    if (Globals::wSubNamePTR == this)
        Globals::wSubNamePTR = nullptr;
}
