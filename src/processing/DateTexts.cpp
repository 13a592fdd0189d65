/*
 * Builds the call list's and the mini window's date-time texts in the default QLocale. The compact
 * date format comes from the locale's long format, with the weekday dropped and the month name
 * shortened.
 */
#include "processing/DateTexts.h"

#include <QLatin1StringView>

namespace Globals {

namespace {

bool isSeparator(QChar c)
{
    // Blanks and commas, including the two non-ASCII comma characters listed, count as the
    // separators next to the weekday.
    return c.isSpace() || c == QLatin1Char(',') || c == QChar(0x060C) || c == QChar(0xFF0C);
}

}  // namespace

QString AbbreviatedDateFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    const qsizetype weekday = format.indexOf(QLatin1StringView("dddd"));
    // Example: "d MMMM yyyy, dddd" has only separators after the weekday, so it is cut back to "d
    // MMMM yyyy". In "dddd, d MMMM yyyy" the weekday is not last, so "dddd, " is removed and "d
    // MMMM yyyy" remains.
    if (weekday >= 0) {
        qsizetype after = weekday + 4;
        while (after < format.size() && isSeparator(format[after]))
            ++after;
        if (after == format.size()) {
            // The weekday comes last: drop it with the separators before it.
            qsizetype start = weekday;
            while (start > 0 && isSeparator(format[start - 1]))
                --start;
            format.truncate(start);
        } else {
            format.remove(weekday, after - weekday);
        }
    }
    // Only the full month name is shortened, so "d MMM yyyy" is the result in both examples.
    format.replace(QLatin1StringView("MMMM"), QLatin1StringView("MMM"));
    return format;
}

QString CallListTimeText(const QDateTime &dateTime)
{
    const QLocale locale;
    return locale.toString(dateTime.time(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(dateTime.date(), AbbreviatedDateFormat(locale));
}

QString ShortDateTimeText(const QDateTime &dateTime)
{
    const QLocale locale;
    return locale.toString(dateTime.time(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(dateTime.date(), QLocale::ShortFormat);
}

}  // namespace Globals
