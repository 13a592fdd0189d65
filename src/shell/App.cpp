#include "shell/App.h"

#include "preferences/wOptions.h"
#include "processing/Announcements.h"
#include "processing/CallListModel.h"
#include "processing/CallLogLoad.h"
#include "processing/Pipeline.h"
#include "records/CallLog.h"
#include "records/DataFolder.h"
#include "records/Globals.h"
#include "records/Guarded.h"
#include "records/KeptCalls.h"
#include "records/Prefs.h"
#include "records/RuntimeException.h"
#include "shell/Menu.h"
#include "shell/MessageWindows.h"
#include "shell/PrefsWindows.h"
#include "shell/RemoteControl.h"
#include "shell/SleepWatcherMac.h"
#include "shell/StandardEditing.h"
#include "shell/wAboutBox.h"
#include "shell/wCIDMessages.h"
#include "shell/wMain.h"
#include "shell/wSmallCID.h"
#include "shell/wSubscribe.h"
#include "sources/CallSources.h"
#include "sources/MessageHistory.h"
#include "sources/NCIDClientProtocol.h"
#include "sources/YACClientProtocol.h"

#include "ringmarkx_version.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QTableView>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace App {

QString StartLine()
{
    return QStringLiteral("Starting RingmarkX v") + QStringLiteral(RINGMARKX_VERSION) + QStringLiteral(" (build ")
           + QStringLiteral(RINGMARKX_BUILD_NUMBER) + QStringLiteral(")");
}

Session JoinSession(RemoteControl &remote, QDBusConnection bus)
{
    const bool remoteRegistered = bus.isConnected() && remote.registerOn(bus);
    const QString remoteError = bus.lastError().message();
    Session session{ClaimInstance(bus), {}};
    if (session.claim == InstanceClaim::AlreadyRunning) {
        if (remoteRegistered)
            bus.unregisterObject(BusObjectPath);
        const QString error = ShowRunningInstance(bus);
        Globals::WriteToConsole(error.isEmpty()
                                    ? u"RingmarkX already runs in this session: its main window was brought forward"_s
                                    : u"RingmarkX already runs in this session and did not answer: "_s + error);
    } else if (session.claim == InstanceClaim::NoBus) {
        session.remoteNote = u"No session bus: RingmarkX runs alone, without remote control"_s;
    } else if (!remoteRegistered) {
        session.remoteNote = u"Remote control not available on the session bus: "_s + remoteError;
    }
    return session;
}

Program::Program() = default;

Program::~Program()
{
    clientList.reset();
    delete wOptionPTR.data();
    delete wAboutBoxPTR.data();
    // A preferences window that the quit closed is deleted by the event loop, which is over by now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    messageWindows.reset();
    prefsWindows.reset();
    main.reset();
    mini.reset();
}

Globals::PrefsSides Program::prefsSides() const
{
    return {prefsWindows.get(), sources};
}

