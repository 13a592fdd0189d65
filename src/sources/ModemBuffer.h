#pragma once

// The caller-ID modem's text, collected between reads and cut into caller-ID blocks. Free of ports
// and windows: the sources' data handler reads the port, logs and hands each read to Take, then
// passes every call found to the pipeline; when the line has been quiet for a moment it asks
// TakeFinished for the blocks that nothing followed.
//
// A block is a run of tagged lines (a line holding DATE=, TIME=, NMBR=, NAME= or MESG= anywhere in
// it, such as "DDN_NMBR=..."), or one line that holds a caller-ID message in hex (80 multiple
// data, 04 single data). A tagged block ends at a RING line, at an empty line, at the first line of
// the next block (a hex line, a tag the block already has, except a second NMBR=, which belongs to
// the same call, or any tag after a block that has all four of DATE=, TIME=, NMBR= and NAME=). Other
// lines (OK, noise) belong to no block. A block is decoded once it is finished:
//   - tagged: all of DATE=, TIME=, NMBR= and NAME= with the last line ended; or ended by a RING
//     line, by the next block or by an empty line with more text after it. A block that nothing
//     but an empty line follows waits for the quiet (TakeFinished);
//   - hex (also after MESG=): every byte that its length byte announces has arrived, with its
//     checksum or the end of its line.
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
// it allowed), a tagged line (DATE=, TIME=, NMBR=, NAME= or MESG= anywhere in it), the start of a
// hex message (80 or 04 at its start), or anything else. RING inside other text is no RING line.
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

// One read of the modem: appends it, tightens the buffer's equals signs, decodes every finished
// block and caps what is left. The text up to the end of the last block that gave a call (with the
// RING, empty and other finished lines after it) leaves the buffer; the rest waits for the next
// read.
Outcome Take(QString &buffer, const QString &received);

// The line has been quiet since the last read: every tagged block whose last line has ended is
// finished now (a caller who hung up before the next RING), and is decoded as Take decodes.
Outcome TakeFinished(QString &buffer);

}  // namespace ModemBuffer
