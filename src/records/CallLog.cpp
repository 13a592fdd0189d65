#include "records/CallLog.h"

#include "records/ErrorHandler.h"
#include "records/Globals.h"
#include "records/Guarded.h"
#include "records/OldCallLog.h"
#include "records/SQLDateTime.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <utility>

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

}  // namespace

CallLogDatabase::CallLogDatabase(sqlite3 *db)
    : mDb(db)
{
}

CallLogDatabase::~CallLogDatabase()
{
    for (sqlite3_stmt *statement : {mFindSecond, mFindMinute, mInsert, mInsertStamp})
        sqlite3_finalize(statement);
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
    // From now on nothing waits for another program's lock: the event loop goes on, and a call
    // the lock refuses is kept until the call log takes it.
    sqlite3_busy_timeout(db, 0);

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

bool CallLogDatabase::hasStamps()
{
    if (!mHasStamps)
        mHasStamps = hasTable("NCIDSTAMP");
    return *mHasStamps;
}

namespace {

// The duplicate tests, lookups in the CIDDATE and STAMP indexes. A row with an NCID stamp is the
// call of a replayed line in its stamp's minute, and of no other; a row without one, of a line in
// its own minute. A replay's precision is the minute, so identical lines of one minute are calls
// of their own: the minute's rows are counted. Rows are told apart from their stamps by their
// date, name and number, and rows may share those: of a date's rows as many as it has stamps are
// the stamped ones.
constexpr const char *FindSecondSql = "select 1 from CALLLOG where CIDDATE=?1 and CIDNAME=?2 and CIDNUMBER=?3 limit 1";
constexpr const char *CountMinuteSql =
    "select count(*) from CALLLOG where CIDDATE between ?1 and ?4 and CIDNAME=?2 and CIDNUMBER=?3";
constexpr const char *CountMinuteWithStampsSql =
    "select (select count(*) from NCIDSTAMP s where s.STAMP between ?1 and ?4 and s.CIDNAME=?2 and s.CIDNUMBER=?3 "
    "and exists (select 1 from CALLLOG c where c.CIDDATE=s.CIDDATE and c.CIDNAME=s.CIDNAME and "
    "c.CIDNUMBER=s.CIDNUMBER)) "
    "+ (select coalesce(sum(max(0, g.n - (select count(*) from NCIDSTAMP s where s.CIDDATE=g.CIDDATE and "
    "s.CIDNAME=?2 and s.CIDNUMBER=?3))), 0) from (select CIDDATE, count(*) as n from CALLLOG where CIDDATE between ?1 "
    "and ?4 and CIDNAME=?2 and CIDNUMBER=?3 group by CIDDATE) g)";
constexpr const char *InsertSql = "insert into CALLLOG (CIDDATE, CIDNAME, CIDNUMBER) values (?1, ?2, ?3)";
constexpr const char *InsertStampSql =
    "insert into NCIDSTAMP (CIDDATE, CIDNAME, CIDNUMBER, STAMP) values (?1, ?2, ?3, ?4)";

// Causes that pass: the file locked by another program, a full disk, a failed write.
bool passes(int code)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
        return true;
    default:
        return false;
    }
}

}  // namespace

CallLogDatabase::Found CallLogDatabase::find(const QByteArray &date, const QByteArray &name, const QByteArray &number,
                                             CallDatePrecision precision, int occurrence)
{
    const bool minute = precision == CallDatePrecision::Minute;
    sqlite3_stmt *find = !minute       ? statement(mFindSecond, FindSecondSql)
                         : hasStamps() ? statement(mFindMinute, CountMinuteWithStampsSql)
                                       : statement(mFindMinute, CountMinuteSql);
    if (!find)
        return Found::Unknown;
    const StatementUse use{find};
    // The first and the last second of the minute "YYYY-MM-DD HH:MM".
    const QByteArray first = minute ? date.left(16) + ":00" : date;
    const QByteArray last = minute ? date.left(16) + ":59" : QByteArray();
    bindText(find, 1, first);
    bindText(find, 2, name);
    bindText(find, 3, number);
    if (minute)
        bindText(find, 4, last);
    switch (sqlite3_step(find)) {
    case SQLITE_ROW:
        if (!minute)
            return Found::Yes;
        return sqlite3_column_int64(find, 0) >= std::max(1, occurrence) ? Found::Yes : Found::No;
    case SQLITE_DONE:
        return Found::No;
    default:
        return Found::Unknown;
    }
}

