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

// One line of the buffer: [start, end), and whether its CR or LF has arrived.
struct Line
{
    qsizetype start = 0;
    qsizetype end = 0;
    bool terminated = false;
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
        qsizetype end = start;
        while (end < n && !isLineEnd(text.at(end)))
            ++end;
        Line line;
        line.start = start;
        line.end = end;
        line.terminated = end < n;
        lines.append(line);
        start = end + 1;
    }
    return lines;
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
    line = line.trimmed();
    return line.mid(Tags[4].size()).trimmed();
}

// Cuts the buffer's lines into blocks.
QList<Block> blocksOf(const QString &text, QList<Line> &lines)
{
    QList<Block> blocks;
    int current = -1;
    const auto close = [&] {
        if (current >= 0)
            blocks[current].closed = true;
        current = -1;
    };
    const auto start = [&](bool hex) {
        close();
        blocks.append(Block());
        blocks.last().hex = hex;
        current = int(blocks.size() - 1);
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        Line &line = lines[i];
        line.kind = Classify(viewOf(text, line));
        switch (line.kind) {
        case LineKind::Other:
            continue;
        case LineKind::Ring:
            // Only a finished RING line: an unfinished one may still become RINGING.
            if (line.terminated)
                close();
            continue;
        case LineKind::Hex:
            start(true);
            break;
        case LineKind::Tag: {
            const QStringView trimmed = viewOf(text, line).trimmed();
            for (std::size_t t = 0; t < Tags.size() && !line.tag; ++t) {
                if (trimmed.startsWith(Tags[t], Qt::CaseInsensitive))
                    line.tag = 1u << t;
            }
            if (current < 0 || blocks[current].hex || (blocks[current].tags & line.tag))
                start(false);
            blocks[current].tags |= line.tag;
            break;
        }
        }
        blocks[current].lines.append(i);
        line.block = current;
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

BlockState stateOf(const QString &text, const QList<Line> &lines, const Block &block)
{
    const Line &last = lines.at(block.lines.last());
    if (block.hex)
        return stateOfMessage(viewOf(text, last), last.terminated);
    if (!(block.tags & AllFour)) {
        // MESG= alone (it never repeats in a block): a whole hex message after the tag, or a
        // value that waits for its line end.
        const QStringView value = messageValue(viewOf(text, last));
        if (startsWithMessageType(value))
            return stateOfMessage(value, last.terminated);
        return last.terminated || block.closed ? BlockState::Decode : BlockState::Waiting;
    }
    if (block.closed)
        return BlockState::Decode;
    if (!last.terminated)
        return BlockState::Waiting;
    if ((block.tags & AllFour) == AllFour)
        return BlockState::Decode;
    if ((block.tags & MessageBit) && (block.tags & (NumberBit | NameBit)))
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

qsizetype after(const Line &line)
{
    return line.terminated ? line.end + 1 : line.end;
}

// Decodes every complete block of the buffer into the outcome's calls and takes the text of the
// calls out of the buffer.
void decode(QString &buffer, Outcome &outcome)
{
    QList<Line> lines = linesOf(buffer);
    const QList<Block> blocks = blocksOf(buffer, lines);
    qsizetype lastCallLine = -1;
    for (const Block &block : blocks) {
        const BlockState state = stateOf(buffer, lines, block);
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
    qsizetype consumed = after(lines.at(lastCallLine));
    for (qsizetype i = lastCallLine + 1; i < lines.size(); ++i) {
        const Line &line = lines.at(i);
        if (line.block >= 0 || !line.terminated)
            break;
        consumed = after(line);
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
    for (QLatin1StringView tag : Tags) {
        if (trimmed.startsWith(tag, Qt::CaseInsensitive))
            return LineKind::Tag;
    }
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
    decode(buffer, outcome);
    outcome.dropped = Cap(buffer);
    return outcome;
}

}  // namespace ModemBuffer