namespace {

// Shown and not minimised: what the show/hide items and their titles go by.
bool shownWindow(const QWidget &window)
{
    return window.isVisible() && !window.isMinimized();
}

void restore(QWidget &window)
{
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
}

// Each item runs its command through the central error handling, under the command's name.
void connectItem(QAction *item, QObject *context, const QString &location, std::function<void()> command)
{
    QObject::connect(item, &QAction::triggered, context,
                     [location, command = std::move(command)] { guarded(location, command); });
}

void connectMenu(Program &program)
{
    Menu &menu = *program.menu;
    QObject *context = program.main.get();
    menu.setEnableMenuItems(
        [&program](StandardEditing::PasteCheck pasteCheck) { Event_EnableMenuItems(program, pasteCheck); });

    connectItem(menu.FileQuit, context, u"App:_FileQuit_Action"_s, [&program] { _FileQuit_Action(program); });
    connectItem(menu.mAboutBox, context, u"App:_mAboutBox_Action"_s, [&program] { _mAboutBox_Action(program); });
    connectItem(menu.mPreferences, context, u"App:_mPreferences_Action"_s,
                [&program] { _mPreferences_Action(program); });
    connectItem(menu.mShowMain, context, u"App:_mShowMain_Action"_s, [&program] { _mShowMain_Action(program); });
    connectItem(menu.mShowClients, context, u"App:_mShowClients_Action"_s,
                [&program] { _mShowClients_Action(program); });
    connectItem(menu.mSendTestCall, context, u"App:_mSendTestCall_Action"_s, [] { _mSendTestCall_Action(); });
    connectItem(menu.mShowSmall, context, u"App:_mShowSmall_Action"_s, [&program] { _mShowSmall_Action(program); });
    connectItem(menu.mArrange, context, u"App:_mArrange_Action"_s, [&program] { _mArrange_Action(program); });
    connectItem(menu.mAddCall, context, u"App:_mAddCall_Action"_s, [&program] { _mAddCall_Action(program); });
    connectItem(menu.mYACMessages, context, u"App:_mYACMessages_Action"_s,
                [&program] { _mYACMessages_Action(program); });
    connectItem(menu.mNCIDMessages, context, u"App:_mNCIDMessages_Action"_s,
                [&program] { _mNCIDMessages_Action(program); });

    // The standard editing of the focused text control.
    connectItem(menu.EditCut, context, u"App:EditCut"_s, [] { StandardEditing::cut(QApplication::focusWidget()); });
    connectItem(menu.EditCopy, context, u"App:EditCopy"_s, [] { StandardEditing::copy(QApplication::focusWidget()); });
    connectItem(menu.EditPaste, context, u"App:EditPaste"_s,
                [] { StandardEditing::paste(QApplication::focusWidget()); });
    connectItem(menu.EditClear, context, u"App:EditClear"_s, [] { EditClear_Action(); });
}

}  // namespace

void MakeWindows(Program &program)
{
    program.menu = std::make_unique<Menu>();
    program.mini = std::make_unique<wSmallCID>();
    program.mini->hide();
    program.main =
        std::make_unique<wMain>(program.mini.get(), program.sources, program.mailSender, program.sleepWatcher);
    wMain *main = program.main.get();
    // The menu bar adds to the window's height: the content keeps the height it was made with,
    // which the first run's settings take.
    const int height = main->contentHeight();
    program.menu->addTo(main->menuBar());
    main->setContentHeight(height);
    main->hide();

    connectMenu(program);

    // The loads show themselves in the status line and hide the list while they run.
    const auto loadView = [main] {
        return Globals::CallLogLoadView{
            [main] { return main->stStatusText->text(); },
            [main](const QString &text) { main->stStatusText->setText(text); },
            [main](bool visible) { main->lbCallLog->setVisible(visible); },
        };
    };
    main->setHooks({[main, loadView] { Globals::LoadAllCalls(main->callList(), loadView()); },
                    [&program] { Globals::WritePrefs(program.prefsSides()); },
                    [main, loadView] { Globals::LoadCallsOpenedLate(main->callList(), loadView()); }});

    main->AppSleepWatcherMac->setActions(
        {[&program] { ComputerIsSleeping(program); }, [&program] { ComputerIsWakingUp(program); }});

    program.prefsWindows = std::make_unique<ShellPrefsWindows>(*main, *program.mini);

    program.addAppleScript = [main = program.main.get()] { main->AddAppleScriptToNumber(); };
    program.showAbout = [&program] { ShowAboutBox(program); };
    program.messageWindows = std::make_unique<MessageWindows>(program.menu.get());
    if (CallSources *sources = program.sources) {
        NCIDClientProtocol *client = sources->myNCIDClient;
        QObject::connect(client, &NCIDClientProtocol::messageWindowWanted, program.messageWindows.get(),
                         [&program, client](const QString &title, bool fromMenu) {
                             guarded(u"NCIDClientProtocol:DisplayMessageWindow"_s, [&] {
                                 if (fromMenu)
                                     program.messageWindows->show(client->NCIDMessages, title);
                                 else
                                     program.messageWindows->messageAdded(client->NCIDMessages, title);
                             });
                         });
        YACClientProtocol *yac = sources->myYACClient;
        QObject::connect(yac, &YACClientProtocol::messageWindowWanted, program.messageWindows.get(),
                         [&program, yac](const QString &title, bool fromMenu) {
                             guarded(u"YACClientProtocol:DisplayMessageWindow"_s, [&] {
                                 if (fromMenu)
                                     program.messageWindows->show(yac->YacMessages, title);
                                 else
                                     program.messageWindows->messageAdded(yac->YacMessages, title);
                             });
                         });
    }
}

