/*
 * Builds and parses the fixed 136-byte KITE payload: a little-endian type at offset 0, the port at
 * 4, then two 64-byte text fields at 8 and 72. block zero-fills a buffer and writes the header,
 * putText lays UTF-8 into a field, and Read pads any input to Size before slicing the same offsets
 * back out.
 */
#include "sources/KITEDatagram.h"

#include "sources/NetworkText.h"

#include <QtEndian>

#include <algorithm>

namespace KITEDatagram {

namespace {

constexpr qsizetype PortAt = 4;
constexpr qsizetype NameAt = 8;
// 8 + 64 = 72, so the number field ends exactly at Size.
constexpr qsizetype NumberAt = NameAt + TextBytes;

QByteArray block(qint32 type, qint32 port)
{
    QByteArray payload(Size, '\0');
    qToLittleEndian(type, payload.data());
    qToLittleEndian(port, payload.data() + PortAt);
    return payload;
}

bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// All the bytes up to a field's width, else the longest start that ends between two characters.
qsizetype fittingBytes(QByteArrayView utf8)
{
    if (utf8.size() <= TextBytes)
        return utf8.size();
    // The first byte left out must begin a character; back up over the bytes of one split there.
    qsizetype cut = TextBytes;
    // A 3-byte character starting at byte 62 makes bytes 64 and 63 continuations, so cut stops at
    // 62 and 62 bytes are copied.
    while (cut > 0 && isContinuation(utf8[cut]))
        --cut;
    return cut;
}

void putText(QByteArray &payload, qsizetype at, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Bytes past the copied text keep block's zeros, which pad the field.
    std::copy_n(bytes.constData(), fittingBytes(bytes), payload.data() + at);
}

QString readText(QByteArrayView field)
{
    QByteArray bytes = field.toByteArray();
    bytes.removeIf([](char c) { return c == '\0'; });
    return NetworkText::Blanked(NetworkText::Decode(bytes)).trimmed();
}

}  // namespace

QByteArray MakeSubscribe(qint32 listenPort)
{
    return block(Subscribe, listenPort);
}

QByteArray MakeUnsubscribe()
{
    return block(Unsubscribe, 0);
}

QByteArray MakeKITEIncomingCall(const QString &name, const QString &number)
{
    QByteArray payload = block(IncomingCall, 0);
    putText(payload, NameAt, name);
    putText(payload, NumberAt, number);
    return payload;
}

Datagram Read(QByteArrayView payload)
{
    QByteArray padded(Size, '\0');
    // Copying into a zeroed buffer makes a short payload read as zero-filled.
    std::copy_n(payload.data(), std::min(payload.size(), Size), padded.data());
    Datagram datagram;
    datagram.type = qFromLittleEndian<qint32>(padded.constData());
    datagram.port = qFromLittleEndian<qint32>(padded.constData() + PortAt);
    datagram.name = readText(QByteArrayView(padded).sliced(NameAt, TextBytes));
    datagram.number = readText(QByteArrayView(padded).sliced(NumberAt, TextBytes));
    return datagram;
}

}  // namespace KITEDatagram