bool CallLogDatabase::insert(sqlite3_stmt *&cached, const char *sql, const QByteArray &date, const QByteArray &name,
                             const QByteArray &number, const QByteArray &fourth)
{
    sqlite3_stmt *insert = statement(cached, sql);
    if (!insert)
        return false;
    const StatementUse use{insert};
    bindText(insert, 1, date);
    bindText(insert, 2, name);
    bindText(insert, 3, number);
    if (!fourth.isNull())
        bindText(insert, 4, fourth);
    return sqlite3_step(insert) == SQLITE_DONE;
}

CallLogDatabase::WriteResult CallLogDatabase::refused()
{
    mWriteError = lastError();
    return passes(sqlite3_extended_errcode(mDb)) ? WriteResult::Unavailable : WriteResult::Failed;
}

std::optional<bool> CallLogDatabase::isStored(const QString &date, const QString &name, const QString &number,
                                              CallDatePrecision precision, int occurrence)
{
    switch (find(date.toUtf8(), name.toUtf8(), number.toUtf8(), precision, occurrence)) {
    case Found::Yes:
        return true;
    case Found::No:
        return false;
    case Found::Unknown:
        break;
    }
    return std::nullopt;
}

CallLogDatabase::WriteResult CallLogDatabase::writeCall(const QString &date, const QString &name, const QString &number,
                                                        CallDatePrecision precision, const QString &stamp,
                                                        int occurrence)
{
    const QByteArray dateUtf8 = date.toUtf8();
    const QByteArray nameUtf8 = name.toUtf8();
    const QByteArray numberUtf8 = number.toUtf8();
    // When the test fails the insert is tried all the same.
    if (find(dateUtf8, nameUtf8, numberUtf8, precision, occurrence) == Found::Yes)
        return WriteResult::Duplicate;
    if (stamp.isEmpty() || !hasStamps())
        return insert(mInsert, InsertSql, dateUtf8, nameUtf8, numberUtf8) ? WriteResult::Written : refused();

    // The row and its stamp, both or neither. Outside a transaction the write lock is taken first,
    // so that a lock held elsewhere refuses the call before anything is written.
    const bool own = sqlite3_get_autocommit(mDb);
    if (!execute(own ? "begin immediate" : "savepoint CALL_ROW"))
        return refused();
    if (insert(mInsert, InsertSql, dateUtf8, nameUtf8, numberUtf8)
        && insert(mInsertStamp, InsertStampSql, dateUtf8, nameUtf8, numberUtf8, stamp.toUtf8())
        && execute(own ? "commit" : "release CALL_ROW"))
        return WriteResult::Written;
    const WriteResult result = refused();
    if (own) {
        execute("rollback");
    } else if (!sqlite3_get_autocommit(mDb)) {
        execute("rollback to CALL_ROW");
        execute("release CALL_ROW");
    }
    return result;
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

namespace Globals {
// The kept calls' part of a batch (below).
void BatchBegun();
void BatchEnding(CallLogDatabase &db);
}  // namespace Globals

CallLogBatch::CallLogBatch()
{
    std::shared_ptr<CallLogDatabase> db = Globals::state().CallLogDB;
    // Inside another batch the outer one commits.
    if (db && sqlite3_get_autocommit(db->handle()) && db->execute("begin")) {
        mDb = std::move(db);
        Globals::BatchBegun();
    }
}

CallLogBatch::~CallLogBatch()
{
    if (mDb)
        Globals::BatchEnding(*mDb);
}

namespace {

// The lines of a refused call, for every writer of the call log alike.
QString duplicateLine(const QString &date)
{
    return QStringLiteral("Error, inserting dup call record: CIDDATE=") + date;
}

QString notWrittenLine(const QString &date, const QString &why)
{
    return QStringLiteral("Error, call record not written: CIDDATE=") + date + QStringLiteral(" (") + why
           + QLatin1Char(')');
}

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
        report(true, duplicateLine(date), precision);
        break;
    case CallLogDatabase::WriteResult::Unavailable:
    case CallLogDatabase::WriteResult::Failed:
        report(false, notWrittenLine(date, db.writeError()), precision);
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

// Opens the call log. `again`: a call log that was locked at start is tried again; the try neither
// waits for the lock nor logs anything until it succeeds, so that calls arriving while another
// program holds the file neither stall the program nor fill the log.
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
            // Without it a live NCID call and its replay are told apart by the minute alone.
            bool stamps = db->execute(CreateStampTable);
            for (const char *index : CreateStampIndexes)
                stamps = stamps && db->execute(index);
            if (!stamps)
                WriteToConsole(QStringLiteral("Call log table NCIDSTAMP not created: ") + db->lastError());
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

}  // namespace Globals

// One call that the call log could not take yet, as it is to be written.
struct KeptCall
{
    QString date;  // SQL date-time text
    QString name;
    QString number;
    QString stamp;  // an NCID server's date of a live call; empty: none
    CallDatePrecision precision = CallDatePrecision::Second;
    int occurrence = 1;    // the call's place among identical calls of its minute in a replay
    bool counted = false;  // counted among the calls of the outage
};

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
    QTimer retry;
};

