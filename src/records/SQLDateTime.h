#pragma once

// The call log's date-time text, "YYYY-MM-DD HH:MM:SS": local time, 19 characters for the years
// 1000 to 9999. The call log stores its dates in it (CIDDATE), the call list keeps and sorts its
// rows' dates by it, and the logs date their lines with it. It is made and read here alone.

#include <QByteArrayView>
#include <QChar>
#include <QDateTime>
#include <QString>
#include <QStringView>

namespace Globals {

inline constexpr qsizetype SQLDateTimeLength = 19;

// The text of a date. A year outside 1000 to 9999 is written as QDateTime::toString writes it (more
// digits, or a sign); an invalid date gives an empty text.
QString SQLDateTime(const QDateTime &dateTime);

// The same text held in the object itself: filling the list with a million calls makes no string
// per call for the four-digit years every real call has.
class SQLDateTimeBuffer
{
public:
    explicit SQLDateTimeBuffer(const QDateTime &dateTime);
    QStringView text() const { return mInPlace ? QStringView(mChars, SQLDateTimeLength) : QStringView(mOther); }

private:
    QChar mChars[SQLDateTimeLength];
    QString mOther;  // the text of any other date
    bool mInPlace;
};

// The date of a text, local time; invalid when the text is not one or its date or time does not
// exist. A text of the 19-character form is read directly; any other as QDateTime::fromString
// reads it.
QDateTime ParseSQLDateTime(QStringView text);

// The digits of a 19-character text as one number, YYYYMMDDHHMMSS: the key. Keys order as their
// texts do compared character by character, and a key gives its text back, so the call list keeps
// its rows' dates as keys and the start-up load reads them straight from the database's bytes.
// False for a text of any other form; the digits need not make a real date (IsRealDateTimeKey).
bool SQLDateTimeKey(QByteArrayView text, quint64 &key);
bool SQLDateTimeKey(QStringView text, quint64 &key);
// Whether a key's digits are a date and a time that exist.
bool IsRealDateTimeKey(quint64 key);
// The text of a key.
void WriteSQLDateTime(quint64 key, QChar (&out)[SQLDateTimeLength]);

}  // namespace Globals
