// Feeds any bytes, as the older text call log, to the line splitter (whole and in pieces whose
// size the first byte picks) and the line reader, and checks what they give: the same lines
// whatever the pieces, no line end inside a line, no line beyond the limit, and every date that
// decodes is a valid SQL date-time text that decodes back to itself.

#include "records/CallLog.h"
#include "records/OldCallLog.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Line
{
    QByteArray bytes;
    bool tooLong;
    bool operator==(const Line &) const = default;
};

QList<Line> split(QByteArrayView input, qsizetype piece)
{
    QList<Line> lines;
    Globals::OldCallLogSplitter splitter;
    const auto collect = [&lines](QByteArrayView line, bool tooLong) { lines.append({line.toByteArray(), tooLong}); };
    for (qsizetype i = 0; i < input.size(); i += piece)
        splitter.feed(input.sliced(i, qMin(piece, input.size() - i)), collect);
    splitter.finish(collect);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Local time without daylight-saving gaps, so that every decoded time exists.
    setenv("TZ", "UTC", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 17;
    const QByteArrayView input(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);

    const QList<Line> whole = split(input, qMax<qsizetype>(input.size(), 1));
    if (split(input, piece) != whole)
        __builtin_trap();

    qsizetype total = 0;
    for (const Line &line : whole) {
        total += line.bytes.size();
        if (line.bytes.contains('\r') || line.bytes.contains('\n')
            || line.bytes.size() > Globals::OldCallLogSplitter::MaxLineBytes)
            __builtin_trap();
        if (line.tooLong)
            continue;
        const Globals::OldCallLogLine parsed = Globals::ParseOldCallLogLine(Globals::DecodeOldCallLogLine(line.bytes));
        if (!parsed.date.isValid())
            continue;
        const QString text = Globals::DBDateTime(parsed.date);
        if (text.size() != 19 || parsed.date.time().second() != 0)
            __builtin_trap();
        const QString fields = text.first(4) + u'|' + text.sliced(5, 2) + u'|' + text.sliced(8, 2) + u'|'
                               + text.sliced(11, 2) + u'|' + text.sliced(14, 2);
        if (Globals::DBDateTime(Globals::DecodeDate(fields)) != text)
            __builtin_trap();
    }
    if (total > input.size())
        __builtin_trap();
    return 0;
}
