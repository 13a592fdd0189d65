#pragma once

// Globals: the program's settings store and shared state, and the module procedures of the
// records layer. The state lives in one object (Globals::state()) that tests can reset.

#include "records/CIDEntry.h"
#include "records/PrefFile.h"
#include "records/SQLDateTime.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class Alerts;
class AddressBook;
class Speaker;
class Notifier;
class ScriptRunner;
class SecretStore;
class SerialPortCatalogue;
class CallLogDatabase;
class CallLogIdleCheckpoint;
class KeptCalls;
class ErrorHandler;

namespace Globals {

// The platform adapters, made by main.cpp (or a test) before anything uses them and outliving
// every use. Nothing else is reached through here: the program's own parts get what they need from
// main.cpp directly.
struct Services
{
    Clock *clock = nullptr;                      // null: the system clock
    Alerts *alerts = nullptr;                    // null: alerts are written to the application log instead
    AddressBook *addressBook = nullptr;          // null: no contacts
    Speaker *speaker = nullptr;                  // null: speech is not available
    Notifier *notifier = nullptr;                // null: no desktop notifications
    ScriptRunner *scriptRunner = nullptr;        // null: no per-number scripts are run
    SecretStore *secretStore = nullptr;          // null: the SMTP password can be neither read nor stored
    SerialPortCatalogue *serialPorts = nullptr;  // null: the system has no serial ports
    ErrorHandler *errorHandler = nullptr;        // null: caught exceptions go to the application log
};

struct State
{
    // Folders and files in use (absolute paths; empty until start-up sets them).
    QString LogsFolder;         // holds "RingmarkX.log" and "RingmarkX Modem.log"; empty: no logging
    QString PrefsFolderForApp;  // holds the preferences file
    QString RMKAppSupportFI;    // the data folder "RingmarkX"
    QString CallLogFI;          // "RingmarkX Call Log.sdb" in the data folder
    QString ScriptsFI;          // the "Scripts" folder in the data folder
    QString SubListFI;          // "RingmarkX Substitution List" in the data folder

    // Settings. Each is stored in the preferences file under its own name (ClearMainDisplaySeconds
    // as "ClearSeconds", SendEmail as "SendEMail"); keys, first-run and missing values live in the
    // settings table (records/SettingsTable.h). No code reads them before start-up has read the file.
    bool HasCIDModem = false;               // a caller-ID modem on a serial port is a call source
    QString PortName;                       // the modem's serial port, present or not; "none" when none is chosen
    int PortNumber = -1;                    // index of PortName among the serial ports, -1: none; not stored
    QString ModemName;                      // the chosen row of ModemDefs
    QString InitString;                     // sent to the modem after its port opens
    QString DeInitString;                   // sent when the sources stop and in the reset after a call
    bool ResetModemAfterEveryCall = false;  // after each modem call: de-init, close, connect again
    bool KITEServer = false;
    bool KITEClient = false;
    bool KITEClientLogCalls = false;  // KITE client calls go to the call log
    bool NCIDServer = false;
    bool NCIDServerSendCallsToClients = false;  // a new NCID client is first sent the last logged calls
    int NCIDServerNumberCallsToSend = 0;        // how many
    bool NCIDClient = false;
    bool NCIDClientLogCalls = false;     // NCID client calls, live and replayed, go to the call log
    bool NCIDClientAcceptCalls = false;  // take the server's replayed calls, clear the list on its greeting
    bool YACClient = false;
    bool YACClientLogCalls = false;            // YAC calls go to the call log
    bool SendConvertedToClient = false;        // the program's servers send the converted name
    bool SendFormattedNumberToClient = false;  // the KITE server sends the formatted number
    bool CallShow = false;                     // bring a window forward when a call arrives
    bool ShowBig = false;                      // that window: the main window (true) or the mini window
    bool AutoHide = false;                     // hide it again after AutoHideSeconds
    int AutoHideSeconds = 0;
    bool ClearMainDisplay = false;    // clear the large name and number after ClearMainDisplaySeconds
    int ClearMainDisplaySeconds = 0;  // the clearing timer runs only when this is above 0
    bool LoadCalls = false;           // fill the call list from the call log at start
    bool ReformatName = false;        // title-case received names that contacts don't supply
    bool ShouldSpeak = false;
    QString CIDSpeech;  // spoken text with "%CIDTIME%", "%CIDNAME%", "%CIDNUMBER%"
    bool SendEmail = false;
    QString EmailAddr;      // recipients
    QString EmailFromAddr;  // sender template
    QString SMTPServer;
    int SMTPPort = 0;
    bool SMTPSecure = false;
    QString SMTPUserName;
    QString SMTPPassword;   // kept in the credential store, never in the preferences file
    QString SMTPSubject;    // subject template
    QString SMTPEmailText;  // body template; may hold line breaks
    QString LastScript;     // preselected when the main window opens its number-to-script sheet

