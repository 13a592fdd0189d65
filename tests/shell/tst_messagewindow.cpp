#include "TestState.h"
#include "shell/MessageWindows.h"
#include "shell/wCIDMessages.h"
#include "sources/MessageHistory.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The text a window shows for these messages: each one followed by a blank line.
QString shown(const QStringList &messages)
{
    QString text;
    for (const QString &message : messages)
        text += message + u"\n\n"_s;
    return text;
}

void fill(MessageHistory &history, const QStringList &messages)
{
    for (const QString &message : messages)
        history.append(message);
}

QStringList numbered(int count)
{
    QStringList messages;
    for (int i = 1; i <= count; ++i)
        messages.append(u"Message "_s + QString::number(i));
    return messages;
}

bool scrolledToEnd(const wCIDMessages &window)
{
    const QScrollBar *bar = window.efMessages->verticalScrollBar();
    return bar->value() == bar->maximum();
}

// Lets a window that was closed with WA_DeleteOnClose go.
void deleteClosed()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

enum class ClearBy { Button, EditClear, History };

// Counts the times a window is raised and shown.
class EventCounter : public QObject
{
public:
    explicit EventCounter(QWidget *widget) { widget->installEventFilter(this); }
    int raised = 0;
    int shown = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ZOrderChange)
            ++raised;
        else if (event->type() == QEvent::Show)
            ++shown;
        return false;
    }
};

}  // namespace

class TestMessageWindow : public QObject
{
    Q_OBJECT

    std::optional<TestState> fixture;

private slots:
    void init() { QVERIFY(fixture.emplace().isValid()); }
    void cleanup() { fixture.reset(); }

    void design()
    {
        MessageHistory history;
        wCIDMessages window(u"Messages from NCID Server at 192.168.1.5"_s, history);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(window.windowTitle(), u"Messages from NCID Server at 192.168.1.5"_s);
        QCOMPARE(window.centralWidget()->size(), QSize(475, 260));
        QCOMPARE(window.minimumSize(), QSize(475, 260));
        const Qt::WindowFlags flags = window.windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowMaximizeButtonHint);

        QPlainTextEdit *text = window.efMessages;
        QCOMPARE(text->geometry(), QRect(20, 14, 435, 194));
        QVERIFY(text->isReadOnly());
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        QVERIFY(!(text->textInteractionFlags() & Qt::TextEditable));
        QVERIFY(text->tabChangesFocus());
        QCOMPARE(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QVERIFY(text->frameShape() != QFrame::NoFrame);
        QCOMPARE(text->palette().color(QPalette::Active, QPalette::Base), QColor(Qt::white));
        QCOMPARE(text->palette().color(QPalette::Active, QPalette::Text), QColor(Qt::black));
        QCOMPARE(text->palette().color(QPalette::Inactive, QPalette::Highlight), QColor(Qt::white));
        QCOMPARE(text->toPlainText(), QString());

        QPushButton *clear = window.pbClear;
        QCOMPARE(clear->geometry(), QRect(20, 220, 80, 20));
        QCOMPARE(clear->text(), u"Clear"_s);
        QVERIFY(!clear->isDefault());
        QVERIFY(!clear->autoDefault());

        QCOMPARE(window.centralWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size(), 2);
    }