QString StartColumnWidths(const QString &stored)
{
    if (stored.isEmpty())
        return u"150,150,150,0,0,0"_s;
    QStringList fields = stored.split(u',');
    for (int column = 0; column < 3; ++column) {
        bool ok = false;
        const int width = fields.value(column).trimmed().toInt(&ok);
        if (ok && width > 0 && width <= LargestColumnWidth)
            continue;
        if (column < fields.size())
            fields[column] = u"150"_s;
        else
            fields.append(u"150"_s);
    }
    return fields.join(u',');
}

bool ShowsOnAScreen(int left, int top, QSize size)
{
    // In 64 bits: a stored place may be anywhere an int reaches.
    const auto overlap = [](qint64 start, qint64 length, qint64 areaStart, qint64 areaLength) {
        return std::min(start + length, areaStart + areaLength) - std::max(start, areaStart);
    };
    constexpr qint64 visiblePart = 48;
    const qint64 width = std::max(size.width(), 1);
    const qint64 height = std::max(size.height(), 1);
    const QList<QScreen *> screens = QGuiApplication::screens();
    return std::any_of(screens.cbegin(), screens.cend(), [&](const QScreen *screen) {
        const QRect area = screen->geometry();
        return overlap(left, width, area.x(), area.width()) >= std::min(visiblePart, width)
               && overlap(top, height, area.y(), area.height()) >= std::min(visiblePart, height);
    });
}

void Event_Open(Program &program)
{
    guarded(u"App:Event_Open"_s, [&] {
        Globals::WriteToConsole(StartLine());
        Globals::StartProgram(program);
    });
    program.started = true;
    if (program.quitPending)
        QTimer::singleShot(0, [&program] { QuitRequested(program); });
    guarded(u"App:RemoteControl"_s, [&] {
        if (!program.remoteNote.isEmpty())
            Globals::WriteToConsole(program.remoteNote);
    });
    if (program.remote)
        program.remote->setReady();
}

void Quit(Program &program)
{
    if (!program.started) {
        // The settings are not all read yet: writing them now would lose the rest.
        program.quitPending = true;
        return;
    }
    if (program.quitting)
        return;
    program.quitting = true;
    Globals::state().IsQuitting = true;
    // The main window writes the settings as it closes and then stops the call sources; a hidden
    // window is asked too.
    if (program.main)
        program.main->close();
    if (program.mini)
        program.mini->close();
    QApplication::closeAllWindows();
    // What the NCID server sent and the client has not handled yet (a long replay, a live call
    // behind it) is handled now: the server sends a live call only once.
    if (program.sources)
        guarded(u"App:Quit"_s, [&program] { program.sources->myNCIDClient->HandleWaitingLines(); });
    // A call log moved or replaced is followed, and what only its write-ahead log holds kept.
    Globals::CallLogAtQuit();
    // Calls that waited for the call log (another program held it, the disk was full) are not
    // lost without a word.
    Globals::WriteKeptCallsAtQuit();
    // Nor are those a peer sent that the log only counted so far.
    if (program.sources)
        guarded(u"App:Quit"_s, [&program] { program.sources->WritePeerCountsAtQuit(); });
    QCoreApplication::quit();
}

void QuitRequested(Program &program)
{
    guarded(u"App:Quit"_s, [&program] { Quit(program); });
}

void ShowMain(Program &program)
{
    if (program.main)
        program.main->bringMainForward();
}

void ShowClientList(Program &program)
{
    if (!program.clientList)
        program.clientList = std::make_unique<ClientListOwner>(program.sources);
    program.clientList->show();
}