namespace Globals {

namespace {

std::function<void()> &callLogOpenedLate()
{
    static std::function<void()> opened;
    return opened;
}

KeptCalls &kept()
{
    std::shared_ptr<KeptCalls> &k = state().CallLogKept;
    if (!k)
        k = std::make_shared<KeptCalls>();
    return *k;
}

QString notWrittenLine(const KeptCall &call, const QString &why)
{
    return ::notWrittenLine(call.date, why);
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

// The call waits for the call log, at the end of the line.
void keep(const KeptCall &call, const QString &why)
{
    KeptCalls &k = kept();
    outageBegins(k, why);
    if (qsizetype(k.calls.size()) >= MaxKeptCalls) {
        report(false,
               notWrittenLine(call, QStringLiteral("the call log can't take calls now: ") + why + QStringLiteral("; ")
                                        + QString::number(MaxKeptCalls) + QStringLiteral(" calls wait already")),
               call.precision);
        return;
    }
    k.calls.push_back(call);
    if (!std::exchange(k.calls.back().counted, true))
        ++k.kept;
    if (!k.retry.isActive())
        k.retry.start(KeptCallsRetryMs);
}

// A batch's transaction that the database ended (a full disk, a failed commit) took the batch's
// rows with it: they wait again, before every call that came after them.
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
// is committed.
void outageEndsIfOver()
{
    KeptCalls &k = kept();
    if (!k.outage || !k.calls.empty() || k.batchOpen)
        return;
    k.outage = false;
    WriteToConsole(QStringLiteral("Call log takes calls again: ") + QString::number(k.kept - k.wereStored - k.dropped)
                   + QStringLiteral(" kept calls written")
                   + (k.wereStored > 0 ? QStringLiteral(", ") + QString::number(k.wereStored)
                                             + QStringLiteral(" were stored already")
                                       : QString()));
}

enum class Outcome { Written, Duplicate, Dropped, Wait };

// One try to store the call; `why` tells what it waits for.
Outcome tryWrite(const KeptCall &call, QString &why)
{
    State &s = state();
    // A lock that another program held at start may be gone by now. The stored calls are listed
    // before any kept call is written, so that none is listed twice.
    if (!s.CallLogDB && s.CallLogBusy) {
        openCallLog(true);
        if (s.CallLogDB && callLogOpenedLate())
            guarded(QStringLiteral("Globals:LoadAllCalls"), callLogOpenedLate());
    }
    const std::shared_ptr<CallLogDatabase> db = s.CallLogDB;
    if (!db) {
        why = QStringLiteral("the call log is not open: ") + s.CallLogError;
        return s.CallLogBusy ? Outcome::Wait : Outcome::Dropped;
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
        report(true, duplicateLine(call.date), call.precision);
    else if (outcome == Outcome::Dropped)
        report(false, notWrittenLine(call, why), call.precision);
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
    if (!sqlite3_get_autocommit(db.handle()) && db.execute("commit")) {
        k.batchOpen = false;
        k.inBatch.clear();
        outageEndsIfOver();
        return;
    }
    const QString error = db.lastError();
    const bool passing = passes(sqlite3_extended_errcode(db.handle()));
    if (!sqlite3_get_autocommit(db.handle()))
        db.execute("rollback");
    if (!passing) {
        // Refused for good: trying again would only fail again.
        k.batchOpen = false;
        for (const KeptCall &row : std::exchange(k.inBatch, {}))
            report(false, notWrittenLine(row, error), row.precision);
        return;
    }
    takeBackBatch(db, QStringLiteral("the call log did not commit them: ") + error);
    settleTakenBack();
    k.batchOpen = false;
}

qsizetype KeptCallCount()
{
    const std::shared_ptr<KeptCalls> &k = state().CallLogKept;
    return k ? qsizetype(k->calls.size()) : 0;
}

void WriteKeptCalls()
{
    KeptCalls &k = kept();
    if (k.calls.empty())
        return;
    {
        // Thousands may wait: one transaction for them all.
        const CallLogBatch batch;
        while (!k.calls.empty()) {
            QString why;
            const KeptCall call = k.calls.front();
            k.calls.pop_front();
            const Outcome outcome = tryWrite(call, why);
            if (outcome == Outcome::Wait) {
                k.why = why;
                k.calls.push_front(call);
                settleTakenBack();
                if (!k.retry.isActive())
                    k.retry.start(KeptCallsRetryMs);
                return;
            }
            // What the kept calls turn out to be is told in the line that ends the outage.
            if (outcome == Outcome::Duplicate) {
                ++k.wereStored;
            } else if (outcome == Outcome::Dropped) {
                ++k.dropped;
                WriteToConsole(notWrittenLine(call, why));
            }
            settleTakenBack();
        }
    }
    if (k.calls.empty())
        k.retry.stop();
    outageEndsIfOver();
}

void WriteKeptCallsAtQuit()
{
    WriteKeptCalls();
    KeptCalls &k = kept();
    k.retry.stop();
    for (const KeptCall &call : std::exchange(k.calls, {}))
        WriteToConsole(
            notWrittenLine(call, QStringLiteral("the program quit while the call log could not take it: ") + k.why));
}

void WriteCallToDB(const CIDEntry &entry, CallDatePrecision precision, int occurrence)
{
    try {
        const QString date = DBDateTime(entry.CIDDate);
        if (date.isEmpty()) {
            WriteToConsole(QStringLiteral("Error, call record without a valid date not written"));
            return;
        }
        const KeptCall call{date,      entry.CIDName,          entry.CIDNumber, DBDateTime(entry.CIDServerDate),
                            precision, std::max(1, occurrence)};
        KeptCalls &k = kept();
        // Calls are stored in their order: a new one waits behind those kept.
        if (!k.calls.empty())
            WriteKeptCalls();
        if (!k.calls.empty()) {
            // A replayed call that the call log, which can still be read, holds already need not wait.
            const std::shared_ptr<CallLogDatabase> db = state().CallLogDB;
            if (precision == CallDatePrecision::Minute && db
                && db->isStored(date, entry.CIDName, entry.CIDNumber, precision, call.occurrence).value_or(false)) {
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
    } catch (...) {
        HandleError(std::current_exception(), QStringLiteral("Ringmark:WriteCallToDB"));
    }
}

}  // namespace Globals
