#pragma once

// The program's menu bar: one set of actions, put on the menu bar of every window that shows one
// (the main window and the message windows). Its commands are connected by the application
// (shell/App.h), which also runs the enabling rules before a menu opens and before a typed
// shortcut is matched, so that a disabled command's shortcut does nothing.
//
// Call:   Add AppleScript (Ctrl+A), Send Test Call (Ctrl+T), -, Quit (Ctrl+Q)
// Edit:   Cut (Ctrl+X), Copy (Ctrl+C), Paste (Ctrl+V), Clear, Preferences... (Ctrl+P)
// Window: Show Main, Arrange Main, Show Mini Window, Show Client List, Show NCID Client Messages,
//         Show YAC Client Messages, About Ringmark...
//
// Each action's object name is its item name. Quit, Send Test Call, Preferences..., Arrange Main
// and About Ringmark... are always enabled; every other item starts disabled and is enabled by the
// enabling rules only.
//
// The keyboard reaches every item: each menu title and each item has a mnemonic, the letter after
// its "&" (Alt+C, Alt+E and Alt+W open the menus; in an open menu the letter chooses the item), and
// F10 opens the Call menu of the window in front. The "&" is not shown: shownText() gives the text
// the user sees.

#include "shell/StandardEditing.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;

class Menu : public QObject
{
    Q_OBJECT

public:
    explicit Menu(QObject *parent = nullptr);
    ~Menu() override;

    // Call
    QAction *mAddCall;       // "Add AppleScript", Ctrl+A
    QAction *mSendTestCall;  // "Send Test Call", Ctrl+T
    QAction *mSep1;          // separator
    QAction *FileQuit;       // "Quit", Ctrl+Q
    // Edit
    QAction *EditCut;       // "Cut", Ctrl+X
    QAction *EditCopy;      // "Copy", Ctrl+C
    QAction *EditPaste;     // "Paste", Ctrl+V
    QAction *EditClear;     // "Clear"
    QAction *mPreferences;  // "Preferences...", Ctrl+P
    // Window
    QAction *mShowMain;      // "Show Main" or "Hide Main"
    QAction *mArrange;       // "Arrange Main"
    QAction *mShowSmall;     // "Show Mini Window" or "Hide Mini Window"
    QAction *mShowClients;   // "Show Client List"
    QAction *mNCIDMessages;  // "Show NCID Client Messages"
    QAction *mYACMessages;   // "Show YAC Client Messages"
    QAction *mAboutBox;      // "About Ringmark..."

    // Every item, in menu order (the separator included).
    QList<QAction *> items() const;
    // Whether the item is enabled whenever its menu is shown.
    bool isAlwaysEnabled(const QAction *item) const;

    // The text of an item or menu title as the user sees it: without its mnemonic marker ("&&"
    // shows one "&").
    static QString shownText(const QString &text);

    // The enabling rules: run before any of the menus opens and before a shortcut typed in any
    // window is matched. They are told how Paste may be judged: only the Edit menu's opening lets
    // them ask the clipboard (for its formats); a typed key never waits on the clipboard's owner.
    // Unset: nothing changes the items.
    void setEnableMenuItems(std::function<void(StandardEditing::PasteCheck)> rules);
    // Runs the enabling rules now.
    void EnableMenuItems(StandardEditing::PasteCheck pasteCheck) const;

    // Puts the three menus, in the order Call, Edit, Window, on a window's menu bar, and F10 on its
    // window. The menus are the bar's children; their object names are "UntitledMenu2",
    // "UntitledMenu0" and "mWindow".
    void addTo(QMenuBar *bar) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Q_DISABLE_COPY_MOVE(Menu)

    // The three menus of one bar: Call, Edit, Window.
    void Untitled1(QMenuBar *bar) const;
    void Untitled2(QMenuBar *bar) const;
    void Untitled3(QMenuBar *bar) const;
    QMenu *addMenu(QMenuBar *bar, const char *name, const QString &title, const QList<QAction *> &items,
                   StandardEditing::PasteCheck pasteCheck) const;

    std::function<void(StandardEditing::PasteCheck)> mEnableMenuItems;
};
