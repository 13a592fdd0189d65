#pragma once

// The caller-ID modem's text, collected between reads and cut into caller-ID blocks. Free of ports
// and windows: the sources' data handler reads the port, logs and hands each read to Take, then
// passes every call found to the pipeline.
//
// A block is a run of tagged lines (DATE=, TIME=, NMBR=, NAME=, MESG=) in which no tag repeats, or
// one line that holds a caller-ID message in hex (80 multiple data, 04 single data). A RING line,
// a hex line or a tag that the block already has ends a block; other lines (OK, empty lines,
// noise) belong to none. A block is decoded once it is complete:
//   - tagged: all of DATE=, TIME=, NMBR= and NAME= with the last line finished; MESG= with a
//     number or a name and the last line finished; or ended by what follows it;
//   - hex: every byte that its length byte announces has arrived, with its checksum or the end of
//     its line.
// A block that decodes to neither a name nor a number is no call: it stays in the buffer (and goes
// with the text before the next call, or with the buffer's cap).

#include "records/CIDEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

namespace ModemBuffer {

// The buffer never holds more than this many characters: a caller-ID block is a few hundred.
inline constexpr qsizetype MaxChars = 4096;

// The modem speaks bytes: each byte becomes one character (Latin-1).
QString FromBytes(const QByteArray &bytes);

// Every " = " becomes "=" (a modem that puts blanks around the equals sign yields the same tags).
QString TightenEquals(QString text);

// What a line of the modem's text is, by its own text: RING alone (any letter case, blanks around
// it allowed), a tagged line (DATE=, TIME=, NMBR=, NAME= or MESG= at its start), the start of a hex
// message (80 or 04 at its start), or anything else. RING inside other text is no RING line.
enum class LineKind { Other, Ring, Tag, Hex };
LineKind Classify(QStringView line);

// Over MaxChars characters, drops the oldest text up to a line boundary so that at most half of
// MaxChars remain (all of it when that newest half holds no line boundary). True when it dropped.
bool Cap(QString &buffer);

struct Outcome
{
    bool complete = false;  // a block was complete
    bool dropped = false;   // the buffer was over its size and lost its oldest text
    QList<CIDEntry> calls;  // the calls decoded, in the order of their blocks
};

// One read of the modem: appends it, tightens the buffer's equals signs, decodes every complete
// block and caps what is left. The text up to the end of the last block that gave a call (with the
// RING, empty and other finished lines after it) leaves the buffer; the rest waits for the next
// read.
Outcome Take(QString &buffer, const QString &received);

}  // namespace ModemBuffer
