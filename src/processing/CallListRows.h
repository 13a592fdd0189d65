#pragma once

// The rows of the call list as the calls give them: a converted call becomes one row.

#include "records/CIDEntry.h"

#include <QString>

#include <span>

class CallListModel;

namespace Globals {

// Adds the row of a converted call as the last row of the list: the shown name with the phone
// label, the time text, the shown number, the SQL date-time text, the received number and the
// received name.
// loading true (filling the list from the call log): nothing more.
// loading false (a call of the pipeline): the row gets the pending-mail mark when SendEmail is on,
// the list is sorted by its current sort, and a row is selected and scrolled to the top: row 0
// when the list is sorted by time, newest first; otherwise the new call's row, so that the
// displays show the new call.
void AddToListBox(CallListModel &list, const CIDEntry &entry, bool loading);

// The rows of several converted calls at once, as AddToListBox (loading false) adds each in
// turn: the rows join the list and the list is sorted in one step, and the row selected and
// scrolled to is the one the last call would leave.
void AddRowsToListBox(CallListModel &list, std::span<const CIDEntry> entries);

// Converts every row's received name and number again with ConvertName and rewrites the row's
// shown name (with the phone label) and shown number; the other cells, the marks, the order and
// the selection stay. Rows of the same caller share one conversion.
void ConvertListRows(CallListModel &list);

// CIDConvertedName, followed by " (" + CIDNumberType + ")" when the label is not empty.
QString NameWithLabel(const CIDEntry &entry);

}  // namespace Globals
