#include "records/MinuteCounts.h"

#include <utility>

namespace {

// The first second of the minute of SQL date-time text.
QByteArray minuteOf(const QByteArray &date)
{
    return date.left(16) + ":00";
}

}  // namespace

bool MinuteCounts::countedBefore(const QByteArray &first, const QByteArray &name, const QByteArray &number)
{
    const size_t hash = qHashMulti(0, first, name, number);
    return std::exchange(mCounted[hash % mCounted.size()], hash) == hash;
}

void MinuteCounts::check(qint64 version, qint64 changes, bool withStamps)
{
    if (version != mVersion || changes != mChanges || withStamps != mWithStamps)
        mCounts.clear();
    mVersion = version;
    mChanges = changes;
    mWithStamps = withStamps;
}

std::optional<qint64> MinuteCounts::rows(const QByteArray &first, const QByteArray &name,
                                         const QByteArray &number) const
{
    const auto kept = mCounts.constFind(Key{first, name, number});
    if (kept == mCounts.cend())
        return std::nullopt;
    return kept->rows;
}

void MinuteCounts::keep(const QByteArray &first, const QByteArray &name, const QByteArray &number, qint64 rows,
                        bool exact)
{
    if (mCounts.size() >= MaxCounts)
        mCounts.clear();
    mCounts.insert(Key{first, name, number}, Count{rows, exact});
}

void MinuteCounts::added(const QByteArray &date, const QByteArray &name, const QByteArray &number, qint64 changes)
{
    // Any other change since the counts were checked may have been to the rows they count.
    const bool alone = changes == mChanges + 1;
    mChanges = changes;
    if (mCounts.isEmpty())
        return;
    if (!alone) {
        mCounts.clear();
        return;
    }
    const QByteArray first = minuteOf(date);
    const auto kept = mCounts.find(Key{first, name, number});
    // Without the stamps a row counts in its own minute and no other. With them, a row of a second
    // whose stamps outnumber its rows may make a stamped row count, in another minute too.
    if (kept == mCounts.end()) {
        if (mWithStamps)
            mCounts.clear();
        return;
    }
    if (mWithStamps && (date != first || !kept->exact)) {
        mCounts.clear();
        return;
    }
    ++kept->rows;
}

void MinuteCounts::forget()
{
    mCounts.clear();
}
