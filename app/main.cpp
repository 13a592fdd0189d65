// RingmarkX: the one place where the program is wired. It builds the platform adapters, the remote
// control, the call sources, the windows and the call pipeline's collaborators, hands each to the
// parts that use it and enters the event loop; App runs the start-up and the quit.

#include "platform/CurlMailSender.h"
#include "platform/DBusNotifier.h"
#include "platform/KeychainSecretStore.h"
#include "platform/LogindSleepWatcher.h"
#include "platform/ProcessScriptRunner.h"
#include "platform/QtSpeaker.h"
#include "platform/SystemClock.h"
#include "platform/SystemSerialPorts.h"
#include "platform/VCardAddressBook.h"
#include "platform/XdgPaths.h"
#include "processing/Pipeline.h"
#include "records/CallLog.h"
#include "records/Globals.h"
#include "records/Guarded.h"
#include "records/KeptCalls.h"
#include "records/Prefs.h"
#include "shell/App.h"
#include "shell/AppErrors.h"
#include "shell/Application.h"
#include "shell/MessageBoxAlerts.h"
#include "shell/QuitSignals.h"
#include "shell/RemoteControl.h"
#include "shell/wMain.h"
#include "sources/CallSources.h"
#include "sources/NCIDClientProtocol.h"

#include <QDBusConnection>
#include <QScopeGuard>
#include <QTimer>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    RingmarkXApplication app(argc, argv);

    // What every part logs, alerts and reports its errors through, from the first line on.
    XdgPaths paths;
    SystemClock clock;
    MessageBoxAlerts alerts;
    AppErrors errors;
    Globals::services().clock = &clock;
    Globals::services().alerts = &alerts;
    Globals::services().errorHandler = &errors;
    Globals::state().LogsFolder = paths.logsFolder();
    // As main returns, Globals lets go of everything made here, before the objects above go.
    const auto forgetAll = qScopeGuard([] { Globals::resetState(); });

    // The remote control, for the program made below. A second start in the session ends here.
    App::Program *running = nullptr;
    RemoteControl remote([&running] {
        if (running)
            App::ShowMain(*running);
    });
    const App::Session session = App::JoinSession(remote, QDBusConnection::sessionBus());
    if (session.claim == App::InstanceClaim::AlreadyRunning)
        return 0;

    // The adapters, made before the windows and gone after them.
    VCardAddressBook contacts(paths.applicationSupportFolder() + u"/contacts"_s);
    DBusNotifier notifier;
    QtSpeaker speaker;
    ProcessScriptRunner scriptRunner;
    KeychainSecretStore secrets{QString(Globals::SecretStoreService)};
    CurlMailSender mailSender;
    LogindSleepWatcher sleepWatcher;  // the system bus's systemd-logind
    SystemSerialPorts serialPorts([] { return Globals::state().PortName; });
    Globals::services().serialPorts = &serialPorts;
    Globals::services().scriptRunner = &scriptRunner;
    Globals::services().secretStore = &secrets;

    CallSources sources(&serialPorts);

    App::Program program;
    program.paths = &paths;
    program.contacts = &contacts;
    program.notifier = &notifier;
    program.speaker = &speaker;
    program.mailSender = &mailSender;
    program.sources = &sources;
    program.sleepWatcher = &sleepWatcher;
    program.startSpeech = [&speaker] { speaker.start(); };
    program.remote = &remote;
    program.remoteNote = session.remoteNote;
    App::MakeWindows(program);
    running = &program;

    // The pipeline shows calls in the main window and its list, mails them through its outbox,
    // and hands them to the call sources' servers and modem.
    wMain &main = *program.main;
    Globals::SetCallPipeline({&main, &main.callList(), main.MailOutSocket, &sources, &sources});
    // A call log that another program held locked at start opens at a later call: its stored
    // calls are listed then.
    Globals::SetCallLogOpenedLate([&main] { main.CallLogOpenedLate(); });
    // Replayed calls that found no room while the call log could not take calls come again with the
    // NCID server's next replay: the client connects again once the call log takes calls, after
    // the handler that wrote the calls has returned.
    Globals::SetReplayedCallsLetGo([&sources] {
        QTimer::singleShot(0, &sources, [&sources] {
            guarded(u"NCIDClientProtocol:ConnectToServer"_s, [&sources] {
                if (Globals::state().NCIDClient)
                    sources.myNCIDClient->ConnectToServer();
            });
        });
    });

    // SIGTERM, SIGINT, SIGHUP and the end of the desktop session quit in order.
    QuitSignals quitSignals;
    const auto quit = [&program] { App::QuitRequested(program); };
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, quit);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, quit);

    // The Open event, once the event loop runs.
    QTimer::singleShot(0, &app, [&program] { App::Event_Open(program); });

    const int result = app.exec();
    running = nullptr;
    Globals::SetCallLogOpenedLate({});
    Globals::SetReplayedCallsLetGo({});
    Globals::SetCallPipeline({});
    return result;
}
