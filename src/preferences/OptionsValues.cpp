/*
 * Turns a field's text into a clamped 32-bit number and merges the number-to-script rows at Save.
 * The two helpers count rows as the same only when both number and script match exactly, with case
 * counted.
 */
#include "preferences/OptionsValues.h"

#include <limits>
#include <vector>

namespace OptionsValues {

namespace {

bool sameRow(const SubEntry &a, const SubEntry &b)
{
    return a.ONumber == b.ONumber && a.OScript == b.OScript;
}

bool holds(const QList<SubEntry> &rows, const SubEntry &row)
{
    for (const SubEntry &r : rows) {
        if (sameRow(r, row))
            return true;
    }
    return false;
}

}  // namespace

int NumberFromText(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    // Accumulated as a negative number, whose range reaches the 32-bit minimum.
    constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
    qint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            break;
        // Digits stop adding once value reaches limit, so value stays below about 2.2e10 and fits
        // qint64 while the remaining digits are still consumed. For example, "-2147483648" ends at
        // limit and gives the 32-bit minimum, and "99999999999" gives 2147483647.
        if (value < limit)
            value = value * 10 + (c - u'0');
    }
    if (negative)
        return int(-std::min(value, limit));
    return int(std::min<qint64>(value, std::numeric_limits<int>::max()));
}

QList<SubEntry> MergeSubList(const QList<SubEntry> &loaded, const QList<SubEntry> &current, QList<SubEntry> edited)
{
    // Each window row is marked once it has taken a changed row, so two changed rows that matched
    // the same old row never land on one window row. Example: loaded [A,B], current [A,B2] and
    // edited [B,C] give [B2,C]. With edited [C], B2 is appended instead.
    std::vector<bool> replaced(size_t(edited.size()), false);
    for (qsizetype i = 0; i < current.size(); ++i) {
        const SubEntry &now = current.at(i);
        if (i < loaded.size()) {
            const SubEntry &before = loaded.at(i);
            if (sameRow(now, before))
                continue;
            bool done = false;
            for (qsizetype r = 0; r < qsizetype(replaced.size()) && !done; ++r) {
                if (!replaced[size_t(r)] && sameRow(edited.at(r), before)) {
                    edited[r] = now;
                    replaced[size_t(r)] = true;
                    done = true;
                }
            }
            if (done)
                continue;
        }
        if (!holds(edited, now))
            edited.append(now);
    }
    return edited;
}

}  // namespace OptionsValues
