#include "processing/DateTexts.h"

#include "records/Globals.h"

#include <QLatin1StringView>

namespace Globals {

namespace {

bool isSeparator(QChar c)
{
    return c.isSpace() || c == QLatin1Char(',') || c == QChar(0x060C) || c == QChar(0xFF0C);
}

// The number held by text[from, from + count) when it is all ASCII digits, else -1.
int digits(QStringView text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// Writes the SQL date-time text of a date with a four-digit year into `out`; false for any other
// date, whose text Globals::SQLDateTime makes.
bool writeDateCode(const QDateTime &dateTime, QChar (&out)[19])
{
    if (!dateTime.isValid())
        return false;
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    if (d.year() < 1000 || d.year() > 9999)
        return false;
    QChar *at = out;
    auto put = [&at](int value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            at[i] = QChar(u'0' + value % 10);
            value /= 10;
        }
        at += width;
    };
    auto sep = [&at](char16_t c) { *at++ = QChar(c); };
    put(d.year(), 4);
    sep(u'-');
    put(d.month(), 2);
    sep(u'-');
    put(d.day(), 2);
    sep(u' ');
    put(t.hour(), 2);
    sep(u':');
    put(t.minute(), 2);
    sep(u':');
    put(t.second(), 2);
    return true;
}

}  // namespace

QString DateCodeText(const QDateTime &dateTime)
{
    QChar text[19];
    if (writeDateCode(dateTime, text))
        return QString(text, 19);
    return SQLDateTime(dateTime);
}

DateCodeBuffer::DateCodeBuffer(const QDateTime &dateTime)
    : mInPlace(writeDateCode(dateTime, mChars))
{
    if (!mInPlace)
        mOther = SQLDateTime(dateTime);
}

QDateTime ParseDateCode(const QString &text)
{
    const QStringView v(text);
    if (v.size() == 19 && v[4] == u'-' && v[7] == u'-' && v[10] == u' ' && v[13] == u':' && v[16] == u':') {
        const int y = digits(v, 0, 4), mo = digits(v, 5, 2), d = digits(v, 8, 2);
        const int h = digits(v, 11, 2), mi = digits(v, 14, 2), s = digits(v, 17, 2);
        if (y >= 0 && mo >= 0 && d >= 0 && h >= 0 && mi >= 0 && s >= 0) {
            const QDate date(y, mo, d);
            const QTime time(h, mi, s);
            if (date.isValid() && time.isValid())
                return QDateTime(date, time);
            return {};
        }
    }
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString AbbreviatedDateFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    const qsizetype weekday = format.indexOf(QLatin1StringView("dddd"));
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
