#include "records/CallLog.h"

#include "records/ErrorHandler.h"
#include "records/Globals.h"
#include "records/Guarded.h"
#include "records/OldCallLog.h"
#include "records/SQLDateTime.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sqlite3.h>

namespace {

QString errorOf(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// Binds a text for the statement's next step; the bytes must live until the statement is reset.
void bindText(sqlite3_stmt *statement, int index, const QByteArray &utf8)
{
    sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
}

QByteArrayView columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? QByteArrayView(text, sqlite3_column_bytes(statement, column)) : QByteArrayView();
}

// Resets a statement for its next use whatever happens to the caller.
struct StatementUse
{
    sqlite3_stmt *statement;
    ~StatementUse()
    {
        if (statement) {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    }
};

// A statement used once.
struct OwnedStatement
{
    sqlite3_stmt *statement = nullptr;
    ~OwnedStatement() { sqlite3_finalize(statement); }
};

std::function<void()> &callLogOpenedLate()
{
    static std::function<void()> opened;
    return opened;
}

}  // namespace

CallLogDatabase::CallLogDatabase(sqlite3 *db)
    : mDb(db)
{
}

CallLogDatabase::~CallLogDatabase()
{
    sqlite3_finalize(mFindSecond);
    sqlite3_finalize(mFindMinute);
    sqlite3_finalize(mInsert);
    sqlite3_close_v2(mDb);
}

std::shared_ptr<CallLogDatabase> CallLogDatabase::open(const QString &path, bool create, QString *error, bool *busy,
                                                       int lockWaitMs)
{
    if (busy)
        *busy = false;
    sqlite3 *db = nullptr;
    const auto fail = [error, busy, &db](const QString &reason) {
        if (error)
            *error = reason;
        if (busy && db) {
            const int code = sqlite3_extended_errcode(db) & 0xff;
            *busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
        }
        return std::shared_ptr<CallLogDatabase>();
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no call log file is named"));

    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    std::shared_ptr<CallLogDatabase> database(new CallLogDatabase(db));
    if (rc != SQLITE_OK)
        return fail(errorOf(db));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, lockWaitMs);

    // A file that is not a database opens without complaint; the first read of its schema tells.
    // Nothing is written before that read has succeeded.
    if (!database->execute("select count(*) from sqlite_master"))
        return fail(database->lastError());
    sqlite3_busy_timeout(db, LockWaitMs);

    // Each call is committed on its own: a write-ahead log makes that cheap while every commit
    // still reaches the disk before it returns. A file that can't change its journal keeps it.
    database->execute("pragma journal_mode=WAL");
    database->execute("pragma synchronous=FULL");
    return database;
}

bool CallLogDatabase::execute(const char *sql)
{
    OwnedStatement s;
    if (sqlite3_prepare_v2(mDb, sql, -1, &s.statement, nullptr) != SQLITE_OK)
        return false;
    int rc;
    while ((rc = sqlite3_step(s.statement)) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE;
}

bool CallLogDatabase::hasTable(const char *name)
{
    OwnedStatement s;
    if (sqlite3_prepare_v2(mDb, "select 1 from sqlite_master where type='table' and name=?1 collate nocase", -1,
                           &s.statement, nullptr)
        != SQLITE_OK)
        return false;
    sqlite3_bind_text(s.statement, 1, name, -1, SQLITE_STATIC);
    return sqlite3_step(s.statement) == SQLITE_ROW;
}

QString CallLogDatabase::lastError() const
{
    return errorOf(mDb);
}

sqlite3_stmt *CallLogDatabase::statement(sqlite3_stmt *&cached, const char *sql)
{
    if (!cached)
        sqlite3_prepare_v3(mDb, sql, -1, SQLITE_PREPARE_PERSISTENT, &cached, nullptr);
    return cached;
}

CallLogDatabase::WriteResult CallLogDatabase::writeCall(const QString &date, const QString &name, const QString &number,
                                                        CallDatePrecision precision)
{
    const QByteArray dateUtf8 = date.toUtf8();
    const QByteArray nameUtf8 = name.toUtf8();
    const QByteArray numberUtf8 = number.toUtf8();
    // The duplicate test, a lookup in the CIDDATE index: the one date, or the dates of its minute.
    // When it fails the insert is tried all the same.
    const bool minute = precision == CallDatePrecision::Minute;
    sqlite3_stmt *find =
        minute
            ? statement(mFindMinute, "select 1 from CALLLOG where CIDDATE between ?1 and ?4 "
                                     "and CIDNAME=?2 and CIDNUMBER=?3 limit 1")
            : statement(mFindSecond, "select 1 from CALLLOG where CIDDATE=?1 and CIDNAME=?2 and CIDNUMBER=?3 limit 1");
    if (find) {
        const StatementUse use{find};
        // The first and the last second of the minute "YYYY-MM-DD HH:MM".
        const QByteArray first = minute ? dateUtf8.left(16) + ":00" : dateUtf8;
        const QByteArray last = minute ? dateUtf8.left(16) + ":59" : QByteArray();
        bindText(find, 1, first);
        bindText(find, 2, nameUtf8);
        bindText(find, 3, numberUtf8);
        if (minute)
            bindText(find, 4, last);
        if (sqlite3_step(find) == SQLITE_ROW)
            return WriteResult::Duplicate;
    }

    sqlite3_stmt *insert = statement(mInsert, "insert into CALLLOG (CIDDATE, CIDNAME, CIDNUMBER) values (?1, ?2, ?3)");
    if (!insert)
        return WriteResult::Failed;
    const StatementUse use{insert};
    bindText(insert, 1, dateUtf8);
    bindText(insert, 2, nameUtf8);
    bindText(insert, 3, numberUtf8);
    return sqlite3_step(insert) == SQLITE_DONE ? WriteResult::Written : WriteResult::Failed;
}

bool CallLogDatabase::readCalls(const std::function<void(const Row &)> &row, int latest)
{
    OwnedStatement s;
    const char *sql = latest < 0 ? "select CIDDATE, CIDNAME, CIDNUMBER from CALLLOG order by CIDDATE"
                                 : "select CIDDATE, CIDNAME, CIDNUMBER from "
                                   "(select CIDDATE, CIDNAME, CIDNUMBER from CALLLOG order by CIDDATE desc limit ?1) "
                                   "order by CIDDATE";
    if (sqlite3_prepare_v2(mDb, sql, -1, &s.statement, nullptr) != SQLITE_OK)
        return false;
    if (latest >= 0)
        sqlite3_bind_int(s.statement, 1, latest);
    Row r;
    int rc;
    while ((rc = sqlite3_step(s.statement)) == SQLITE_ROW) {
        r.date = columnText(s.statement, 0);
        r.name = columnText(s.statement, 1);
        r.number = columnText(s.statement, 2);
        row(r);
    }
    return rc == SQLITE_DONE;
}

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

CallLogBatch::CallLogBatch()
{
    std::shared_ptr<CallLogDatabase> db = Globals::state().CallLogDB;
    // Inside another batch the outer one commits.
    if (db && sqlite3_get_autocommit(db->handle()) && db->execute("begin"))
        mDb = std::move(db);
}

CallLogBatch::~CallLogBatch()
{
    if (!mDb)
        return;
    // A write that failed can have rolled back the whole transaction, and the rows before it.
    if (sqlite3_get_autocommit(mDb->handle())) {
        Globals::WriteToConsole(QStringLiteral("Error, call records not written: the call log rolled back a batch"));
        return;
    }
    if (!mDb->execute("commit")) {
        Globals::WriteToConsole(QStringLiteral("Error, call records not written: ") + mDb->lastError());
        mDb->execute("rollback");
    }
}

namespace {

CallLogTally *theTally = nullptr;  // the tally that counts; null: none

// A refused call's line: counted by the tally when the call is dated to the minute, logged
// otherwise.
void report(bool duplicate, const QString &line, CallDatePrecision precision)
{
    if (precision == CallDatePrecision::Minute && CallLogTally::count(duplicate, line))
        return;
    Globals::WriteToConsole(line);
}

}  // namespace

CallLogTally::CallLogTally()
    : mOuter(theTally)
{
    theTally = this;
}

CallLogTally::~CallLogTally()
{
    // Taken out of the chain wherever it stands in it.
    for (CallLogTally **link = &theTally; *link; link = &(*link)->mOuter) {
        if (*link == this) {
            *link = mOuter;
            break;
        }
    }
}

bool CallLogTally::count(bool duplicate, const QString &line)
{
    CallLogTally *tally = theTally;
    if (!tally)
        return false;
    if (duplicate) {
        ++tally->mDuplicates;
    } else if (tally->mFailures++ == 0) {
        tally->mFirstFailure = line;
    }
    return true;
}

namespace Globals {

void WriteCallRow(CallLogDatabase &db, const QString &date, const QString &name, const QString &number,
                  CallDatePrecision precision)
{
    switch (db.writeCall(date, name, number, precision)) {
    case CallLogDatabase::WriteResult::Written:
        break;
    case CallLogDatabase::WriteResult::Duplicate:
        report(true, QStringLiteral("Error, inserting dup call record: CIDDATE=") + date, precision);
        break;
    case CallLogDatabase::WriteResult::Failed:
        report(false,
               QStringLiteral("Error, call record not written: CIDDATE=") + date + QStringLiteral(" (") + db.lastError()
                   + QLatin1Char(')'),
               precision);
        break;
    }
}

QString DBDateTime(const QDateTime &date)
{
    if (!date.isValid() || date.date().year() < 1 || date.date().year() > 9999)
        return QString();
    return SQLDateTime(date);
}

QString DBDateTimeQuery(const QDateTime &date)
{
    return QLatin1Char('\'') + DBDateTime(date) + QLatin1Char('\'');
}

namespace {

// Opens the call log. `again`: a call log that was locked at start is tried again at a call; the
// try neither waits for the lock nor logs anything until it succeeds, so that calls arriving
// while another program holds the file neither stall the program nor fill the log.
void openCallLog(bool again)
{
    try {
        State &s = state();
        if (!again)
            WriteToConsole(QStringLiteral("Prepare DB: Starting"));
        s.CallLogDB.reset();
        const QFileInfo info(s.CallLogFI);
        const bool isNew = !s.CallLogFI.isEmpty() && !info.exists();
        QString error = QStringLiteral("no call log file is named");
        bool busy = false;
        std::shared_ptr<CallLogDatabase> db =
            s.CallLogFI.isEmpty()
                ? nullptr
                : CallLogDatabase::open(s.CallLogFI, isNew, &error, &busy, again ? 0 : CallLogDatabase::LockWaitMs);
        if (again && !db && busy) {
            s.CallLogError = error;
            return;
        }
        WriteToConsole(QStringLiteral("Prepare DB: Step 2 complete"));

        bool usable = bool(db);
        // A new file gets the table; so does an existing database that lacks it.
        if (usable && (isNew || !db->hasTable("CALLLOG"))) {
            WriteToConsole(QStringLiteral("Creating Database"));
            usable = db->execute(CreateCallLogTable);
            if (!usable)
                error = db->lastError();
        }
        if (usable) {
            if (!db->execute(CreateCallLogIndex))
                WriteToConsole(QStringLiteral("Call log index not created: ") + db->lastError());
            s.CallLogDB = db;
            s.CallLogError.clear();
            s.CallLogBusy = false;
            WriteToConsole(QStringLiteral("Database OK"));
            ImportOldCallLog(*db, s.RMKAppSupportFI);
        } else {
            s.CallLogDB.reset();
            s.CallLogError = error;
            s.CallLogBusy = busy;
            WriteToConsole(QStringLiteral("Error! Could not initiate connection to database"));
        }
    } catch (...) {
        HandleError(std::current_exception(), QStringLiteral("RingmarkX:PrepareDB"));
    }
}

}  // namespace

void PrepareDB()
{
    openCallLog(false);
}

void SetCallLogOpenedLate(std::function<void()> opened)
{
    callLogOpenedLate() = std::move(opened);
}

void WriteCallToDB(const CIDEntry &entry, CallDatePrecision precision)
{
    try {
        State &s = state();
        // A lock that another program held at start may be gone by now. The stored calls are
        // listed before this call is written, so that it is not listed twice.
        if (!s.CallLogDB && s.CallLogBusy) {
            openCallLog(true);
            if (s.CallLogDB && callLogOpenedLate())
                guarded(QStringLiteral("Globals:LoadAllCalls"), callLogOpenedLate());
        }
        const std::shared_ptr<CallLogDatabase> db = s.CallLogDB;
        const QString date = DBDateTime(entry.CIDDate);
        if (date.isEmpty()) {
            WriteToConsole(QStringLiteral("Error, call record without a valid date not written"));
            return;
        }
        if (!db) {
            report(false,
                   QStringLiteral("Error, call record not written: CIDDATE=") + date
                       + QStringLiteral(" (the call log is not open: ") + s.CallLogError + QLatin1Char(')'),
                   precision);
            return;
        }
        WriteCallRow(*db, date, entry.CIDName, entry.CIDNumber, precision);
    } catch (...) {
        HandleError(std::current_exception(), QStringLiteral("Ringmark:WriteCallToDB"));
    }
}

}  // namespace Globals
