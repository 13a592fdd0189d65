#pragma once

// The data folder with its files, the number-to-script list file and the built-in modem table.

#include "records/CIDEntry.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QList>
#include <QString>

class Paths;

namespace Globals {

inline constexpr QLatin1StringView AppNameText{"RingmarkX"};
// In the data folder "RingmarkX":
inline constexpr QLatin1StringView CallLogFileName{"RingmarkX Call Log.sdb"};
inline constexpr QLatin1StringView ScriptsFolderName{"Scripts"};
inline constexpr QLatin1StringView SubListFileName{"RingmarkX Substitution List"};
// The number of the number-to-script row that serves every number without a row of its own,
// and the script name that means "no script".
inline constexpr QLatin1StringView DefaultNumber{"Default"};
inline constexpr QLatin1StringView NoScript{"None"};

// The first step of reading the settings, once per run, while SubList and ModemDefs are still
// empty: sets AppName; finds the data folder "RingmarkX" in the application data folder of
// `paths` (in the documents folder when that is unusable, creating the documents folder when it is
// missing) and creates it and its "Scripts" folder when missing; sets RMKAppSupportFI, CallLogFI,
// ScriptsFI and SubListFI; appends the rows of the number-to-script list file to SubList, then a
// "Default"/"None" row when none of them is a "Default" row; appends the built-in modem table to
// ModemDefs.
// Throws FileError when neither folder can be named, or when the list file exists but cannot be
// read. A folder that cannot be created is not reported here: the files that need it fail later.
void ReadPrefsPreparation(const Paths &paths);

// One line of the list file as a row: the number is the text before the first "|" (the whole
// line without one), the script the text after the second "|" up to a third one or the end
// (empty when the line has fewer than two).
SubEntry SubEntryFromLine(const QString &line);
// A row as its line: number, "||", script. CR and LF are left out so that a row stays one line.
QString SubEntryToLine(const SubEntry &entry);

// The rows of the list file's bytes, one per line, blank lines included.
QList<SubEntry> ParseSubList(const QByteArray &bytes);
// The list file's bytes for the rows: one line per row, each ended by LF.
QByteArray SubListText(const QList<SubEntry> &rows);

// Replaces the file SubListFI with the rows of SubList, atomically. Throws FileError when the
// file cannot be written; the old file then stays as it was.
void WriteSubList();

// The nine rows of the built-in modem table, in order.
QList<ModemDef> BuiltInModemDefs();

}  // namespace Globals
