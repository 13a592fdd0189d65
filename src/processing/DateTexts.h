#pragma once

// The date texts of the call list and the call displays. Dates are written in the user's locale:
// QLocale(), which is the system's locale unless the program sets another default.

#include <QChar>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>

namespace Globals {

// The SQL date-time text of a date (as Globals::SQLDateTime), made quickly.
QString DateCodeText(const QDateTime &dateTime);

// The same text held in the object itself: filling the list with a million calls makes no string
// per call for the four-digit years every real call has.
class DateCodeBuffer
{
public:
    explicit DateCodeBuffer(const QDateTime &dateTime);
    QStringView text() const { return mInPlace ? QStringView(mChars, 19) : QStringView(mOther); }

private:
    QChar mChars[19];
    QString mOther;  // the text of any other date
    bool mInPlace;
};

// The date of an SQL date-time text, local time; invalid when the text is not one.
QDateTime ParseDateCode(const QString &text);

// The call list's time text: the short time, a blank and the abbreviated date.
QString CallListTimeText(const QDateTime &dateTime);

// The mini window's date text: the short time, a blank and the short date.
QString ShortDateTimeText(const QDateTime &dateTime);

// The locale's abbreviated date format: its long format without the weekday and with the month's
// short name ("dddd, MMMM d, yyyy" gives "MMM d, yyyy").
QString AbbreviatedDateFormat(const QLocale &locale);

}  // namespace Globals
