#pragma once

// Reading the newest rows of the call log a slice at a time, for the NCID server's replay.

#include "records/CallLog.h"

#include <QString>

#include <functional>
#include <memory>

struct sqlite3_stmt;
struct sqlite3_value;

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
    // Whether the program let go of the call log it reads (Globals::FollowReplacedCallLog): the
    // file at the path is opened again only once nothing reads through it, and calls wait meanwhile.
    bool readsLetGo() const;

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
