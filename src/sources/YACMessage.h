#pragma once

// What a YAC server sends on one connection: a call ("@CALL<name>~<number>") or a text message.
// Free of sockets: the listener collects the connection's bytes with Take and reads them with
// Parse when the server has closed the connection.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace YACMessage {

// The text of one connection is kept up to this many bytes; a YAC message is a line or two.
inline constexpr qsizetype MaxBytes = 64 * 1024;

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
    QString name;    // a call's: the text after "@CALL" up to the first "~", not trimmed
    QString number;  // a call's: the digits 0-9 between the first and the second "~"
    QString text;    // a message's: the whole text without its NUL and LF characters (CR stays)
};

// The bytes of one connection, decoded as UTF-8 (Latin-1 when they are not valid UTF-8). A text
// that begins with "@CALL" in any letter case is a call; control characters in its name become
// blanks. Anything else is a text message.
Message Parse(QByteArrayView bytes);

}  // namespace YACMessage
