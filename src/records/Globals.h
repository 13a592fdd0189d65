#pragma once

// Globals: the program's settings store and shared state, and the module procedures of the
// records layer. The state lives in one object (Globals::state()) that tests can reset.

#include "records/CIDEntry.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class Clock;
class Alerts;
class AddressBook;

namespace Globals {

// Platform services the records layer reaches, owned by main.cpp or by a test.
struct Services
{
    Clock *clock = nullptr;    // null: the system clock
    Alerts *alerts = nullptr;  // null: alerts are written to the application log instead
    AddressBook *addressBook = nullptr;  // null: no contacts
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

    // Settings (keys and first-run values live in the settings table).
    bool ReformatName = false;

    // Shared lists.
    QList<SubEntry> SubList;    // number-to-script list; holds a "Default" row after start-up
    QStringList NumberFormats;  // "#" stands for one digit
    QList<ModemDef> ModemDefs;  // the built-in modem table

    // Shared state.
    CIDEntry LastCall;
    bool IsQuitting = false;
    QHash<QString, QStringList> ABCache;  // contact lookups kept for the run: key -> {id, name, label, phone}
};

// The one set of values for the run.
State &state();
Services &services();

// Puts every value back to its start and forgets the services (tests).
void resetState();

// The current date and time from the state's clock, whole seconds.
QDateTime Now();

// The SQL date-time text of a date: YYYY-MM-DD HH:MM:SS.
QString SQLDateTime(const QDateTime &dateTime);

// Application log: one line "date-time: text".
void WriteToConsole(const QString &text);

// Modem log: one line "date-time<text<" for received text, "date-time>text>" for sent text.
void WriteToModemConsole(const QString &text, bool sent);

// A one-button alert; the Boolean is not used.
void ShowStandardAlert(const QString &message, const QString &explanation, bool unused = true);

} // namespace Globals
