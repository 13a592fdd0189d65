#pragma once

// Small helpers of the call log's SQLite statements, shared by the files of the call log.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sqlite3.h>

namespace SQLiteStatements {

inline QString errorOf(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// Binds a text for the statement's next step; the bytes must live until the statement is reset.
inline void bindText(sqlite3_stmt *statement, int index, const QByteArray &utf8)
{
    sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
}

inline QByteArrayView columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? QByteArrayView(text, sqlite3_column_bytes(statement, column)) : QByteArrayView();
}

// Binds a call's date, name and number as the statement's first three parameters.
inline void bindCall(sqlite3_stmt *statement, const QByteArray &date, const QByteArray &name, const QByteArray &number)
{
    bindText(statement, 1, date);
    bindText(statement, 2, name);
    bindText(statement, 3, number);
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

// Runs one statement without parameters, passing over its rows; false when the database refused it.
inline bool runStatement(sqlite3 *db, const char *sql)
{
    OwnedStatement s;
    if (sqlite3_prepare_v2(db, sql, -1, &s.statement, nullptr) != SQLITE_OK)
        return false;
    int rc;
    while ((rc = sqlite3_step(s.statement)) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE;
}

// Causes that pass: the file locked by another program, a full disk, a failed write.
inline bool passes(int code)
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

}  // namespace SQLiteStatements