    // Window geometry read at start; the settings are written from the live windows instead.
    int MainTop = 0;
    int MainLeft = 0;
    int MainHeight = 0;
    QString MainColWidths;  // six comma-separated widths, the last three 0
    int SmallTop = 0;       // -9999: the mini window was never placed
    int SmallLeft = 0;

    // Shared lists.
    QList<SubEntry> SubList;    // number-to-script list; holds a "Default" row after start-up
    QStringList NumberFormats;  // "#" stands for one digit
    QList<ModemDef> ModemDefs;  // the built-in modem table

    // Shared state.
    QString AppName;  // "RingmarkX"
    CIDEntry LastCall;
    bool IsQuitting = false;
    prefFileItem MPF;                            // the preferences file in memory
    QHash<QString, QStringList> ABCache;         // contact lookups kept for the run: key -> {id, name, label, phone}
    std::shared_ptr<CallLogDatabase> CallLogDB;  // the open call log; null when it could not be opened or created
    QString CallLogError;                        // why the call log is not open
    bool CallLogWaiting =
        false;  // it could not be opened (a lock, a folder not writable yet): tried again at the next call
    // The connection let go of for the file that is at the path still, by another name (the call
    // log moved and linked back): while something of the program still reads through it, the file
    // is not opened again (records/CallLog.h).
    std::weak_ptr<CallLogDatabase> CallLogLetGo;
    // The connection let go of, until it is finished with: while another program still uses its
    // write-ahead log, the path is not opened (records/CallLog.h).
    std::shared_ptr<CallLogDatabase> CallLogLettingGo;
    std::shared_ptr<KeptCalls> CallLogKept;              // the calls that wait for the call log to take them
    std::shared_ptr<CallLogIdleCheckpoint> CallLogIdle;  // its checkpoint once it is idle (records/CallLogCheckpoint.h)

    // The SMTP password's place in the credential store (records/Prefs.h).
    std::optional<QString>
        SMTPPasswordStored;      // what the store is known to hold; none: unknown (not read, or unreadable)
    QString SMTPPasswordInFile;  // a plain password of an older preferences file that the store has not yet taken
    // The store's one read of the password in this run (records/SMTPPassword.h).
    enum class PasswordRead { NotAsked, Asked, Answered };
    PasswordRead SMTPPasswordRead = PasswordRead::NotAsked;
    quint64 SMTPPasswordReadNumber = 0;  // tells this run's read from the read of a run before a reset
    QList<std::pair<QPointer<QObject>, std::function<void()>>> SMTPPasswordWaiters;  // run once it has answered
    // Files that existed but could not be read at start; they are not replaced during the run.
    bool PrefsFileUnreadable = false;
    bool SubListFileUnreadable = false;
};

// The one set of values for the run.
State &state();
Services &services();

// Puts every value back to its start and forgets the services (tests).
void resetState();

// The current date and time from the state's clock, whole seconds.
QDateTime Now();

// The logs date their lines with the call log's date-time text, SQLDateTime (records/SQLDateTime.h).

// Application log: one line "date-time: text".
void WriteToConsole(const QString &text);

// Modem log: one line "date-time<text<" for received text, "date-time>text>" for sent text.
void WriteToModemConsole(const QString &text, bool sent);

// A one-button alert; the Boolean is not used.
void ShowStandardAlert(const QString &message, const QString &explanation, bool unused = true);

}  // namespace Globals
