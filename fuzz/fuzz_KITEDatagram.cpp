// Reads any bytes as a KITE payload: the reading depends only on the first 136 bytes (a shorter
// payload as if zero-filled), the texts come out trimmed and free of control characters, and
// what was read survives being built and read again when it fits its fields.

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

    // Texts of any length are cut to their fields.
    const QString any = QString::fromLatin1(payload);
    if (KITEDatagram::MakeKITEIncomingCall(any, any).size() != KITEDatagram::Size)
        __builtin_trap();
    return 0;
}
