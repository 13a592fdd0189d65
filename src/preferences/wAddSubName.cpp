#include "preferences/wAddSubName.h"

#include <QPointer>
#include <QPushButton>

wAddSubName::wAddSubName(QWidget *parent)
    : NameSubstitutionDialog(QStringLiteral("pbShowScriptFolder"), parent)
    , pbShowScriptFolder(mShowScriptFolder)
{
    connect(pbShowScriptFolder, &QPushButton::clicked, this,
            [this] { runGuarded("pbShowScriptFolder_Action", [this] { pbShowScriptFolder_Action(); }); });
}

void wAddSubName::pbShowScriptFolder_Action()
{
    ShowScriptFolder();
}

void wAddSubName::HandOver()
{
    // The duplicate-number question waits in an event loop of its own, in which a quit can close
    // the preferences window and this dialog with it.
    const QPointer<wAddSubName> self(this);
    const bool finished = !ReturnFromAddName || ReturnFromAddName();
    if (!self)
        return;
    if (finished) {
        close();
        return;
    }
    // Another try: the dialog comes back with what the user entered, beside the preferences window.
    ShowPlain();
}

void wAddSubName::Event_Close()
{
    if (Closed)
        Closed();
}
