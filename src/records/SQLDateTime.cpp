/*
 * Converts between QDateTime and the fixed 19-character text by way of a 14-digit integer key,
 * YYYYMMDDHHMMSS. keyOf checks a text against the Form pattern and gathers its digits into the
 * key. fieldsOf splits a key back into date and time fields, and WriteSQLDateTime spells a key
 * out. writeInPlace builds a key from a date and is shared by SQLDateTime and SQLDateTimeBuffer.
 * Years outside 1000 to 9999, and texts not of the form, fall back to QDateTime's own formatting
 * and parsing.
 */
#include "records/SQLDateTime.h"

using namespace Qt::StringLiterals;

namespace Globals {

namespace {

// Where the text has its digits ('d') and which separators stand between them.
constexpr char Form[] = "dddd-dd-dd dd:dd:dd";
static_assert(sizeof(Form) == SQLDateTimeLength + 1);

// Written as a template over the character type, so that byte text and UTF-16 text share one
// check. Each 'd' position appends one decimal digit, so the 14 digits in order become the key;
// separators are only compared.
template <typename Char>
bool keyOf(const Char *text, qsizetype size, quint64 &key)
{
    if (size != SQLDateTimeLength)
        return false;
    quint64 value = 0;
    for (qsizetype i = 0; i < SQLDateTimeLength; ++i) {
        const auto c = text[i];
        if (Form[i] != 'd') {
            if (c != Char(Form[i]))
                return false;
        } else if (c >= Char('0') && c <= Char('9')) {
            value = value * 10 + quint64(c - Char('0'));
        } else {
            return false;
        }
    }
    key = value;
    return true;
}

// The key's fields, from the year down to the second.
struct Fields
{
    int year, month, day, hour, minute, second;
};

// take peels digits off the low end, so the fields come out from the second up; the year is taken
// last as the remaining four digits.
Fields fieldsOf(quint64 key)
{
    const auto take = [&key](int digits) {
        const quint64 unit = digits == 4 ? 10000 : 100;
        const int value = int(key % unit);
        key /= unit;
        return value;
    };
    Fields f{};
    f.second = take(2);
    f.minute = take(2);
    f.hour = take(2);
    f.day = take(2);
    f.month = take(2);
    f.year = take(4);
    return f;
}

// The text of a date of a four-digit year, written into `out`; false for any other date.
bool writeInPlace(const QDateTime &dateTime, QChar (&out)[SQLDateTimeLength])
{
    if (!dateTime.isValid())
        return false;
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    if (d.year() < 1000 || d.year() > 9999)
        return false;
    // The same key is built arithmetically: starting from the year, each further field shifts the
    // key two decimal places left and adds itself.
    quint64 key = quint64(d.year());
    for (const int field : {d.month(), d.day(), t.hour(), t.minute(), t.second()})
        key = key * 100 + quint64(field);
    WriteSQLDateTime(key, out);
    return true;
}

}  // namespace

QString SQLDateTime(const QDateTime &dateTime)
{
    QChar text[SQLDateTimeLength];
    if (writeInPlace(dateTime, text))
        return QString(text, SQLDateTimeLength);
    return dateTime.toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

SQLDateTimeBuffer::SQLDateTimeBuffer(const QDateTime &dateTime)
    : mInPlace(writeInPlace(dateTime, mChars))
{
    if (!mInPlace)
        mOther = SQLDateTime(dateTime);
}

QDateTime ParseSQLDateTime(QStringView text)
{
    quint64 key;
    if (SQLDateTimeKey(text, key)) {
        // A text of the right form whose digits name no real moment, such as month 13, gives an
        // invalid date. It does not fall through to fromString.
        if (!IsRealDateTimeKey(key))
            return {};
        const Fields f = fieldsOf(key);
        return QDateTime(QDate(f.year, f.month, f.day), QTime(f.hour, f.minute, f.second));
    }
    return QDateTime::fromString(text.toString(), u"yyyy-MM-dd HH:mm:ss"_s);
}

bool SQLDateTimeKey(QByteArrayView text, quint64 &key)
{
    return keyOf(text.data(), text.size(), key);
}

bool SQLDateTimeKey(QStringView text, quint64 &key)
{
    return keyOf(text.utf16(), text.size(), key);
}

bool IsRealDateTimeKey(quint64 key)
{
    const Fields f = fieldsOf(key);
    return f.hour <= 23 && f.minute <= 59 && f.second <= 59 && QDate::isValid(f.year, f.month, f.day);
}

void WriteSQLDateTime(quint64 key, QChar (&out)[SQLDateTimeLength])
{
    // The text is filled from its end. Each digit position takes key % 10, so the key's top four
    // digits land in the year; separators are copied from Form.
    for (qsizetype i = SQLDateTimeLength - 1; i >= 0; --i) {
        if (Form[i] == 'd') {
            out[i] = QChar(char16_t(u'0' + key % 10));
            key /= 10;
        } else {
            out[i] = QLatin1Char(Form[i]);
        }
    }
}

}  // namespace Globals
