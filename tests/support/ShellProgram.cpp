/*
 * Builds the whole program on the test's own collaborators and tears it down again: the
 * constructor installs the alerts, secret store and serial ports into Globals' services, make()
 * wires a new App::Program to this object's members and makes its windows, start() adds the Open
 * event, and end() clears the Globals hooks before dropping the program.
 */
#include "ShellProgram.h"

#include "processing/Pipeline.h"
#include "records/CallLog.h"
#include "records/Globals.h"
#include "records/KeptCalls.h"
#include "shell/Menu.h"
#include "shell/wMain.h"
#include "shell/wSmallCID.h"

#include <QCoreApplication>

ShellProgram::ShellProgram()
{
    Globals::Services &services = Globals::services();
    services.alerts = &alerts;
    services.secretStore = &secrets;
    services.serialPorts = &ports;
}

ShellProgram::~ShellProgram()
{
    end();
    // Deletes the objects queued with deleteLater while the program closed, so they go while the
    // members they may still point at exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ShellProgram::make(SleepWatcher *watcher)
{
    program = std::make_unique<App::Program>();
    program->paths = &paths;
    program->contacts = &book;
    program->notifier = &notifier;
    program->speaker = &speaker;
    program->mailSender = &mail;
    program->sources = &sources;
    program->sleepWatcher = watcher;
    program->startSpeech = [this] { ++speechStarts; };
    App::MakeWindows(*program);
    wMain &window = *program->main;
    // Both this pipeline and the late-open hook below refer into the main window, which
    // program.reset() destroys.
    Globals::SetCallPipeline({&window, &window.callList(), window.MailOutSocket, &sources, &sources});
    Globals::SetCallLogOpenedLate([&window] { window.CallLogOpenedLate(); });
}

void ShellProgram::start(SleepWatcher *watcher)
{
    make(watcher);
    App::Event_Open(*program);
}

void ShellProgram::end()
{
    // Unhooked before the reset, so Globals keeps no reference into windows that are about to be
    // destroyed.
    Globals::SetCallLogOpenedLate({});
    Globals::SetCallPipeline({});
    program.reset();
}

wMain &ShellProgram::main() const
{
    return *program->main;
}

wSmallCID &ShellProgram::mini() const
{
    return *program->mini;
}

Menu &ShellProgram::menu() const
{
    return *program->menu;
}
