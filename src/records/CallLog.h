#pragma once

// The call log: the single-file SQLite database "RingmarkX Call Log.sdb" in the data folder with
// the one table CALLLOG (CIDDATE, CIDNAME, CIDNUMBER). The older text log it replaces is read by
// OldCallLog.h.
//
// CIDDATE holds the call's local date and time as SQL date-time text (YYYY-MM-DD HH:MM:SS, always
// 19 characters, bound as text; made and read by records/SQLDateTime.h), CIDNAME and CIDNUMBER the
// name and number as received. Rows are only inserted. A call is stored once: a call is already
// stored when a row has its name and number and a date that agrees with its own as far as its
// source tells the time (the second, or only the minute for a replayed log). Different callers may
// share a date. Every statement takes its values as bound parameters.

#include "records/CIDEntry.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace Globals {

// The statement that makes the table of a new call log, and the index that keeps the duplicate
// test fast on a large log.
inline constexpr const char *CreateCallLogTable =
    "create table CALLLOG (CIDDATE TimeStamp, CIDNAME VarChar(50), CIDNUMBER VarChar(20))";
inline constexpr const char *CreateCallLogIndex = "create index if not exists CALLLOG_CIDDATE on CALLLOG (CIDDATE)";

}  // namespace Globals

// How far the source of a call tells its time. A replayed NCID log and the older text log give
// the minute only (the seconds of their dates are 0); every other source gives the second.
enum class CallDatePrecision { Second, Minute };

// One open connection to the call-log file. It closes when the last reference goes. It may be
// used by one thread at a time.
class CallLogDatabase
{
public:
    // Opens an existing database file (create false) or creates a new one (create true). Null,
    // with the reason in `error`, when the file can't be opened or created, or is not a database;
    // a file that is not a database is left exactly as it was.
    // `busy` tells whether the file could not be read because another program held it locked.
    // `lockWaitMs`: how long the first read waits for such a lock to go; later statements wait up
    // to LockWaitMs.
    static constexpr int LockWaitMs = 2000;
    static std::shared_ptr<CallLogDatabase> open(const QString &path, bool create, QString *error = nullptr,
                                                 bool *busy = nullptr, int lockWaitMs = LockWaitMs);

    ~CallLogDatabase();
    CallLogDatabase(const CallLogDatabase &) = delete;
    CallLogDatabase &operator=(const CallLogDatabase &) = delete;

    // Runs one statement without parameters or rows; false when the database refused it.
    bool execute(const char *sql);
    // Whether the table exists.
    bool hasTable(const char *name);
    // The database's description of the last failure.
    QString lastError() const;

    // The outcome of one insert.
    enum class WriteResult { Written, Duplicate, Failed };
    // Inserts one row unless the call is stored already: a row with the same name and number whose
    // CIDDATE is `date` (Second) or falls in the minute of `date` (Minute). `date` is SQL
    // date-time text.
    WriteResult writeCall(const QString &date, const QString &name, const QString &number,
                          CallDatePrecision precision = CallDatePrecision::Second);

    // The rows, oldest first (ordered by CIDDATE); only the newest `latest` rows when it is 0 or
    // more. Each row's texts are its UTF-8 bytes, valid while the function runs (a NULL is
    // empty). False when the query failed (rows handed over before the failure stay handed over).
    struct Row
    {
        QByteArrayView date;
        QByteArrayView name;
        QByteArrayView number;
    };
    bool readCalls(const std::function<void(const Row &)> &row, int latest = -1);

    sqlite3 *handle() const { return mDb; }

private:
    explicit CallLogDatabase(sqlite3 *db);
    sqlite3_stmt *statement(sqlite3_stmt *&cached, const char *sql);

    sqlite3 *mDb;
    sqlite3_stmt *mFindSecond = nullptr;
    sqlite3_stmt *mFindMinute = nullptr;
    sqlite3_stmt *mInsert = nullptr;
};

// The newest rows of the call log as they stood when the reader was made, oldest first (ordered
// by CIDDATE, then in the order they were written), handed over a slice at a time: between two
// reads the database holds no read open and may be written, and rows written after the reader
// was made are not among its rows. Rows without a CIDDATE are none of its rows. The reader keeps
// its database open. It is used on one thread.
class CallLogReader
{
public:
    // How many rows one read steps over while it looks for the first of the newest rows.
    static constexpr qint64 SeekStepRows = 10000;

    // The newest `latest` rows (all of them when there are no more). Null `db`, or `latest` below
    // 1: no rows.
    CallLogReader(std::shared_ptr<CallLogDatabase> db, qint64 latest, qint64 seekStep = SeekStepRows);
    ~CallLogReader();
    CallLogReader(const CallLogReader &) = delete;
    CallLogReader &operator=(const CallLogReader &) = delete;

