#pragma once

// The call log's duplicate test for a call dated to the minute counts a caller's rows of the
// minute (CallLogDatabase::writeCall), and k identical replayed lines of one minute would each
// count again the rows the lines before them added: k² rows read. So the counts are kept between
// lines, and each row the connection adds is added to its count. A count is used only while
// nothing it was made from can have changed unseen: no other connection (another program)
// committed anything since (the database's data version), this connection changed no row but
// those it told of (its count of changed rows) and rolled no transaction back (its owner calls
// forget() then; no row it told of is undone to a savepoint), and the duplicate test searches the
// stamps as it did.

#include <QByteArray>
#include <QHash>

#include <array>
#include <optional>

class MinuteCounts
{
public:
    // The most counts kept; more are forgotten together.
    static constexpr qsizetype MaxCounts = 1024;

    // Whether the caller's rows of the minute were counted lately, which it notes: a count is worth
    // keeping, and looking for, once the same call comes again (most replayed lines are the only
    // ones of their caller and minute).
    bool countedBefore(const QByteArray &first, const QByteArray &name, const QByteArray &number);

    // Before the counts are looked at, with the connection's state now: the database's data
    // version (PRAGMA data_version), the rows the connection changed so far
    // (sqlite3_total_changes64) and whether the duplicate test searches the stamps. Forgets the
    // counts when any of it changed since they were made.
    void check(qint64 version, qint64 changes, bool withStamps);

    // The rows of the caller (name, number) in the minute whose first second is `first` (SQL
    // date-time text); none when not kept.
    std::optional<qint64> rows(const QByteArray &first, const QByteArray &name, const QByteArray &number) const;
    // Keeps a count just made. `exact`: a row without a stamp added at the minute's first second
    // adds one to it and changes no other count (with the stamps: the caller's rows of that second
    // are at least as many as their stamps).
    void keep(const QByteArray &first, const QByteArray &name, const QByteArray &number, qint64 rows, bool exact);

    // The connection just inserted a row without a stamp, and has changed `changes` rows so far:
    // its count is one more, or, when that can't be told (another change came between, or the
    // stamps make it uncertain), every count is forgotten.
    void added(const QByteArray &date, const QByteArray &name, const QByteArray &number, qint64 changes);
    // Forgets every count.
    void forget();

private:
    struct Key
    {
        QByteArray first;
        QByteArray name;
        QByteArray number;
        bool operator==(const Key &) const = default;
        friend size_t qHash(const Key &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.first, key.name, key.number);
        }
    };
    struct Count
    {
        qint64 rows;
        bool exact;
    };

    QHash<Key, Count> mCounts;
    // The hashes of the minutes and callers counted lately, each in the place its hash picks.
    std::array<size_t, 256> mCounted{};
    // What the counts were made under.
    qint64 mVersion = -1;
    qint64 mChanges = -1;
    bool mWithStamps = false;
};
