#include "records/CallLog.h"

#include "records/CallLogCheckpoint.h"
#include "records/ErrorHandler.h"
#include "records/Globals.h"
#include "records/KeptCalls.h"
#include "records/OldCallLog.h"
#include "records/SQLDateTime.h"
#include "records/SQLiteStatements.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace SQLiteStatements;

namespace {

// The device and inode of the file at the path; none when there is none.
std::optional<std::pair<quint64, quint64>> fileAt(const QByteArray &path)
{
    struct stat info
    {
    };
    if (::stat(path.constData(), &info) != 0)
        return std::nullopt;
    return std::pair<quint64, quint64>(quint64(info.st_dev), quint64(info.st_ino));
}

// The name the system resolves the path to, every link followed, as SQLite names a database's
// write-ahead log and shared memory after it; empty when it can't be resolved.
QByteArray resolvedName(const QByteArray &path)
{
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return {};
    QByteArray name(resolved);
    std::free(resolved);
    return name;
}

// What a connection holds when it can't tell which file at the path it opened: no file has it.
constexpr std::pair<quint64, quint64> NoFileAtThePath{~quint64(0), ~quint64(0)};

// The files this process holds open, by device and inode, each with the name the system gives it
// now (" (deleted)" at its end when it has none).
std::map<std::pair<quint64, quint64>, QByteArray> filesHeldOpen()
{
    std::map<std::pair<quint64, quint64>, QByteArray> held;
    DIR *fds = ::opendir("/proc/self/fd");
    if (!fds)
        return held;
    while (const dirent *entry = ::readdir(fds)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        struct stat info
        {
        };
        if (end == entry->d_name || *end != '\0' || ::fstat(int(fd), &info) != 0)
            continue;
        char name[4096];
        const QByteArray link = QByteArray("/proc/self/fd/") + entry->d_name;
        const ssize_t length = ::readlink(link.constData(), name, sizeof name);
        held.emplace(std::pair<quint64, quint64>(quint64(info.st_dev), quint64(info.st_ino)),
                     length > 0 ? QByteArray(name, qsizetype(length)) : QByteArray());
    }
    ::closedir(fds);
    return held;
}

// The other processes that hold a lock on the file (device and inode) covering a byte from `first`
// to `last`. From the system's table of locks, so that no descriptor of this process is opened and
// closed on the file (which would drop this process's own locks on it).
QSet<QByteArray> otherProcessesLocking(const std::pair<quint64, quint64> &file, qint64 first, qint64 last)
{
    QSet<QByteArray> processes;
    QFile table(QStringLiteral("/proc/locks"));
    if (!table.open(QIODevice::ReadOnly))
        return processes;
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    const QByteArray where = QByteArray::number(major(dev_t(file.first)), 16).rightJustified(2, '0') + ':'
                             + QByteArray::number(minor(dev_t(file.first)), 16).rightJustified(2, '0') + ':'
                             + QByteArray::number(file.second);
    // "1: POSIX  ADVISORY  READ 1234 fe:00:5310368 128 128", a waiter with "->" after the number;
    // a lock to the end of the file ends in "EOF".
    for (const QByteArray &line : table.readAll().split('\n')) {
        QList<QByteArray> fields = line.simplified().split(' ');
        fields.removeAll(QByteArray("->"));
        if (fields.size() < 8 || fields[5] != where || fields[4] == self)
            continue;
        const qint64 start = fields[6].toLongLong();
        const qint64 end = fields[7] == "EOF" ? std::numeric_limits<qint64>::max() : fields[7].toLongLong();
        if (start <= last && end >= first)
            processes.insert(fields[4]);
    }
    return processes;
}

// SQLite's locks on a database's shared memory (its unix files): every connection that has it open
// holds the first; a reader that may read an older state than the newest holds one of the others
// while it reads.
constexpr qint64 ShmOpenLock = 128;
constexpr qint64 ShmFirstReadLock = 124;
constexpr qint64 ShmLastReadLock = 127;
// A byte SQLite never locks, which RingmarkX locks on the shared memory of a connection it has let
// go of: another copy of it that has let go of the same one uses it no more and is not waited for
// (two copies sharing a data folder would otherwise wait for each other for good).
constexpr qint64 ShmLetGoLock = 200;

// The duplicate tests, lookups in the CIDDATE and STAMP indexes. A row with an NCID stamp is the
// call of a replayed line in its stamp's minute, and of no other; a row without one, of a line in
// its own minute (CallStamps::CountMinuteSql). A replay's precision is the minute, so identical
// lines of one minute are calls of their own: the minute's rows are counted (once, MinuteCounts).
constexpr const char *FindSecondSql = "select count(*) from CALLLOG where CIDDATE=?1 and CIDNAME=?2 and CIDNUMBER=?3";
constexpr const char *CountMinuteSql =
    "select count(*) from CALLLOG where CIDDATE between ?1 and ?4 and CIDNAME=?2 and CIDNUMBER=?3";
constexpr const char *InsertSql = "insert into CALLLOG (CIDDATE, CIDNAME, CIDNUMBER) values (?1, ?2, ?3)";
// Changes when another connection commits, and only then.
constexpr const char *DataVersionSql = "pragma data_version";

}  // namespace

