#pragma once

// What a YAC server sends on one connection: a call ("@CALL<name>~<number>") or a text message.
// Free of sockets: the listener collects the connection's bytes with Take and reads them with
// Parse when the server has closed the connection.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace YACMessage {

// The text of one connection is kept up to this many bytes. A YAC text message is at most 300
// characters; a small cap also bounds what a thousand entries of the message history can hold.
inline constexpr qsizetype MaxBytes = 4 * 1024;
static_assert(MaxBytes >= 300 * 4, "the longest text message fits, in any UTF-8");

struct Outcome
{
    bool dropped = false;  // bytes of this read went past MaxBytes and were not kept
};

// Appends one read of the connection. Past MaxBytes the rest is dropped and the start is kept,
// since the start tells a call from a message.
Outcome Take(QByteArray &text, QByteArrayView received);

struct Message
{
    bool isCall = false;
    QString name;    // a call's: the text after "@CALL" up to the first "~", not trimmed, no NUL, CR or LF
    QString number;  // a call's: the digits 0-9 between the first and the second "~"
    QString text;    // a message's: the whole text without its NUL and LF characters (CR stays)
};

// The bytes of one connection, decoded as UTF-8 (Latin-1 when they are not valid UTF-8). A text
// that begins with "@CALL" in any letter case is a call; NUL, CR and LF leave its name (a sender's
// end byte or line end is no part of it) and other control characters become blanks. Anything else
// is a text message.
Message Parse(QByteArrayView bytes);

}  // namespace YACMessage