    // Hands the next rows to `row`, oldest first, until it returns false or `maxRows` have been
    // handed over; a read may hand over none while it is still looking for the first row. False
    // when the database failed (lastError tells why); the reader is then at its end.
    bool read(qint64 maxRows, const std::function<bool(const CallLogDatabase::Row &)> &row);
    bool atEnd() const { return mPhase == Phase::End; }
    QString lastError() const;

private:
    enum class Phase { Seek, Read, End, Failed };
    bool seek();
    bool fail();
    // The statement, made once, with the key and the bound on rowid bound.
    sqlite3_stmt *prepared(sqlite3_stmt *&cached, const char *sql);
    // Takes over `date`.
    void setKey(sqlite3_value *date, qint64 rowid);

    std::shared_ptr<CallLogDatabase> mDb;
    Phase mPhase = Phase::Seek;
    qint64 mLastRowid = 0;  // the newest row written before the reader was made
    qint64 mToSeek;         // rows still to step over, backwards from the newest, before the first
    qint64 mSeekStep;
    // The row that the next read starts after (the first row's date with its rowid less one while
    // nothing has been read); none: from the oldest row on.
    sqlite3_value *mKeyDate = nullptr;
    qint64 mKeyRowid = 0;
    QString mError;
    sqlite3_stmt *mSeekNewest = nullptr;
    sqlite3_stmt *mSeekBefore = nullptr;
    sqlite3_stmt *mReadOldest = nullptr;
    sqlite3_stmt *mReadAfter = nullptr;
};

// Rows written while a batch lives go into the call log in one transaction, committed when the
// batch ends: a source that delivers many calls in one go (an NCID server replaying its log) pays
// for one write to the disk instead of one per call. Without an open call log, or inside another
// batch, it does nothing. A commit that fails, or a transaction that the database ended early, is
// logged.
class CallLogBatch
{
public:
    CallLogBatch();
    ~CallLogBatch();
    CallLogBatch(const CallLogBatch &) = delete;
    CallLogBatch &operator=(const CallLogBatch &) = delete;

private:
    std::shared_ptr<CallLogDatabase> mDb;  // the call log whose transaction this batch began; null: none
};

// While one lives, what WriteCallToDB refuses of calls dated to the minute (a replayed log) is
// counted here instead of logged a line each: a server that replays its whole log at every
// connection would otherwise add a line for every call it ever logged. Its owner logs the counts
// when the replay ends. The newest one counts; it gives the counting back to the one before it
// when it ends.
class CallLogTally
{
public:
    CallLogTally();
    ~CallLogTally();
    CallLogTally(const CallLogTally &) = delete;
    CallLogTally &operator=(const CallLogTally &) = delete;

    qint64 duplicates() const { return mDuplicates; }       // calls already stored
    qint64 failures() const { return mFailures; }           // calls that could not be stored
    QString firstFailure() const { return mFirstFailure; }  // the log line of the first of them

    // WriteCallToDB's report of one refused call; false when no tally is counting.
    static bool count(bool duplicate, const QString &line);

private:
    CallLogTally *mOuter;
    qint64 mDuplicates = 0;
    qint64 mFailures = 0;
    QString mFirstFailure;
};

namespace Globals {

// Opens or creates the call log named by CallLogFI and sets CallLogDB (null when the database is
// not usable, with the reason in CallLogError), then imports the older text log from the data folder when there is one
// (ImportOldCallLog). Logs every step; catches every exception and hands it to HandleError with
// the location "RingmarkX:PrepareDB".
void PrepareDB();

// Stores the call's CIDDate, CIDName and CIDNumber as one row, unless the call is stored already
// (CallLogDatabase::writeCall, to `precision`; then the duplicate line is logged). A row the
// database refuses is logged with the database's reason, and so is every call while the call log
// is not open; for a call dated to the minute, an open CallLogTally counts these instead. A call
// log that another program held locked when it was opened is opened again first; when it opens,
// the handler of SetCallLogOpenedLate runs before the row is written (what it throws goes to
// HandleError with "Globals:LoadAllCalls", and the row is still written). Catches every exception
// and hands it to HandleError with the location "Ringmark:WriteCallToDB".
void WriteCallToDB(const CIDEntry &entry, CallDatePrecision precision = CallDatePrecision::Second);

// What WriteCallToDB runs once a call log that was locked at start-up opens at a call: the program
// lists the stored calls then. Handed in by main.cpp (or a test); empty: nothing runs.
void SetCallLogOpenedLate(std::function<void()> opened);

// Inserts one row, `date` being SQL date-time text, and logs a duplicate or a refused row the way
// WriteCallToDB does: every writer of the call log reports its rows alike.
void WriteCallRow(CallLogDatabase &db, const QString &date, const QString &name, const QString &number,
                  CallDatePrecision precision = CallDatePrecision::Second);

// The SQL date-time text of a date: 19 characters, YYYY-MM-DD HH:MM:SS. Empty for an invalid
// date or one outside the years 1 to 9999.
QString DBDateTime(const QDateTime &date);
// The same text between single quotes.
QString DBDateTimeQuery(const QDateTime &date);

}  // namespace Globals
