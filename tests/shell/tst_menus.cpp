// The menu bar of the real program: its menus and items, the enabling rules in a table of states,
// every command run from its item, typed shortcuts, and the Edit menu's standard editing.

#include "ShellProgram.h"
#include "preferences/wOptions.h"
#include "preferences/wSubName.h"
#include "processing/CallListModel.h"
#include "processing/Pipeline.h"
#include "records/Globals.h"
#include "shell/App.h"
#include "shell/Menu.h"
#include "shell/MessageWindows.h"
#include "shell/StandardEditing.h"
#include "shell/wAboutBox.h"
#include "shell/wCIDMessages.h"
#include "shell/wMain.h"
#include "shell/wSmallCID.h"
#include "shell/wSubscribe.h"
#include "sources/CallSources.h"
#include "sources/KITEProtocol.h"
#include "sources/MessageHistory.h"
#include "sources/NCIDClientProtocol.h"
#include "sources/YACClientProtocol.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// One item of the bar as the user sees it, with the letter that chooses it from the keyboard.
struct Item
{
    QString name;
    QString text;
    QString shortcut;
    bool alwaysEnabled;
    QChar mnemonic;
};

struct MenuTitle
{
    QString name;
    QString text;
    QChar mnemonic;
};

const QList<MenuTitle> menus = {
    {u"UntitledMenu2"_s, u"Call"_s, u'C'}, {u"UntitledMenu0"_s, u"Edit"_s, u'E'}, {u"mWindow"_s, u"Window"_s, u'W'}};

QList<QList<Item>> designItems()
{
    return {
        {{u"mAddCall"_s, u"Add AppleScript"_s, u"Ctrl+A"_s, false, u'A'},
         {u"mSendTestCall"_s, u"Send Test Call"_s, u"Ctrl+T"_s, true, u'S'},
         {u"mSep1"_s, QString(), QString(), false, QChar()},
         {u"FileQuit"_s, u"Quit"_s, u"Ctrl+Q"_s, true, u'Q'}},
        {{u"EditCut"_s, u"Cut"_s, u"Ctrl+X"_s, false, u'T'},
         {u"EditCopy"_s, u"Copy"_s, u"Ctrl+C"_s, false, u'C'},
         {u"EditPaste"_s, u"Paste"_s, u"Ctrl+V"_s, false, u'P'},
         {u"EditClear"_s, u"Clear"_s, QString(), false, u'L'},
         {u"mPreferences"_s, u"Preferences..."_s, u"Ctrl+P"_s, true, u'E'}},
        {{u"mShowMain"_s, u"Show Main"_s, QString(), false, u'M'},
         {u"mArrange"_s, u"Arrange Main"_s, QString(), true, u'R'},
         {u"mShowSmall"_s, u"Show Mini Window"_s, QString(), false, u'I'},
         {u"mShowClients"_s, u"Show Client List"_s, QString(), false, u'C'},
         {u"mNCIDMessages"_s, u"Show NCID Client Messages"_s, QString(), false, u'N'},
         {u"mYACMessages"_s, u"Show YAC Client Messages"_s, QString(), false, u'Y'},
         {u"mAboutBox"_s, u"About Ringmark..."_s, QString(), true, u'A'}},
    };
}

// What the user sees of an item or a title, and the Alt key sequence of its mnemonic.
QString shown(const QAction *action)
{
    return Menu::shownText(action->text());
}

QKeySequence altKey(QChar letter)
{
    return QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(letter.toUpper().unicode())));
}

// A clipboard content that counts what is asked of it: the formats it holds, and its data.
class CountingMimeData : public QMimeData
{
public:
    QStringList formats() const override
    {
        ++formatQueries;
        return QMimeData::formats();
    }
    mutable int formatQueries = 0;
    mutable int dataReads = 0;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        ++dataReads;
        return QMimeData::retrieveData(mimeType, type);
    }
};

QMenu *menuOn(const QMenuBar *bar, const QString &name)
{
    return bar->findChild<QMenu *>(name, Qt::FindDirectChildrenOnly);
}

// Opens a menu as a click on the bar does, and closes it again: the enabling rules run before it
// is shown.
void openAndClose(QMenu *menu)
{
    menu->popup(QPoint(10, 10));
    menu->hide();
}

void deleteClosed()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

class TestMenus : public QObject
{
    Q_OBJECT

    std::optional<ShellProgram> fixture;

