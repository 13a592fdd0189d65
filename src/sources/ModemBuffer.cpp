#include "sources/ModemBuffer.h"

#include "processing/CallerIdDecoder.h"

using namespace Qt::StringLiterals;

namespace ModemBuffer {

namespace {

bool isLineEnd(QChar c)
{
    return c == u'\r' || c == u'\n';
}

bool has(const QString &text, QLatin1StringView tag)
{
    return text.contains(tag, Qt::CaseInsensitive);
}

// Calls `each(start, end, terminated)` for every line of the text (end excludes the line end).
template<typename F>
void forEachLine(const QString &text, qsizetype from, F each)
{
    qsizetype start = from;
    // A line starts at the beginning of the text or behind a line end.
    while (start > 0 && !isLineEnd(text.at(start - 1)))
        --start;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && !isLineEnd(text.at(end)))
            ++end;
        if (!each(start, end, end < n))
            return;
        start = end + 1;
    }
}

bool isRing(const QString &text, qsizetype start, qsizetype end)
{
    return QStringView(text).mid(start, end - start).trimmed().compare(u"RING"_s, Qt::CaseInsensitive) == 0;
}

} // namespace

QString FromBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

QString TightenEquals(QString text)
{
    return text.replace(u" = "_s, u"="_s, Qt::CaseInsensitive);
}

bool HasRingLine(const QString &text, qsizetype from, bool terminatedOnly)
{
    bool found = false;
    forEachLine(text, from, [&](qsizetype start, qsizetype end, bool terminated) {
        if ((terminated || !terminatedOnly) && isRing(text, start, end))
            found = true;
        return !found;
    });
    return found;
}

QString RemoveRingLines(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = start;
        while (end < n && !isLineEnd(text.at(end)))
            ++end;
        qsizetype next = end;
        if (next < n) {
            // A RING line takes its whole line end with it (CR LF, LF CR, or one of them).
            if (next + 1 < n && isLineEnd(text.at(next + 1)) && text.at(next + 1) != text.at(next))
                next += 2;
            else
                next += 1;
        }
        if (!isRing(text, start, end))
            out += QStringView(text).mid(start, next - start);
        start = next;
        if (next == end)
            break;
    }
    return out;
}

bool IsComplete(const QString &buffer)
{
    if (has(buffer, "MESG="_L1))
        return true;
    for (QLatin1StringView hex : {"\n80"_L1, "\r80"_L1, "\n04"_L1, "\r04"_L1}) {
        if (buffer.contains(hex))
            return true;
    }
    const qsizetype number = buffer.indexOf("NMBR="_L1, 0, Qt::CaseInsensitive);
    if (number < 0)
        return false;
    // A number followed by the next ring, whether or not a ring came before the block.
    if (HasRingLine(buffer, number + 5))
        return true;
    if (has(buffer, "DATE="_L1) && has(buffer, "TIME="_L1) && has(buffer, "NAME="_L1)) {
        const qsizetype lastEquals = buffer.lastIndexOf(u'=');
        for (qsizetype i = lastEquals + 1; i < buffer.size(); ++i) {
            if (isLineEnd(buffer.at(i)))
                return true;
        }
    }
    return false;
}

bool Cap(QString &buffer)
{
    if (buffer.size() <= MaxChars)
        return false;
    // Down to half the limit, so that a stream of text without a block is cut now and then, not
    // at every read.
    qsizetype cut = buffer.size() - MaxChars / 2;
    while (cut < buffer.size() && !isLineEnd(buffer.at(cut - 1)))
        ++cut;
    while (cut < buffer.size() && isLineEnd(buffer.at(cut)))
        ++cut;
    buffer.remove(0, cut);
    return true;
}

Outcome Take(QString &buffer, const QString &received)
{
    Outcome outcome;
    // The whole buffer: a " = " may have been split between two reads.
    buffer = TightenEquals(buffer + received);
    outcome.dropped = Cap(buffer);
    if (!IsComplete(buffer))
        return outcome;
    outcome.complete = true;
    buffer = TightenEquals(RemoveRingLines(buffer));
    outcome.entry = Globals::ParseCIDData(buffer);
    if (outcome.entry.CIDFound)
        buffer.clear();
    return outcome;
}

} // namespace ModemBuffer
