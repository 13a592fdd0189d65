#include "shell/Menu.h"

#include "records/Guarded.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>

using namespace Qt::StringLiterals;

namespace {

QAction *makeAction(QObject *parent, const char *name, const QString &text, const QString &shortcut = QString(),
                    QAction::MenuRole role = QAction::NoRole)
{
    auto *action = new QAction(text, parent);
    action->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut));
    action->setMenuRole(role);
    return action;
}

QAction *makeSeparator(QObject *parent, const char *name)
{
    auto *separator = new QAction(parent);
    separator->setObjectName(QString::fromLatin1(name));
    separator->setSeparator(true);
    return separator;
}

}  // namespace

Menu::Menu(QObject *parent)
    : QObject(parent)
    , mAddCall(makeAction(this, "mAddCall", u"Add AppleScript"_s, u"Ctrl+A"_s))
    , mSendTestCall(makeAction(this, "mSendTestCall", u"Send Test Call"_s, u"Ctrl+T"_s))
    , mSep1(makeSeparator(this, "mSep1"))
    , FileQuit(makeAction(this, "FileQuit", u"Quit"_s, u"Ctrl+Q"_s, QAction::QuitRole))
    , EditCut(makeAction(this, "EditCut", u"Cut"_s, u"Ctrl+X"_s))
    , EditCopy(makeAction(this, "EditCopy", u"Copy"_s, u"Ctrl+C"_s))
    , EditPaste(makeAction(this, "EditPaste", u"Paste"_s, u"Ctrl+V"_s))
    , EditClear(makeAction(this, "EditClear", u"Clear"_s))
    , mPreferences(makeAction(this, "mPreferences", u"Preferences..."_s, u"Ctrl+P"_s, QAction::PreferencesRole))
    , mShowMain(makeAction(this, "mShowMain", u"Show Main"_s))
    , mArrange(makeAction(this, "mArrange", u"Arrange Main"_s))
    , mShowSmall(makeAction(this, "mShowSmall", u"Show Mini Window"_s))
    , mShowClients(makeAction(this, "mShowClients", u"Show Client List"_s))
    , mNCIDMessages(makeAction(this, "mNCIDMessages", u"Show NCID Client Messages"_s))
    , mYACMessages(makeAction(this, "mYACMessages", u"Show YAC Client Messages"_s))
    , mAboutBox(makeAction(this, "mAboutBox", u"About Ringmark..."_s, QString(), QAction::AboutRole))
{
    // Disabled until the enabling rules, or a window that handles the item, enable it.
    for (QAction *item : items()) {
        if (!item->isSeparator() && !isAlwaysEnabled(item))
            item->setEnabled(false);
    }
    // A typed shortcut is matched against the items only after the focused control was offered
    // the key (the shortcut-override event): the rules run first, so that the match sees the
    // items enabled as they are now.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

Menu::~Menu()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

QList<QAction *> Menu::items() const
{
    return {mAddCall,     mSendTestCall, mSep1,    FileQuit,   EditCut,      EditCopy,      EditPaste,    EditClear,
            mPreferences, mShowMain,     mArrange, mShowSmall, mShowClients, mNCIDMessages, mYACMessages, mAboutBox};
}

bool Menu::isAlwaysEnabled(const QAction *item) const
{
    return item == mSendTestCall || item == FileQuit || item == mPreferences || item == mArrange || item == mAboutBox;
}

void Menu::setEnableMenuItems(std::function<void()> rules)
{
    mEnableMenuItems = std::move(rules);
}

void Menu::EnableMenuItems() const
{
    if (mEnableMenuItems)
        guarded(u"App:Event_EnableMenuItems"_s, mEnableMenuItems);
}

bool Menu::eventFilter(QObject *watched, QEvent *event)
{
    // The override event goes to the window and then to its focused control: one run is enough.
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType())
        EnableMenuItems();
    return QObject::eventFilter(watched, event);
}

void Menu::addTo(QMenuBar *bar) const
{
    Untitled1(bar);
    Untitled2(bar);
    Untitled3(bar);
}

QMenu *Menu::addMenu(QMenuBar *bar, const char *name, const QString &title, const QList<QAction *> &items) const
{
    QMenu *menu = bar->addMenu(title);
    menu->setObjectName(QString::fromLatin1(name));
    menu->addActions(items);
    connect(menu, &QMenu::aboutToShow, this, [this] { EnableMenuItems(); });
    return menu;
}

void Menu::Untitled1(QMenuBar *bar) const
{
    addMenu(bar, "UntitledMenu2", u"Call"_s, {mAddCall, mSendTestCall, mSep1, FileQuit});
}

void Menu::Untitled2(QMenuBar *bar) const
{
    addMenu(bar, "UntitledMenu0", u"Edit"_s, {EditCut, EditCopy, EditPaste, EditClear, mPreferences});
}

void Menu::Untitled3(QMenuBar *bar) const
{
    addMenu(bar, "mWindow", u"Window"_s,
            {mShowMain, mArrange, mShowSmall, mShowClients, mNCIDMessages, mYACMessages, mAboutBox});
}
