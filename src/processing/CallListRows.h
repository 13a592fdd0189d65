#pragma once

// The rows of the call list and the date texts the call displays use. Dates are written in the
// user's locale: QLocale(), which is the system's locale unless the program sets another default.

#include "records/CIDEntry.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>

class CallListModel;

namespace Globals {

// Adds the row of a converted call as the last row of the list: the shown name with the phone
// label, the time text, the shown number, the SQL date-time text, the received number and the
// received name.
// loading true (filling the list from the call log): nothing more.
// loading false (a call of the pipeline): the row gets the pending-mail mark when SendEmail is on,
// the list is sorted by its current sort, and a row is selected and scrolled to the top: row 0
// when the list is sorted by time, newest first; otherwise the new call's row, so that the
// displays show the new call.
void AddToListBox(CallListModel &list, const CIDEntry &entry, bool loading);

// CIDConvertedName, followed by " (" + CIDNumberType + ")" when the label is not empty.
QString NameWithLabel(const CIDEntry &entry);

// The SQL date-time text of a date (as Globals::SQLDateTime), made quickly.
QString DateCodeText(const QDateTime &dateTime);

// The date of an SQL date-time text, local time; invalid when the text is not one.
QDateTime ParseDateCode(const QString &text);

// The call list's time text: the short time, a blank and the abbreviated date.
QString CallListTimeText(const QDateTime &dateTime);

// The mini window's date text: the short time, a blank and the short date.
QString ShortDateTimeText(const QDateTime &dateTime);

// The locale's abbreviated date format: its long format without the weekday and with the month's
// short name ("dddd, MMMM d, yyyy" gives "MMM d, yyyy").
QString AbbreviatedDateFormat(const QLocale &locale);

} // namespace Globals
