#pragma once

// The message windows of the network sources: at most one open window for each message history.
// A window the user closes is gone; the next show makes a new one over the same history.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class Menu;
class MessageHistory;
class wCIDMessages;

class MessageWindows : public QObject
{
    Q_OBJECT

public:
    // Each window shows `menu` on its menu bar; none: the windows have no menu bar. The menu must
    // outlive the windows.
    explicit MessageWindows(const Menu *menu = nullptr, QObject *parent = nullptr);
    // Closes the windows that are still open.
    ~MessageWindows() override;

    // The user asked for the window (the menu): shows the history's open window, restored when
    // minimised, and raises it; without one, opens a new window over the whole history with
    // `title`. Neither takes the keyboard from the window in front.
    void show(MessageHistory &history, const QString &title);
    // A message came: without an open window, opens a new one over the whole history with `title`,
    // without taking the keyboard. An open window is left where it is, neither shown nor raised:
    // it has added the message itself, and what the user works on stays in front.
    void messageAdded(MessageHistory &history, const QString &title);

    // The history's open window, or null.
    wCIDMessages *window(const MessageHistory &history) const;

private:
    Q_DISABLE_COPY_MOVE(MessageWindows)

    // The history's open window, or a new one, shown, over it.
    wCIDMessages *windowFor(MessageHistory &history, const QString &title);

    const Menu *mMenu;
    QHash<const MessageHistory *, QPointer<wCIDMessages>> mWindows;
};
