#pragma once

// The calls the call log can't take yet. A call log that another program holds locked, a disk that
// is full or fails a write, or a call log that could not be opened at all (a data folder that
// can't be written yet, a file that is no database) refuses a call for a passing cause: the call is
// kept in memory and written, in the order of the calls, as soon as the call log takes it: tried
// every KeptCallsRetryMs, and before each new call, which waits behind the ones kept. They are
// written in transactions a slice at a time, whatever made them wait. One line in the application
// log says when the call log stopped taking calls and one when it took them again. Nothing waits
// for the lock.
//
// At most MaxKeptCalls calls wait. A replayed call comes again with its server's next replay, any
// other call (a live call of any source, a modem call) never: such a call is never refused for room
// while replayed calls hold places; the newest of them gives up its place to it. So it is for rows
// written again (WriteAgain). When the call log takes calls again after replayed calls were let go,
// or found no room, the handler of SetReplayedCallsLetGo runs (the NCID client connects again, and
// its server replays its log).

#include "records/CallLog.h"

#include <QString>

#include <functional>

// One call that the call log could not take yet, as it is to be written.
struct KeptCall
{
    QString date;  // SQL date-time text
    QString name;
    QString number;
    QString stamp;                                            // an NCID server's date of a live call; empty: none
    CallDatePrecision precision = CallDatePrecision::Second;  // Minute: a replayed call
    int occurrence = 1;    // the call's place among identical calls of its minute in a replay
    bool counted = false;  // counted among the calls of the outage
};

namespace Globals {

// How many calls wait at most for a call log that can't take them, and how often it is tried.
inline constexpr qsizetype MaxKeptCalls = 10000;
inline constexpr int KeptCallsRetryMs = 1000;
// Once the call log takes them, the waiting calls are written a slice at a time, each slice in one
// transaction and at most this many milliseconds long, the event loop turning between two slices.
inline constexpr int KeptCallsSliceMs = 20;
// How many calls wait now.
qsizetype KeptCallCount();
// Tries the waiting calls now: writes a slice of them when the call log takes them, and leaves the
// rest to the next turn of the event loop.
void WriteKeptCalls();
// The program quits: the waiting calls get a last try, all of them, and each that still waits is
// named in the application log as not written.
void WriteKeptCallsAtQuit();

// What runs once a call log that could not be opened at start opens at a call, before any row is
// written: the program lists the stored calls then (what it throws goes to HandleError with
// "Globals:LoadAllCalls", and the rows are still written). Handed in by main.cpp (or a test);
// empty: nothing runs.
void SetCallLogOpenedLate(std::function<void()> opened);
// What runs when the call log takes calls again after replayed calls were let go for want of room:
// their server is asked for its log again. Handed in by main.cpp (or a test); empty: nothing runs,
// and the log says that the next connection brings them.
void SetReplayedCallsLetGo(std::function<void()> letGo);

// Stores the call, or keeps it while the call log can't take it (WriteCallToDB).
void StoreCall(const KeptCall &call);

// Rows that a call log let go of held only in a write-ahead log that had to go (FollowReplacedCallLog):
// they wait before every other call and are written into the call log at the path at the next turn
// of the event loop, as kept calls are. They share the MaxKeptCalls places with the calls that wait,
// as those share them: beyond the places, replayed calls (rows written again dated to the minute, and
// replayed calls that wait) give up theirs first, the newest first, and come again as when they find
// no room (SetReplayedCallsLetGo); then the newest rows written again are refused. A refused row is
// named or counted as not written (ReportRefusedCall).
void WriteAgain(const QList<KeptCall> &rows);

// A batch's part (CallLogBatch): the rows written in its transaction are remembered, and when the
// transaction is lost they wait again before every call that came after them.
void BatchBegun();
void BatchEnding(CallLogDatabase &db);

}  // namespace Globals
