/*
 * Keeps the NCIDSTAMP table beside CALLLOG on a connection it does not own. prepare creates or
 * checks the table and its indexes and turns mKept on only when all of them are usable; write adds
 * one stamp per call inside its own savepoint with a statement kept for the object's life;
 * searchFailed and a refused write go through fault, which logs once until a stamp is taken again.
 * Stamps whose calls are gone are pruned once at each successful prepare and then after every
 * PruneEvery written stamps.
 */
#include "records/CallStamps.h"

#include "records/Globals.h"
#include "records/SQLiteStatements.h"

#include <QStringList>

#include <sqlite3.h>

using namespace SQLiteStatements;

namespace {

constexpr const char *CreateTable =
    "create table if not exists NCIDSTAMP (CIDDATE TimeStamp, CIDNAME VarChar(50), CIDNUMBER VarChar(20), "
    "STAMP TimeStamp)";
constexpr const char *CreateIndexes[] = {
    "create index if not exists NCIDSTAMP_STAMP on NCIDSTAMP (STAMP)",
    "create index if not exists NCIDSTAMP_CIDDATE on NCIDSTAMP (CIDDATE)",
};
constexpr const char *InsertSql = "insert into NCIDSTAMP (CIDDATE, CIDNAME, CIDNUMBER, STAMP) values (?1, ?2, ?3, ?4)";
// A stamp stays while any CALLLOG row shares its date, name and number, so identical calls keep
// all their stamps until every one of those rows is gone.
constexpr const char *PruneSql =
    "delete from NCIDSTAMP where not exists (select 1 from CALLLOG c where c.CIDDATE=NCIDSTAMP.CIDDATE and "
    "c.CIDNAME=NCIDSTAMP.CIDNAME and c.CIDNUMBER=NCIDSTAMP.CIDNUMBER)";
// The stamps of rows another program deleted are looked for again after this many new stamps.
constexpr int PruneEvery = 256;

}  // namespace

// Worked count: a date in the minute with 3 rows and 1 stamp adds max(0, 3-1) = 2 to the stamps
// found in the minute. In the second column, 2 stamps and 1 row at ?1 gives limit 2 over 1 row, so
// 1 = 2 is false; with ?5 false the case yields NULL.
const char *const CallStamps::CountMinuteSql =
    "select (select count(*) from NCIDSTAMP s where s.STAMP between ?1 and ?4 and s.CIDNAME=?2 and s.CIDNUMBER=?3 "
    "and exists (select 1 from CALLLOG c where c.CIDDATE=s.CIDDATE and c.CIDNAME=s.CIDNAME and "
    "c.CIDNUMBER=s.CIDNUMBER)) "
    "+ (select coalesce(sum(max(0, g.n - (select count(*) from NCIDSTAMP s where s.CIDDATE=g.CIDDATE and "
    "s.CIDNAME=?2 and s.CIDNUMBER=?3))), 0) from (select CIDDATE, count(*) as n from CALLLOG where CIDDATE between ?1 "
    "and ?4 and CIDNAME=?2 and CIDNUMBER=?3 group by CIDDATE) g), "
    "case when ?5 then (select count(*) from (select 1 from CALLLOG where CIDDATE=?1 and CIDNAME=?2 and CIDNUMBER=?3 "
    "limit (select count(*) from NCIDSTAMP where CIDDATE=?1 and CIDNAME=?2 and CIDNUMBER=?3))) = (select count(*) "
    "from NCIDSTAMP where CIDDATE=?1 and CIDNAME=?2 and CIDNUMBER=?3) end";

CallStamps::CallStamps(sqlite3 *db)
    : mDb(db)
{
}

CallStamps::~CallStamps()
{
    sqlite3_finalize(mInsert);
}

