#include "platform/ControlCharacters.h"

namespace ControlCharacters {

QString Blanked(QString text, QChar blank)
{
    // Most texts hold none: they are handed back without a copy.
    const QChar *read = text.constData();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size && !IsControl(read[i]))
        ++i;
    if (i == size)
        return text;
    QChar *write = text.data();
    for (; i < size; ++i) {
        if (IsControl(write[i]))
            write[i] = blank;
    }
    return text;
}

}  // namespace ControlCharacters
