#include "records/CallLogReader.h"

#include "records/Globals.h"
#include "records/SQLiteStatements.h"

#include <algorithm>

#include <sqlite3.h>

using namespace SQLiteStatements;

namespace {

// The reader's statements. "+rowid" keeps the planner on the CIDDATE index, whose order is the
// order of the rows, whatever it guesses of the bound on rowid.
constexpr const char *SeekNewestSql = "select CIDDATE, rowid from CALLLOG where CIDDATE is not null and +rowid <= ?3 "
                                      "order by CIDDATE desc, rowid desc limit 1 offset ?4";
constexpr const char *SeekBeforeSql = "select CIDDATE, rowid from CALLLOG where (CIDDATE, rowid) < (?1, ?2) "
                                      "and +rowid <= ?3 order by CIDDATE desc, rowid desc limit 1 offset ?4";
constexpr const char *ReadOldestSql =
    "select rowid, CIDDATE, CIDNAME, CIDNUMBER from CALLLOG where CIDDATE is not null "
    "and +rowid <= ?3 order by CIDDATE, rowid limit ?4";
constexpr const char *ReadAfterSql = "select rowid, CIDDATE, CIDNAME, CIDNUMBER from CALLLOG where (CIDDATE, rowid) > "
                                     "(?1, ?2) and +rowid <= ?3 order by CIDDATE, rowid limit ?4";

}  // namespace

CallLogReader::CallLogReader(std::shared_ptr<CallLogDatabase> db, qint64 latest, qint64 seekStep)
    : mDb(std::move(db))
    , mToSeek(latest)
    , mSeekStep(std::max<qint64>(1, seekStep))
{
    if (!mDb || latest < 1) {
        mPhase = Phase::End;
        return;
    }
    OwnedStatement s;
    if (sqlite3_prepare_v2(mDb->handle(), "select max(rowid) from CALLLOG", -1, &s.statement, nullptr) != SQLITE_OK
        || sqlite3_step(s.statement) != SQLITE_ROW) {
        mPhase = Phase::Failed;
        mError = mDb->lastError();
        return;
    }
    // An empty table: nothing to read.
    if (sqlite3_column_type(s.statement, 0) == SQLITE_NULL)
        mPhase = Phase::End;
    mLastRowid = sqlite3_column_int64(s.statement, 0);
}

CallLogReader::~CallLogReader()
{
    sqlite3_value_free(mKeyDate);
    for (sqlite3_stmt *statement : {mSeekNewest, mSeekBefore, mReadOldest, mReadAfter})
        sqlite3_finalize(statement);
}

QString CallLogReader::lastError() const
{
    return mError;
}

bool CallLogReader::readsLetGo() const
{
    return mDb && Globals::state().CallLogLetGo.lock() == mDb;
}

sqlite3_stmt *CallLogReader::prepared(sqlite3_stmt *&cached, const char *sql)
{
    if (!cached)
        sqlite3_prepare_v3(mDb->handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &cached, nullptr);
    if (cached) {
        if (mKeyDate) {
            sqlite3_bind_value(cached, 1, mKeyDate);
            sqlite3_bind_int64(cached, 2, mKeyRowid);
        }
        sqlite3_bind_int64(cached, 3, mLastRowid);
    }
    return cached;
}

bool CallLogReader::fail()
{
    mError = mDb->lastError();
    mPhase = Phase::End;
    return false;
}

void CallLogReader::setKey(sqlite3_value *date, qint64 rowid)
{
    sqlite3_value_free(mKeyDate);
    mKeyDate = date;
    mKeyRowid = rowid;
}

bool CallLogReader::seek()
{
    // Backwards from the newest row, a step at a time, to the first of the rows to read.
    const qint64 step = std::min(mToSeek, mSeekStep);
    sqlite3_stmt *s = mKeyDate ? prepared(mSeekBefore, SeekBeforeSql) : prepared(mSeekNewest, SeekNewestSql);
    if (!s)
        return fail();
    const StatementUse use{s};
    sqlite3_bind_int64(s, 4, step - 1);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        setKey(sqlite3_value_dup(sqlite3_column_value(s, 0)), sqlite3_column_int64(s, 1));
        mToSeek -= step;
        if (mToSeek == 0) {
            // Reading starts after the row just before this one: at this one.
            --mKeyRowid;
            mPhase = Phase::Read;
        }
        return true;
    }
    if (rc != SQLITE_DONE)
        return fail();
    // Fewer rows than asked for: all of them, from the oldest on.
    setKey(nullptr, 0);
    mPhase = Phase::Read;
    return true;
}

bool CallLogReader::read(qint64 maxRows, const std::function<bool(const CallLogDatabase::Row &)> &row)
{
    switch (mPhase) {
    case Phase::Failed:
        mPhase = Phase::End;
        return false;
    case Phase::End:
        return true;
    case Phase::Seek:
        return seek();
    case Phase::Read:
        break;
    }
    sqlite3_stmt *s = mKeyDate ? prepared(mReadAfter, ReadAfterSql) : prepared(mReadOldest, ReadOldestSql);
    if (!s)
        return fail();
    const StatementUse use{s};
    const qint64 limit = std::max<qint64>(1, maxRows);
    sqlite3_bind_int64(s, 4, limit);
    qint64 handed = 0;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        // Reading a date that is not text as text may change the value the key must keep.
        sqlite3_value *date =
            sqlite3_column_type(s, 1) == SQLITE_TEXT ? nullptr : sqlite3_value_dup(sqlite3_column_value(s, 1));
        const CallLogDatabase::Row r{columnText(s, 1), columnText(s, 2), columnText(s, 3)};
        ++handed;
        const bool more = row(r) && handed < limit;
        if (!more || date) {
            setKey(date ? date : sqlite3_value_dup(sqlite3_column_value(s, 1)), sqlite3_column_int64(s, 0));
            if (!more)
                return true;
        }
    }
    if (rc != SQLITE_DONE)
        return fail();
    // The statement ran out before the limit: that was the newest row.
    mPhase = Phase::End;
    return true;
}
