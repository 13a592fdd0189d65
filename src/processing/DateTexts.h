#pragma once

// The date texts of the call list and the call displays. Dates are written in the user's locale:
// QLocale(), which is the system's locale unless the program sets another default. (The list's
// date code is the call log's date-time text: records/SQLDateTime.h.)

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace Globals {

// The call list's time text: the short time, a blank and the abbreviated date.
QString CallListTimeText(const QDateTime &dateTime);

// The mini window's date text: the short time, a blank and the short date.
QString ShortDateTimeText(const QDateTime &dateTime);

// The locale's abbreviated date format: its long format without the weekday and with the month's
// short name ("dddd, MMMM d, yyyy" gives "MMM d, yyyy").
QString AbbreviatedDateFormat(const QLocale &locale);

}  // namespace Globals
