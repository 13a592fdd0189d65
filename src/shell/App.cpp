#include "shell/App.h"

#include "preferences/wOptions.h"
#include "processing/Announcements.h"
#include "processing/CallListModel.h"
#include "processing/CallLogLoad.h"
#include "processing/Pipeline.h"
#include "records/CallLog.h"
#include "records/Globals.h"
#include "records/Guarded.h"
#include "records/Prefs.h"
#include "records/RuntimeException.h"
#include "shell/Menu.h"
#include "shell/MessageWindows.h"
#include "shell/PrefsWindows.h"
#include "shell/SleepWatcherMac.h"
#include "shell/wAboutBox.h"
#include "shell/wMain.h"
#include "shell/wSmallCID.h"
#include "shell/wSubscribe.h"
#include "sources/CallSources.h"
#include "sources/NCIDClientProtocol.h"
#include "sources/YACClientProtocol.h"

#include "ringmarkx_version.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QTableView>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace App {

QString StartLine()
{
    return QStringLiteral("Starting RingmarkX v") + QStringLiteral(RINGMARKX_VERSION) + QStringLiteral(" (build ")
           + QStringLiteral(RINGMARKX_BUILD_NUMBER) + QStringLiteral(")");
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

    QObject::connect(program.menu->mSendTestCall, &QAction::triggered, main,
                     [] { guarded(u"App:_mSendTestCall_Action"_s, _mSendTestCall_Action); });
    QObject::connect(program.menu->FileQuit, &QAction::triggered, main,
                     [&program] { guarded(u"App:_FileQuit_Action"_s, [&program] { Quit(program); }); });
    QObject::connect(program.menu->mPreferences, &QAction::triggered, main, [&program] {
        guarded(u"App:_mPreferences_Action"_s, [&program] { Globals::ShowOptions(program); });
    });

    main->setHooks({[main] {
                        const Globals::CallLogLoadView view{
                            [main] { return main->stStatusText->text(); },
                            [main](const QString &text) { main->stStatusText->setText(text); },
                            [main](bool visible) { main->lbCallLog->setVisible(visible); },
                        };
                        Globals::LoadAllCalls(main->callList(), view);
                    },
                    [&program] { Globals::WritePrefs(program.prefsSides()); }});

    main->AppSleepWatcherMac->setActions(
        {[&program] { ComputerIsSleeping(program); }, [&program] { ComputerIsWakingUp(program); }});

    program.prefsWindows = std::make_unique<ShellPrefsWindows>(*main, *program.mini);

    program.messageWindows = std::make_unique<MessageWindows>();
    if (CallSources *sources = program.sources) {
        NCIDClientProtocol *client = sources->myNCIDClient;
        QObject::connect(client, &NCIDClientProtocol::messageWindowWanted, program.messageWindows.get(),
                         [&program, client](const QString &title) {
                             guarded(u"NCIDClientProtocol:DisplayMessageWindow"_s,
                                     [&] { program.messageWindows->show(client->NCIDMessages, title); });
                         });
        YACClientProtocol *yac = sources->myYACClient;
        QObject::connect(yac, &YACClientProtocol::messageWindowWanted, program.messageWindows.get(),
                         [&program, yac](const QString &title) {
                             guarded(u"YACClientProtocol:DisplayMessageWindow"_s,
                                     [&] { program.messageWindows->show(yac->YacMessages, title); });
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
        if (ok && width > 0)
            continue;
        if (column < fields.size())
            fields[column] = u"150"_s;
        else
            fields.append(u"150"_s);
    }
    return fields.join(u',');
}

void Event_Open(Program &program)
{
    guarded(u"App:Event_Open"_s, [&] {
        Globals::WriteToConsole(StartLine());
        Globals::StartProgram(program);
    });
    program.started = true;
    if (program.quitPending)
        QTimer::singleShot(0, [&program] { guarded(u"App:Quit"_s, [&program] { Quit(program); }); });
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
    QCoreApplication::quit();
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

void _mSendTestCall_Action()
{
    Globals::TestCall(u"Test Call"_s, u"5555551212"_s, true);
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
    s.LastScript = u"None"_s;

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

    // 10. The mini window where it was last, unless it was never placed.
    if (s.SmallTop != -9999) {
        mini.move(mini.x(), s.SmallTop);
        mini.move(s.SmallLeft, mini.y());
    }

    // 11. The main window: top, left, height; 12. the list-height rule for that height.
    main.move(main.x(), s.MainTop);
    main.move(s.MainLeft, main.y());
    main.setContentHeight(s.MainHeight);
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
