#pragma once

// The payload of a KITE datagram: every message of the KITE protocol is one UDP datagram of 136
// bytes (type, port, name, number). Free of sockets: KITEProtocol builds its datagrams here and
// reads each received one with Read before it acts on the type.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace KITEDatagram {

// Every payload the program builds has this size; Read never looks past it.
inline constexpr qsizetype Size = 136;
// The name and the number each have a field of this many bytes.
inline constexpr qsizetype TextBytes = 64;

inline constexpr qint32 Subscribe = 1;
inline constexpr qint32 Unsubscribe = 2;
inline constexpr qint32 IncomingCall = 3;

struct Datagram
{
    qint32 type = 0;
    qint32 port = 0;  // the port a subscriber listens on; read for every type
    QString name;
    QString number;
};

// Type 1, with the port the subscriber listens on.
QByteArray MakeSubscribe(qint32 listenPort);

// Type 2; the port and both texts are zero.
QByteArray MakeUnsubscribe();

// Type 3 with the name and number as UTF-8, each cut to at most 64 bytes. A longer text loses
// the whole character that would straddle the cut, so the field stays valid UTF-8: half a
// character would turn the whole field into Latin-1 at the receiver.
QByteArray MakeKITEIncomingCall(const QString &name, const QString &number);

// Any payload, of any length. Bytes past the 136th are ignored; a shorter payload reads as if it
// were filled up with zero bytes, so a missing byte of the type or port counts as 0 and a text
// field that lies past the end is empty. From each text field every zero byte is removed, wherever
// it stands; the rest is decoded (UTF-8, else Latin-1), its control characters made blanks, and
// trimmed, so that a name arrives clean however its sender padded it.
Datagram Read(QByteArrayView payload);

}  // namespace KITEDatagram
