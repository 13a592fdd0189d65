// Feeds any bytes, read as the modem delivers them (one byte, one Latin-1 character), to the
// caller-ID decoder.

#include "processing/CallerIdDecoder.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    const CIDEntry e = Globals::ParseCIDData(text);
    if (e.CIDFound && (e.CIDName.isNull() || e.CIDNumber.isNull() || !e.CIDDate.isValid()))
        __builtin_trap();
    return 0;
}