bool CallStamps::prepare(QString *why)
{
    // Cleared first, so every early return below leaves the stamps switched off.
    mKept = false;
    if (!runStatement(mDb, CreateTable)) {
        *why = errorOf(mDb);
        return false;
    }
    // A table of that name that another program made is used only when it has our columns.
    QStringList columns;
    {
        OwnedStatement s;
        // Column 1 of table_info is the column name; it is upper-cased because SQLite matches
        // column names without regard to case.
        if (sqlite3_prepare_v2(mDb, "pragma table_info(NCIDSTAMP)", -1, &s.statement, nullptr) != SQLITE_OK) {
            *why = errorOf(mDb);
            return false;
        }
        while (sqlite3_step(s.statement) == SQLITE_ROW)
            columns.append(QString::fromUtf8(columnText(s.statement, 1)).toUpper());
    }
    for (const char *column : {"CIDDATE", "CIDNAME", "CIDNUMBER", "STAMP"}) {
        if (!columns.contains(QLatin1StringView(column))) {
            *why = QStringLiteral("the table NCIDSTAMP is another program's: it has no column ")
                   + QLatin1StringView(column);
            return false;
        }
    }
    for (const char *index : CreateIndexes) {
        if (!runStatement(mDb, index)) {
            *why = errorOf(mDb);
            return false;
        }
    }
    // The prune's result is not checked: a prune that fails does not keep stamps from being kept.
    mKept = true;
    prune();
    return true;
}

CallStamps::Result CallStamps::write(const QByteArray &date, const QByteArray &name, const QByteArray &number,
                                     const QByteArray &stamp, QString *error)
{
    // In a savepoint of its own: a refused stamp takes nothing else with it.
    if (!runStatement(mDb, "savepoint CALL_STAMP")) {
        *error = errorOf(mDb);
        // The savepoint itself could not be opened; a passing error waits without marking a fault.
        return passes(sqlite3_extended_errcode(mDb)) ? Result::Passing : Result::Failed;
    }
    // Prepared on first use; when that fails mInsert stays null, the error below reports why, and
    // the next write tries again.
    if (!mInsert)
        sqlite3_prepare_v3(mDb, InsertSql, -1, SQLITE_PREPARE_PERSISTENT, &mInsert, nullptr);
    bool written = false;
    if (mInsert) {
        const StatementUse use{mInsert};
        bindCall(mInsert, date, name, number);
        bindText(mInsert, 4, stamp);
        written = sqlite3_step(mInsert) == SQLITE_DONE;
    }
    if (written) {
        // Release folds the stamp into the writer's outer transaction; clearing mFault lets a
        // later refusal be logged again.
        runStatement(mDb, "release CALL_STAMP");
        mFault = false;
        if (++mSincePrune >= PruneEvery)
            prune();
        return Result::Written;
    }
    *error = errorOf(mDb);
    // Read before the rollback, whose own result would replace the connection's error code.
    const bool passing = passes(sqlite3_extended_errcode(mDb));
    // Rolling back alone leaves the savepoint open; the release closes it, leaving the outer
    // transaction as it was before the stamp.
    runStatement(mDb, "rollback to CALL_STAMP");
    runStatement(mDb, "release CALL_STAMP");
    if (passing)
        return Result::Passing;
    fault(*error);
    return Result::Failed;
}

void CallStamps::searchFailed(const QString &why)
{
    // kept() stays false until prepare succeeds again.
    mKept = false;
    fault(why);
}

void CallStamps::fault(const QString &why)
{
    // Only the first fault since the last written stamp reaches the log.
    if (std::exchange(mFault, true))
        return;
    Globals::WriteToConsole(QStringLiteral("NCID servers' dates of live calls are not kept in the call log (") + why
                            + QStringLiteral("): the calls are stored, and replayed calls are told by their minute"));
}

bool CallStamps::prune()
{
    // Reset even when the delete fails, so a failed prune is tried again only after another
    // PruneEvery stamps.
    mSincePrune = 0;
    return runStatement(mDb, PruneSql);
}
