#include "shell/Menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

QAction *makeAction(QObject *parent, const char *name, const QString &text, const QString &shortcut,
                    QAction::MenuRole role = QAction::NoRole)
{
    auto *action = new QAction(text, parent);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(QKeySequence(shortcut));
    action->setMenuRole(role);
    return action;
}

}  // namespace

Menu::Menu(QObject *parent)
    : QObject(parent)
    , mSendTestCall(makeAction(this, "mSendTestCall", QStringLiteral("Send Test Call"), QStringLiteral("Ctrl+T")))
    , FileQuit(makeAction(this, "FileQuit", QStringLiteral("Quit"), QStringLiteral("Ctrl+Q"), QAction::QuitRole))
    , mPreferences(makeAction(this, "mPreferences", QStringLiteral("Preferences..."), QStringLiteral("Ctrl+P"),
                              QAction::PreferencesRole))
{
}

void Menu::addTo(QMenuBar *bar) const
{
    QMenu *call = bar->addMenu(QStringLiteral("Call"));
    call->setObjectName(QStringLiteral("UntitledMenu2"));
    call->addAction(mSendTestCall);
    call->addSeparator();
    call->addAction(FileQuit);
    QMenu *edit = bar->addMenu(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("UntitledMenu0"));
    edit->addAction(mPreferences);
}
