#pragma once

// Filling the call list from the call log at start-up.

#include <QString>

#include <functional>

class CallListModel;

namespace Globals {

// What the start-up load touches of the main window besides the list's rows: the status line
// and the list's visibility. Each member may be empty.
struct CallLogLoadView
{
    std::function<QString()> statusText;
    std::function<void(const QString &)> setStatusText;
    std::function<void(bool)> setListVisible;
};

// When LoadCalls is on and the call log is open: shows "Loading call log" in the status line and
// hides the list, appends every stored call, oldest first, converted with ConvertName, to `list`
// in one model reset, and leaves the newest call in LastCall (its shown name followed by the phone
// label in parentheses when there is one); then shows the list and puts the old status text back,
// also when the query failed or something was thrown. Rows whose date is not SQL date-time text
// are left out, with one line in the application log. The rows are read from the database on a
// second thread while this one fills the list; the call returns once both are done, and nothing
// else may use the call log meanwhile (the load runs at start-up, before the call sources).
void LoadAllCalls(CallListModel &list, const CallLogLoadView &view = {});

// The same load for a call log that opened only at a call after start-up (another program held it
// locked then), before that call is stored: the stored calls join the calls listed since start,
// the list is sorted again by its current sort and its selected row is selected and scrolled to
// again. LastCall stays the call being processed, which is newer than every stored call.
void LoadCallsOpenedLate(CallListModel &list, const CallLogLoadView &view = {});

}  // namespace Globals