    // Tab goes from the text area to the button and back; the text area takes no tab as text.
    void tabOrder()
    {
        MessageHistory history;
        fill(history, {u"text"_s});
        wCIDMessages window(u"Messages"_s, history);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.efMessages->setFocus();
        QVERIFY(window.efMessages->hasFocus());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(window.pbClear->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(window.efMessages->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(window.pbClear->hasFocus());
        QCOMPARE(window.efMessages->toPlainText(), shown({u"text"_s}));
    }

    // The text area follows every edge and the button the left and bottom ones; the window never
    // gets smaller than its design size.
    void resizing_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("content");

        QTest::newRow("design size") << QSize(475, 260) << QSize(475, 260);
        QTest::newRow("larger") << QSize(700, 500) << QSize(700, 500);
        QTest::newRow("wider only") << QSize(1000, 260) << QSize(1000, 260);
        QTest::newRow("taller only") << QSize(475, 900) << QSize(475, 900);
        QTest::newRow("too small") << QSize(300, 100) << QSize(475, 260);
        QTest::newRow("too narrow") << QSize(200, 600) << QSize(475, 600);
    }

    void resizing()
    {
        QFETCH(QSize, requested);
        QFETCH(QSize, content);

        MessageHistory history;
        fill(history, numbered(3));
        wCIDMessages window(u"Messages"_s, history);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(requested);
        QTRY_COMPARE(window.centralWidget()->size(), content);

        QCOMPARE(window.efMessages->geometry(), QRect(20, 14, content.width() - 40, content.height() - 66));
        QCOMPARE(window.pbClear->geometry(), QRect(20, content.height() - 40, 80, 20));
    }

    // A new window shows the whole history, oldest first, each message followed by two line ends;
    // text from the network stays plain text.
    void showsHistory_data()
    {
        QTest::addColumn<QStringList>("messages");

        QTest::newRow("empty") << QStringList{};
        QTest::newRow("one") << QStringList{u"Hello from NCID"_s};
        QTest::newRow("three, oldest first") << QStringList{u"first"_s, u"second"_s, u"third"_s};
        QTest::newRow("markup stays as it is") << QStringList{u"<b>bold</b>"_s, u"a &amp; b <br>"_s};
        QTest::newRow("empty and blank messages") << QStringList{QString(), u"  "_s, u"x"_s};
        QTest::newRow("line ends inside a message") << QStringList{u"two\nlines"_s, u"end"_s};
        QTest::newRow("beyond Latin-1") << QStringList{u"Grüße – 電話"_s};
    }

    void showsHistory()
    {
        QFETCH(QStringList, messages);

        MessageHistory history;
        fill(history, messages);
        wCIDMessages window(u"Messages from YAC Server at 10.0.0.7"_s, history);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(window.windowTitle(), u"Messages from YAC Server at 10.0.0.7"_s);
        QCOMPARE(window.efMessages->toPlainText(), shown(messages));
        QCOMPARE(history.messages(), messages);
        QVERIFY(scrolledToEnd(window));
    }

    // More text than fits: the window opens at the end and follows each new message, also when
    // the user had scrolled up.
    void scrolledToTheEnd()
    {
        MessageHistory history;
        fill(history, numbered(60));
        wCIDMessages window(u"Messages"_s, history);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QScrollBar *bar = window.efMessages->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        bar->setValue(0);
        history.append(u"One more"_s);
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
    }

    // A message the history gets is added at the end, exactly once, with its two line ends.
    void addsNewMessages_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("added");

        QTest::newRow("to an empty window") << QStringList{} << QStringList{u"new"_s};
        QTest::newRow("after three") << QStringList{u"a"_s, u"b"_s, u"c"_s} << QStringList{u"d"_s};
        QTest::newRow("two in a row") << QStringList{u"a"_s} << QStringList{u"b"_s, u"c"_s};
        QTest::newRow("the same text again") << QStringList{u"same"_s} << QStringList{u"same"_s};
        QTest::newRow("markup") << QStringList{} << QStringList{u"<i>x</i>"_s};
    }

