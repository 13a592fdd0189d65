#pragma once

// The call log: the single-file SQLite database "RingmarkX Call Log.sdb" in the data folder with
// the one table of calls CALLLOG (CIDDATE, CIDNAME, CIDNUMBER), which other programs may read, and
// beside it NCIDSTAMP, an NCID server's own date of each live call it sent us (records/CallStamps.h).
// The older text log it replaces is read by OldCallLog.h; the calls it can't take yet wait in
// records/KeptCalls.h; the NCID server reads its newest rows through records/CallLogReader.h.
//
// CIDDATE holds the call's local date and time as SQL date-time text (YYYY-MM-DD HH:MM:SS, always
// 19 characters, bound as text; made and read by records/SQLDateTime.h), CIDNAME and CIDNUMBER the
// name and number as received. Rows are only inserted. A call is stored once: a call is already
// stored when a row has its name and number and a date that agrees with its own as far as its
// source tells the time (the second, or only the minute for a replayed log, whose identical lines
// of one minute are calls of their own). Different callers may share a date. Every statement takes
// its values as bound parameters.
//
// Another program may rename a file over the call log while the program runs (a backup restored),
// or a user may move it and put a link to it in its place: before it writes, the program notices
// that the file at the path is another one, or this one by another name, lets go of the one it had
// open and goes on in the one at the path.

#include "records/CIDEntry.h"
#include "records/CallStamps.h"
#include "records/MinuteCounts.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <deque>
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
    // The NCID servers' dates of live calls on this connection.
    CallStamps &stamps() { return mStamps; }
    // Whether the table exists.
    bool hasTable(const char *name);
    // The database's description of the last failure.
    QString lastError() const;

    // The outcome of one insert. Unavailable: refused for a passing cause (another program holds
    // the file locked, the disk is full or failed a write); Failed: refused for good.
    enum class WriteResult { Written, Duplicate, Unavailable, Failed };
    // Inserts one row unless the call is stored already: `occurrence` rows with the same name and
    // number whose CIDDATE is `date` (Second; rows written again elsewhere keep their number), or,
    // for a call dated to the minute (Minute), `occurrence` rows of the minute of `date` with its
    // name and number: rows whose NCID stamp falls in the minute and rows without a stamp whose
    // CIDDATE falls in it. A replay dates its calls to the minute,
    // so k identical lines of one minute are k calls: the j-th of them is stored only while the
    // minute holds fewer than j rows of it, and after the replay it holds as many as the larger of
    // k and what it held before. `date` is SQL date-time text. `stamp`, an NCID server's date of
    // a live call, is stored with the row in the same transaction when the stamps are kept; a stamp
    // refused for good leaves the row written without it. A call dated to the minute whose test
    // can't run is not stored (it comes again with the next replay); a call dated to the second is
    // stored all the same.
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

    // Writes the rows of the write-ahead log into the file itself, as far as it can without waiting
    // (another program reading an older state of the call log holds the rest up). True when the
    // file alone now holds every row committed on it: a copy of just that file has them all.
    // The one rule of every checkpoint (this one, the one every AutoCheckpointPages pages, and the
    // one as the last connection closes): only while the path still reaches this connection's file
    // by the name its write-ahead log stands beside (not replaced()); never once it is let go of.
    // Otherwise nothing is written into the file, and the rows only the log holds are kept as it is
    // let go of (release): a file whose name is gone (moved to another file system, a restored copy
    // renamed over it) never takes rows that its copy or the call log at the path lacks, and a file
    // that another name reaches, with another write-ahead log beside it, is never written through
    // two.
    bool checkpoint();
    // What runs after every commit on this connection; empty: nothing. It must not throw.
    void setCommitted(std::function<void()> committed) { mCommitted = std::move(committed); }
    // However often that runs, the write-ahead log is written into the file whenever it has grown
    // to this many pages, as SQLite does by default.
    static constexpr int AutoCheckpointPages = 1000;

    // Whether this connection is no longer the call log at the path: the file at the path is
    // another one now (one renamed over it), or none; or it is this file reached by another name
    // (the call log moved and a link to it put at the path), whose write-ahead log another program
    // opening the path would look for beside that name, not where this connection keeps its own.
    // The whole folder moved and linked back, its write-ahead log moved with it: that is still the
    // call log at the path.
    bool replaced() const;
    // Whether the file at `path` is the one this connection holds, by whatever name.
    bool holds(const QString &path) const;
    // A row of the call log, as it is written again elsewhere: its date (SQL date-time text), name
    // and number, the NCID server's date kept with it (empty: none), its place among the rows of
    // the same date, name and number before it in the list, 1 for the first, and how far its date
    // tells the time: Minute for a row this connection wrote dated to the minute (a replayed call,
    // which its server sends again), else Second.
    struct StoredRow
    {
        QString date;
        QString name;
        QString number;
        QString stamp;
        int occurrence = 1;
        CallDatePrecision precision = CallDatePrecision::Second;
    };
    // From now on nothing of this connection goes into its file: no checkpoint, none as it closes.
    void letGo();
    // Whether another program still has this connection's write-ahead log and shared memory open
    // (every SQLite connection holds a lock on the shared memory while it does), other than another
    // copy of RingmarkX that has let go of them too (letGo says so on them). Those are then
    // neither removed nor renamed, nor the rows in them written elsewhere: that program may still
    // write into them, and they are its as much as ours.
    bool usedElsewhere() const;
    // Lets go of the file for good, for another connection to the path, once no other program uses
    // its write-ahead log (usedElsewhere): nothing of this connection is written into the file at
    // the path any more, and nothing of it is written into its file either (letGo). The rows its
    // write-ahead log holds that the file does not (its own and those other programs wrote
    // through it) are kept: the log goes beside the file's name now when the file still has one,
    // on the same file system, with no write-ahead log or shared memory there; otherwise those rows
    // go to `writeAgain`, oldest first, to be written into the call log at the path. Then its own
    // write-ahead log and shared memory are removed where they were (the path's next connection
    // would take them for its file's), unless they stand beside the file's name now. Empty when
    // nothing needed keeping; otherwise where its rows went, or why they could not be read.
    QString release(QList<StoredRow> *writeAgain = nullptr);
    // The rows of CALLLOG above the largest rowid that the file alone holds: those only its
    // write-ahead log has. None when the file can't be read.
    std::optional<QList<StoredRow>> rowsOnlyInTheLog();

