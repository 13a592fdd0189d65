#pragma once

// The program's menu commands: one set of actions, shown in the menu bar of every window that
// has one. For now: the Call menu's "Send Test Call" and "Quit", and "Preferences...".

#include <QObject>

class QAction;
class QMenuBar;

class Menu : public QObject
{
    Q_OBJECT

public:
    explicit Menu(QObject *parent = nullptr);

    QAction *mSendTestCall;  // "Send Test Call", Ctrl+T
    QAction *FileQuit;       // "Quit", Ctrl+Q
    QAction *mPreferences;   // "Preferences...", Ctrl+P

    // Puts the menus on a window's menu bar: "Call" (Send Test Call, a separator, Quit) and
    // "Edit" (Preferences...).
    void addTo(QMenuBar *bar) const;
};