CallLogDatabase::CallLogDatabase(sqlite3 *db, const QString &path)
    : mDb(db)
    , mPath(QFile::encodeName(path))
    , mFile(fileAt(mPath))
    , mStamps(db)
{
    // A transaction rolled back takes the rows added to the kept counts with it.
    if (db) {
        sqlite3_rollback_hook(
            db, [](void *counts) { static_cast<MinuteCounts *>(counts)->forget(); }, &mMinuteCounts);
        sqlite3_wal_hook(db, &CallLogDatabase::committedHook, this);
    }
}

CallLogDatabase::~CallLogDatabase()
{
    if (mDb) {
        sqlite3_rollback_hook(mDb, nullptr, nullptr);
        sqlite3_wal_hook(mDb, nullptr, nullptr);
    }
    for (sqlite3_stmt *statement : {mFindSecond, mCountWithStamps, mCountMinute, mInsert, mDataVersion})
        sqlite3_finalize(statement);
    // The last connection's checkpoint as it closes obeys the one rule too.
    if (mDb && replaced())
        sqlite3_db_config(mDb, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(mDb);
    if (mLetGoMark >= 0)
        ::close(mLetGoMark);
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
    const auto before = fileAt(QFile::encodeName(path));
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    std::shared_ptr<CallLogDatabase> database(new CallLogDatabase(db, path));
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
    // A read opens the write-ahead log and shared memory, beside the name the path resolves to.
    database->execute("select count(*) from sqlite_master");
    // The file it opened: one that another program renames over the path later is another file.
    // That may already have happened while it opened (a lock waited for, a file made): unless the
    // path holds the file it held before, or the one it made, the connection is not the call log at
    // the path any more, and the next write goes on in the file there.
    const auto after = fileAt(database->mPath);
    bool same = after && after == before;
    const std::map<std::pair<quint64, quint64>, QByteArray> held = filesHeldOpen();
    if (after && !before) {
        // Made by the open, unless another took its place at once. Without a list of the files
        // held, the one at the path is taken for it.
        same = held.empty() || held.count(*after) != 0;
    }
    database->mFile = same ? after : std::optional(NoFileAtThePath);
    // Another program that opens the path uses the same write-ahead log and shared memory as long
    // as the path leads to the file by this name, or they move with it.
    database->mName = resolvedName(database->mPath);
    const auto wal = fileAt(database->mName + "-wal");
    const auto shm = fileAt(database->mName + "-shm");
    if (same && wal && shm && (held.empty() || (held.count(*wal) && held.count(*shm))))
        database->mSides = std::pair(*wal, *shm);
    return database;
}

bool CallLogDatabase::execute(const char *sql)
{
    return runStatement(mDb, sql);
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

// After each commit in write-ahead-log mode. A hook of our own replaces SQLite's automatic
// checkpoint, which is kept here, under the same rule as every other checkpoint.
int CallLogDatabase::committedHook(void *database, sqlite3 *, const char *, int logPages)
{
    auto *self = static_cast<CallLogDatabase *>(database);
    if (logPages >= AutoCheckpointPages)
        self->checkpoint();
    if (const std::function<void()> &committed = self->mCommitted)
        committed();
    return SQLITE_OK;
}

bool CallLogDatabase::checkpoint()
{
    // Only into the file that the path still reaches by the name its write-ahead log stands beside:
    // a file whose name is gone, or that another name reaches (with another write-ahead log), is
    // left alone; what only the log holds is written again through the path as it is let go of.
    if (mLetGo || !mFile || replaced())
        return false;
    // A checkpoint that another program's read holds up part of the way leaves the file alone
    // unreadable (SQLite skips each page whose newest state that read can't see yet), and a copy
    // of it taken meanwhile (`mv` to another file system) with it: it waits for that read to end.
    if (mSides && !otherProcessesLocking(mSides->second, ShmFirstReadLock, ShmLastReadLock).isEmpty())
        return false;
    // Passive: another program's readers and writers never wait for it. A call log that is not in
    // write-ahead-log mode has nothing beside it to write in (-1 frames).
    int logFrames = -1;
    int checkpointed = -1;
    return sqlite3_wal_checkpoint_v2(mDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &checkpointed) == SQLITE_OK
           && checkpointed == logFrames;
}

bool CallLogDatabase::holds(const QString &path) const
{
    return mFile && fileAt(QFile::encodeName(path)) == mFile;
}

bool CallLogDatabase::replaced() const
{
    if (!mFile)
        return false;
    if (fileAt(mPath) != mFile)
        return true;
    // The same file, by the name it had or by another. By another (the call log moved and linked
    // back), another program would open it with the write-ahead log beside that name, while this
    // connection writes into its own beside the old one: one database with two write-ahead logs,
    // each blind to the other's rows. Unless its own moved with it (the whole folder moved).
    const QByteArray name = resolvedName(mPath);
    if (name.isEmpty() || name == mName)
        return false;
    if (!mSides || fileAt(name + "-wal") != mSides->first || fileAt(name + "-shm") != mSides->second)
        return true;
    mName = name;
    return false;
}

void CallLogDatabase::letGo()
{
    if (!mLetGo) {
        mLetGo = true;
        // Which write-ahead log and shared memory are its own: those it found beside its name at the
        // open, or else those beside the path that it holds.
        const std::map<std::pair<quint64, quint64>, QByteArray> held = filesHeldOpen();
        if (!mSides) {
            const auto wal = fileAt(mPath + "-wal");
            const auto shm = fileAt(mPath + "-shm");
            if (wal && shm && held.count(*wal) && held.count(*shm))
                mSides = std::pair(*wal, *shm);
        }
        // Said on its shared memory, through a descriptor of its own that stays open until the
        // connection has closed (closing it earlier would drop SQLite's locks of this process).
        const auto shm = mSides ? held.find(mSides->second) : held.end();
        if (shm != held.end() && shm->second.startsWith('/') && !shm->second.endsWith(" (deleted)")) {
            mLetGoMark = ::open(shm->second.constData(), O_RDWR | O_CLOEXEC);
            struct flock mark
            {
            };
            mark.l_type = F_RDLCK;
            mark.l_whence = SEEK_SET;
            mark.l_start = ShmLetGoLock;
            mark.l_len = 1;
            if (mLetGoMark >= 0 && ::fcntl(mLetGoMark, F_SETLK, &mark) != 0) {
                ::close(mLetGoMark);
                mLetGoMark = -1;
            }
        }
    }
    sqlite3_db_config(mDb, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

bool CallLogDatabase::usedElsewhere() const
{
    if (!mSides)
        return false;
    return !(otherProcessesLocking(mSides->second, ShmOpenLock, ShmOpenLock)
             - otherProcessesLocking(mSides->second, ShmLetGoLock, ShmLetGoLock))
                .isEmpty();
}

QString CallLogDatabase::release(QList<StoredRow> *writeAgain)
{
    // Nothing of it goes into the file any more (CallLogDatabase::checkpoint), not even as it closes.
    letGo();
    const std::map<std::pair<quint64, quint64>, QByteArray> held = filesHeldOpen();
    // The name a file held has now; empty when it has none (removed, though another link may keep
    // it).
    const auto nameNow = [&held](const std::pair<quint64, quint64> &file) {
        const auto it = held.find(file);
        return it != held.end() && it->second.startsWith('/') && !it->second.endsWith(" (deleted)") ? it->second
                                                                                                   : QByteArray();
    };
    const QByteArray movedTo = mFile ? nameNow(*mFile) : QByteArray();
    // Its own write-ahead log and shared memory, wherever they are now.
    const QByteArray wal = mSides ? nameNow(mSides->first) : QByteArray();
    const QByteArray shm = mSides ? nameNow(mSides->second) : QByteArray();
    mFile.reset();
    // Beside its file still, under the file's name now, they belong to it: other programs that open
    // the file by that name use them too. Without a write-ahead log of its own it has nothing more.
    if (!mSides || (!movedTo.isEmpty() && wal == movedTo + "-wal"))
        return {};
    QString problem;
    const std::optional<QList<StoredRow>> rows = rowsOnlyInTheLog();
    if (!rows) {
        problem = QStringLiteral("the rows only its write-ahead log held could not be read: ") + errorOf(mDb);
    } else if (!rows->isEmpty()) {
        // The log goes beside the file's name now when it has one, on the same file system, and
        // no write-ahead log or shared memory is there: whoever opens the file by that name next
        // finds its rows. A link, so that one that appears there meanwhile is never replaced.
        const QByteArray beside = movedTo + "-wal";
        if (!wal.isEmpty() && !movedTo.isEmpty() && !fileAt(movedTo + "-shm")
            && ::link(wal.constData(), beside.constData()) == 0) {
            problem = QStringLiteral("its write-ahead log is kept beside it as ") + QFile::decodeName(beside);
        } else {
            // Its name is gone (moved to another file system, archived by a link and the old name
            // removed, a restored copy renamed over it), or another write-ahead log is there: the
            // rows only this one holds are written into the call log at the path.
            if (writeAgain)
                *writeAgain = *rows;
            problem = QStringLiteral("the ") + QString::number(rows->size())
                      + QStringLiteral(" rows only its write-ahead log held are written again into the call log at "
                                       "the path");
        }
    }
    // No other connection uses them (CallLogDatabase::usedElsewhere): the path's next connection
    // would take them for its file's.
    for (const QByteArray &side : {wal, shm}) {
        if (!side.isEmpty())
            ::unlink(side.constData());
    }
    return problem;
}

std::optional<QList<CallLogDatabase::StoredRow>> CallLogDatabase::rowsOnlyInTheLog()
{
    // The file alone, read through the connection's own handle (another descriptor of this process
    // closed on it would drop the connection's locks), into a database in memory: its largest
    // rowid. Rows are only added, so every row above it is one the write-ahead log alone holds.
    sqlite3_file *file = nullptr;
    sqlite3_int64 size = 0;
    if (sqlite3_file_control(mDb, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods || file->pMethods->xFileSize(file, &size) != SQLITE_OK || size < 0)
        return std::nullopt;
    sqlite3_int64 largest = 0;
    if (size > 0) {
        auto *bytes = static_cast<unsigned char *>(sqlite3_malloc64(sqlite3_uint64(size)));
        if (!bytes)
            return std::nullopt;
        constexpr sqlite3_int64 Chunk = 1 << 20;
        for (sqlite3_int64 at = 0; at < size; at += Chunk) {
            if (file->pMethods->xRead(file, bytes + at, int(std::min(Chunk, size - at)), at) != SQLITE_OK) {
                sqlite3_free(bytes);
                return std::nullopt;
            }
        }
        // A database in memory has no write-ahead log: the file is read as one without it.
        if (size >= 20)
            bytes[18] = bytes[19] = 1;
        sqlite3 *alone = nullptr;
        if (sqlite3_open_v2(":memory:", &alone, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
            || sqlite3_deserialize(alone, "main", bytes, size, size,
                                   SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY)
                   != SQLITE_OK) {
            sqlite3_close(alone);
            return std::nullopt;
        }
        OwnedStatement s;
        // A file without the table yet (it was made in the write-ahead log) holds none of its rows.
        if (sqlite3_prepare_v2(alone, "select coalesce(max(rowid), 0) from CALLLOG", -1, &s.statement, nullptr)
                == SQLITE_OK
            && sqlite3_step(s.statement) == SQLITE_ROW)
            largest = sqlite3_column_int64(s.statement, 0);
        sqlite3_finalize(std::exchange(s.statement, nullptr));
        sqlite3_close(alone);
    }

    OwnedStatement s;
    const char *sql = mStamps.kept()
                          ? "select CIDDATE, CIDNAME, CIDNUMBER, (select STAMP from NCIDSTAMP s where "
                            "s.CIDDATE=c.CIDDATE and s.CIDNAME=c.CIDNAME and s.CIDNUMBER=c.CIDNUMBER limit 1), "
                            "c.rowid from CALLLOG c where c.rowid > ?1 order by c.rowid"
                          : "select CIDDATE, CIDNAME, CIDNUMBER, null, rowid from CALLLOG where rowid > ?1 order by "
                            "rowid";
    if (sqlite3_prepare_v2(mDb, sql, -1, &s.statement, nullptr) != SQLITE_OK)
        return std::nullopt;
    sqlite3_bind_int64(s.statement, 1, largest);
    QList<StoredRow> rows;
    QHash<QString, int> seen;
    // Both in the order of rowids.
    auto minuteRun = mMinuteRows.cbegin();
    int rc;
    while ((rc = sqlite3_step(s.statement)) == SQLITE_ROW) {
        const auto text = [&](int column) { return QString::fromUtf8(columnText(s.statement, column)); };
        StoredRow row{text(0), text(1), text(2), text(3)};
        row.occurrence = ++seen[row.date + QChar(0) + row.name + QChar(0) + row.number];
        const qint64 rowid = sqlite3_column_int64(s.statement, 4);
        while (minuteRun != mMinuteRows.cend() && minuteRun->second < rowid)
            ++minuteRun;
        if (minuteRun != mMinuteRows.cend() && minuteRun->first <= rowid)
            row.precision = CallDatePrecision::Minute;
        rows.append(std::move(row));
    }
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return rows;
}

std::optional<CallLogDatabase::MinuteRows> CallLogDatabase::countMinute(sqlite3_stmt *&cached, const char *sql,
                                                                        const QByteArray &first, const QByteArray &last,
                                                                        const QByteArray &name,
                                                                        const QByteArray &number, bool exactToo)
{
    sqlite3_stmt *count = statement(cached, sql);
    if (!count)
        return std::nullopt;
    const StatementUse use{count};
    bindCall(count, first, name, number);
    bindText(count, 4, last);
    // Only the count with the stamps asks whether a row adds one; without them a row counts in its
    // own minute, and adding one adds one.
    const bool withStamps = sqlite3_bind_parameter_count(count) >= 5;
    if (withStamps)
        sqlite3_bind_int(count, 5, exactToo);
    if (sqlite3_step(count) != SQLITE_ROW)
        return std::nullopt;
    const bool exact = !withStamps || (exactToo && sqlite3_column_int(count, 1) != 0);
    return MinuteRows{sqlite3_column_int64(count, 0), exact};
}

bool CallLogDatabase::checkMinuteCounts()
{
    sqlite3_stmt *version = statement(mDataVersion, DataVersionSql);
    if (!version) {
        mMinuteCounts.forget();
        return false;
    }
    const StatementUse use{version};
    if (sqlite3_step(version) != SQLITE_ROW) {
        mMinuteCounts.forget();
        return false;
    }
    mMinuteCounts.check(sqlite3_column_int64(version, 0), sqlite3_total_changes64(mDb), mStamps.kept());
    return true;
}

CallLogDatabase::Found CallLogDatabase::find(const QByteArray &date, const QByteArray &name, const QByteArray &number,
                                             CallDatePrecision precision, int occurrence)
{
    if (precision == CallDatePrecision::Second) {
        sqlite3_stmt *find = statement(mFindSecond, FindSecondSql);
        if (!find)
            return Found::Unknown;
        const StatementUse use{find};
        bindCall(find, date, name, number);
        if (sqlite3_step(find) != SQLITE_ROW)
            return Found::Unknown;
        return sqlite3_column_int64(find, 0) >= std::max(1, occurrence) ? Found::Yes : Found::No;
    }
    // The first and the last second of the minute "YYYY-MM-DD HH:MM".
    const QByteArray first = date.left(16) + ":00";
    const QByteArray last = date.left(16) + ":59";
    const bool withStamps = mStamps.kept();
    const auto found = [occurrence](qint64 rows) { return rows >= std::max(1, occurrence) ? Found::Yes : Found::No; };
    // A count is kept once its caller's minute comes again, and used while it holds.
    const bool keeping = mMinuteCounts.countedBefore(first, name, number) && checkMinuteCounts();
    if (keeping) {
        if (const std::optional<qint64> kept = mMinuteCounts.rows(first, name, number))
            return found(*kept);
    }
    std::optional<MinuteRows> rows;
    if (withStamps) {
        rows = countMinute(mCountWithStamps, CallStamps::CountMinuteSql, first, last, name, number, keeping);
        // Stamps that can't be searched (another program changed the table) are done without.
        if (!rows && !passes(sqlite3_extended_errcode(mDb)))
            mStamps.searchFailed(lastError());
    }
    if (!rows && !mStamps.kept())
        rows = countMinute(mCountMinute, CountMinuteSql, first, last, name, number, keeping);
    if (!rows)
        return Found::Unknown;
    if (keeping && mStamps.kept() == withStamps)
        mMinuteCounts.keep(first, name, number, rows->rows, rows->exact);
    return found(rows->rows);
}

bool CallLogDatabase::insert(const QByteArray &date, const QByteArray &name, const QByteArray &number)
{
    sqlite3_stmt *insert = statement(mInsert, InsertSql);
    if (!insert)
        return false;
    const StatementUse use{insert};
    bindCall(insert, date, name, number);
    return sqlite3_step(insert) == SQLITE_DONE;
}

void CallLogDatabase::inserted(CallDatePrecision precision)
{
    const qint64 row = sqlite3_last_insert_rowid(mDb);
    // A rowid given again was a row rolled back: what was noted from it on is gone.
    while (!mMinuteRows.empty() && mMinuteRows.back().second >= row) {
        if (mMinuteRows.back().first >= row)
            mMinuteRows.pop_back();
        else
            mMinuteRows.back().second = row - 1;
    }
    if (precision != CallDatePrecision::Minute)
        return;
    if (!mMinuteRows.empty() && mMinuteRows.back().second == row - 1)
        mMinuteRows.back().second = row;
    else
        mMinuteRows.emplace_back(row, row);
    if (qsizetype(mMinuteRows.size()) > MaxMinuteRuns)
        mMinuteRows.pop_front();
}

CallLogDatabase::WriteResult CallLogDatabase::refused()
{
    return refused(sqlite3_extended_errcode(mDb), lastError());
}

CallLogDatabase::WriteResult CallLogDatabase::refused(int code, const QString &error)
{
    mWriteError = error;
    return passes(code) ? WriteResult::Unavailable : WriteResult::Failed;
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
    switch (find(dateUtf8, nameUtf8, numberUtf8, precision, occurrence)) {
    case Found::Yes:
        return WriteResult::Duplicate;
    case Found::No:
        break;
    case Found::Unknown:
        // A replayed call whose test can't run is not stored blindly: the next replay brings it
        // again. A live call is stored all the same: it comes once.
        if (precision == CallDatePrecision::Minute)
            return refused();
        break;
    }
    if (stamp.isEmpty() || !mStamps.kept()) {
        if (!insert(dateUtf8, nameUtf8, numberUtf8))
            return refused();
        inserted(precision);
        mMinuteCounts.added(dateUtf8, nameUtf8, numberUtf8, sqlite3_total_changes64(mDb));
        return WriteResult::Written;
    }

    // The row and its stamp, in one transaction. Outside a transaction the write lock is taken
    // first, so that a lock held elsewhere refuses the call before anything is written.
    const bool own = sqlite3_get_autocommit(mDb);
    if (!execute(own ? "begin immediate" : "savepoint CALL_ROW"))
        return refused();
    const auto undo = [&] {
        if (own) {
            execute("rollback");
        } else if (!sqlite3_get_autocommit(mDb)) {
            execute("rollback to CALL_ROW");
            execute("release CALL_ROW");
        }
    };
    if (!insert(dateUtf8, nameUtf8, numberUtf8)) {
        const WriteResult result = refused();
        undo();
        return result;
    }
    inserted(precision);
    // A stamp refused for good costs the call nothing: the row is written without it.
    QString stampError;
    if (mStamps.write(dateUtf8, nameUtf8, numberUtf8, stamp.toUtf8(), &stampError) == CallStamps::Result::Passing) {
        const WriteResult result = refused(SQLITE_BUSY, stampError);
        undo();
        return result;
    }
    if (execute(own ? "commit" : "release CALL_ROW"))
        return WriteResult::Written;
    const WriteResult result = refused();
    undo();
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

CallLogBatch::CallLogBatch()
{
    // A file renamed over the call log is followed before anything is written.
    Globals::FollowReplacedCallLog();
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

CallLogTally *theTally = nullptr;  // the tally that counts; null: none
CallLogLines *theLines = nullptr;  // the newest taker of lines; null: none

// Takes `node` out of the chain that begins at `head` and runs through `outer`, wherever it stands
// in it.
template <typename T>
void unchain(T *&head, T *node, T *T::*outer)
{
    for (T **link = &head; *link; link = &((*link)->*outer)) {
        if (*link == node) {
            *link = node->*outer;
            return;
        }
    }
}

}  // namespace

CallLogTally::CallLogTally()
    : mOuter(theTally)
{
    theTally = this;
}

CallLogTally::~CallLogTally()
{
    unchain(theTally, this, &CallLogTally::mOuter);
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

CallLogLines::CallLogLines(std::function<void(bool, const QString &)> sink)
    : mOuter(theLines)
    , mSink(std::move(sink))
{
    theLines = this;
}

CallLogLines::~CallLogLines()
{
    unchain(theLines, this, &CallLogLines::mOuter);
}

bool CallLogLines::take(bool duplicate, const QString &line)
{
    if (!theLines || !theLines->mSink)
        return false;
    theLines->mSink(duplicate, line);
    return true;
}

namespace Globals {

QString DuplicateCallLine(const QString &date)
{
    return QStringLiteral("Error, inserting dup call record: CIDDATE=") + date;
}

QString NotWrittenCallLine(const QString &date, const QString &name, const QString &number, const QString &why)
{
    return QStringLiteral("Error, call record not written: CIDDATE=") + date + QStringLiteral(" CIDNAME=") + name
           + QStringLiteral(" CIDNUMBER=") + number + QStringLiteral(" (") + why + QLatin1Char(')');
}

void ReportRefusedCall(bool duplicate, const QString &line, CallDatePrecision precision)
{
    if (precision == CallDatePrecision::Minute && CallLogTally::count(duplicate, line))
        return;
    if (CallLogLines::take(duplicate, line))
        return;
    WriteToConsole(line);
}

void WriteCallRow(CallLogDatabase &db, const QString &date, const QString &name, const QString &number,
                  CallDatePrecision precision)
{
    switch (db.writeCall(date, name, number, precision)) {
    case CallLogDatabase::WriteResult::Written:
        break;
    case CallLogDatabase::WriteResult::Duplicate:
        ReportRefusedCall(true, DuplicateCallLine(date), precision);
        break;
    case CallLogDatabase::WriteResult::Unavailable:
    case CallLogDatabase::WriteResult::Failed:
        ReportRefusedCall(false, NotWrittenCallLine(date, name, number, db.writeError()), precision);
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

// Finishes with the connection let go of once no other program uses its write-ahead log
// (CallLogDatabase::release); the rows it hands back wait before every other call. False while it
// can't be finished yet.
bool finishLettingGo()
{
    State &s = state();
    std::shared_ptr<CallLogDatabase> db = s.CallLogLettingGo;
    if (!db)
        return true;
    if (db->usedElsewhere())
        return false;
    s.CallLogLettingGo.reset();
    QList<CallLogDatabase::StoredRow> again;
    if (const QString kept = db->release(&again); !kept.isEmpty())
        WriteToConsole(QStringLiteral("The call log let go of could not take in every row written to it (") + kept
                       + QLatin1Char(')'));
    db.reset();
    if (!again.isEmpty()) {
        QList<KeptCall> rows;
        rows.reserve(again.size());
        for (CallLogDatabase::StoredRow &row : again)
            rows.append(KeptCall{std::move(row.date), std::move(row.name), std::move(row.number), std::move(row.stamp),
                                 row.precision, row.occurrence});
        WriteAgain(rows);
    }
    return true;
}

// Opens the call log. `again`: a call log that could not be opened is tried again; the try neither
// waits for a lock nor logs anything until it succeeds, so that calls arriving while another
// program holds the file, or while its folder can't be written, neither stall the program nor fill
// the log.
void openCallLog(bool again)
{
    try {
        State &s = state();
        if (!again)
            WriteToConsole(QStringLiteral("Prepare DB: Starting"));
        s.CallLogDB.reset();
        if (again && !finishLettingGo()) {
            s.CallLogError = QStringLiteral("another program still uses the write-ahead log of the call log let go of");
            return;
        }
        if (again && !s.CallLogLetGo.expired()) {
            s.CallLogError = QStringLiteral("the call log let go of is still read here");
            return;
        }
        const QFileInfo info(s.CallLogFI);
        const bool isNew = !s.CallLogFI.isEmpty() && !info.exists();
        QString error = QStringLiteral("no call log file is named");
        std::shared_ptr<CallLogDatabase> db =
            s.CallLogFI.isEmpty()
                ? nullptr
                : CallLogDatabase::open(s.CallLogFI, isNew, &error, nullptr, again ? 0 : CallLogDatabase::LockWaitMs);
        if (again && !db) {
            s.CallLogError = error;
            return;
        }
        WriteToConsole(QStringLiteral("Prepare DB: Step 2 complete"));

        bool usable = bool(db);
        // Its file alone holds every call (and its tables) whenever the program is idle.
        if (db)
            db->setCommitted([] { CallLogCommitted(); });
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
            // Without them a live NCID call and its replay are told apart by the minute alone.
            QString why;
            if (!db->stamps().prepare(&why))
                WriteToConsole(QStringLiteral("NCID servers' dates of live calls are not kept in the call log (") + why
                               + QStringLiteral("): replayed calls are told by their minute"));
            s.CallLogDB = db;
            s.CallLogError.clear();
            s.CallLogWaiting = false;
            WriteToConsole(QStringLiteral("Database OK"));
            ImportOldCallLog(*db, s.RMKAppSupportFI);
        } else {
            s.CallLogDB.reset();
            s.CallLogError = error;
            // Whatever kept it closed (another program's lock, a folder that can't be written yet)
            // may pass: it is tried again at the next call.
            s.CallLogWaiting = !s.CallLogFI.isEmpty();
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

void OpenCallLogAgain()
{
    openCallLog(true);
}

bool FollowReplacedCallLog()
{
    State &s = state();
    std::shared_ptr<CallLogDatabase> db = s.CallLogDB;
    // Only between transactions: the rows of an open one belong to the batch that began it, which
    // follows the new file when it ends and writes them again there.
    if (!db || !sqlite3_get_autocommit(db->handle()) || !db->replaced())
        return false;
    WriteToConsole(QStringLiteral("Call log replaced by another file (") + s.CallLogFI
                   + QStringLiteral("): RingmarkX lets go of the one it had open and goes on in the new one"));
    // The same file opened again while this connection lives would share its memory of the
    // write-ahead log with it (SQLite keeps that once a file in a process), and so go on with the
    // one beside the old name.
    if (db->holds(s.CallLogFI))
        s.CallLogLetGo = db;
    db->letGo();
    s.CallLogLettingGo = db;
    db.reset();
    s.CallLogDB.reset();
    s.CallLogError = QStringLiteral("another file took the call log's place and could not be opened yet");
    s.CallLogWaiting = true;
    openCallLog(true);
    if (s.CallLogLettingGo)
        WriteToConsole(QStringLiteral("Another program still uses the write-ahead log of the call log let go of: "
                                      "calls wait until it lets go of it"));
    return true;
}

void CallLogAtQuit()
{
    try {
        State &s = state();
        FollowReplacedCallLog();
        if (!s.CallLogLettingGo)
            return;
        if (!s.CallLogDB && s.CallLogWaiting)
            OpenCallLogAgain();
        const std::shared_ptr<CallLogDatabase> db = s.CallLogLettingGo;
        if (!db)
            return;
        const std::optional<QList<CallLogDatabase::StoredRow>> rows = db->rowsOnlyInTheLog();
        if (!rows) {
            WriteToConsole(QStringLiteral("The rows only the write-ahead log of the call log let go of held could not "
                                          "be read: ")
                           + db->lastError());
            return;
        }
        for (const CallLogDatabase::StoredRow &row : *rows)
            WriteToConsole(NotWrittenCallLine(row.date, row.name, row.number,
                                              QStringLiteral("RingmarkX quit while another program still used the "
                                                             "write-ahead log of the call log let go of, which alone "
                                                             "held it")));
    } catch (...) {
        HandleError(std::current_exception(), QStringLiteral("Ringmark:CallLogAtQuit"));
    }
}

void WriteCallToDB(const CIDEntry &entry, CallDatePrecision precision, int occurrence)
{
    try {
        const QString date = DBDateTime(entry.CIDDate);
        if (date.isEmpty()) {
            WriteToConsole(QStringLiteral("Error, call record without a valid date not written"));
            return;
        }
        StoreCall(KeptCall{date, entry.CIDName, entry.CIDNumber, DBDateTime(entry.CIDServerDate), precision,
                           std::max(1, occurrence)});
    } catch (...) {
        HandleError(std::current_exception(), QStringLiteral("Ringmark:WriteCallToDB"));
    }
}

}  // namespace Globals