private:
    CallLogDatabase(sqlite3 *db, const QString &path);
    static int committedHook(void *database, sqlite3 *db, const char *name, int logPages);
    sqlite3_stmt *statement(sqlite3_stmt *&cached, const char *sql);
    enum class Found { Yes, No, Unknown };
    Found find(const QByteArray &date, const QByteArray &name, const QByteArray &number, CallDatePrecision precision,
               int occurrence = 1);
    // The caller's rows of the minute (`first` to `last`) with the statement; none when it failed.
    // `exact`, asked for with `exactToo`, tells whether a row added at `first` adds one to them
    // (MinuteCounts::keep).
    struct MinuteRows
    {
        qint64 rows;
        bool exact;
    };
    std::optional<MinuteRows> countMinute(sqlite3_stmt *&cached, const char *sql, const QByteArray &first,
                                          const QByteArray &last, const QByteArray &name, const QByteArray &number,
                                          bool exactToo);
    // Whether the kept counts of minutes may be used and added to (MinuteCounts::check).
    bool checkMinuteCounts();
    bool insert(const QByteArray &date, const QByteArray &name, const QByteArray &number);
    // Notes the row just inserted, dated to `precision` (mMinuteRows).
    void inserted(CallDatePrecision precision);
    WriteResult refused();
    WriteResult refused(int code, const QString &error);

    sqlite3 *mDb;
    QByteArray mPath;  // the file's path, as the system names it
    // The file this connection opened (device and inode); one that is no file when the path held
    // another by the end of the open; none once the file was let go of.
    std::optional<std::pair<quint64, quint64>> mFile;
    // The name the path resolved to (links followed) when it was last known to be this call log's,
    // and the write-ahead log and shared memory this connection holds beside it (none when it holds
    // none there: another journal).
    mutable QByteArray mName;
    std::optional<std::pair<std::pair<quint64, quint64>, std::pair<quint64, quint64>>> mSides;
    bool mLetGo = false;  // nothing of it goes into its file any more (letGo)
    int mLetGoMark = -1;  // a descriptor of its shared memory that says it was let go of; -1: none
    CallStamps mStamps;
    QString mWriteError;
    sqlite3_stmt *mFindSecond = nullptr;
    sqlite3_stmt *mCountWithStamps = nullptr;
    sqlite3_stmt *mCountMinute = nullptr;
    sqlite3_stmt *mInsert = nullptr;
    sqlite3_stmt *mDataVersion = nullptr;
    MinuteCounts mMinuteCounts;
    // The rowids of the rows this connection wrote dated to the minute, as runs (first, last), oldest
    // first: rowsOnlyInTheLog tells them from live calls by it. At most MaxMinuteRuns, the oldest
    // forgotten first (a row forgotten is written again as a live one).
    std::deque<std::pair<qint64, qint64>> mMinuteRows;
    static constexpr qsizetype MaxMinuteRuns = 65536;
    std::function<void()> mCommitted;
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

