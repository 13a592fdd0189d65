// Reads any bytes as a KITE payload: the reading depends only on the first 136 bytes (a shorter
// payload as if zero-filled), the texts come out trimmed and free of control characters, and
// what was read survives being built and read again when it fits its fields; a text too long for
// its field is cut between two characters.

#include "sources/KITEDatagram.h"
#include "sources/NetworkText.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

bool clean(const QString &text)
{
    return text == text.trimmed() && std::none_of(text.cbegin(), text.cend(), NetworkText::IsControl);
}

bool same(const KITEDatagram::Datagram &a, const KITEDatagram::Datagram &b)
{
    return a.type == b.type && a.port == b.port && a.name == b.name && a.number == b.number;
}

// The field a text's UTF-8 bytes should fill, found the slow way: the longest start of at most 64
// bytes that decodes to whole characters, zero-filled.
QByteArray fieldFor(const QByteArray &utf8)
{
    qsizetype length = std::min(utf8.size(), KITEDatagram::TextBytes);
    while (length > 0 && QString::fromUtf8(utf8.left(length)).toUtf8() != utf8.left(length))
        --length;
    // Only a character split at the end can make a start fail, and none is longer than 4 bytes.
    if (utf8.size() > KITEDatagram::TextBytes && length < KITEDatagram::TextBytes - 3)
        __builtin_trap();
    return utf8.left(length).leftJustified(KITEDatagram::TextBytes, '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray payload(reinterpret_cast<const char *>(data), qsizetype(size));
    const KITEDatagram::Datagram read = KITEDatagram::Read(payload);
    if (!same(read, KITEDatagram::Read(payload.leftJustified(KITEDatagram::Size, '\0', true))))
        __builtin_trap();
    if (!clean(read.name) || !clean(read.number))
        __builtin_trap();

    const QByteArray call = KITEDatagram::MakeKITEIncomingCall(read.name, read.number);
    const QByteArray subscribe = KITEDatagram::MakeSubscribe(read.port);
    if (call.size() != KITEDatagram::Size || subscribe.size() != KITEDatagram::Size)
        __builtin_trap();
    if (read.name.toUtf8().size() <= KITEDatagram::TextBytes && read.number.toUtf8().size() <= KITEDatagram::TextBytes
        && !same(KITEDatagram::Read(call), {KITEDatagram::IncomingCall, 0, read.name, read.number}))
        __builtin_trap();
    if (!same(KITEDatagram::Read(subscribe), {KITEDatagram::Subscribe, read.port, {}, {}}))
        __builtin_trap();

    // Texts of any length and script are cut to their fields between two characters.
    for (const QString &any : {QString::fromLatin1(payload), QString::fromUtf8(payload)}) {
        const QByteArray built = KITEDatagram::MakeKITEIncomingCall(any, any);
        const QByteArray field = fieldFor(any.toUtf8());
        if (built.size() != KITEDatagram::Size || built.mid(8, 64) != field || built.mid(72, 64) != field)
            __builtin_trap();
    }
    return 0;
}
