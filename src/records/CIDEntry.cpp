/*
 * Builds call records, dated now or with a given date, and tidies what a source delivered. The
 * one-letter private and out-of-area markers, in either case, become readable texts, and empty
 * fields get placeholders.
 */
#include "records/CIDEntry.h"

#include "records/Globals.h"

CIDEntry::CIDEntry()
    : CIDDate(Globals::Now())
{
}

CIDEntry::CIDEntry(const QDateTime &date)
    : CIDDate(date)
{
}

namespace {

bool is(const QString &value, QLatin1StringView marker)
{
    return value.compare(marker, Qt::CaseInsensitive) == 0;
}

}  // namespace

CIDEntry &CIDEntry::CleanedUp()
{
    const QString privateText = QStringLiteral("Private");
    const QString outOfArea = QStringLiteral("Out of Area");

    if (is(CIDName, QLatin1StringView("p")))
        CIDName = privateText;
    if (is(CIDName, QLatin1StringView("o")))
        CIDName = outOfArea;
    if (CIDName.isEmpty())
        CIDName = QStringLiteral("No Name Sent");
    if (is(CIDNumber, QLatin1StringView("p")))
        CIDNumber = privateText;
    if (is(CIDNumber, QLatin1StringView("o")))
        CIDNumber = outOfArea;
    if (CIDNumber.isEmpty())
        CIDNumber = QStringLiteral("No Number Sent");
    // Trimming comes after the empty check, so a name of spaces alone ends up empty, not "No Name
    // Sent", and " p " is not taken for a marker.
    CIDName = CIDName.trimmed();
    return *this;
}