    void addsNewMessages()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, added);

        MessageHistory history;
        fill(history, before);
        wCIDMessages window(u"Messages"_s, history);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        fill(history, added);

        QCOMPARE(window.efMessages->toPlainText(), shown(before + added));
        QVERIFY(scrolledToEnd(window));
    }

    // The history keeps its newest messages only; the window's text goes along with it.
    void followsTheHistorysCap()
    {
        MessageHistory history;
        const int total = int(MessageHistory::MaxMessages) + 3;
        const QStringList all = numbered(total);
        fill(history, all.first(10));
        wCIDMessages window(u"Messages"_s, history);
        fill(history, all.sliced(10));

        QCOMPARE(history.messages(), all.sliced(3));
        QCOMPARE(window.efMessages->toPlainText(), shown(history.messages()));
        history.append(u"last"_s);
        QCOMPARE(window.efMessages->toPlainText(), shown(history.messages()));
        QVERIFY(window.efMessages->toPlainText().startsWith(u"Message 5\n\n"_s));
    }

    // Clear by the button, by Edit > Clear, or by the history itself: the text and the history
    // are empty, and only the next message shows.
    void clear_data()
    {
        QTest::addColumn<ClearBy>("by");

        QTest::newRow("button") << ClearBy::Button;
        QTest::newRow("Edit > Clear") << ClearBy::EditClear;
        QTest::newRow("the history, elsewhere") << ClearBy::History;
    }

    void clear()
    {
        QFETCH(ClearBy, by);

        MessageHistory history;
        fill(history, numbered(3));
        wCIDMessages window(u"Messages"_s, history);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy cleared(&history, &MessageHistory::cleared);

        switch (by) {
        case ClearBy::Button:
            QTest::mouseClick(window.pbClear, Qt::LeftButton);
            break;
        case ClearBy::EditClear:
            QVERIFY(window._EditClear_Action());
            break;
        case ClearBy::History:
            history.clear();
            break;
        }

        QCOMPARE(window.efMessages->toPlainText(), QString());
        QVERIFY(history.messages().isEmpty());
        QCOMPARE(cleared.size(), 1);
        QVERIFY(window.isVisible());

        history.append(u"after"_s);
        QCOMPARE(window.efMessages->toPlainText(), shown({u"after"_s}));
    }

    // Clear in one window leaves another history and its window alone.
    void clearTouchesOneHistoryOnly()
    {
        MessageHistory ncid;
        MessageHistory yac;
        fill(ncid, {u"ncid"_s});
        fill(yac, {u"yac"_s});
        wCIDMessages ncidWindow(u"NCID"_s, ncid);
        wCIDMessages yacWindow(u"YAC"_s, yac);

        QVERIFY(ncidWindow._EditClear_Action());

        QCOMPARE(ncidWindow.efMessages->toPlainText(), QString());
        QCOMPARE(yacWindow.efMessages->toPlainText(), shown({u"yac"_s}));
        QCOMPARE(yac.messages(), QStringList{u"yac"_s});
    }

    // A window whose history went keeps its text; Clear empties the text and nothing more.
    void outlivesItsHistory()
    {
        auto history = std::make_unique<MessageHistory>();
        fill(*history, {u"x"_s});
        wCIDMessages window(u"Messages"_s, *history);
        history.reset();

        QCOMPARE(window.MessagesToDisplay(), nullptr);
        QCOMPARE(window.efMessages->toPlainText(), shown({u"x"_s}));
        QVERIFY(window._EditClear_Action());
        QCOMPARE(window.efMessages->toPlainText(), QString());
    }

    // One window for each history, made on the first show with the title of that moment.
    void oneWindowPerHistory()
    {
        MessageHistory ncid;
        MessageHistory yac;
        fill(ncid, {u"greeting"_s});
        MessageWindows windows;
        QCOMPARE(windows.window(ncid), nullptr);

        windows.show(ncid, u"Messages from NCID Server at 192.168.1.5"_s);
        wCIDMessages *ncidWindow = windows.window(ncid);
        QVERIFY(ncidWindow);
        QVERIFY(QTest::qWaitForWindowExposed(ncidWindow));
        QVERIFY(ncidWindow->isVisible());
        QCOMPARE(ncidWindow->MessagesToDisplay(), &ncid);
        QCOMPARE(ncidWindow->efMessages->toPlainText(), shown({u"greeting"_s}));

        windows.show(ncid, u"Messages from NCID Server at 192.168.1.9"_s);
        QCOMPARE(windows.window(ncid), ncidWindow);
        QCOMPARE(ncidWindow->windowTitle(), u"Messages from NCID Server at 192.168.1.5"_s);

        QCOMPARE(windows.window(yac), nullptr);
        windows.show(yac, u"Messages from YAC Server at 10.0.0.7"_s);
        QVERIFY(windows.window(yac));
        QVERIFY(windows.window(yac) != ncidWindow);
        QCOMPARE(windows.window(yac)->windowTitle(), u"Messages from YAC Server at 10.0.0.7"_s);
        QCOMPARE(windows.window(yac)->efMessages->toPlainText(), QString());
        QCOMPARE(windows.window(ncid), ncidWindow);

        int open = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            open += qobject_cast<wCIDMessages *>(widget) != nullptr;
        QCOMPARE(open, 2);
    }

    // Showing an open window again adds nothing: the newest message is there once, and a window
    // over an empty history stays empty.
    void showAgainAddsNothing_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("clearFirst");

        QTest::newRow("empty history") << QStringList{} << false;
        QTest::newRow("three messages") << numbered(3) << false;
        QTest::newRow("after Clear") << numbered(3) << true;
    }

    void showAgainAddsNothing()
    {
        QFETCH(QStringList, messages);
        QFETCH(bool, clearFirst);

        MessageHistory history;
        MessageWindows windows;
        windows.show(history, u"Messages"_s);
        fill(history, messages);
        wCIDMessages *window = windows.window(history);
        QVERIFY(window);
        if (clearFirst)
            window->pbClear_Action();
        const QString before = window->efMessages->toPlainText();

        windows.show(history, u"Messages"_s);
        windows.show(history, u"Messages"_s);

        QCOMPARE(windows.window(history), window);
        QCOMPARE(window->efMessages->toPlainText(), before);
        QCOMPARE(before, clearFirst ? QString() : shown(messages));
    }

    // Showing raises the window and brings a minimised one back.
    void showRestoresMinimised()
    {
        MessageHistory history;
        MessageWindows windows;
        windows.show(history, u"Messages"_s);
        wCIDMessages *window = windows.window(history);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->showMinimized();
        QTRY_VERIFY(window->isMinimized());

        windows.show(history, u"Messages"_s);
        QVERIFY(!window->isMinimized());
        QVERIFY(window->isVisible());
        QCOMPARE(windows.window(history), window);
    }

    // A new message leaves an open window where it is: not shown, restored or raised over what the
    // user works on. The window adds the message itself.
    void newMessageLeavesTheWindowWhereItIs_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("open") << false;
        QTest::newRow("minimised") << true;
    }

    void newMessageLeavesTheWindowWhereItIs()
    {
        QFETCH(bool, minimised);

        MessageHistory history;
        fill(history, {u"greeting"_s});
        MessageWindows windows;
        windows.show(history, u"Messages"_s);
        wCIDMessages *window = windows.window(history);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        if (minimised) {
            window->showMinimized();
            QTRY_VERIFY(window->isMinimized());
        }
        EventCounter events(window);

        history.append(u"news"_s);
        windows.messageAdded(history, u"Messages from elsewhere"_s);
        QCoreApplication::processEvents();

        QCOMPARE(windows.window(history), window);
        QCOMPARE(window->efMessages->toPlainText(), shown({u"greeting"_s, u"news"_s}));
        QCOMPARE(window->windowTitle(), u"Messages"_s);
        QCOMPARE(window->isMinimized(), minimised);
        QCOMPARE(events.raised, 0);
        QCOMPARE(events.shown, 0);

        // The menu does bring it forward.
        windows.show(history, u"Messages"_s);
        QVERIFY(!window->isMinimized());
        QCOMPARE(events.raised, 1);
    }

    // A message while no window is open opens one over the whole history, without taking the
    // keyboard; after the user closed it, the next message opens a new one.
    void newMessageOpensAWindow()
    {
        MessageHistory history;
        fill(history, {u"first"_s});
        MessageWindows windows;
        windows.messageAdded(history, u"Messages from NCID Server at 192.168.1.5"_s);
        QPointer<wCIDMessages> window = windows.window(history);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(window->testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(window->windowTitle(), u"Messages from NCID Server at 192.168.1.5"_s);
        QCOMPARE(window->efMessages->toPlainText(), shown({u"first"_s}));

        QVERIFY(window->close());
        deleteClosed();
        QVERIFY(!window);
        history.append(u"second"_s);
        windows.messageAdded(history, u"Messages from NCID Server at 192.168.1.9"_s);
        QVERIFY(windows.window(history));
        QVERIFY(windows.window(history)->isVisible());
        QCOMPARE(windows.window(history)->windowTitle(), u"Messages from NCID Server at 192.168.1.9"_s);
        QCOMPARE(windows.window(history)->efMessages->toPlainText(), shown({u"first"_s, u"second"_s}));
    }

    // A window that opens or comes forward by itself leaves the keyboard where it is. Whether it
    // does is the window manager's decision on the attribute: neither the offscreen platform nor a
    // bare X server decides as one would, so the attribute is what can be seen here.
    void opensWithoutTakingTheKeyboard()
    {
        MessageHistory history;
        MessageWindows windows;
        windows.show(history, u"Messages"_s);
        wCIDMessages *window = windows.window(history);
        QVERIFY(window);
        QVERIFY(window->testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
    }

    // Closing a window ends it; the next show opens a new one over the whole history, less what a
    // Clear removed, under the title of that moment.
    void reopensAfterClose_data()
    {
        QTest::addColumn<bool>("clearFirst");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("whole history") << false << QStringList{u"a"_s, u"b"_s, u"while closed"_s};
        QTest::newRow("after Clear") << true << QStringList{u"while closed"_s};
    }

    void reopensAfterClose()
    {
        QFETCH(bool, clearFirst);
        QFETCH(QStringList, expected);

        MessageHistory history;
        fill(history, {u"a"_s, u"b"_s});
        MessageWindows windows;
        windows.show(history, u"Messages from NCID Server at 192.168.1.5"_s);
        QPointer<wCIDMessages> first = windows.window(history);
        QVERIFY(first);
        QVERIFY(QTest::qWaitForWindowExposed(first));
        if (clearFirst)
            QTest::mouseClick(first->pbClear, Qt::LeftButton);

        QVERIFY(first->close());
        deleteClosed();
        QVERIFY(!first);
        QCOMPARE(windows.window(history), nullptr);
        QCOMPARE(history.messages().size(), clearFirst ? 0 : 2);

        history.append(u"while closed"_s);
        windows.show(history, u"Messages from NCID Server at 192.168.1.9"_s);
        wCIDMessages *second = windows.window(history);
        QVERIFY(second);
        QCOMPARE(second->windowTitle(), u"Messages from NCID Server at 192.168.1.9"_s);
        QCOMPARE(second->efMessages->toPlainText(), shown(expected));
        QVERIFY(QTest::qWaitForWindowExposed(second));
        QVERIFY(scrolledToEnd(*second));
    }

    // A history that goes takes its window along; the windows still open go with their keeper.
    void lifetimes()
    {
        auto history = std::make_unique<MessageHistory>();
        QPointer<wCIDMessages> window;
        {
            MessageWindows windows;
            windows.show(*history, u"Messages"_s);
            window = windows.window(*history);
            QVERIFY(window);
            history.reset();
            QVERIFY(!window);

            MessageHistory other;
            windows.show(other, u"Other"_s);
            window = windows.window(other);
            QVERIFY(window);
        }
        QVERIFY(!window);
    }

    // With RINGMARKX_SCREENSHOTS set to a folder, saves a message window with three messages there.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("RINGMARKX_SCREENSHOTS");
        if (folder.isEmpty())
            QSKIP("RINGMARKX_SCREENSHOTS not set");
        MessageHistory history;
        fill(history, {u"NCID server ready: ncidd 1.16"_s, u"MSG: Dinner is ready <b>now</b>"_s,
                       u"MSG: A rather longer message that does not fit on one line of the window and wraps onto the "
                       u"next one"_s});
        MessageWindows windows;
        windows.show(history, u"Messages from NCID Server at 192.168.1.5"_s);
        wCIDMessages *window = windows.window(history);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::qWait(200);
        QVERIFY(window->grab().save(folder + u"/messages.png"_s));
    }
};

QTEST_MAIN(TestMessageWindow)
#include "tst_messagewindow.moc"
