#pragma once

// The caller-ID modem's text, collected between reads until it holds one complete caller-ID
// block. Free of ports and windows: the main window's data handler reads the port, logs and
// hands each read to Take, then passes a found call to the pipeline.

#include "records/CIDEntry.h"

#include <QByteArray>
#include <QString>

namespace ModemBuffer {

// The buffer never holds more than this many characters: a caller-ID block is a few hundred.
inline constexpr qsizetype MaxChars = 4096;

// The modem speaks bytes: each byte becomes one character (Latin-1).
QString FromBytes(const QByteArray &bytes);

// Every " = " becomes "=" (a modem that puts blanks around the equals sign yields the same tags).
QString TightenEquals(QString text);

// True when a line of its own reads RING (any letter case, blanks around it allowed).
// `terminatedOnly`: the line must already have its carriage return or line feed.
bool HasRingLine(const QString &text, qsizetype from = 0, bool terminatedOnly = true);

// Removes every line that reads RING, with its line end; RING inside other text stays.
QString RemoveRingLines(const QString &text);

// The call-complete rule: a hex message (MESG= or 80/04 at a line start), a number followed by a
// RING line, or DATE=, TIME=, NMBR= and NAME= with the last tagged line finished.
bool IsComplete(const QString &buffer);

// Over MaxChars characters, drops the oldest text up to a line boundary so that at most half of
// MaxChars remain (all of it when that newest half holds no line boundary). True when it dropped.
bool Cap(QString &buffer);

struct Outcome
{
    bool complete = false;  // the call-complete rule held
    bool dropped = false;   // the buffer was over its size and lost its oldest text
    CIDEntry entry;         // the decoded call; entry.CIDFound tells whether there was one
};

// One read of the modem: appends it, tightens the buffer's equals signs, caps the buffer and, when
// the block is complete, removes the RING lines, tightens the whole buffer and decodes it. A found
// call empties the buffer; a block that decodes to nothing stays for the next read.
Outcome Take(QString &buffer, const QString &received);

} // namespace ModemBuffer
