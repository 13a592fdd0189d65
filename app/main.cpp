// RingmarkX: the one place where the program is wired. It builds the platform adapters, the call
// sources, the windows and the call pipeline's collaborators, hands them to the program and enters
// the event loop.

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
#include "records/Prefs.h"
#include "shell/App.h"
#include "shell/AppErrors.h"
#include "shell/Application.h"
#include "shell/MessageBoxAlerts.h"
#include "shell/QuitSignals.h"
#include "shell/RemoteControl.h"
#include "shell/wMain.h"
#include "sources/CallSources.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QIcon>
#include <QTimer>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    RingmarkXApplication app(argc, argv);
    QApplication::setApplicationName(u"RingmarkX"_s);
    QApplication::setWindowIcon(QIcon(u":/128.png"_s));
    // The program runs on with its windows hidden; only an orderly quit ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    XdgPaths paths;
    SystemClock clock;
    MessageBoxAlerts alerts;
    Globals::services().clock = &clock;
    Globals::services().alerts = &alerts;
    Globals::state().LogsFolder = paths.logsFolder();

    // The central error handling; it outlives every window and source.
    AppErrors errors;
    Globals::services().errorHandler = &errors;

    // The remote control is on the bus before the name is claimed: a client that sees the name
    // can call at once, and its call is answered once start-up is over.
    App::Program *running = nullptr;
    RemoteControl remote([&running] {
        if (running)
            App::ShowMain(*running);
    });
    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool remoteRegistered = bus.isConnected() && remote.registerOn(bus);
    const QString remoteError = bus.lastError().message();

    // One instance per desktop session: a second start brings the first one's main window forward.
    const App::InstanceClaim claim = App::ClaimInstance(bus);
    if (claim == App::InstanceClaim::AlreadyRunning) {
        if (remoteRegistered)
            bus.unregisterObject(App::BusObjectPath);
        const QString error = App::ShowRunningInstance(bus);
        Globals::WriteToConsole(error.isEmpty()
                                    ? u"RingmarkX already runs in this session: its main window was brought forward"_s
                                    : u"RingmarkX already runs in this session and did not answer: "_s + error);
        Globals::resetState();
        return 0;
    }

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

    int result = 0;
    {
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
        App::MakeWindows(program);
        running = &program;

        // The pipeline shows calls in the main window and its list, mails them through its outbox,
        // and hands them to the call sources' servers and modem.
        wMain &main = *program.main;
        Globals::SetCallPipeline({&main, &main.callList(), main.MailOutSocket, &sources, &sources});
        // A call log that another program held locked at start opens at a later call: its stored
        // calls are listed then.
        Globals::SetCallLogOpenedLate([&main] { main.CallLogOpenedLate(); });

        // SIGTERM, SIGINT and the end of the desktop session quit in order.
        QuitSignals quitSignals;
        const auto quit = [&program] { guarded(u"App:Quit"_s, [&program] { App::Quit(program); }); };
        QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, quit);
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, quit);

        // The Open event, once the event loop runs.
        QTimer::singleShot(0, &app, [&] {
            App::Event_Open(program);
            guarded(u"App:RemoteControl"_s, [&] {
                if (claim == App::InstanceClaim::NoBus)
                    Globals::WriteToConsole(u"No session bus: RingmarkX runs alone, without remote control"_s);
                else if (!remoteRegistered)
                    Globals::WriteToConsole(u"Remote control not available on the session bus: "_s + remoteError);
            });
            remote.setReady();
        });

        result = app.exec();
        running = nullptr;
        Globals::SetCallLogOpenedLate({});
        Globals::SetCallPipeline({});
    }
    Globals::resetState();
    return result;
}