    void start() { fixture->start(); }
    App::Program &program() { return *fixture->program; }
    CallSources &sources() { return fixture->sources; }
    wMain &main() { return fixture->main(); }
    wSmallCID &mini() { return fixture->mini(); }
    Menu &menu() { return fixture->menu(); }
    QMenu *windowMenu() { return menuOn(main().menuBar(), u"mWindow"_s); }
    QMenu *editMenu() { return menuOn(main().menuBar(), u"UntitledMenu0"_s); }
    QMenu *callMenu() { return menuOn(main().menuBar(), u"UntitledMenu2"_s); }

    // Chooses an item as the user does: its menu opens (the enabling rules run), then the item.
    void choose(QAction *item)
    {
        for (QMenu *opened : {callMenu(), editMenu(), windowMenu()}) {
            if (opened->actions().contains(item))
                openAndClose(opened);
        }
        item->trigger();
    }

    MessageHistory &ncidMessages() { return sources().myNCIDClient->NCIDMessages; }
    MessageHistory &yacMessages() { return sources().myYACClient->YacMessages; }
    wCIDMessages *messageWindow(MessageHistory &history) { return program().messageWindows->window(history); }

    void selectFirstCall()
    {
        Globals::TestCall(u"Test Call"_s, u"5555551212"_s, true);
        main().callList().setSelectedRow(0);
        QCOMPARE(main().callList().selectedRow(), 0);
    }

    bool activate(QWidget *window)
    {
        window->show();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        QGuiApplication::clipboard()->clear();
    }

    void cleanup() { fixture.reset(); }

    // The main window and every message window show the same menus, made of the same actions.
    void design()
    {
        start();
        ncidMessages().append(u"hello"_s);
        choose(menu().mNCIDMessages);
        wCIDMessages *messages = messageWindow(ncidMessages());
        QVERIFY(messages);

        const QList<QList<Item>> expected = designItems();
        for (const QMenuBar *bar : {main().menuBar(), messages->menuBar()}) {
            const QList<QAction *> titles = bar->actions();
            QCOMPARE(titles.size(), 3);
            for (int m = 0; m < 3; ++m) {
                QMenu *opened = menuOn(bar, menus[m].name);
                QVERIFY(opened);
                QCOMPARE(titles[m], opened->menuAction());
                QCOMPARE(Menu::shownText(opened->title()), menus[m].text);
                QCOMPARE(QKeySequence::mnemonic(opened->title()), altKey(menus[m].mnemonic));
                QVERIFY(opened->menuAction()->shortcut().isEmpty());

                const QList<QAction *> items = opened->actions();
                QCOMPARE(items.size(), expected[m].size());
                for (int i = 0; i < items.size(); ++i) {
                    const Item &item = expected[m][i];
                    QAction *action = items[i];
                    QCOMPARE(action->objectName(), item.name);
                    QCOMPARE(action, menu().findChild<QAction *>(item.name));
                    QCOMPARE(action->isSeparator(), item.name == u"mSep1"_s);
                    if (action->isSeparator())
                        continue;
                    // The two show/hide items read as the windows are now (the menu was used).
                    if (item.name == u"mShowMain"_s || item.name == u"mShowSmall"_s)
                        QVERIFY(shown(action) == item.text
                                || shown(action) == QString(item.text).replace(u"Show"_s, u"Hide"_s));
                    else
                        QCOMPARE(shown(action), item.text);
                    QCOMPARE(QKeySequence::mnemonic(action->text()), altKey(item.mnemonic));
                    QCOMPARE(action->shortcut(), QKeySequence(item.shortcut));
                    QCOMPARE(menu().isAlwaysEnabled(action), item.alwaysEnabled);
                    if (item.alwaysEnabled)
                        QVERIFY(action->isEnabled());
                }
            }
        }
        // The platform places the special items where it puts them (nowhere else but here on Linux).
        QCOMPARE(menu().FileQuit->menuRole(), QAction::QuitRole);
        QCOMPARE(menu().mPreferences->menuRole(), QAction::PreferencesRole);
        QCOMPARE(menu().mAboutBox->menuRole(), QAction::AboutRole);

        // The message window's content keeps its design size below its menu bar.
        QVERIFY(QTest::qWaitForWindowExposed(messages));
        QCOMPARE(messages->centralWidget()->size(), QSize(475, 260));
        messages->resize(100, 100);
        QTRY_COMPARE(messages->centralWidget()->size(), QSize(475, 260));
    }

    // Before the rules first run, only the always-enabled items can be chosen, and the show/hide
    // items offer to show.
    void disabledUntilEnabled()
    {
        Menu fresh;
        QCOMPARE(shown(fresh.mShowMain), u"Show Main"_s);
        QCOMPARE(shown(fresh.mShowSmall), u"Show Mini Window"_s);
        for (QAction *item : fresh.items()) {
            if (!item->isSeparator())
                QCOMPARE(item->isEnabled(), fresh.isAlwaysEnabled(item));
        }
    }

