#include "records/KeptCalls.h"

#include "records/Globals.h"
#include "records/Guarded.h"
#include "records/SQLiteStatements.h"

#include <QElapsedTimer>
#include <QList>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include <sqlite3.h>

using namespace SQLiteStatements;

// The calls that wait for the call log, oldest first, and the rows written in the open batch,
// which go back to the front when the batch's transaction is lost.
class KeptCalls
{
public:
    KeptCalls()
    {
        retry.setSingleShot(true);
        QObject::connect(&retry, &QTimer::timeout, &retry,
                         [] { guarded(QStringLiteral("Globals:WriteKeptCalls"), [] { Globals::WriteKeptCalls(); }); });
    }

    std::deque<KeptCall> calls;
    QList<KeptCall> inBatch;
    QList<KeptCall> takenBack;  // rows of a lost transaction, on their way back to the front
    bool batchOpen = false;
    bool outage = false;    // the call log stopped taking calls, and the line said so
    QString why;            // what it waits for
    qint64 kept = 0;        // calls kept since
    qint64 wereStored = 0;  // of them, found stored already
    qint64 dropped = 0;     // of them, refused for good
    qint64 letGo = 0;       // replayed calls let go for want of room since
    QTimer retry;
};

namespace Globals {

namespace {

std::function<void()> &callLogOpenedLate()
{
    static std::function<void()> opened;
    return opened;
}

std::function<void()> &replayedCallsLetGo()
{
    static std::function<void()> letGo;
    return letGo;
}

KeptCalls &kept()
{
    std::shared_ptr<KeptCalls> &k = state().CallLogKept;
    if (!k)
        k = std::make_shared<KeptCalls>();
    return *k;
}

bool isReplayed(const KeptCall &call)
{
    return call.precision == CallDatePrecision::Minute;
}

QString notWrittenLine(const KeptCall &call, const QString &why)
{
    return NotWrittenCallLine(call.date, call.name, call.number, why);
}

// The line that says the call log stopped taking calls, once an outage.
void outageBegins(KeptCalls &k, const QString &why)
{
    k.why = why;
    if (k.outage)
        return;
    k.outage = true;
    k.kept = 0;
    k.wereStored = 0;
    k.dropped = 0;
    WriteToConsole(QStringLiteral("Call log can't take calls now (") + why
                   + QStringLiteral("): they are kept, at most ") + QString::number(MaxKeptCalls)
                   + QStringLiteral(", and written once it can"));
}

// Makes room for a call that no server sends again: the newest replayed call gives up its place.
// False when no replayed call waits.
bool replayedCallMakesRoom(KeptCalls &k)
{
    const auto replayed = std::find_if(k.calls.rbegin(), k.calls.rend(), isReplayed);
    if (replayed == k.calls.rend())
        return false;
    if (replayed->counted)
        --k.kept;
    k.calls.erase(std::next(replayed).base());
    ++k.letGo;
    return true;
}

// The call waits for the call log, at the end of the line.
void keep(const KeptCall &call, const QString &why)
{
    KeptCalls &k = kept();
    outageBegins(k, why);
    if (qsizetype(k.calls.size()) >= MaxKeptCalls && (isReplayed(call) || !replayedCallMakesRoom(k))) {
        if (isReplayed(call))
            ++k.letGo;
        ReportRefusedCall(false,
                          notWrittenLine(call, QStringLiteral("the call log can't take calls now: ") + why
                                                   + QStringLiteral("; ") + QString::number(MaxKeptCalls)
                                                   + QStringLiteral(" calls wait already")),
                          call.precision);
        return;
    }
    k.calls.push_back(call);
    if (!std::exchange(k.calls.back().counted, true))
        ++k.kept;
    if (!k.retry.isActive())
        k.retry.start(KeptCallsRetryMs);
}

// A batch's transaction that the database ended (a full disk, a failed commit, a file renamed over
// the call log) took the batch's rows with it: they wait again, before every call that came after
// them.
void takeBackBatch(CallLogDatabase &db, const QString &why)
{
    KeptCalls &k = kept();
    if (!k.batchOpen || !sqlite3_get_autocommit(db.handle()))
        return;
    k.batchOpen = false;
    const QList<KeptCall> rows = std::exchange(k.inBatch, {});
    if (rows.isEmpty())
        return;
    outageBegins(k, why);
    k.takenBack = rows;
    for (KeptCall &row : k.takenBack) {
        if (!std::exchange(row.counted, true))
            ++k.kept;
    }
}

// Puts the rows a lost transaction took back at the front of the line, once the call being tried
// has found its place.
void settleTakenBack()
{
    KeptCalls &k = kept();
    if (k.takenBack.isEmpty())
        return;
    const QList<KeptCall> rows = std::exchange(k.takenBack, {});
    k.calls.insert(k.calls.begin(), rows.cbegin(), rows.cend());
    if (!k.retry.isActive())
        k.retry.start(KeptCallsRetryMs);
}

// The line that says the call log takes calls again, once none waits and what was written of them
// is committed. Replayed calls let go for want of room (while it could not take calls, or among
// rows written again) are asked for again.
void outageEndsIfOver()
{
    KeptCalls &k = kept();
    if (!k.calls.empty() || k.batchOpen)
        return;
    QString line;
    if (std::exchange(k.outage, false)) {
        line = QStringLiteral("Call log takes calls again: ") + QString::number(k.kept - k.wereStored - k.dropped)
               + QStringLiteral(" kept calls written");
        if (k.wereStored > 0)
            line += QStringLiteral(", ") + QString::number(k.wereStored) + QStringLiteral(" were stored already");
    }
    const qint64 letGo = std::exchange(k.letGo, 0);
    if (letGo > 0)
        line += (line.isEmpty() ? QString() : QStringLiteral("; ")) + QString::number(letGo)
                + (replayedCallsLetGo() ? QStringLiteral(" replayed calls had no room: their server is asked again")
                                        : QStringLiteral(" replayed calls had no room: the next connection to their "
                                                         "server brings them"));
    if (!line.isEmpty())
        WriteToConsole(line);
    if (letGo > 0 && replayedCallsLetGo())
        guarded(QStringLiteral("Globals:ReplayedCallsLetGo"), replayedCallsLetGo());
}

enum class Outcome { Written, Duplicate, Dropped, Wait };

// Whether the program let go of a call log to open the same file again once nothing reads it
// (FollowReplacedCallLog): its calls are listed already.
bool oneWasLetGo()
{
    const std::weak_ptr<CallLogDatabase> &letGo = state().CallLogLetGo;
    const std::weak_ptr<CallLogDatabase> none;
    return letGo.owner_before(none) || none.owner_before(letGo);
}

// Before a write: a call log that could not be opened may open now (a lock gone, a folder made
// writable, a database renamed over a file that was none). The stored calls are listed before any
// kept call is written, so that none is listed twice; not those of a file let go of and opened
// again. A file renamed over the call log is followed; inside a batch, when the batch ends, which
// writes its rows again into the new one.
void readyToWrite()
{
    State &s = state();
    if (!s.CallLogDB && s.CallLogWaiting) {
        OpenCallLogAgain();
        if (s.CallLogDB && callLogOpenedLate() && !oneWasLetGo())
            guarded(QStringLiteral("Globals:LoadAllCalls"), callLogOpenedLate());
    }
    if (!kept().batchOpen)
        FollowReplacedCallLog();
}

// One try to store the call; `why` tells what it waits for.
Outcome tryWrite(const KeptCall &call, QString &why)
{
    State &s = state();
    readyToWrite();
    const std::shared_ptr<CallLogDatabase> db = s.CallLogDB;
    if (!db) {
        why = QStringLiteral("the call log is not open: ") + s.CallLogError;
        return s.CallLogWaiting ? Outcome::Wait : Outcome::Dropped;
    }
    switch (db->writeCall(call.date, call.name, call.number, call.precision, call.stamp, call.occurrence)) {
    case CallLogDatabase::WriteResult::Written:
        if (kept().batchOpen)
            kept().inBatch.append(call);
        return Outcome::Written;
    case CallLogDatabase::WriteResult::Duplicate:
        return Outcome::Duplicate;
    case CallLogDatabase::WriteResult::Unavailable:
        why = db->writeError();
        takeBackBatch(*db, why);
        return Outcome::Wait;
    case CallLogDatabase::WriteResult::Failed:
        why = db->writeError();
        takeBackBatch(*db, why);
        return Outcome::Dropped;
    }
    return Outcome::Dropped;
}

void reportOutcome(const KeptCall &call, Outcome outcome, const QString &why)
{
    if (outcome == Outcome::Duplicate)
        ReportRefusedCall(true, DuplicateCallLine(call.date), call.precision);
    else if (outcome == Outcome::Dropped)
        ReportRefusedCall(false, notWrittenLine(call, why), call.precision);
}

// Writes the waiting calls, oldest first, one transaction a slice of at most KeptCallsSliceMs
// (`allOfThem`: until none waits), however the call log came to take them again (a lock gone, a
// call log opened late): thousands may wait, and the program answers between two slices.
void writeKeptCalls(bool allOfThem)
{
    KeptCalls &k = kept();
    if (k.calls.empty())
        return;
    // Opened before the batch begins, so that the batch has a call log to begin its transaction in.
    readyToWrite();
    QElapsedTimer slice;
    slice.start();
    {
        const CallLogBatch batch;
        while (!k.calls.empty()) {
            if (!allOfThem && slice.elapsed() >= KeptCallsSliceMs) {
                // The rest in the next turn of the event loop, behind what waits there.
                k.retry.start(0);
                break;
            }
            QString why;
            const KeptCall call = k.calls.front();
            k.calls.pop_front();
            const Outcome outcome = tryWrite(call, why);
            if (outcome == Outcome::Wait) {
                k.why = why;
                k.calls.push_front(call);
                settleTakenBack();
                k.retry.start(KeptCallsRetryMs);
                return;
            }
            // What the kept calls turn out to be is told in the line that ends the outage (rows
            // written again are none of them).
            if (outcome == Outcome::Duplicate) {
                k.wereStored += call.counted ? 1 : 0;
            } else if (outcome == Outcome::Dropped) {
                k.dropped += call.counted ? 1 : 0;
                WriteToConsole(notWrittenLine(call, why));
            }
            settleTakenBack();
        }
    }
    if (k.calls.empty())
        k.retry.stop();
    outageEndsIfOver();
}

}  // namespace

void SetCallLogOpenedLate(std::function<void()> opened)
{
    callLogOpenedLate() = std::move(opened);
}

void SetReplayedCallsLetGo(std::function<void()> letGo)
{
    replayedCallsLetGo() = std::move(letGo);
}

void BatchBegun()
{
    KeptCalls &k = kept();
    k.batchOpen = true;
    k.inBatch.clear();
}

void BatchEnding(CallLogDatabase &db)
{
    KeptCalls &k = kept();
    if (!k.batchOpen)
        return;
    // A file renamed over the call log meanwhile is not the one these rows belong in: they are
    // written again into it.
    const bool replaced = db.replaced();
    if (!replaced && !sqlite3_get_autocommit(db.handle()) && db.execute("commit")) {
        k.batchOpen = false;
        k.inBatch.clear();
        outageEndsIfOver();
        return;
    }
    const QString error = replaced ? QStringLiteral("another file took the call log's place") : db.lastError();
    const bool passing = replaced || passes(sqlite3_extended_errcode(db.handle()));
    if (!sqlite3_get_autocommit(db.handle()))
        db.execute("rollback");
    if (!passing) {
        // Refused for good: trying again would only fail again.
        k.batchOpen = false;
        for (const KeptCall &row : std::exchange(k.inBatch, {}))
            ReportRefusedCall(false, notWrittenLine(row, error), row.precision);
        return;
    }
    takeBackBatch(db, QStringLiteral("the call log did not commit them: ") + error);
    settleTakenBack();
    k.batchOpen = false;
    if (replaced)
        FollowReplacedCallLog();
}

qsizetype KeptCallCount()
{
    const std::shared_ptr<KeptCalls> &k = state().CallLogKept;
    return k ? qsizetype(k->calls.size()) : 0;
}

void WriteKeptCalls()
{
    writeKeptCalls(false);
}

void WriteKeptCallsAtQuit()
{
    writeKeptCalls(true);
    KeptCalls &k = kept();
    k.retry.stop();
    for (const KeptCall &call : std::exchange(k.calls, {}))
        WriteToConsole(
            notWrittenLine(call, QStringLiteral("the program quit while the call log could not take it: ") + k.why));
}

void WriteAgain(const QList<KeptCall> &rows)
{
    if (rows.isEmpty())
        return;
    KeptCalls &k = kept();
    // They were written before any call that waits: they go first.
    std::deque<KeptCall> line(rows.cbegin(), rows.cend());
    const qsizetype again = qsizetype(line.size());
    line.insert(line.end(), k.calls.cbegin(), k.calls.cend());
    // Beyond the places, replayed calls give up theirs first, the newest first: their server sends
    // them again. Then the newest rows written again go; the calls that wait keep their places.
    std::vector<bool> refused(line.size());
    qsizetype excess = qsizetype(line.size()) - MaxKeptCalls;
    for (qsizetype i = qsizetype(line.size()) - 1; i >= 0 && excess > 0; --i) {
        if (isReplayed(line[size_t(i)])) {
            refused[size_t(i)] = true;
            --excess;
        }
    }
    for (qsizetype i = again - 1; i >= 0 && excess > 0; --i) {
        if (!refused[size_t(i)]) {
            refused[size_t(i)] = true;
            --excess;
        }
    }
    k.calls.clear();
    for (qsizetype i = 0; i < qsizetype(line.size()); ++i) {
        KeptCall &call = line[size_t(i)];
        if (!refused[size_t(i)]) {
            k.calls.push_back(std::move(call));
            continue;
        }
        if (isReplayed(call))
            ++k.letGo;
        // A call that waited gives up its place as it does to a new call.
        if (i >= again) {
            if (call.counted)
                --k.kept;
            continue;
        }
        ReportRefusedCall(false,
                          notWrittenLine(call, QStringLiteral("the call log let go of held it only in its write-ahead "
                                                              "log, and ")
                                                   + QString::number(MaxKeptCalls)
                                                   + QStringLiteral(" calls wait already")),
                          call.precision);
    }
    if (k.calls.empty())
        return;
    // A call that comes meanwhile waits behind them.
    if (!k.outage)
        k.why = QStringLiteral("rows of the call log let go of are written again first");
    k.retry.start(0);
}

void StoreCall(const KeptCall &call)
{
    KeptCalls &k = kept();
    // Calls are stored in their order: a new one waits behind those kept.
    if (!k.calls.empty())
        WriteKeptCalls();
    if (!k.calls.empty()) {
        // A replayed call that the call log, which can still be read, holds already need not wait.
        const std::shared_ptr<CallLogDatabase> db = state().CallLogDB;
        if (isReplayed(call) && db
            && db->isStored(call.date, call.name, call.number, call.precision, call.occurrence).value_or(false)) {
            reportOutcome(call, Outcome::Duplicate, QString());
            return;
        }
        keep(call, k.why);
        return;
    }
    QString why;
    const Outcome outcome = tryWrite(call, why);
    if (outcome == Outcome::Wait)
        keep(call, why);
    else
        reportOutcome(call, outcome, why);
    settleTakenBack();
}

}  // namespace Globals
