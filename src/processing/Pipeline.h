#pragma once

// The call pipeline: every call from every source goes through Globals::ProcessCall, which
// converts it, records it as the last call, shows it, brings a window forward, announces it, hands
// it to the program's own servers, lists it, stores it and, for a modem call, resets the modem.
//
// The pipeline reaches the windows, the call list, the e-mail outbox and the call sources through
// the collaborators that main.cpp hands in once (Globals::SetCallPipeline). A step whose
// collaborator is missing is left out.

#include "records/CIDEntry.h"

#include <QLatin1StringView>
#include <QString>

#include <span>

class CallListModel;
class MailOutbox;

// What the pipeline does to the windows.
class CallDisplay
{
public:
    virtual ~CallDisplay() = default;

    // The main window's large name and number texts; restarts the clear-display timer.
    virtual void DisplayNameNumber(const QString &name, const QString &number) = 0;
    // The mini window's three lines.
    virtual void setMiniLabels(const QString &name, const QString &number, const QString &date) = 0;
    // Whether this program is the active application of the desktop.
    virtual bool applicationIsFront() const = 0;
    // Whether the main window is shown (not hidden, not minimised).
    virtual bool mainWindowVisible() const = 0;
    // Shows the main window and makes this program the active application.
    virtual void bringMainForward() = 0;
    // Shows the mini window without making this program the active application.
    virtual void showMini() = 0;
    // Starts the auto-hide delay again: one shot after AutoHideSeconds, within what a timer takes.
    virtual void RestartAutoHideTimer() = 0;
};

// The program's own servers, which hand each call on to their clients.
class CallServers
{
public:
    virtual ~CallServers() = default;
    virtual void KITEServerSendCallToClients(const CIDEntry &entry) = 0;
    virtual void NCIDServerSendCallToClients(const CIDEntry &entry) = 0;
};

// The modem's part of the reset after a modem call.
class ModemReset
{
public:
    virtual ~ModemReset() = default;
    // Writes `deInit` to the modem (logged as sent) and returns; once it has been sent, or after a
    // bounded wait, the port is closed and connected again.
    virtual void ResetModem(const QString &deInit) = 0;
    // Whether a reset now does anything: not while one is under way (its close and connect come
    // after the calls that arrived meanwhile), nor while the modem is stopped.
    virtual bool ModemResetWanted() const { return true; }
};

// The pipeline's collaborators; each must outlive its use by the pipeline, and each may be null.
struct CallPipeline
{
    CallDisplay *display = nullptr;     // null: calls are shown nowhere
    CallListModel *callList = nullptr;  // null: calls are not listed
    MailOutbox *outbox = nullptr;       // null: no e-mail is queued
    CallServers *servers = nullptr;     // null: calls are handed to no server of the program
    ModemReset *modem = nullptr;        // null: the modem is not reset after a call
};

namespace Globals {

// Hands the pipeline its collaborators for the run (main.cpp, or a test); an empty struct takes
// them all away again.
void SetCallPipeline(const CallPipeline &collaborators);

// The source tags.
inline constexpr QLatin1StringView SourceModem{"MODEM"};
inline constexpr QLatin1StringView SourceKITE{"KITE"};
inline constexpr QLatin1StringView SourceNCID{"NCID"};
inline constexpr QLatin1StringView SourceNCIDLog{"NCIDLOG"};
inline constexpr QLatin1StringView SourceYAC{"YAC"};
inline constexpr QLatin1StringView SourceTest{"TEST"};

// Runs one call through the pipeline; `entry` holds the name, number and date as received and is
// not changed. Tags are compared ignoring case. Every step runs on its own: a step that throws is
// reported through Globals::HandleError and the later steps still run (a call whose conversion
// fails goes on with its received name and number). A modem call with ResetModemAfterEveryCall on
// has the modem reset queued, to run once the handler that received the call has returned: one
// reset for all the calls handled until then. Every call given is processed: the network sources
// keep our own calls that come back from getting here (sources/EchoMemory.h).
void ProcessCall(const CIDEntry &entry, const QString &source);

// A call of an NCID server's replayed log, and its place among the identical calls (name, number
// and minute) of its replay: 1 for the first.
struct LoggedCall
{
    CIDEntry entry{QDateTime()};
    int occurrence = 1;
};

// Runs calls of a replayed log through the pipeline as "NCIDLOG", in their order, as ProcessCall
// runs each (their dates may be given by their offset from UTC), but in one step: what the event loop could show
// between two of them (the displays, the window brought forward, the list's selection) is done once, for the last call;
// the rows join the list together and are stored in one transaction, each call as the `occurrence`-th of its kind
// (WriteCallToDB).
void ProcessLoggedCalls(std::span<const LoggedCall> calls);

// A call named `name` from `number`, dated now, through the pipeline as "TEST". The flag is not
// used.
void TestCall(const QString &name, const QString &number, bool flag);

// Hands the converted call to the KITE server when KITEServer is on, then to the NCID server when
// NCIDServer is on (the settings, not the state of the servers, decide).
void SendCallToClients(const CIDEntry &entry);

// Removes every row of the call list, when there is one; the call log, the last call and the
// displays stay as they are.
void EmptyCallList();

}  // namespace Globals
