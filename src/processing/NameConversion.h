#pragma once

// A call as the program shows it: the caller's name and number from the contacts when the number
// is found there, the received name (title-cased when the user asks for it) and the formatted
// number when not, and the script that the number-to-script list gives the number.

#include "records/CIDEntry.h"

#include <QString>

namespace Globals {

// A converted copy of the call; the call itself is left as it was. Reads NumberFormats,
// ReformatName and SubList from Globals::state() at each call, and the contacts from
// Globals::services().addressBook (none: nobody is found).
CIDEntry ConvertName(const CIDEntry &entry);

// Looks the call's number up, first in Globals::state().ABCache, then in the contacts. On a match
// sets CIDABUniqueID, CIDConvertedName, CIDConvertedNumber and, for a person with more than one
// number, CIDNumberType of the entry, keeps the match in the cache and returns true; otherwise
// changes nothing and returns false. Numbers with fewer than four digits after their leading zeros
// are never looked up.
bool FindAddressBookPerson(CIDEntry &entry);

// Every word (a run of letters, digits and combining marks) with its first character in title case
// and the rest in lower case: "SMITH JOHN" gives "Smith John", "O'BRIEN" gives "O'Brien".
QString TitleCase(const QString &text);

}  // namespace Globals
