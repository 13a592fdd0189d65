// Feeds any bytes, read as the contents of a contacts file, to the vCard reader.

#include "platform/VCard.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto limit = qsizetype(size);
    const QList<VCard> cards = parseVCards(QByteArrayView(data, limit));
    // Whatever the bytes, no text and no picture of a card is longer than the file it came from.
    for (const VCard &card : cards) {
        for (const QString *text :
             {&card.uid, &card.formattedName, &card.nickname, &card.firstName, &card.lastName, &card.organization}) {
            if (text->size() > limit)
                __builtin_trap();
        }
        for (const VCardPhone &phone : card.phones) {
            if (phone.label.size() > limit || phone.number.size() > limit)
                __builtin_trap();
        }
        if (card.photo.size() > limit)
            __builtin_trap();
    }
    return 0;
}
