#pragma once

// KITE datagrams as a test writes them to the real program.

#include <QByteArray>
#include <QtGlobal>

// A KITE datagram: the type and port as 32-bit little-endian integers, then the name and the
// number in 64 bytes each.
inline QByteArray kiteDatagram(qint32 type, qint32 port, const QByteArray &name = {}, const QByteArray &number = {})
{
    QByteArray bytes(136, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = char((type >> (8 * i)) & 0xFF);
        bytes[4 + i] = char((port >> (8 * i)) & 0xFF);
    }
    bytes.replace(8, qMin<qsizetype>(name.size(), 64), name.left(64));
    bytes.replace(72, qMin<qsizetype>(number.size(), 64), number.left(64));
    return bytes.left(136);
}
