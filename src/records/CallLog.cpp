#include "records/CallLog.h"

#include "records/ErrorHandler.h"
#include "records/Globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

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

} // namespace

CallLogDatabase::CallLogDatabase(sqlite3 *db)
    : mDb(db)
{
}

CallLogDatabase::~CallLogDatabase()
{
    sqlite3_finalize(mFindDate);
    sqlite3_finalize(mInsert);
    sqlite3_close_v2(mDb);
}

std::shared_ptr<CallLogDatabase> CallLogDatabase::open(const QString &path, bool create, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return std::shared_ptr<CallLogDatabase>();
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no call log file is named"));

    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    std::shared_ptr<CallLogDatabase> database(new CallLogDatabase(db));
    if (rc != SQLITE_OK)
        return fail(errorOf(db));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);

    // A file that is not a database opens without complaint; the first read of its schema tells.
    // Nothing is written before that read has succeeded.
    if (!database->execute("select count(*) from sqlite_master"))
        return fail(database->lastError());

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

CallLogDatabase::WriteResult CallLogDatabase::writeCall(const QString &date, const QString &name, const QString &number)
{
    const QByteArray dateUtf8 = date.toUtf8();
    // The duplicate test. When it fails the insert is tried all the same.
    if (sqlite3_stmt *find = statement(mFindDate, "select CIDDATE from CALLLOG where CIDDATE=?1")) {
        const StatementUse use{find};
        bindText(find, 1, dateUtf8);
        if (sqlite3_step(find) == SQLITE_ROW)
            return WriteResult::Duplicate;
    }

    sqlite3_stmt *insert = statement(mInsert, "insert into CALLLOG (CIDDATE, CIDNAME, CIDNUMBER) values (?1, ?2, ?3)");
    if (!insert)
        return WriteResult::Failed;
    const StatementUse use{insert};
    const QByteArray nameUtf8 = name.toUtf8();
    const QByteArray numberUtf8 = number.toUtf8();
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

namespace Globals {

namespace {

// The number's digits when it has any, otherwise the text as it is (the rule of StripOutNumber).
QString numberDigits(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return digits.isEmpty() ? text : digits;
}

// A field of a date: blanks, an optional sign, one to nine decimal digits, blanks.
bool decimalField(QStringView field, qint64 &value)
{
    field = field.trimmed();
    bool negative = false;
    if (!field.isEmpty() && (field.front() == u'-' || field.front() == u'+')) {
        negative = field.front() == u'-';
        field = field.sliced(1);
    }
    if (field.isEmpty() || field.size() > 9)
        return false;
    qint64 v = 0;
    for (const QChar c : field) {
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c.unicode() - u'0');
    }
    value = negative ? -v : v;
    return true;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Undoes an unfinished transaction when the import ends early.
struct Transaction
{
    CallLogDatabase &db;
    bool open = false;
    ~Transaction()
    {
        if (open)
            db.execute("rollback");
    }
};

// The name the imported file takes: "Old " in front, and a number after it when an earlier
// import already took that name. Empty when every such name is taken.
bool renameImported(const QString &path)
{
    const QFileInfo info(path);
    const QString base = ImportedOldCallLogPrefix + info.fileName();
    for (int n = 1; n <= 99; ++n) {
        const QString name = n == 1 ? base : base + QLatin1Char(' ') + QString::number(n);
        const QString target = info.dir().filePath(name);
        if (QFileInfo::exists(target))
            continue;
        // rename never replaces an existing file.
        if (QFile::rename(path, target))
            return true;
    }
    return false;
}

void importOldCallLog(CallLogDatabase &db)
{
    const QString path = QDir(state().RMKAppSupportFI).filePath(OldCallLogFileName);
    if (state().RMKAppSupportFI.isEmpty() || !QFileInfo(path).isFile())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        WriteToConsole(QStringLiteral("Old call log not imported: ") + file.errorString());
        return;
    }

    Transaction transaction{db};
    if (!db.execute("begin immediate")) {
        WriteToConsole(QStringLiteral("Old call log not imported: ") + db.lastError());
        return;
    }
    transaction.open = true;

    qint64 lineNumber = 0;
    const auto importLine = [&](QByteArrayView bytes, bool tooLong) {
        ++lineNumber;
        const OldCallLogLine line =
            tooLong ? OldCallLogLine{} : ParseOldCallLogLine(DecodeOldCallLogLine(bytes));
        if (!line.date.isValid()) {
            WriteToConsole(QStringLiteral("Old call log: line ") + QString::number(lineNumber)
                           + QStringLiteral(" skipped, its date could not be read"));
            return;
        }
        const QString date = DBDateTime(line.date);
        WriteCallRow(db, date, line.name, line.number);
    };

    OldCallLogSplitter splitter;
    QByteArray chunk;
    for (;;) {
        chunk = file.read(64 * 1024);
        if (chunk.isEmpty())
            break;
        splitter.feed(chunk, importLine);
    }
    if (file.error() != QFileDevice::NoError) {
        WriteToConsole(QStringLiteral("Old call log not imported: ") + file.errorString());
        return;
    }
    splitter.finish(importLine);
    file.close();

    if (!db.execute("commit")) {
        WriteToConsole(QStringLiteral("Old call log not imported: ") + db.lastError());
        return;
    }
    transaction.open = false;
    if (!renameImported(path))
        WriteToConsole(QStringLiteral("Old call log imported but not renamed: ") + path);
}

} // namespace

void WriteCallRow(CallLogDatabase &db, const QString &date, const QString &name, const QString &number)
{
    switch (db.writeCall(date, name, number)) {
    case CallLogDatabase::WriteResult::Written:
        break;
    case CallLogDatabase::WriteResult::Duplicate:
        WriteToConsole(QStringLiteral("Error, inserting dup call record: CIDDATE=") + date);
        break;
    case CallLogDatabase::WriteResult::Failed:
        WriteToConsole(QStringLiteral("Error, call record not written: CIDDATE=") + date + QStringLiteral(" (")
                       + db.lastError() + QLatin1Char(')'));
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

QDateTime DecodeDate(const QString &text)
{
    qint64 v[5];
    qsizetype start = 0;
    for (int i = 0; i < 5; ++i) {
        qsizetype end = text.indexOf(u'|', start);
        if (end < 0) {
            if (i < 4)
                return {};
            end = text.size();
        }
        if (!decimalField(QStringView(text).sliced(start, end - start), v[i]))
            return {};
        start = end + 1;
    }
    // Carry months into years, minutes into days, then days into the calendar.
    const qint64 months = v[0] * 12 + (v[1] - 1);
    const qint64 year = floorDiv(months, 12);
    const int month = int(months - year * 12) + 1;
    if (year < 1 || year > 9999)
        return {};
    const qint64 minutes = v[3] * 60 + v[4];
    const qint64 extraDays = floorDiv(minutes, 24 * 60);
    const int minuteOfDay = int(minutes - extraDays * 24 * 60);
    const QDate date = QDate(int(year), month, 1).addDays(v[2] - 1 + extraDays);
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return {};
    return QDateTime(date, QTime(minuteOfDay / 60, minuteOfDay % 60, 0));
}

OldCallLogLine ParseOldCallLogLine(const QString &line)
{
    OldCallLogLine result;
    const qsizetype firstTab = line.indexOf(u'\t');
    result.name = firstTab < 0 ? line : line.first(firstTab);
    QString number;
    QString date;
    if (firstTab >= 0) {
        const qsizetype secondTab = line.indexOf(u'\t', firstTab + 1);
        number = secondTab < 0 ? line.sliced(firstTab + 1) : line.sliced(firstTab + 1, secondTab - firstTab - 1);
        if (secondTab >= 0) {
            const qsizetype thirdTab = line.indexOf(u'\t', secondTab + 1);
            date = thirdTab < 0 ? line.sliced(secondTab + 1) : line.sliced(secondTab + 1, thirdTab - secondTab - 1);
        }
    }
    result.number = numberDigits(number);
    result.date = DecodeDate(date);
    return result;
}

QString DecodeOldCallLogLine(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

void OldCallLogSplitter::feed(QByteArrayView bytes, const LineFunction &line)
{
    if (!mStarted) {
        mHead.append(bytes);
        if (mHead.size() < 3)
            return;
        mStarted = true;
        const QByteArray head = std::move(mHead);
        mHead = QByteArray();
        QByteArrayView rest(head);
        if (rest.startsWith("\xEF\xBB\xBF"))
            rest = rest.sliced(3);
        feed(rest, line);
        return;
    }
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n) {
        if (mAfterCR) {
            mAfterCR = false;
            if (bytes[i] == '\n') {
                ++i;
                continue;
            }
        }
        qsizetype end = i;
        while (end < n && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        const qsizetype room = MaxLineBytes - mPending.size();
        if (end - i > room) {
            mPending.append(bytes.sliced(i, room));
            mTooLong = true;
        } else {
            mPending.append(bytes.sliced(i, end - i));
        }
        if (end == n)
            break;
        line(mPending, mTooLong);
        mPending.clear();
        mTooLong = false;
        mAfterCR = bytes[end] == '\r';
        i = end + 1;
    }
}

void OldCallLogSplitter::finish(const LineFunction &line)
{
    if (!mStarted) {
        mStarted = true;
        QByteArray head = std::move(mHead);
        mHead = QByteArray();
        if (head.startsWith("\xEF\xBB\xBF"))
            head.remove(0, 3);
        feed(head, line);
    }
    if (!mPending.isEmpty() || mTooLong)
        line(mPending, mTooLong);
    mPending.clear();
    mTooLong = false;
    mAfterCR = false;
}

void PrepareDB()
{
    try {
        State &s = state();
        WriteToConsole(QStringLiteral("Prepare DB: Starting"));
        s.CallLogDB.reset();
        const QFileInfo info(s.CallLogFI);
        const bool isNew = !s.CallLogFI.isEmpty() && !info.exists();
        std::shared_ptr<CallLogDatabase> db =
            s.CallLogFI.isEmpty() ? nullptr : CallLogDatabase::open(s.CallLogFI, isNew);
        WriteToConsole(QStringLiteral("Prepare DB: Step 2 complete"));

        bool usable = bool(db);
        // A new file gets the table; so does an existing database that lacks it.
        if (usable && (isNew || !db->hasTable("CALLLOG"))) {
            WriteToConsole(QStringLiteral("Creating Database"));
            usable = db->execute(CreateCallLogTable);
        }
        if (usable) {
            if (!db->execute(CreateCallLogIndex))
                WriteToConsole(QStringLiteral("Call log index not created: ") + db->lastError());
            s.CallLogDB = db;
            WriteToConsole(QStringLiteral("Database OK"));
            importOldCallLog(*db);
        } else {
            s.CallLogDB.reset();
            WriteToConsole(QStringLiteral("Error! Could not initiate connection to database"));
        }
    } catch (...) {
        HandleError(std::current_exception(), QStringLiteral("RingmarkX:PrepareDB"));
    }
}

void WriteCallToDB(const CIDEntry &entry)
{
    try {
        const std::shared_ptr<CallLogDatabase> db = state().CallLogDB;
        if (!db)
            return;
        const QString date = DBDateTime(entry.CIDDate);
        if (date.isEmpty()) {
            WriteToConsole(QStringLiteral("Error, call record without a valid date not written"));
            return;
        }
        WriteCallRow(*db, date, entry.CIDName, entry.CIDNumber);
    } catch (...) {
        HandleError(std::current_exception(), QStringLiteral("Ringmark:WriteCallToDB"));
    }
}

} // namespace Globals