// While one lives, the lines of refused calls that WriteCallToDB would write to the application
// log (not those a CallLogTally counts) go to `sink` instead: a network source hands them to the
// bounded log of the peer that sent the call, which may send the same call a thousand times a
// second. The newest one takes them.
class CallLogLines
{
public:
    explicit CallLogLines(std::function<void(bool duplicate, const QString &line)> sink);
    ~CallLogLines();
    CallLogLines(const CallLogLines &) = delete;
    CallLogLines &operator=(const CallLogLines &) = delete;

    // Hands the line to the newest one; false when none lives.
    static bool take(bool duplicate, const QString &line);

private:
    CallLogLines *mOuter;
    std::function<void(bool, const QString &)> mSink;
};

namespace Globals {

// Opens or creates the call log named by CallLogFI and sets CallLogDB (null when the database is
// not usable, with the reason in CallLogError), then imports the older text log from the data
// folder when there is one (ImportOldCallLog). Logs every step; catches every exception and hands
// it to HandleError with the location "RingmarkX:PrepareDB". A call log that can't be opened, for
// any cause (another program holds it locked, a folder that can't be written yet), is tried again
// as calls come (records/KeptCalls.h).
void PrepareDB();
// Tries again to open a call log that could not be opened, without a line in the log unless it
// opens.
void OpenCallLogAgain();
// Before a write, and when the call log is idle: when the file at the call log's path is another
// file now (a backup renamed over it, the call log moved aside or to another file system), or the
// same file by another name (CallLogDatabase::replaced), lets go of the one open (letGo), says so in
// one line and opens the one at the path; rows that only its write-ahead log held are kept beside
// the file or written there again (CallLogDatabase::release, WriteAgain). While another program
// still uses that write-ahead log, the path is not opened (its next connection would take that log
// for its file's) and calls wait; they are written once that program has let go of it. The same
// file by another name is opened again only once nothing of the program reads through the
// connection let go of (an NCID server's replay to a client); its calls wait meanwhile. True when it
// let go. Never while a transaction is open on the call log: the batch that began it follows when it
// ends (CallLogBatch).
bool FollowReplacedCallLog();
// The program quits: a call log let go of is followed and finished with; the rows only a write-ahead
// log that another program still uses holds are named in the application log as not written (that
// program may yet write them into its file).
void CallLogAtQuit();

// Stores the call's CIDDate, CIDName and CIDNumber as one row, unless the call is stored already
// (CallLogDatabase::writeCall, to `precision`; then the duplicate line is logged), with the NCID
// server's date of a live NCID call (CIDServerDate). A row the database refuses for good is logged
// with the database's reason; for a call dated to the minute, an open CallLogTally counts these
// instead. A call the call log can't take now waits for it (records/KeptCalls.h). Catches every
// exception and hands it to HandleError with the location "Ringmark:WriteCallToDB".
// `occurrence`: for a call dated to the minute, its place among the identical calls (name, number
// and minute) of its replay, 1 for the first (CallLogDatabase::writeCall).
void WriteCallToDB(const CIDEntry &entry, CallDatePrecision precision = CallDatePrecision::Second, int occurrence = 1);

// Inserts one row, `date` being SQL date-time text, and logs a duplicate or a refused row the way
// WriteCallToDB does: every writer of the call log reports its rows alike.
void WriteCallRow(CallLogDatabase &db, const QString &date, const QString &name, const QString &number,
                  CallDatePrecision precision = CallDatePrecision::Second);

// The lines of a refused call, for every writer of the call log alike: a call stored already, and
// a call not written (with why), which names the call's name and number too, so that calls of one
// second can be told apart.
QString DuplicateCallLine(const QString &date);
QString NotWrittenCallLine(const QString &date, const QString &name, const QString &number, const QString &why);
// A refused call's line: counted by an open CallLogTally when the call is dated to the minute,
// handed to an open CallLogLines, or written to the application log.
void ReportRefusedCall(bool duplicate, const QString &line, CallDatePrecision precision);

// The SQL date-time text of a date: 19 characters, YYYY-MM-DD HH:MM:SS. Empty for an invalid
// date or one outside the years 1 to 9999.
QString DBDateTime(const QDateTime &date);
// The same text between single quotes.
QString DBDateTimeQuery(const QDateTime &date);

}  // namespace Globals
