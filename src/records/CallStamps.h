#pragma once

// NCIDSTAMP, beside CALLLOG in the call log: an NCID server's own date of each live call it sent
// us (STAMP, SQL date-time text of its minute), with the call's row named by its CIDDATE, CIDNAME
// and CIDNUMBER. A server dates a call with its own clock, to the minute, in its live line and
// again in its replay at every later connection, while we store the live call at the second it
// reached us: the two fall in different minutes when the call began late in a minute, the
// server's clock is behind ours, or its modem's date is unset. So a replayed line is the call of
// the row whose stamp falls in its minute, and a row with a stamp is found by its stamp only.
//
// The stamps serve the duplicate test and nothing else, so they never cost a call. Another
// program's table of that name is left as it is and no stamps are kept; a stamp the table refuses
// leaves its row written without it (one line in the application log while that lasts); a stamp
// search that fails goes on without the stamps. Replayed lines are then told by the minute of the
// rows alone. Stamps whose rows another program deleted are removed, so that the table never
// outgrows the log.

#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

class CallStamps
{
public:
    explicit CallStamps(sqlite3 *db);
    ~CallStamps();
    CallStamps(const CallStamps &) = delete;
    CallStamps &operator=(const CallStamps &) = delete;

    // At open: makes the table and its indexes when the file has none, and removes the stamps of
    // rows that are gone. False, with the reason in `why`, when the file's table of that name is
    // not one this program can keep stamps in (another program's, with other columns).
    bool prepare(QString *why);
    // Whether stamps are kept and searched on this connection.
    bool kept() const { return mKept; }

    // How many rows of a minute (?1 its first second, ?4 its last) are the calls of a caller (?2
    // name, ?3 number) as a replayed line sees them: rows whose stamp falls in the minute, and rows
    // without a stamp whose CIDDATE does. Rows are told apart from their stamps by their date,
    // name and number, and rows may share those (identical calls of a replay): of a date's rows,
    // as many as it has stamps are the stamped ones. The second column, when ?5 is true, tells
    // whether the caller's rows of the minute's first second are at least as many as their stamps:
    // then a row without a stamp added at that second adds one to the count and changes no other
    // minute's.
    static const char *const CountMinuteSql;

    // The stamp of the row just written, inside the writer's transaction. Written; Passing: the
    // table can't take it now (locked, a full disk), and the whole write waits; Failed: the row
    // stays written without it.
    enum class Result { Written, Passing, Failed };
    Result write(const QByteArray &date, const QByteArray &name, const QByteArray &number, const QByteArray &stamp,
                 QString *error);
    // A search with the stamps failed for good: this connection goes on without them.
    void searchFailed(const QString &why);

private:
    void fault(const QString &why);
    bool prune();

    sqlite3 *mDb;
    sqlite3_stmt *mInsert = nullptr;
    bool mKept = false;
    bool mFault = false;  // a stamp was refused, and the log said so; cleared by the next one taken
    int mSincePrune = 0;  // stamps written since the last removal of stamps whose rows are gone
};
