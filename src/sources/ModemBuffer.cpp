#include "sources/ModemBuffer.h"

#include "processing/CallerIdDecoder.h"

#include <array>

using namespace Qt::StringLiterals;

namespace ModemBuffer {

namespace {

bool isLineEnd(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// The tags of the tagged form, in the order of their bits in Block::tags.
constexpr std::array<QLatin1StringView, 5> Tags{"DATE="_L1, "TIME="_L1, "NMBR="_L1, "NAME="_L1, "MESG="_L1};
constexpr unsigned DateBit = 1u << 0;
constexpr unsigned TimeBit = 1u << 1;
constexpr unsigned NumberBit = 1u << 2;
constexpr unsigned NameBit = 1u << 3;
constexpr unsigned MessageBit = 1u << 4;
constexpr unsigned AllFour = DateBit | TimeBit | NumberBit | NameBit;

// One line of the buffer: its text [start, end), and its line end up to `next`. A line end is a
// run of CR and LF characters; the run holds an empty line when it has two LFs ("\r\n\r\n",
// "\n\n"), or two CRs and no LF.
struct Line
{
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype next = 0;
    bool terminated = false;
    bool emptyLineAfter = false;
    LineKind kind = LineKind::Other;
    unsigned tag = 0;  // the tag's bit, for a tagged line
    int block = -1;    // the block it belongs to
};

struct Block
{
    QList<qsizetype> lines;  // indexes of its lines, in order
    bool hex = false;
    unsigned tags = 0;
    bool closed = false;  // something that is not part of it came after it
};

QStringView viewOf(const QString &text, const Line &line)
{
    return QStringView(text).mid(line.start, line.end - line.start);
}

QList<Line> linesOf(const QString &text)
{
    QList<Line> lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
        Line line;
        line.start = start;
        line.end = start;
        while (line.end < n && !isLineEnd(text.at(line.end)))
            ++line.end;
        int crs = 0;
        int lfs = 0;
        line.next = line.end;
        for (; line.next < n && isLineEnd(text.at(line.next)); ++line.next) {
            if (text.at(line.next) == u'\n')
                ++lfs;
            else
                ++crs;
        }
        line.terminated = line.next > line.end;
        line.emptyLineAfter = lfs >= 2 || (lfs == 0 && crs >= 2);
        lines.append(line);
        start = line.next;
    }
    return lines;
}

// The tag of a tagged line: the one that stands first in it.
unsigned tagOf(QStringView line)
{
    unsigned tag = 0;
    qsizetype first = line.size();
    for (std::size_t t = 0; t < Tags.size(); ++t) {
        const qsizetype at = line.indexOf(Tags[t], 0, Qt::CaseInsensitive);
        if (at >= 0 && at < first) {
            first = at;
            tag = 1u << t;
        }
    }
    return tag;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Byte n (from 1) of a message written in hex, as the decoder reads it: the leading hex digits of
// its pair.
int byteValue(QStringView text, qsizetype n)
{
    int value = 0;
    for (QChar c : text.mid(2 * (n - 1), 2)) {
        const int d = hexDigit(c);
        if (d < 0)
            break;
        value = value * 16 + d;
    }
    return value;
}

enum class HexState { Waiting, Complete, Broken };

// A message's length byte tells how many bytes follow it before the checksum. It is complete once
// the checksum has arrived, or once its line has ended with every announced byte there; a line that
// ends short of them is broken.
HexState hexState(QStringView text, bool terminated)
{
    text = text.trimmed();
    const qsizetype have = text.size() / 2;
    if (text.size() < 4)
        return terminated ? HexState::Broken : HexState::Waiting;
    const qsizetype need = 2 + byteValue(text, 2);
    if (have > need)
        return HexState::Complete;
    if (!terminated)
        return HexState::Waiting;
    return have == need ? HexState::Complete : HexState::Broken;
}

bool startsWithMessageType(QStringView text)
{
    return text.startsWith(u"80"_s) || text.startsWith(u"04"_s);
}

// The value of a MESG= line, from just after its tag.
QStringView messageValue(QStringView line)
{
    return line.mid(line.indexOf(Tags[4], 0, Qt::CaseInsensitive) + Tags[4].size()).trimmed();
}

// Cuts the buffer's lines into blocks.
QList<Block> blocksOf(const QString &text, QList<Line> &lines)
{
    QList<Block> blocks;
    int current = -1;
    // An empty line came after the current block: it takes no more lines, and the next text ends it.
    bool emptyLineSeen = false;
    const auto close = [&] {
        if (current >= 0)
            blocks[current].closed = true;
        current = -1;
        emptyLineSeen = false;
    };
    const auto start = [&](bool hex) {
        close();
        blocks.append(Block());
        blocks.last().hex = hex;
        current = int(blocks.size() - 1);
    };
    // Whether a tagged line starts a block of its own rather than joining the current one. A
    // second number line belongs to the same call (some modems send NMBR= twice, the number first).
    const auto startsABlock = [&](unsigned tag) {
        if (current < 0 || emptyLineSeen || blocks[current].hex)
            return true;
        const unsigned tags = blocks[current].tags;
        return (tags & AllFour) == AllFour || ((tags & tag) && tag != NumberBit);
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        Line &line = lines[i];
        const QStringView view = viewOf(text, line);
        if (view.trimmed().isEmpty()) {
            if (line.terminated && current >= 0)
                emptyLineSeen = true;
            continue;
        }
        if (emptyLineSeen)
            close();
        line.kind = Classify(view);
        switch (line.kind) {
        case LineKind::Other:
            break;
        case LineKind::Ring:
            // Only a finished RING line: an unfinished one may still become RINGING.
            if (line.terminated)
                close();
            break;
        case LineKind::Hex:
            start(true);
            break;
        case LineKind::Tag:
            line.tag = tagOf(view);
            if (startsABlock(line.tag))
                start(false);
            blocks[current].tags |= line.tag;
            break;
        }
        if (line.kind == LineKind::Hex || line.kind == LineKind::Tag) {
            blocks[current].lines.append(i);
            line.block = current;
        }
        if (line.emptyLineAfter && current >= 0)
            emptyLineSeen = true;
    }
    return blocks;
}

enum class BlockState { Waiting, Decode, Broken };

BlockState stateOfMessage(QStringView text, bool terminated)
{
    switch (hexState(text, terminated)) {
    case HexState::Waiting:
        return BlockState::Waiting;
    case HexState::Complete:
        return BlockState::Decode;
    case HexState::Broken:
        break;
    }
    return BlockState::Broken;
}

// `quiet`: nothing has come for a while, so a block whose last line has ended is finished.
BlockState stateOf(const QString &text, const QList<Line> &lines, const Block &block, bool quiet)
{
    const Line &last = lines.at(block.lines.last());
    if (block.hex)
        return stateOfMessage(viewOf(text, last), last.terminated);
    if (block.tags == MessageBit) {
        // MESG= alone (it never repeats in a block): a hex message after the tag is complete by
        // its bytes, like one on a line of its own.
        const QStringView value = messageValue(viewOf(text, last));
        if (startsWithMessageType(value))
            return stateOfMessage(value, last.terminated);
    }
    if (block.closed)
        return BlockState::Decode;
    if (!last.terminated)
        return BlockState::Waiting;
    if (quiet || (block.tags & AllFour) == AllFour)
        return BlockState::Decode;
    return BlockState::Waiting;
}

// The text the decoder is given for a block: its own lines only.
QString textOf(const QString &text, const QList<Line> &lines, const Block &block)
{
    QString out;
    // A hex message counts only at the start of a line.
    if (block.hex)
        out += u'\n';
    for (qsizetype i : block.lines) {
        out += viewOf(text, lines.at(i));
        out += u"\r\n"_s;
    }
    return out;
}

// Whether the decoded block names a caller: a name or a number, not just the placeholders.
bool namesACaller(const CIDEntry &entry)
{
    const QString name = entry.CIDName.trimmed();
    const QString number = entry.CIDNumber.trimmed();
    return entry.CIDFound
           && ((!name.isEmpty() && name != u"No Name Sent"_s) || (!number.isEmpty() && number != u"No Number Sent"_s));
}

// Decodes every complete block of the buffer into the outcome's calls and takes the text of the
// calls out of the buffer.
void decode(QString &buffer, Outcome &outcome, bool quiet)
{
    QList<Line> lines = linesOf(buffer);
    const QList<Block> blocks = blocksOf(buffer, lines);
    qsizetype lastCallLine = -1;
    for (const Block &block : blocks) {
        const BlockState state = stateOf(buffer, lines, block, quiet);
        if (state == BlockState::Waiting)
            continue;
        outcome.complete = true;
        if (state == BlockState::Broken)
            continue;
        const CIDEntry entry = Globals::ParseCIDData(textOf(buffer, lines, block));
        if (!namesACaller(entry))
            continue;
        outcome.calls.append(entry);
        lastCallLine = block.lines.last();
    }
    if (lastCallLine < 0)
        return;

    // The call's text leaves the buffer, and with it what came before and the finished lines after
    // it that start no block (RING, empty lines, OK).
    qsizetype consumed = lines.at(lastCallLine).next;
    for (qsizetype i = lastCallLine + 1; i < lines.size(); ++i) {
        const Line &line = lines.at(i);
        if (line.block >= 0 || !line.terminated)
            break;
        consumed = line.next;
    }
    buffer.remove(0, consumed);
}

}  // namespace

QString FromBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

QString TightenEquals(QString text)
{
    return text.replace(u" = "_s, u"="_s, Qt::CaseInsensitive);
}

LineKind Classify(QStringView line)
{
    const QStringView trimmed = line.trimmed();
    if (trimmed.compare(u"RING"_s, Qt::CaseInsensitive) == 0)
        return LineKind::Ring;
    if (tagOf(trimmed))
        return LineKind::Tag;
    if (startsWithMessageType(trimmed))
        return LineKind::Hex;
    return LineKind::Other;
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
    // The whole buffer: a " = " may have been split between two reads. The blocks are taken before
    // the buffer is capped: a read that brings many calls at once loses none of them.
    buffer = TightenEquals(buffer + received);
    decode(buffer, outcome, false);
    outcome.dropped = Cap(buffer);
    return outcome;
}

Outcome TakeFinished(QString &buffer)
{
    Outcome outcome;
    decode(buffer, outcome, true);
    return outcome;
}

}  // namespace ModemBuffer
