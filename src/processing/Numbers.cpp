/*
 * Lays out, strips and normalizes telephone numbers as text, counting only the ASCII characters 0
 * to 9 as digits. FormatCIDNumber fills the first fitting pattern of the state's NumberFormats,
 * and StripOutNumber hands the text to NormalizeNumber only when it holds a digit.
 */
#include "processing/Numbers.h"

#include "records/Globals.h"

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool hasDigit(const QString &text)
{
    for (const QChar c : text) {
        if (isDigit(c))
            return true;
    }
    return false;
}

bool onlyDigits(const QString &text)
{
    for (const QChar c : text) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

}  // namespace

namespace Globals {

QString FormatCIDNumber(const QString &number)
{
    if (number.isEmpty() || !onlyDigits(number))
        return number;
    const qsizetype n = number.size();
    for (const QString &format : state().NumberFormats) {
        // Each "#" takes one digit, so a matching count keeps `next` within the number: "5551234"
        // with "###-####" gives "555-1234".
        if (format.count(QLatin1Char('#')) != n)
            continue;
        QString shown;
        shown.reserve(format.size());
        qsizetype next = 0;
        for (const QChar c : format)
            shown.append(c == QLatin1Char('#') ? number.at(next++) : c);
        return shown;
    }
    return number;
}

QString StripOutNumber(const QString &text)
{
    if (!hasDigit(text))
        return text;
    return NormalizeNumber(text);
}

QString NormalizeNumber(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (isDigit(c))
            digits.append(c);
    }
    return digits;
}

}  // namespace Globals
