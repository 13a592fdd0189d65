#include "shell/Menu.h"

#include "records/Guarded.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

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
    , mAddCall(makeAction(this, "mAddCall", u"&Add AppleScript"_s, u"Ctrl+A"_s))
    , mSendTestCall(makeAction(this, "mSendTestCall", u"&Send Test Call"_s, u"Ctrl+T"_s))
    , mSep1(makeSeparator(this, "mSep1"))
    , FileQuit(makeAction(this, "FileQuit", u"&Quit"_s, u"Ctrl+Q"_s, QAction::QuitRole))
    , EditCut(makeAction(this, "EditCut", u"Cu&t"_s, u"Ctrl+X"_s))
    , EditCopy(makeAction(this, "EditCopy", u"&Copy"_s, u"Ctrl+C"_s))
    , EditPaste(makeAction(this, "EditPaste", u"&Paste"_s, u"Ctrl+V"_s))
    , EditClear(makeAction(this, "EditClear", u"C&lear"_s))
    , mPreferences(makeAction(this, "mPreferences", u"Pr&eferences..."_s, u"Ctrl+P"_s, QAction::PreferencesRole))
    , mShowMain(makeAction(this, "mShowMain", u"Show &Main"_s))
    , mArrange(makeAction(this, "mArrange", u"A&rrange Main"_s))
    , mShowSmall(makeAction(this, "mShowSmall", u"Show M&ini Window"_s))
    , mShowClients(makeAction(this, "mShowClients", u"Show &Client List"_s))
    , mNCIDMessages(makeAction(this, "mNCIDMessages", u"Show &NCID Client Messages"_s))
    , mYACMessages(makeAction(this, "mYACMessages", u"Show &YAC Client Messages"_s))
    , mAboutBox(makeAction(this, "mAboutBox", u"&About Ringmark..."_s, QString(), QAction::AboutRole))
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

QString Menu::shownText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&' && ++i == text.size())
            break;
        shown += text.at(i);
    }
    return shown;
}

void Menu::setEnableMenuItems(std::function<void(StandardEditing::PasteCheck)> rules)
{
    mEnableMenuItems = std::move(rules);
}

void Menu::EnableMenuItems(StandardEditing::PasteCheck pasteCheck) const
{
    if (mEnableMenuItems)
        guarded(u"App:Event_EnableMenuItems"_s, [&] { mEnableMenuItems(pasteCheck); });
}

bool Menu::eventFilter(QObject *watched, QEvent *event)
{
    // The override event goes to the window and then to its focused control: one run is enough.
    // It comes with every key typed anywhere, so the rules must not wait on the clipboard here.
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType())
        EnableMenuItems(StandardEditing::PasteCheck::ControlOnly);
    return QObject::eventFilter(watched, event);
}

void Menu::addTo(QMenuBar *bar) const
{
    Untitled1(bar);
    Untitled2(bar);
    Untitled3(bar);

    // F10 opens the first menu, as GTK programs do on the Linux desktops; Qt's menu bar has no key
    // for it of its own.
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), bar);
    f10->setObjectName(u"menuBarKey"_s);
    f10->setContext(Qt::WindowShortcut);
    connect(f10, &QShortcut::activated, bar, [bar] {
        guarded(u"Menu:F10"_s, [bar] {
            const QList<QAction *> titles = bar->actions();
            if (!titles.isEmpty())
                bar->setActiveAction(titles.first());
        });
    });
}

QMenu *Menu::addMenu(QMenuBar *bar, const char *name, const QString &title, const QList<QAction *> &items,
                     StandardEditing::PasteCheck pasteCheck) const
{
    QMenu *menu = bar->addMenu(title);
    menu->setObjectName(QString::fromLatin1(name));
    menu->addActions(items);
    connect(menu, &QMenu::aboutToShow, this, [this, pasteCheck] { EnableMenuItems(pasteCheck); });
    return menu;
}

// Only the Edit menu shows Paste: only its opening asks the clipboard.
void Menu::Untitled1(QMenuBar *bar) const
{
    addMenu(bar, "UntitledMenu2", u"&Call"_s, {mAddCall, mSendTestCall, mSep1, FileQuit},
            StandardEditing::PasteCheck::ControlOnly);
}

void Menu::Untitled2(QMenuBar *bar) const
{
    addMenu(bar, "UntitledMenu0", u"&Edit"_s, {EditCut, EditCopy, EditPaste, EditClear, mPreferences},
            StandardEditing::PasteCheck::Clipboard);
}

void Menu::Untitled3(QMenuBar *bar) const
{
    addMenu(bar, "mWindow", u"&Window"_s,
            {mShowMain, mArrange, mShowSmall, mShowClients, mNCIDMessages, mYACMessages, mAboutBox},
            StandardEditing::PasteCheck::ControlOnly);
}
