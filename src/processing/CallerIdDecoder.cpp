#include "processing/CallerIdDecoder.h"

#include "platform/ControlCharacters.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <array>

namespace {

constexpr QChar LF = QLatin1Char('\n');
constexpr QChar CR = QLatin1Char('\r');

qsizetype find(const QString &text, const QString &marker)
{
    return text.indexOf(marker, 0, Qt::CaseInsensitive);
}

bool has(const QString &text, const QString &marker)
{
    return find(text, marker) >= 0;
}

// Leading decimal digits of a short text; 0 when it does not begin with a digit.
int leadingDecimal(QStringView text)
{
    int value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// A date whose month, day, hour and minute come from a message. Values out of range roll over
// into the neighbouring months, days or hours, so the date is always a valid one.
QDate dateIn(int year, int month, int day)
{
    return QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
}

QDateTime dateTimeIn(int year, int month, int day, int hour, int minute)
{
    return QDateTime(dateIn(year, month, day), QTime(0, 0)).addSecs(hour * 3600LL + minute * 60LL);
}

// The text of a caller-ID message read as bytes: byte n (from 1) is the hex pair at 2n-1 and 2n.
class HexBytes
{
public:
    explicit HexBytes(QString text)
        : m_text(std::move(text))
    {
    }

    qsizetype textLength() const { return m_text.size(); }

    // The two characters of byte n, as text (types are compared this way).
    QString pair(qsizetype n) const { return m_text.mid(2 * (n - 1), 2); }

    // Byte n's value: the leading hex digits of its pair (a lone last digit reads as itself,
    // a pair that does not start with a hex digit as 0, a pair past the end as 0).
    int value(qsizetype n) const
    {
        int v = 0;
        for (QChar c : pair(n)) {
            const int d = hexDigit(c);
            if (d < 0)
                break;
            v = v * 16 + d;
        }
        return v;
    }

    // Byte n exists in the text (at least its first digit).
    bool exists(qsizetype n) const { return 2 * (n - 1) < m_text.size(); }

    // The characters of bytes first..last, stopping at the end of the text, control characters
    // made blanks.
    QString characters(qsizetype first, qsizetype last) const
    {
        QString out;
        for (qsizetype n = first; n <= last && exists(n); ++n)
            out += QChar(char16_t(value(n)));
        return ControlCharacters::Blanked(out);
    }

    // Month, day, hour and minute from the eight characters of bytes first..first+7.
    QDateTime dateTime(qsizetype first, int year) const
    {
        const QString mmddhhmm = characters(first, first + 7);
        return dateTimeIn(
            year, leadingDecimal(QStringView(mmddhhmm).mid(0, 2)), leadingDecimal(QStringView(mmddhhmm).mid(2, 2)),
            leadingDecimal(QStringView(mmddhhmm).mid(4, 2)), leadingDecimal(QStringView(mmddhhmm).mid(6, 2)));
    }

private:
    QString m_text;
};

// The value after a tag, up to the next "|" or the end of the text.
QString tagValue(const QString &text, const QString &tag)
{
    const qsizetype at = find(text, tag);
    if (at < 0)
        return {};
    const qsizetype start = at + tag.size();
    const qsizetype bar = text.indexOf(QLatin1Char('|'), at);
    return bar < 0 ? text.mid(start) : text.mid(start, bar - start);
}

QString reasonMarker(const QString &value)
{
    if (value.compare(QLatin1String("p"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Private");
    if (value.compare(QLatin1String("o"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Out of Area");
    return value;
}

const QString NAME = QStringLiteral("NAME=");
const QString NMBR = QStringLiteral("NMBR=");
const QString DATE = QStringLiteral("DATE=");
const QString TIME = QStringLiteral("TIME=");
const QString MESG = QStringLiteral("MESG=");

CIDEntry decodeTagged(CIDEntry entry, QString text)
{
    const std::array<QString, 4> fields{NAME, NMBR, DATE, TIME};
    if (std::all_of(fields.begin(), fields.end(), [&](const QString &t) { return has(text, t); })) {
        qsizetype first = text.size();
        for (const QString &t : fields)
            first = std::min(first, find(text, t));
        text = text.mid(first);
    }
    text = text.trimmed();
    text.replace(LF, QLatin1Char('|'));
    text.replace(CR, QLatin1Char('|'));
    while (text.contains(QLatin1String("||")))
        text.replace(QLatin1String("||"), QLatin1String("|"));

    if (has(text, DATE)) {
        const QString mmdd = text.mid(find(text, DATE) + DATE.size(), 4);
        const QDate date = dateIn(entry.CIDDate.date().year(), leadingDecimal(QStringView(mmdd).left(2)),
                                  leadingDecimal(QStringView(mmdd).right(2)));
        entry.CIDDate = QDateTime(date, entry.CIDDate.time());
        if (has(text, TIME)) {
            const QString hhmm = text.mid(find(text, TIME) + TIME.size(), 4);
            entry.CIDDate = QDateTime(date, QTime(0, 0))
                                .addSecs(leadingDecimal(QStringView(hhmm).left(2)) * 3600LL
                                         + leadingDecimal(QStringView(hhmm).right(2)) * 60LL);
        }
    }
    if (has(text, NMBR))
        entry.CIDNumber = reasonMarker(ControlCharacters::Blanked(tagValue(text, NMBR)));
    if (has(text, NAME))
        entry.CIDName = reasonMarker(ControlCharacters::Blanked(tagValue(text, NAME)));
    if (has(text, MESG)) {
        const QString value = tagValue(text, MESG);
        const HexBytes code(value.right(2));
        const int c = code.value(1);
        const QString reason = (c == 'P' || c == 'p') ? QStringLiteral("Private") : QStringLiteral("Out of Area");
        const QString type = value.left(2);
        if (type == QLatin1String("04"))
            entry.CIDNumber = reason;
        else if (type == QLatin1String("08"))
            entry.CIDName = reason;
    }
    return entry.CleanedUp();
}

CIDEntry noCall(CIDEntry entry)
{
    entry.CIDFound = false;
    entry.CIDName.clear();
    entry.CIDNumber.clear();
    return entry;
}

CIDEntry decodeMultipleData(CIDEntry entry, const HexBytes &bytes)
{
    const int length = bytes.value(2);
    const qsizetype wholeBytes = std::max<qsizetype>(0, bytes.textLength() - 4) / 2;
    if (wholeBytes < length)
        return noCall(entry);

    const int year = entry.CIDDate.date().year();
    qsizetype j = 3;
    for (;;) {
        const QString type = bytes.pair(j);
        qsizetype next;
        if (type == QLatin1String("01")) {
            entry.CIDDate = bytes.dateTime(j + 2, year);
            next = j + 10;
        } else {
            const int n = bytes.value(j + 1);
            if (type == QLatin1String("02") || type == QLatin1String("04"))
                entry.CIDNumber = bytes.characters(j + 2, j + 1 + n);
            else if (type == QLatin1String("07") || type == QLatin1String("08"))
                entry.CIDName = bytes.characters(j + 2, j + 1 + n);
            next = j + 2 + n;
        }
        if (!entry.CIDName.isEmpty() && !entry.CIDNumber.isEmpty())
            break;
        if (next > length + 2)
            break;
        j = next;
    }
    return entry.CleanedUp();
}

CIDEntry decodeSingleData(CIDEntry entry, const HexBytes &bytes)
{
    const int length = bytes.value(2);
    entry.CIDDate = bytes.dateTime(3, entry.CIDDate.date().year());
    entry.CIDNumber = length > 8 ? bytes.characters(11, length + 2) : QString();
    entry.CIDName = QStringLiteral("No Name Sent");
    return entry.CleanedUp();
}

CIDEntry decodeHex(CIDEntry entry, const QString &text)
{
    QString message;
    if (has(text, MESG)) {
        message = text.mid(find(text, MESG) + MESG.size());
    } else {
        // Chosen by kind, not by position: a single data message wins over a multiple one.
        const std::array<QString, 4> starts{QString(CR) + QLatin1String("04"), QString(LF) + QLatin1String("04"),
                                            QString(CR) + QLatin1String("80"), QString(LF) + QLatin1String("80")};
        message = text;
        for (const QString &start : starts) {
            const qsizetype at = text.indexOf(start);
            if (at >= 0) {
                message = text.mid(at + 1);
                break;
            }
        }
    }
    const HexBytes bytes(message.trimmed());
    const QString kind = bytes.pair(1);
    if (kind == QLatin1String("80"))
        return decodeMultipleData(entry, bytes);
    if (kind == QLatin1String("04"))
        return decodeSingleData(entry, bytes);
    return noCall(entry);
}

}  // namespace

namespace Globals {

CIDEntry ParseCIDData(const QString &data)
{
    CIDEntry entry;
    const bool tagged = has(data, NMBR) || has(data, DATE) || has(data, TIME);
    const bool anyMarker = tagged || has(data, NAME) || has(data, MESG) || data.contains(QLatin1String("\n80"))
                           || data.contains(QLatin1String("\r80")) || data.contains(QLatin1String("\n04"))
                           || data.contains(QLatin1String("\r04"));
    if (!anyMarker)
        return entry;
    entry.CIDFound = true;
    return tagged ? decodeTagged(entry, data) : decodeHex(entry, data);
}

}  // namespace Globals