void ShowAboutBox(Program &program)
{
    // A new about box shows itself as it is made; a closed one is only hidden and shows again.
    if (!program.wAboutBoxPTR)
        program.wAboutBoxPTR = new wAboutBox;
    wAboutBox *box = program.wAboutBoxPTR;
    if (box->isMinimized())
        box->setWindowState(box->windowState() & ~Qt::WindowMinimized);
    box->show();
    box->raise();
    box->activateWindow();
}

void ComputerIsSleeping(Program &program)
{
    if (program.main && !program.quitting)
        program.main->StopServersAndClients();
}

void ComputerIsWakingUp(Program &program)
{
    if (program.main && !program.quitting)
        program.main->StartServersAndClients();
}

void _FileQuit_Action(Program &program)
{
    Quit(program);
}

void _mAboutBox_Action(Program &program)
{
    if (program.showAbout)
        program.showAbout();
}

void _mPreferences_Action(Program &program)
{
    Globals::ShowOptions(program);
}

void _mShowMain_Action(Program &program)
{
    wMain *main = program.main.get();
    if (!main)
        return;
    if (program.menu && Menu::shownText(program.menu->mShowMain->text()) == u"Show Main"_s)
        main->bringMainForward();
    else
        main->hide();
}

void _mShowClients_Action(Program &program)
{
    ShowClientList(program);
}

void _mSendTestCall_Action()
{
    Globals::TestCall(u"Test Call"_s, u"5555551212"_s, true);
}

void _mShowSmall_Action(Program &program)
{
    wSmallCID *mini = program.mini.get();
    if (!mini)
        return;
    if (program.menu && Menu::shownText(program.menu->mShowSmall->text()) == u"Show Mini Window"_s) {
        restore(*mini);
        mini->show();
        mini->raise();
    } else {
        mini->hide();
    }
}

void _mArrange_Action(Program &program)
{
    wMain *main = program.main.get();
    if (!main)
        return;
    main->move(50, main->y());
    main->move(main->x(), 50);
}

void _mAddCall_Action(Program &program)
{
    if (program.addAppleScript)
        program.addAppleScript();
}

namespace {

// The source's message window, from the menu: opened or raised by the source's own request, then
// given the keyboard, since the user asked for it.
void showMessages(Program &program, MessageHistory &history, const std::function<void()> &display)
{
    if (!program.main)
        return;
    display();
    if (wCIDMessages *window = program.messageWindows ? program.messageWindows->window(history) : nullptr)
        window->activateWindow();
}

}  // namespace

void _mYACMessages_Action(Program &program)
{
    if (YACClientProtocol *yac = program.sources ? program.sources->myYACClient : nullptr)
        showMessages(program, yac->YacMessages, [yac] { yac->DisplayMessageWindow(); });
}

void _mNCIDMessages_Action(Program &program)
{
    if (NCIDClientProtocol *client = program.sources ? program.sources->myNCIDClient : nullptr)
        showMessages(program, client->NCIDMessages, [client] { client->DisplayMessageWindow(); });
}

void EditClear_Action()
{
    if (auto *messages = qobject_cast<wCIDMessages *>(QApplication::activeWindow())) {
        messages->_EditClear_Action();
        return;
    }
    StandardEditing::clear(QApplication::focusWidget());
}

void Event_EnableMenuItems(Program &program, StandardEditing::PasteCheck pasteCheck)
{
    if (!program.menu)
        return;
    Menu &menu = *program.menu;
    const Globals::State &s = Globals::state();

    const bool mainShown = program.main && shownWindow(*program.main);
    menu.mShowMain->setText(mainShown ? u"Hide &Main"_s : u"Show &Main"_s);
    menu.mShowMain->setEnabled(true);

    const bool miniShown = program.mini && shownWindow(*program.mini);
    menu.mShowSmall->setText(miniShown ? u"Hide M&ini Window"_s : u"Show M&ini Window"_s);
    menu.mShowSmall->setEnabled(true);

    menu.mShowClients->setEnabled(s.KITEServer || s.NCIDServer);

    menu.mAddCall->setEnabled(program.main && program.main->callList().selectedRow() >= 0);

    for (QAction *item : {menu.mYACMessages, menu.mNCIDMessages}) {
        item->setVisible(true);
        item->setEnabled(true);
    }

    const StandardEditing::Available editing = StandardEditing::availableFor(QApplication::focusWidget(), pasteCheck);
    menu.EditCut->setEnabled(editing.cut);
    menu.EditCopy->setEnabled(editing.copy);
    menu.EditPaste->setEnabled(editing.paste);
    menu.EditClear->setEnabled(editing.clear || qobject_cast<wCIDMessages *>(QApplication::activeWindow()));
}

}  // namespace App

