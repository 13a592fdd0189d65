#pragma once

// The call log's file alone holds every call once the program has nothing more to write. Users copy
// that one file (a backup with cp, a file manager, a sync tool), and another program may open it
// once it is moved aside; a commit in write-ahead-log mode leaves its rows beside the file, in
// "-wal", until a checkpoint writes them into it. So the open call log is checkpointed once it has
// gone CallLogIdleMs without a commit, and again every CallLogCheckpointRetryMs while another
// program reading an older state of it holds the checkpoint up. A replay or a burst of calls is
// not slowed: it commits again and again, and its checkpoint waits until it is over (SQLite's own
// every thousand pages aside). Every one of them obeys CallLogDatabase::checkpoint's rule: a call
// log moved, restored over or reached by another name is followed first (FollowReplacedCallLog),
// never written into.

namespace Globals {

inline constexpr int CallLogIdleMs = 250;
inline constexpr int CallLogCheckpointRetryMs = 1000;

// The open call log committed: its checkpoint is due once it has been idle for CallLogIdleMs.
void CallLogCommitted();
// Whether a checkpoint of the call log waits to be done, or done again.
bool CallLogCheckpointDue();

}  // namespace Globals