    void enablingRules_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("mainState");
        QTest::addColumn<bool>("miniShown");
        QTest::addColumn<bool>("kite");
        QTest::addColumn<bool>("ncid");
        QTest::addColumn<QString>("messages");  // "none", "active" (a message window in front), "closed"
        QTest::addColumn<QString>("showMain");
        QTest::addColumn<QString>("showSmall");
        QTest::addColumn<bool>("clients");
        QTest::addColumn<bool>("addCall");
        QTest::addColumn<bool>("clear");

        const QString hide = u"Hide Main"_s, show = u"Show Main"_s;
        const QString hideMini = u"Hide Mini Window"_s, showMini = u"Show Mini Window"_s;
        QTest::newRow("no call selected") << false << u"shown"_s << false << false << false << u"none"_s << hide
                                          << showMini << false << false << false;
        QTest::newRow("a call selected") << true << u"shown"_s << false << false << false << u"none"_s << hide
                                         << showMini << false << true << false;
        QTest::newRow("main hidden") << false << u"hidden"_s << false << false << false << u"none"_s << show << showMini
                                     << false << false << false;
        QTest::newRow("main minimised") << false << u"minimised"_s << false << false << false << u"none"_s << show
                                        << showMini << false << false << false;
        QTest::newRow("mini shown") << false << u"shown"_s << true << false << false << u"none"_s << hide << hideMini
                                    << false << false << false;
        QTest::newRow("main hidden, mini shown, selected")
            << true << u"hidden"_s << true << false << false << u"none"_s << show << hideMini << false << true << false;
        QTest::newRow("KITE server on") << false << u"shown"_s << false << true << false << u"none"_s << hide
                                        << showMini << true << false << false;
        QTest::newRow("NCID server on") << false << u"shown"_s << false << false << true << u"none"_s << hide
                                        << showMini << true << false << false;
        QTest::newRow("both servers on") << false << u"shown"_s << false << true << true << u"none"_s << hide
                                         << showMini << true << false << false;
        QTest::newRow("message window active") << false << u"shown"_s << false << false << false << u"active"_s << hide
                                               << showMini << false << false << true;
        QTest::newRow("message window active, main hidden, selected")
            << true << u"hidden"_s << false << false << false << u"active"_s << show << showMini << false << true
            << true;
        QTest::newRow("message window closed") << false << u"shown"_s << false << false << false << u"closed"_s << hide
                                               << showMini << false << false << false;
    }

    void enablingRules()
    {
        QFETCH(bool, selected);
        QFETCH(QString, mainState);
        QFETCH(bool, miniShown);
        QFETCH(bool, kite);
        QFETCH(bool, ncid);
        QFETCH(QString, messages);
        QFETCH(QString, showMain);
        QFETCH(QString, showSmall);
        QFETCH(bool, clients);
        QFETCH(bool, addCall);
        QFETCH(bool, clear);

        start();
        if (selected)
            selectFirstCall();
        QVERIFY(activate(&main()));
        main().lbCallLog->setFocus();
        if (messages != u"none"_s) {
            choose(menu().mNCIDMessages);
            wCIDMessages *window = messageWindow(ncidMessages());
            QVERIFY(window);
            QVERIFY(activate(window));
            if (messages == u"closed"_s) {
                window->close();
                deleteClosed();
                QVERIFY(!messageWindow(ncidMessages()));
                QVERIFY(activate(&main()));
            }
        }
        if (mainState == u"hidden"_s)
            main().hide();
        else if (mainState == u"minimised"_s)
            main().showMinimized();
        if (miniShown)
            mini().show();
        Globals::State &s = Globals::state();
        s.KITEServer = kite;
        s.NCIDServer = ncid;

        // Each menu runs the rules as it opens; the Window menu's titles are set before it shows.
        for (QMenu *opened : {windowMenu(), callMenu(), editMenu()}) {
            menu().mShowMain->setText(u"-"_s);
            menu().mShowSmall->setText(u"-"_s);
            for (QAction *item : {menu().mShowClients, menu().mAddCall, menu().EditClear})
                item->setEnabled(!item->isEnabled());
            openAndClose(opened);
            QCOMPARE(shown(menu().mShowMain), showMain);
            QCOMPARE(shown(menu().mShowSmall), showSmall);
            // The changing texts keep their mnemonics.
            QCOMPARE(QKeySequence::mnemonic(menu().mShowMain->text()), altKey(u'M'));
            QCOMPARE(QKeySequence::mnemonic(menu().mShowSmall->text()), altKey(u'I'));
            QVERIFY(menu().mShowMain->isEnabled());
            QVERIFY(menu().mShowSmall->isEnabled());
            QCOMPARE(menu().mShowClients->isEnabled(), clients);
            QCOMPARE(menu().mAddCall->isEnabled(), addCall);
            QCOMPARE(menu().EditClear->isEnabled(), clear);
            for (QAction *item : {menu().mNCIDMessages, menu().mYACMessages}) {
                QVERIFY(item->isVisible());
                QVERIFY(item->isEnabled());
            }
            // No text control has the keyboard: Cut, Copy and Paste have nothing to work on.
            QVERIFY(!menu().EditCut->isEnabled());
            QVERIFY(!menu().EditCopy->isEnabled());
            QVERIFY(!menu().EditPaste->isEnabled());
            for (QAction *item : menu().items())
                QVERIFY(!menu().isAlwaysEnabled(item) || item->isEnabled());
        }
    }

    // The item reads "Hide Main" while the window is shown; choosing it hides the window, and the
    // menu then offers "Show Main", which shows it again (restored when it was minimised).
    void showAndHideMain()
    {
        start();
        openAndClose(windowMenu());
        QCOMPARE(shown(menu().mShowMain), u"Hide Main"_s);
        choose(menu().mShowMain);
        QVERIFY(!main().isVisible());
        openAndClose(windowMenu());
        QCOMPARE(shown(menu().mShowMain), u"Show Main"_s);
        choose(menu().mShowMain);
        QVERIFY(main().isVisible());

        // Minimised by the auto-hide: the menu offers to show it, and showing restores it.
        main().showMinimized();
        openAndClose(windowMenu());
        QCOMPARE(shown(menu().mShowMain), u"Show Main"_s);
        choose(menu().mShowMain);
        QVERIFY(main().isVisible());
        QVERIFY(!main().isMinimized());

        // Hidden by other means (the close box only hides it): the next opening follows.
        main().close();
        QVERIFY(!main().isVisible());
        openAndClose(windowMenu());
        QCOMPARE(shown(menu().mShowMain), u"Show Main"_s);
    }

    void showAndHideMini()
    {
        start();
        QVERIFY(!mini().isVisible());
        openAndClose(windowMenu());
        QCOMPARE(shown(menu().mShowSmall), u"Show Mini Window"_s);
        choose(menu().mShowSmall);
        QVERIFY(mini().isVisible());
        QVERIFY(main().isVisible());
        openAndClose(windowMenu());
        QCOMPARE(shown(menu().mShowSmall), u"Hide Mini Window"_s);
        choose(menu().mShowSmall);
        QVERIFY(!mini().isVisible());

        mini().showMinimized();
        openAndClose(windowMenu());
        QCOMPARE(shown(menu().mShowSmall), u"Show Mini Window"_s);
        choose(menu().mShowSmall);
        QVERIFY(mini().isVisible());
        QVERIFY(!mini().isMinimized());
    }

    // Arrange Main moves the window to left 50, top 50, and shows nothing.
    void arrangeMain_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("shown") << false;
        QTest::newRow("hidden") << true;
    }

    void arrangeMain()
    {
        QFETCH(bool, hidden);
        start();
        main().move(300, 400);
        if (hidden)
            main().hide();
        QVERIFY(menu().mArrange->isEnabled());
        choose(menu().mArrange);
        QCOMPARE(main().pos(), QPoint(50, 50));
        QCOMPARE(main().isVisible(), !hidden);
    }

    // Show Client List brings the one window forward and rebuilds it; once the user has closed it,
    // the next command makes a new one.
    void showClientList()
    {
        start();
        Globals::state().KITEServer = true;
        openAndClose(windowMenu());
        QVERIFY(menu().mShowClients->isEnabled());
        QStringList &subscribers = sources().KITEServer->ClientList;
        subscribers = {u"10.0.0.1|4551"_s};

        choose(menu().mShowClients);
        QPointer<wSubscribe> first = program().clientList->window();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->lbIP->topLevelItemCount(), 1);

        subscribers.append(u"10.0.0.2|4551"_s);
        choose(menu().mShowClients);
        QCOMPARE(program().clientList->window(), first.data());
        QCOMPARE(first->lbIP->topLevelItemCount(), 2);

        first->close();
        deleteClosed();
        QVERIFY(!first);
        QVERIFY(!program().clientList->window());
        choose(menu().mShowClients);
        QVERIFY(program().clientList->window());
        QCOMPARE(program().clientList->window()->lbIP->topLevelItemCount(), 2);
    }

    // The two message items open their source's window, with whatever history it holds, while
    // the sources are switched off; choosing an item again brings the same window forward.
    void messageItems()
    {
        start();
        QVERIFY(!Globals::state().NCIDClient);
        QVERIFY(!Globals::state().YACClient);
        yacMessages().append(u"Received: yac text"_s);

        choose(menu().mNCIDMessages);
        wCIDMessages *ncid = messageWindow(ncidMessages());
        QVERIFY(ncid);
        QVERIFY(ncid->isVisible());
        QCOMPARE(ncid->windowTitle(), u"Messages from NCID Server at "_s + sources().myNCIDClient->ClientServerIP);
        QCOMPARE(ncid->efMessages->toPlainText(), QString());
        QVERIFY(QTest::qWaitForWindowActive(ncid));

        choose(menu().mYACMessages);
        wCIDMessages *yac = messageWindow(yacMessages());
        QVERIFY(yac);
        QVERIFY(yac != ncid);
        QVERIFY(yac->windowTitle().startsWith(u"Messages from YAC Server"_s));
        QCOMPARE(yac->efMessages->toPlainText(), u"Received: yac text\n\n"_s);
        QVERIFY(QTest::qWaitForWindowActive(yac));

        // Again: the same windows, nothing added, brought to the front.
        choose(menu().mNCIDMessages);
        QCOMPARE(messageWindow(ncidMessages()), ncid);
        QCOMPARE(ncid->efMessages->toPlainText(), QString());
        QVERIFY(QTest::qWaitForWindowActive(ncid));
        choose(menu().mYACMessages);
        QCOMPARE(messageWindow(yacMessages()), yac);
        QCOMPARE(yac->efMessages->toPlainText(), u"Received: yac text\n\n"_s);

        // Closed by the user: the next command opens a new one over the whole history.
        yac->close();
        deleteClosed();
        yacMessages().append(u"Received: more"_s);
        choose(menu().mYACMessages);
        QVERIFY(messageWindow(yacMessages()));
        QCOMPARE(messageWindow(yacMessages())->efMessages->toPlainText(),
                 u"Received: yac text\n\nReceived: more\n\n"_s);
    }

    // Edit > Clear in the active message window does what its Clear button does, in that window
    // only: its text and its source's history are emptied.
    void clearInMessageWindow()
    {
        start();
        ncidMessages().append(u"ncid one"_s);
        yacMessages().append(u"yac one"_s);
        choose(menu().mNCIDMessages);
        choose(menu().mYACMessages);
        wCIDMessages *ncid = messageWindow(ncidMessages());
        wCIDMessages *yac = messageWindow(yacMessages());
        QVERIFY(activate(yac));

        // Chosen from the window's own menu bar.
        QMenu *edit = menuOn(yac->menuBar(), u"UntitledMenu0"_s);
        openAndClose(edit);
        QVERIFY(menu().EditClear->isEnabled());
        choose(menu().EditClear);
        QCOMPARE(yac->efMessages->toPlainText(), QString());
        QVERIFY(yacMessages().messages().isEmpty());
        QCOMPARE(ncid->efMessages->toPlainText(), u"ncid one\n\n"_s);
        QCOMPARE(ncidMessages().messages().size(), 1);

        // A message afterwards is the only one shown.
        yacMessages().append(u"yac two"_s);
        QCOMPARE(yac->efMessages->toPlainText(), u"yac two\n\n"_s);

        // The read-only text offers Copy of a selection, never Cut, Paste or a Clear of the text alone.
        QGuiApplication::clipboard()->setText(u"on the clipboard"_s);
        yac->efMessages->setFocus();
        yac->efMessages->selectAll();
        openAndClose(edit);
        QVERIFY(menu().EditCopy->isEnabled());
        QVERIFY(!menu().EditCut->isEnabled());
        QVERIFY(!menu().EditPaste->isEnabled());
        choose(menu().EditCopy);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"yac two\n\n"_s);
        QCOMPARE(yac->efMessages->toPlainText(), u"yac two\n\n"_s);
    }

    // Add AppleScript needs a selected call, from the menu and from its shortcut; About runs the
    // about box. Both do nothing while their command is not given to the program.
    void addAppleScriptAndAbout()
    {
        start();
        int added = 0;
        int abouts = 0;
        // The program's own: the number-to-script sheet for the selected call, and the about box.
        selectFirstCall();
        choose(menu().mAddCall);
        QVERIFY(Globals::wSubNamePTR);
        delete Globals::wSubNamePTR.data();
        choose(menu().mAboutBox);
        QVERIFY(program().wAboutBoxPTR);
        QVERIFY(program().wAboutBoxPTR->isVisible());
        program().wAboutBoxPTR->hide();
        main().callList().setSelectedRow(-1);

        program().addAppleScript = [&added] { ++added; };
        program().showAbout = [&abouts] { ++abouts; };
        QVERIFY(activate(&main()));
        main().lbCallLog->setFocus();

        // No call selected: the item is disabled and Ctrl+A does nothing.
        openAndClose(callMenu());
        QVERIFY(!menu().mAddCall->isEnabled());
        QTest::keyClick(main().lbCallLog, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(added, 0);

        // Once a call is selected, Ctrl+A works without the menu having been opened.
        main().callList().setSelectedRow(0);
        QVERIFY(activate(&main()));
        QVERIFY(!menu().mAddCall->isEnabled());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(added, 1);
        choose(menu().mAddCall);
        QCOMPARE(added, 2);

        // And stops working once the selection is gone.
        main().callList().setSelectedRow(-1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(added, 2);

        choose(menu().mAboutBox);
        QCOMPARE(abouts, 1);
    }

    // The always-enabled commands' shortcuts, typed in the main window and in a message window.
    void typedShortcuts()
    {
        start();
        QVERIFY(activate(&main()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(main().callList().rowCount(), 1);
        QCOMPARE(main().callList().cell(0, CallListModel::ReceivedNameColumn), u"Test Call"_s);

        choose(menu().mNCIDMessages);
        wCIDMessages *messages = messageWindow(ncidMessages());
        QVERIFY(activate(messages));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
        QVERIFY(program().wOptionPTR);

        QVERIFY(activate(messages));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(Globals::state().IsQuitting);
        QVERIFY(fixture->appLog().contains(u"Stopping Modems, Servers and Clients"_s));
    }

    // The keyboard reaches the menus of every window that shows them: Alt and a title's letter, or
    // F10 for the first menu; then the arrows, Return or an item's letter.
    void keyboardPath_data()
    {
        QTest::addColumn<QString>("window");   // "main" or "messages"
        QTest::addColumn<QString>("keys");     // typed one after the other, into the open menu when there is one
        QTest::addColumn<QString>("outcome");  // "about", "test call" or "preferences"

        for (const QString &window : {u"main"_s, u"messages"_s}) {
            const QByteArray in = window == u"main"_s ? " in the main window" : " in a message window";
            QTest::newRow(("Alt+W, Up, Return" + in).constData()) << window << u"Alt+W Up Return"_s << u"about"_s;
            QTest::newRow(("Alt+W, A" + in).constData()) << window << u"Alt+W A"_s << u"about"_s;
            QTest::newRow(("F10, Right, Right, Up, Return" + in).constData())
                << window << u"F10 Right Right Up Return"_s << u"about"_s;
            QTest::newRow(("Alt+C, S" + in).constData()) << window << u"Alt+C S"_s << u"test call"_s;
            QTest::newRow(("Alt+E, E" + in).constData()) << window << u"Alt+E E"_s << u"preferences"_s;
        }
    }

    void keyboardPath()
    {
        QFETCH(QString, window);
        QFETCH(QString, keys);
        QFETCH(QString, outcome);

        start();
        QWidget *target = &main();
        if (window == u"messages"_s) {
            choose(menu().mNCIDMessages);
            target = messageWindow(ncidMessages());
            QVERIFY(target);
        }
        QVERIFY(activate(target));
        QVERIFY(!program().wAboutBoxPTR);
        for (const QString &key : keys.split(u' ')) {
            const QKeyCombination typed = QKeySequence::fromString(key)[0];
            QWidget *receiver = QApplication::activePopupWidget();
            if (!receiver)
                receiver = QApplication::focusWidget() ? QApplication::focusWidget() : target;
            QTest::keyClick(receiver, typed.key(), typed.keyboardModifiers());
            if (key == u"F10"_s || key.startsWith(u"Alt+"_s)) {
                QVERIFY2(qobject_cast<QMenu *>(QApplication::activePopupWidget()), qPrintable(key));
                QCOMPARE(static_cast<QMenu *>(QApplication::activePopupWidget())->parentWidget(),
                         static_cast<QMainWindow *>(target)->menuBar());
            }
        }
        QTRY_VERIFY(!QApplication::activePopupWidget());

        if (outcome == u"about"_s) {
            QVERIFY(program().wAboutBoxPTR);
            QVERIFY(program().wAboutBoxPTR->isVisible());
        } else if (outcome == u"test call"_s) {
            QCOMPARE(main().callList().rowCount(), 1);
            QCOMPARE(main().callList().cell(0, CallListModel::ReceivedNameColumn), u"Test Call"_s);
        } else {
            QVERIFY(program().wOptionPTR);
        }
    }

    // Typing never asks the clipboard anything, whatever text control has the keyboard: its owner
    // is another program, which may be slow to answer. The Edit menu's opening asks which formats
    // it holds (not its data), and choosing Paste reads it.
    void typingAsksTheClipboardNothing_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("line field") << u"efSpeech"_s;
        QTest::newRow("text area") << u"efSMTPText"_s;
    }

    void typingAsksTheClipboardNothing()
    {
        QFETCH(QString, field);
        start();
        choose(menu().mPreferences);
        wOptions *options = program().wOptionPTR;
        QVERIFY(options);
        QVERIFY(activate(options));
        if (!options->cbSendEmail->isChecked())
            options->cbSendEmail->click();
        QWidget *text = options->findChild<QWidget *>(field);
        QVERIFY(text);
        QVERIFY(text->isEnabled());
        text->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), text);
        const auto contents = [text] {
            if (auto *line = qobject_cast<QLineEdit *>(text))
                return line->text();
            return qobject_cast<QPlainTextEdit *>(text)->toPlainText();
        };

        auto *data = new CountingMimeData;
        data->setText(u"pasted"_s);
        QGuiApplication::clipboard()->setMimeData(data);
        QCOMPARE(QGuiApplication::clipboard()->mimeData(), data);
        data->formatQueries = 0;
        data->dataReads = 0;

        QTest::keyClicks(text, u"abcdefghijklmnopqrst"_s);
        QVERIFY(contents().contains(u"abcdefghijklmnopqrst"_s));
        QCOMPARE(data->formatQueries, 0);
        QCOMPARE(data->dataReads, 0);

        // The Edit menu opens: Paste is offered from the formats alone.
        openAndClose(editMenu());
        QVERIFY(menu().EditPaste->isEnabled());
        QVERIFY(data->formatQueries > 0);
        QCOMPARE(data->dataReads, 0);
        // The other menus leave the clipboard alone.
        data->formatQueries = 0;
        openAndClose(callMenu());
        openAndClose(windowMenu());
        QCOMPARE(data->formatQueries, 0);
        QCOMPARE(data->dataReads, 0);

        QCOMPARE(QApplication::focusWidget(), text);
        menu().EditPaste->trigger();
        QVERIFY(contents().contains(u"abcdefghijklmnopqrstpasted"_s));
    }

    // What the standard editing offers for each kind of control and state.
    void standardEditingAvailable_data()
    {
        QTest::addColumn<QString>("control");  // "line", "password", "combo", "plain", "rich", "table", "none"
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<bool>("clear");

        QTest::newRow("line, selection, clipboard")
            << u"line"_s << false << true << true << true << true << true << true;
        QTest::newRow("line, no selection, clipboard")
            << u"line"_s << false << false << true << false << false << true << false;
        QTest::newRow("line, no selection, empty clipboard")
            << u"line"_s << false << false << false << false << false << false << false;
        QTest::newRow("line read-only, selection")
            << u"line"_s << true << true << true << false << true << false << false;
        QTest::newRow("password, selection")
            << u"password"_s << false << true << true << false << false << true << true;
        QTest::newRow("editable combo, selection")
            << u"combo"_s << false << true << false << true << true << false << true;
        QTest::newRow("plain text, selection") << u"plain"_s << false << true << true << true << true << true << true;
        QTest::newRow("plain text read-only, selection")
            << u"plain"_s << true << true << true << false << true << false << false;
        QTest::newRow("plain text, no selection")
            << u"plain"_s << false << false << false << false << false << false << false;
        QTest::newRow("rich text, selection") << u"rich"_s << false << true << true << true << true << true << true;
        QTest::newRow("table") << u"table"_s << false << false << true << false << false << false << false;
        QTest::newRow("no focus") << u"none"_s << false << false << true << false << false << false << false;
    }

    void standardEditingAvailable()
    {
        QFETCH(QString, control);
        QFETCH(bool, readOnly);
        QFETCH(bool, selection);
        QFETCH(bool, clipboard);
        QFETCH(bool, cut);
        QFETCH(bool, copy);
        QFETCH(bool, paste);
        QFETCH(bool, clear);

        if (clipboard)
            QGuiApplication::clipboard()->setText(u"clip"_s);
        else
            QGuiApplication::clipboard()->clear();

        std::unique_ptr<QWidget> widget;
        if (control == u"line"_s || control == u"password"_s) {
            auto *field = new QLineEdit(u"some text"_s);
            field->setReadOnly(readOnly);
            if (control == u"password"_s)
                field->setEchoMode(QLineEdit::Password);
            if (selection)
                field->selectAll();
            widget.reset(field);
        } else if (control == u"combo"_s) {
            auto *combo = new QComboBox;
            combo->setEditable(true);
            combo->setEditText(u"some text"_s);
            if (selection)
                combo->lineEdit()->selectAll();
            widget.reset(combo);
        } else if (control == u"plain"_s) {
            auto *area = new QPlainTextEdit(u"some text"_s);
            area->setReadOnly(readOnly);
            if (selection)
                area->selectAll();
            widget.reset(area);
        } else if (control == u"rich"_s) {
            auto *area = new QTextEdit;
            area->setPlainText(u"some text"_s);
            area->setReadOnly(readOnly);
            if (selection)
                area->selectAll();
            widget.reset(area);
        } else if (control == u"table"_s) {
            widget = std::make_unique<QTableView>();
        }

        const StandardEditing::Available available = StandardEditing::availableFor(widget.get());
        QCOMPARE(available.cut, cut);
        QCOMPARE(available.copy, copy);
        QCOMPARE(available.paste, paste);
        QCOMPARE(available.clear, clear);

        // Judged while the user types, Paste goes by the control alone: offered wherever text can go.
        const StandardEditing::Available typing =
            StandardEditing::availableFor(widget.get(), StandardEditing::PasteCheck::ControlOnly);
        QCOMPARE(typing.cut, cut);
        QCOMPARE(typing.copy, copy);
        QCOMPARE(typing.paste, widget && !readOnly && control != u"table"_s);
        QCOMPARE(typing.clear, clear);
    }

    // Cut, Copy, Paste and Clear chosen from the menu act on the focused text control of the
    // window whose menu bar holds them.
    void standardEditingCommands_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("line field") << u"line"_s;
        QTest::newRow("text area") << u"plain"_s;
    }

    void standardEditingCommands()
    {
        QFETCH(QString, control);
        start();
        QMainWindow window;
        menu().addTo(window.menuBar());
        QWidget *text = nullptr;
        const auto contents = [&] {
            if (auto *field = qobject_cast<QLineEdit *>(text))
                return field->text();
            return qobject_cast<QPlainTextEdit *>(text)->toPlainText();
        };
        const auto select = [&](int from, int length) {
            if (auto *field = qobject_cast<QLineEdit *>(text)) {
                field->setSelection(from, length);
                return;
            }
            auto *area = qobject_cast<QPlainTextEdit *>(text);
            QTextCursor cursor = area->textCursor();
            cursor.setPosition(from);
            cursor.setPosition(from + length, QTextCursor::KeepAnchor);
            area->setTextCursor(cursor);
        };
        if (control == u"line"_s)
            text = new QLineEdit(u"alpha beta gamma"_s);
        else
            text = new QPlainTextEdit(u"alpha beta gamma"_s);
        window.setCentralWidget(text);
        QVERIFY(activate(&window));
        text->setFocus();
        QMenu *edit = menuOn(window.menuBar(), u"UntitledMenu0"_s);

        // Copy "alpha".
        select(0, 5);
        openAndClose(edit);
        QVERIFY(menu().EditCopy->isEnabled());
        choose(menu().EditCopy);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"alpha"_s);
        QCOMPARE(contents(), u"alpha beta gamma"_s);

        // Cut " beta".
        select(5, 5);
        openAndClose(edit);
        QVERIFY(menu().EditCut->isEnabled());
        choose(menu().EditCut);
        QCOMPARE(QGuiApplication::clipboard()->text(), u" beta"_s);
        QCOMPARE(contents(), u"alpha gamma"_s);

        // Clear " gamma": gone, the clipboard keeps " beta".
        select(5, 6);
        openAndClose(edit);
        QVERIFY(menu().EditClear->isEnabled());
        choose(menu().EditClear);
        QCOMPARE(contents(), u"alpha"_s);
        QCOMPARE(QGuiApplication::clipboard()->text(), u" beta"_s);

        // Paste at the end.
        select(5, 0);
        openAndClose(edit);
        QVERIFY(menu().EditPaste->isEnabled());
        QVERIFY(!menu().EditClear->isEnabled());
        QVERIFY(!menu().EditCopy->isEnabled());
        choose(menu().EditPaste);
        QCOMPARE(contents(), u"alpha beta"_s);

        // With nothing selected, Ctrl+X leaves the text as it is.
        select(0, 0);
        QTest::keyClick(text, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(contents(), u"alpha beta"_s);
    }
};

QTEST_MAIN(TestMenus)
#include "tst_menus.moc"
