#pragma once

// The call log: the single-file SQLite database "RingmarkX Call Log.sdb" in the data folder with
// the one table of calls CALLLOG (CIDDATE, CIDNAME, CIDNUMBER), which other programs may read, and
// beside it NCIDSTAMP, an NCID server's own date of each live call it sent us. The older text log it
// replaces is read by OldCallLog.h.
//
// CIDDATE holds the call's local date and time as SQL date-time text (YYYY-MM-DD HH:MM:SS, always
// 19 characters, bound as text; made and read by records/SQLDateTime.h), CIDNAME and CIDNUMBER the
// name and number as received. Rows are only inserted. A call is stored once: a call is already
// stored when a row has its name and number and a date that agrees with its own as far as its
// source tells the time (the second, or only the minute for a replayed log). Different callers may
// share a date. Every statement takes its values as bound parameters.
//
// An NCID server dates a call with its own clock, to the minute, in its live line and again in its
// replay at every later connection, while we store the live call at the second it reached us: the
// two fall in different minutes when the call began late in a minute, the server's clock is behind
// ours, or its modem's date is unset. So a live NCID call keeps the server's date of it in
// NCIDSTAMP, and a replayed line is the call of the row whose stamp falls in its minute; a row with
// a stamp is found by its stamp only, so that the same caller again in the next minute is a call
// of its own.

#include "records/CIDEntry.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace Globals {

// The statement that makes the table of a new call log, and the index that keeps the duplicate
// test fast on a large log.
inline constexpr const char *CreateCallLogTable =
    "create table CALLLOG (CIDDATE TimeStamp, CIDNAME VarChar(50), CIDNUMBER VarChar(20))";
inline constexpr const char *CreateCallLogIndex = "create index if not exists CALLLOG_CIDDATE on CALLLOG (CIDDATE)";
// The NCID server's date of a live call (STAMP, SQL date-time text of its minute), beside the
// call's row, which CIDDATE, CIDNAME and CIDNUMBER name.
inline constexpr const char *CreateStampTable = "create table if not exists NCIDSTAMP (CIDDATE TimeStamp, CIDNAME "
                                                "VarChar(50), CIDNUMBER VarChar(20), STAMP TimeStamp)";
inline constexpr const char *CreateStampIndexes[] = {
    "create index if not exists NCIDSTAMP_STAMP on NCIDSTAMP (STAMP)",
    "create index if not exists NCIDSTAMP_CIDDATE on NCIDSTAMP (CIDDATE)",
};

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
    // `lockWaitMs`: how long the first read waits for such a lock to go; later statements never
    // wait: a write the lock refuses fails at once (WriteResult::Unavailable), and the program
    // keeps the call until the log takes it.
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

    // The outcome of one insert. Unavailable: refused for a passing cause (another program holds
    // the file locked, the disk is full or failed a write); Failed: refused for good.
    enum class WriteResult { Written, Duplicate, Unavailable, Failed };
    // Inserts one row unless the call is stored already: a row with the same name and number whose
    // CIDDATE is `date` (Second), or, for a call dated to the minute (Minute), `occurrence` rows
    // of the minute of `date` with its name and number: rows whose NCID stamp falls in the minute
    // and rows without a stamp whose CIDDATE falls in it. A replay dates its calls to the minute,
    // so k identical lines of one minute are k calls: the j-th of them is stored only while the
    // minute holds fewer than j rows of it, and after the replay it holds as many as the larger of
    // k and what it held before. `date` is SQL date-time text. `stamp`, an NCID server's date of
    // a live call, is stored with the row in the same transaction.
    WriteResult writeCall(const QString &date, const QString &name, const QString &number,
                          CallDatePrecision precision = CallDatePrecision::Second, const QString &stamp = {},
                          int occurrence = 1);
    // Whether writeCall would find the call stored already; none when the database could not be
    // read.
    std::optional<bool> isStored(const QString &date, const QString &name, const QString &number,
                                 CallDatePrecision precision, int occurrence = 1);
    // Why the last write was refused.
    QString writeError() const { return mWriteError; }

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
    bool hasStamps();
    enum class Found { Yes, No, Unknown };
    Found find(const QByteArray &date, const QByteArray &name, const QByteArray &number, CallDatePrecision precision,
               int occurrence = 1);
    bool insert(sqlite3_stmt *&cached, const char *sql, const QByteArray &date, const QByteArray &name,
                const QByteArray &number, const QByteArray &fourth = {});
    WriteResult refused();

    sqlite3 *mDb;
    std::optional<bool> mHasStamps;
    QString mWriteError;
    sqlite3_stmt *mFindSecond = nullptr;
    sqlite3_stmt *mFindMinute = nullptr;
    sqlite3_stmt *mInsert = nullptr;
    sqlite3_stmt *mInsertStamp = nullptr;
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
// batch, it does nothing. When the commit fails, or the database ends the transaction early (a
// full disk), the calls written in it are kept with the others the call log could not take
// (WriteCallToDB) and written again once it can.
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
// (CallLogDatabase::writeCall, to `precision`; then the duplicate line is logged), with the NCID
// server's date of a live NCID call (CIDServerDate). A row the database refuses for good is logged
// with the database's reason, and so is every call while the call log is not open; for a call
// dated to the minute, an open CallLogTally counts these instead.
//
// A call the call log can't take for a passing cause (another program holds it locked, the disk
// is full) is kept in memory, at most MaxKeptCalls of them, and the calls are written in their
// order as soon as it takes them again: tried again every KeptCallsRetryMs, and before each new
// call, which waits behind them. One line in the application log says when the call log stopped
// taking calls and one when it took them again; a call that can't be kept is logged as not
// written. Nothing waits for the lock.
//
// A call log that another program held locked when it was opened is opened again in the same
// way; when it opens, the handler of SetCallLogOpenedLate runs before any row is written (what it
// throws goes to HandleError with "Globals:LoadAllCalls", and the rows are still written). Catches
// every exception and hands it to HandleError with the location "Ringmark:WriteCallToDB".
// `occurrence`: for a call dated to the minute, its place among the identical calls (name, number
// and minute) of its replay, 1 for the first (CallLogDatabase::writeCall).
void WriteCallToDB(const CIDEntry &entry, CallDatePrecision precision = CallDatePrecision::Second, int occurrence = 1);

// How many calls wait at most for a call log that can't take them, and how often it is tried.
inline constexpr qsizetype MaxKeptCalls = 10000;
inline constexpr int KeptCallsRetryMs = 1000;
// How many calls wait now.
qsizetype KeptCallCount();
// Tries the waiting calls now.
void WriteKeptCalls();
// The program quits: the waiting calls get a last try, and each that still waits is named in the
// application log as not written.
void WriteKeptCallsAtQuit();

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
