#pragma once

// The call log: the single-file SQLite database "RingmarkX Call Log.sdb" in the data folder with
// the one table CALLLOG (CIDDATE, CIDNAME, CIDNUMBER). The older text log it replaces is read by
// OldCallLog.h.
//
// CIDDATE holds the call's local date and time as SQL date-time text (YYYY-MM-DD HH:MM:SS, always
// 19 characters, bound as text), CIDNAME and CIDNUMBER the name and number as received. Rows are
// only inserted; one call per second is kept. Every statement takes its values as bound
// parameters.

#include "records/CIDEntry.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace Globals {

// The statement that makes the table of a new call log, and the index that keeps the duplicate
// test fast on a large log.
inline constexpr const char *CreateCallLogTable =
    "create table CALLLOG (CIDDATE TimeStamp, CIDNAME VarChar(50), CIDNUMBER VarChar(20))";
inline constexpr const char *CreateCallLogIndex = "create index if not exists CALLLOG_CIDDATE on CALLLOG (CIDDATE)";

}  // namespace Globals

// One open connection to the call-log file. It closes when the last reference goes. It may be
// used by one thread at a time.
class CallLogDatabase
{
public:
    // Opens an existing database file (create false) or creates a new one (create true). Null,
    // with the reason in `error`, when the file can't be opened or created, or is not a database;
    // a file that is not a database is left exactly as it was.
    // `busy` tells whether the file could not be read because another program held it locked.
    static std::shared_ptr<CallLogDatabase> open(const QString &path, bool create, QString *error = nullptr,
                                                 bool *busy = nullptr);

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
    // Inserts one row unless a row with the same CIDDATE exists. `date` is SQL date-time text.
    WriteResult writeCall(const QString &date, const QString &name, const QString &number);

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
    sqlite3_stmt *mFindDate = nullptr;
    sqlite3_stmt *mInsert = nullptr;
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

namespace Globals {

// Opens or creates the call log named by CallLogFI and sets CallLogDB (null when the database is
// not usable, with the reason in CallLogError), then imports the older text log from the data folder when there is one
// (ImportOldCallLog). Logs every step; catches every exception and hands it to HandleError with
// the location "RingmarkX:PrepareDB".
void PrepareDB();

// Stores the call's CIDDate, CIDName and CIDNumber as one row, unless a row with the same date and
// time exists (then the duplicate line is logged). A row the database refuses is logged with the
// database's reason, and so is every call while the call log is not open. A call log that another
// program held locked when it was opened is opened again first; when it opens, the handler of
// SetCallLogOpenedLate runs before the row is written (what it throws goes to HandleError with
// "Globals:LoadAllCalls", and the row is still written). Catches every exception and hands it to
// HandleError with the location "Ringmark:WriteCallToDB".
void WriteCallToDB(const CIDEntry &entry);

// What WriteCallToDB runs once a call log that was locked at start-up opens at a call: the program
// lists the stored calls then. Handed in by main.cpp (or a test); empty: nothing runs.
void SetCallLogOpenedLate(std::function<void()> opened);

// Inserts one row, `date` being SQL date-time text, and logs a duplicate or a refused row the way
// WriteCallToDB does: every writer of the call log reports its rows alike.
void WriteCallRow(CallLogDatabase &db, const QString &date, const QString &name, const QString &number);

// The SQL date-time text of a date: 19 characters, YYYY-MM-DD HH:MM:SS. Empty for an invalid
// date or one outside the years 1 to 9999.
QString DBDateTime(const QDateTime &date);
// The same text between single quotes.
QString DBDateTimeQuery(const QDateTime &date);

}  // namespace Globals
