#pragma once

// The message window: the text messages of one network source (the NCID client's, the YAC
// listener's), each followed by a blank line, oldest first. It shows the source's own history,
// follows its new messages, and its Clear empties the history too.
//
// Positions and sizes are in the window's content area (the central widget, below the menu bar):
// 475 × 260 at first and at least; the text area follows all four edges, the button the left and
// bottom ones. While it is the active window, it handles the Edit menu's Clear.

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <deque>

class Menu;
class MessageHistory;
class QPlainTextEdit;
class QPushButton;

class wCIDMessages : public QMainWindow
{
    Q_OBJECT

public:
    // Shows every message of `messages`, scrolled to the end, under `title`, with `menu` on its
    // menu bar (none: no menu bar). The history must outlive the window, or the window stops
    // following it when it goes; the menu must outlive the window.
    wCIDMessages(const QString &title, MessageHistory &messages, const Menu *menu = nullptr, QWidget *parent = nullptr);

    // The history the window shows; null once that history is gone.
    MessageHistory *MessagesToDisplay() const;

    // Controls, in creation and tab order.
    QPlainTextEdit *efMessages;
    QPushButton *pbClear;

    // Clear: empties the text and the history.
    void pbClear_Action();
    // Edit > Clear while this window is in front: pushes Clear; true, the command is handled.
    bool _EditClear_Action();

private:
    void MessageAdded(const QString &message);
    void clearText();
    void dropOldest(qsizetype count);
    void scrollToEnd();

    QWidget *mContent;
    QPointer<MessageHistory> mMessages;
    // The length in the text of each message shown, oldest first, so that the oldest can go
    // from the text when they go from the history.
    std::deque<int> mShownLengths;
};
