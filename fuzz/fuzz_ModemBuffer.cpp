// Feeds any bytes to the modem's buffer as a run of reads (split at NUL bytes), each byte one
// Latin-1 character: the buffer never grows past its limit, and a found call empties it.

#include "sources/ModemBuffer.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> reads = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
    QString buffer;
    for (const QByteArray &read : reads) {
        const ModemBuffer::Outcome outcome = ModemBuffer::Take(buffer, ModemBuffer::FromBytes(read));
        if (buffer.size() > ModemBuffer::MaxChars)
            __builtin_trap();
        if (outcome.entry.CIDFound && (!outcome.complete || !buffer.isEmpty()))
            __builtin_trap();
    }
    return 0;
}
