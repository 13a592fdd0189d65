#include "records/CallLogCheckpoint.h"

#include "records/CallLog.h"
#include "records/Globals.h"
#include "records/Guarded.h"

#include <QElapsedTimer>
#include <QTimer>

#include <sqlite3.h>

// The time since the call log's last commit, and the checkpoint that waits for it to be idle.
class CallLogIdleCheckpoint
{
public:
    CallLogIdleCheckpoint()
    {
        due.setSingleShot(true);
        QObject::connect(&due, &QTimer::timeout, &due,
                         [this] { guarded(QStringLiteral("Globals:CheckpointCallLog"), [this] { checkpoint(); }); });
    }

    void committed()
    {
        sinceCommit.start();
        if (!due.isActive())
            due.start(Globals::CallLogIdleMs);
    }

    QTimer due;

private:
    void checkpoint()
    {
        // Still busy writing: a checkpoint now would only be done again.
        const qint64 quiet = sinceCommit.isValid() ? sinceCommit.elapsed() : Globals::CallLogIdleMs;
        if (quiet < Globals::CallLogIdleMs) {
            due.start(int(Globals::CallLogIdleMs - quiet));
            return;
        }
        // A file whose name is gone, or that the path reaches by another name, takes nothing more
        // of ours: it is let go of now, before any other program finds the file whole without
        // the rows, and they are written again through the path (CallLogDatabase::checkpoint).
        Globals::State &s = Globals::state();
        Globals::FollowReplacedCallLog();
        // One let go of while another program used its write-ahead log is finished with once that
        // program lets go of it, calls or none.
        if (!s.CallLogDB && s.CallLogLettingGo)
            Globals::OpenCallLogAgain();
        const std::shared_ptr<CallLogDatabase> db = s.CallLogDB;
        if (!db) {
            if (s.CallLogLettingGo)
                due.start(Globals::CallLogCheckpointRetryMs);
            return;
        }
        // A transaction is never left open between two events; should one be, it is waited for.
        if (!sqlite3_get_autocommit(db->handle()) || !db->checkpoint())
            due.start(Globals::CallLogCheckpointRetryMs);
    }

    QElapsedTimer sinceCommit;
};

namespace Globals {

namespace {

CallLogIdleCheckpoint &idle()
{
    std::shared_ptr<CallLogIdleCheckpoint> &i = state().CallLogIdle;
    if (!i)
        i = std::make_shared<CallLogIdleCheckpoint>();
    return *i;
}

}  // namespace

void CallLogCommitted()
{
    idle().committed();
}

bool CallLogCheckpointDue()
{
    const std::shared_ptr<CallLogIdleCheckpoint> &i = state().CallLogIdle;
    return i && i->due.isActive();
}

}  // namespace Globals