namespace Globals {

void StartProgram(App::Program &program)
{
    State &s = state();
    Services &services = Globals::services();

    // 1. This program's process: the desktop itself tells whether the program is in front.
    // 2. The contacts; 3. their lookup cache, empty.
    services.addressBook = program.contacts;
    s.ABCache.clear();

    // 4. Notifications.
    services.notifier = program.notifier;
    LoadGrowlFramework();
    InitGrowl();

    // 5. The last call; 6. the last chosen script.
    s.LastCall = CIDEntry();
    s.LastCall.CIDName = u"No Last Call"_s;
    s.LastCall.CIDNumber.clear();
    s.LastScript = NoScript;

    // 7. Speech. The engine is made later, off the start-up path: it takes seconds.
    services.speaker = program.speaker;

    // 8. Both windows, hidden: made before start-up. The main window's sleep watcher follows the
    // system's sleep and wake from here on.
    if (!program.main || !program.mini)
        throw NilObjectException(u"the windows are not made"_s);
    wMain &main = *program.main;
    wSmallCID &mini = *program.mini;
    main.AppSleepWatcherMac->start();

    // 9. The settings.
    if (program.paths)
        ReadPrefs(*program.paths, program.prefsSides());

    // 10. The mini window where it was last, unless it was never placed. A place off every screen
    // (a screen that is gone, a hand-edited file) counts as none, as on the first run.
    if (s.SmallTop != -9999 && !App::ShowsOnAScreen(s.SmallLeft, s.SmallTop, mini.size())) {
        s.SmallTop = FirstRunValue(&State::SmallTop);
        s.SmallLeft = FirstRunValue(&State::SmallLeft);
    }
    if (s.SmallTop != -9999) {
        mini.move(mini.x(), s.SmallTop);
        mini.move(s.SmallLeft, mini.y());
    }

    // 11. The main window: its height (within the window's limits), then its top and left, which
    // are the first run's when the window would be off every screen; 12. the list-height rule for
    // that height.
    main.setContentHeight(s.MainHeight);
    if (!App::ShowsOnAScreen(s.MainLeft, s.MainTop, main.size())) {
        s.MainTop = FirstRunValue(&State::MainTop);
        s.MainLeft = FirstRunValue(&State::MainLeft);
    }
    main.move(main.x(), s.MainTop);
    main.move(s.MainLeft, main.y());
    main.Event_Resizing();

    // 13. Column widths.
    s.MainColWidths = App::StartColumnWidths(s.MainColWidths);
    main.setColumnWidths(s.MainColWidths);

    // 14. The call log; 15. the main window shown; 16. started.
    PrepareDB();
    main.show();
    main.Init();

    if (s.ShouldSpeak && program.startSpeech)
        QTimer::singleShot(0, &main, [&program] { guarded(u"App:StartSpeech"_s, program.startSpeech); });
}

void ShowOptions(App::Program &program)
{
    if (wOptions *open = program.wOptionPTR) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    wMain *main = program.main.get();
    wOptions::Hooks hooks;
    hooks.prefs = program.prefsSides();
    hooks.StartServersAndClients = [main] {
        if (main)
            main->StartServersAndClients();
    };
    hooks.RefreshList = [main] {
        if (main)
            main->RefreshList();
    };
    hooks.Forget = [&program] { program.wOptionPTR = nullptr; };
    hooks.MailOutSocket = main ? main->MailOutSocket : nullptr;
    auto *window = new wOptions(std::move(hooks));
    program.wOptionPTR = window;
    window->LoadOptions();
}

}  // namespace Globals
