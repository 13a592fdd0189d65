#pragma once

// The application object's work: the start line, the start-up sequence Globals::StartProgram, the
// orderly quit and the commands that the menu and the remote control share.

#include "records/Prefs.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class AddressBook;
class CallSources;
class ClientListOwner;
class MailSender;
class Menu;
class MessageWindows;
class Notifier;
class Paths;
class ShellPrefsWindows;
class SleepWatcher;
class Speaker;
class wAboutBox;
class wMain;
class wOptions;
class wSmallCID;

namespace App {

// "Starting RingmarkX v<version> (build <build number>)", the first line of every run.
QString StartLine();

// The program's long-lived parts. The adapters and the call sources are made by main.cpp (or a
// test) before start-up and must outlive the Program; Globals::StartProgram puts the adapters into
// Globals::services() in the order of its steps. The windows are made by MakeWindows before
// start-up and live as long as the Program.
struct Program
{
    Program();
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    const Paths *paths = nullptr;  // where the settings, the data folder and the logs are
    AddressBook *contacts = nullptr;
    Notifier *notifier = nullptr;
    Speaker *speaker = nullptr;
    MailSender *mailSender = nullptr;      // none: no e-mail is sent
    CallSources *sources = nullptr;        // none: the program has no call sources
    SleepWatcher *sleepWatcher = nullptr;  // none: the system's sleep and wake are not followed
    // Begins making the speech engine, which takes seconds; run once start-up is over, when speech
    // is on (otherwise the first spoken call begins it).
    std::function<void()> startSpeech;

    std::unique_ptr<Menu> menu;
    std::unique_ptr<wSmallCID> mini;
    std::unique_ptr<wMain> main;
    std::unique_ptr<ShellPrefsWindows> prefsWindows;
    std::unique_ptr<MessageWindows> messageWindows;  // the network sources' message windows
    std::unique_ptr<ClientListOwner> clientList;     // the client-list window; made on its first show
    // The preferences window while it is open (Globals.wOptionPTR); it deletes itself as it closes.
    QPointer<wOptions> wOptionPTR;
    // The about box (Globals.wAboutBoxPTR), made on its first show and kept for the run.
    QPointer<wAboutBox> wAboutBoxPTR;

    bool started = false;      // the Open event is over
    bool quitPending = false;  // a quit was asked for during start-up
    bool quitting = false;     // the orderly quit has begun

    // Where the settings find the live windows and the protocol objects.
    Globals::PrefsSides prefsSides() const;
};

// Makes the menu bar, the mini window and the main window, all hidden, connects the menu's
// commands, and opens the network sources' message windows when they ask. Runs once, before the
// Open event.
void MakeWindows(Program &program);

// The Open event: writes the start line, then runs Globals::StartProgram. Anything thrown goes to
// the central error handling ("App:Event_Open") and ends start-up there; the program runs on in
// the state the finished steps left. A quit asked for meanwhile follows right after.
void Event_Open(Program &program);

// The orderly quit, for the Quit command, SIGTERM, SIGINT and the end of the desktop session:
// sets IsQuitting, asks the main window to close (it writes the settings and stops the call
// sources), then the mini window and every other window, and ends the event loop. It runs once;
// asked for during start-up, it waits until start-up is over.
void Quit(Program &program);

// Shows the main window and makes this program the active one (a second start, the remote
// control's ShowMain).
void ShowMain(Program &program);

// The Window menu's "Show Client List": makes the client-list window when none is open, shows it,
// brings it to the front and rebuilds its list. While open, the servers' client changes rebuild it.
void ShowClientList(Program &program);

// The Window menu's about item: makes the about box when there is none, then shows it again if
// it was closed and brings it to the front.
void ShowAboutBox(Program &program);

// The system is about to sleep: the call sources stop (the modem gets its de-init string and its
// port is closed). Nothing once the orderly quit has begun.
void ComputerIsSleeping(Program &program);
// The system has powered on: the call sources start as the settings say, as at start-up. Nothing
// once the orderly quit has begun: the sources stay stopped.
void ComputerIsWakingUp(Program &program);

// The Call menu's "Send Test Call": a test call named "Test Call" from "5555551212".
void _mSendTestCall_Action();

// The call list's column widths at start: "150,150,150,0,0,0" for an empty text, and 150 for each
// of the three shown columns whose width is empty, not a number or not positive.
QString StartColumnWidths(const QString &stored);

}  // namespace App

namespace Globals {

// The start-up sequence: contacts, notifications, the last call, speech, both windows (made hidden
// by App::MakeWindows before it) with the main window's sleep watcher started, the settings, the
// windows' places and sizes, the call log, then the main window shown and started (wMain::Init,
// which loads the call list and starts the call sources).
void StartProgram(App::Program &program);

// The Preferences command: brings the open preferences window forward, unchanged; otherwise opens
// a new one, filled with the settings now in force.
void ShowOptions(App::Program &program);

}  // namespace Globals
