#include "shell/MessageWindows.h"

#include "records/Guarded.h"
#include "shell/wCIDMessages.h"
#include "sources/MessageHistory.h"

using namespace Qt::StringLiterals;

MessageWindows::MessageWindows(const Menu *menu, QObject *parent)
    : QObject(parent)
    , mMenu(menu)
{
}

MessageWindows::~MessageWindows()
{
    for (const QPointer<wCIDMessages> &window : std::as_const(mWindows))
        delete window.data();
}

void MessageWindows::show(MessageHistory &history, const QString &title)
{
    wCIDMessages *window = windowFor(history, title);
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
}

void MessageWindows::messageAdded(MessageHistory &history, const QString &title)
{
    if (!window(history))
        windowFor(history, title);
}

wCIDMessages *MessageWindows::windowFor(MessageHistory &history, const QString &title)
{
    if (!mWindows.contains(&history)) {
        // A history that goes takes its window along, and its address is free for another.
        connect(&history, &QObject::destroyed, this, [this, key = &history] {
            guarded(u"MessageWindows:historyDestroyed"_s, [this, key] { delete mWindows.take(key).data(); });
        });
    }
    QPointer<wCIDMessages> &window = mWindows[&history];
    if (!window) {
        window = new wCIDMessages(title, history, mMenu);
        // Closing the window ends it; the next show starts afresh over the history.
        window->setAttribute(Qt::WA_DeleteOnClose);
        // A server's greeting or message opens the window: what the user is typing elsewhere
        // keeps the keyboard.
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->show();
    }
    return window;
}

wCIDMessages *MessageWindows::window(const MessageHistory &history) const
{
    return mWindows.value(&history);
}
