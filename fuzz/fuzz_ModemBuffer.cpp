// Feeds any bytes to the modem's buffer as a run of reads (split at NUL bytes), each byte one
// Latin-1 character; an empty read (two NUL bytes in a row) is a quiet line. The buffer never grows
// past its limit, only a complete block gives calls, and every call names its caller.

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
        const ModemBuffer::Outcome outcome = read.isEmpty() ? ModemBuffer::TakeFinished(buffer)
                                                            : ModemBuffer::Take(buffer, ModemBuffer::FromBytes(read));
        if (buffer.size() > ModemBuffer::MaxChars)
            __builtin_trap();
        if (!outcome.calls.isEmpty() && !outcome.complete)
            __builtin_trap();
        for (const CIDEntry &call : outcome.calls) {
            if (!call.CIDFound
                || (call.CIDName == QLatin1String("No Name Sent") && call.CIDNumber == QLatin1String("No Number Sent")))
                __builtin_trap();
        }
    }
    return 0;
}
