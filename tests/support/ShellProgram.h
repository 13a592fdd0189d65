#pragma once

// The whole program on stand-ins, wired as main.cpp wires it, for the shell's tests: one test's
// surroundings (TestState) with the stand-in adapters installed and the call sources made; make()
// builds the program, start() also runs its Open event. Made in init() and destroyed in cleanup():
//
//     std::optional<ShellProgram> fixture;
//     void init() { QVERIFY(fixture.emplace().isValid()); }
//     void cleanup() { fixture.reset(); }

#include "FakeAddressBook.h"
#include "FakeAnnouncers.h"
#include "FakeMailSender.h"
#include "FakeSecretStore.h"
#include "FakeSerialPorts.h"
#include "Fakes.h"
#include "TestState.h"
#include "shell/App.h"
#include "sources/CallSources.h"

#include <memory>

class Menu;
class SleepWatcher;
class wMain;
class wSmallCID;

class ShellProgram : public TestState
{
public:
    ShellProgram();
    // end(), then the windows that were closed and the call sources.
    ~ShellProgram();

    // The program as main.cpp builds it, with `watcher` as its sleep watcher (none: sleep and
    // wake are not followed): its windows, the pipeline's collaborators and the call log's late
    // open. Not started.
    void make(SleepWatcher *watcher = nullptr);
    // make(), then the Open event.
    void start(SleepWatcher *watcher = nullptr);
    // The program unwired and gone, before what the test made for it (a bus, a sleep watcher) goes.
    void end();

    wMain &main() const;
    wSmallCID &mini() const;
    Menu &menu() const;

    FakeNotifier notifier;
    FakeSpeaker speaker;
    FakeAddressBook book;
    FakeSecretStore secrets;
    FakeSerialPorts ports;
    FakeAlerts alerts;
    FakeMailSender mail;
    int speechStarts = 0;  // how often the program began to make its speech engine
    CallSources sources{&ports};
    std::unique_ptr<App::Program> program;
};
