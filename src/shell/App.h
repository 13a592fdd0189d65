#pragma once

// The application object's work: the program's place in the desktop session, the start line, the
// start-up sequence Globals::StartProgram, the orderly quit, the menu commands with their enabling
// rules, and the commands that the menu and the remote control share.

#include "records/Prefs.h"
#include "shell/StandardEditing.h"

#include <QPointer>
#include <QSize>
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
class QDBusConnection;
class RemoteControl;
class ShellPrefsWindows;
class SleepWatcher;
class Speaker;
class wAboutBox;
class wMain;
class wOptions;
class wSmallCID;

namespace App {

enum class InstanceClaim;

// "Starting RingmarkX v<version> (build <build number>)", the first line of every run.
QString StartLine();

// Where this start stands in the desktop session.
struct Session
{
    InstanceClaim claim;
    // The line the Open event writes about the remote control once start-up is over (no session
    // bus, or the bus refused the object); empty: none.
    QString remoteNote;
};

// Joins the desktop session, before anything else is made: `remote` goes on `bus`, then the
// session's one name is claimed, so that a client that sees the name can call at once. When
// another instance holds the name, this is a second start: `remote` leaves the bus again, the
// other instance is asked to bring its main window forward, the application log says so, and the
// caller ends the program.
Session JoinSession(RemoteControl &remote, QDBusConnection bus);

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
    // The menu commands that other parts of the program provide: the main window's "Add
    // AppleScript" (the number-to-script sheet for the selected call) and "About Ringmark...".
    // Unset: the command does nothing.
    std::function<void()> addAppleScript;
    std::function<void()> showAbout;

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

    // The remote control (none: no remote control). It holds the calls that come during start-up;
    // the Open event writes `remoteNote` (Session), then makes it answer them.
    RemoteControl *remote = nullptr;
    QString remoteNote;

    bool started = false;      // the Open event is over
    bool quitPending = false;  // a quit was asked for during start-up
    bool quitting = false;     // the orderly quit has begun

    // Where the settings find the live windows and the protocol objects.
    Globals::PrefsSides prefsSides() const;
};

// Makes the menu bar, the mini window and the main window, all hidden, connects the menu's
// commands and enabling rules, and opens the network sources' message windows (with the menu bar)
// when they ask. Runs once, before the Open event.
void MakeWindows(Program &program);

// The Open event: writes the start line, then runs Globals::StartProgram. Anything thrown goes to
// the central error handling ("App:Event_Open") and ends start-up there; the program runs on in
// the state the finished steps left. A quit asked for meanwhile follows right after. Then the
// remote control's note is written and the remote control answers the calls it held.
void Event_Open(Program &program);

// The orderly quit, for the Quit command, SIGTERM, SIGINT, SIGHUP and the end of the desktop
// session: sets IsQuitting, asks the main window to close (it writes the settings and stops the
// call sources), then the mini window and every other window; handles what the NCID server sent,
// names the calls that never reached the call log and writes the peers' counts that wait; and ends
// the event loop. It runs once; asked for during start-up, it waits until start-up is over.
void Quit(Program &program);
// Quit for a request from outside the menus (SIGTERM, SIGINT, SIGHUP, the end of the desktop
// session, a quit put off during start-up): anything thrown goes to the central error handling
// ("App:Quit").
void QuitRequested(Program &program);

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

// The menu commands, connected to their items by MakeWindows.
// Call ▸ Quit: the orderly quit.
void _FileQuit_Action(Program &program);
// Window ▸ About Ringmark...: Program::showAbout.
void _mAboutBox_Action(Program &program);
// Edit ▸ Preferences...: Globals::ShowOptions.
void _mPreferences_Action(Program &program);
// Window ▸ Show Main / Hide Main, as the item reads now: shows the main window (restored when
// minimised, brought to the front) or hides it.
void _mShowMain_Action(Program &program);
// Window ▸ Show Client List: ShowClientList.
void _mShowClients_Action(Program &program);
// Call ▸ Send Test Call: a test call named "Test Call" from "5555551212".
void _mSendTestCall_Action();
// Window ▸ Show Mini Window / Hide Mini Window, as the item reads now: shows the mini window
// (restored when minimised, above the others) or hides it.
void _mShowSmall_Action(Program &program);
// Window ▸ Arrange Main: the main window's left edge to 50, then its top to 50; neither shown nor
// brought forward.
void _mArrange_Action(Program &program);
// Call ▸ Add AppleScript: Program::addAppleScript.
void _mAddCall_Action(Program &program);
// Window ▸ Show YAC Client Messages / Show NCID Client Messages: the source's message window over
// its history, whatever the source's switch, brought to the front.
void _mYACMessages_Action(Program &program);
void _mNCIDMessages_Action(Program &program);
// Edit ▸ Clear: the active message window's Clear; in any other window, the focused text
// control's selection is removed.
void EditClear_Action();

// The enabling rules, run before a menu opens and before a typed shortcut is matched:
// - "Hide Main" while the main window is shown (and not minimised), "Show Main" otherwise; enabled;
// - "Hide Mini Window" / "Show Mini Window" the same way for the mini window; enabled;
// - Show Client List: enabled while the KITE server or the NCID server is switched on;
// - Add AppleScript: enabled while a row of the call list is selected;
// - the two message items: shown and enabled, whatever their sources' switches;
// - Cut, Copy, Paste and Clear: as the focused text control allows (shell/StandardEditing.h), Paste
//   judged as `pasteCheck` says; Clear also while a message window is the active window, which
//   handles it.
void Event_EnableMenuItems(Program &program,
                           StandardEditing::PasteCheck pasteCheck = StandardEditing::PasteCheck::Clipboard);

// The call list's column widths at start: "150,150,150,0,0,0" for an empty text, and 150 for each
// of the three shown columns whose width is empty, not a number, not positive or wider than
// LargestColumnWidth.
inline constexpr int LargestColumnWidth = 32000;
QString StartColumnWidths(const QString &stored);

// Whether a window of `size` with its top-left corner at (left, top) would show enough of itself
// on one of the screens to be seen and moved: a part at least 48 pixels wide and 48 high (or the
// whole window, when it is smaller). Any values are safe.
bool ShowsOnAScreen(int left, int top, QSize size);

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
