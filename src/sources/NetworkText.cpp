#include "sources/NetworkText.h"

#include <QStringDecoder>

namespace NetworkText {

QString Decode(QByteArrayView bytes)
{
    // Stateless: a sequence cut off at the end is an error here, not something kept for later.
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

bool IsControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

QString Blanked(QString text)
{
    for (QChar &c : text) {
        if (IsControl(c))
            c = QLatin1Char(' ');
    }
    return text;
}

}  // namespace NetworkText
