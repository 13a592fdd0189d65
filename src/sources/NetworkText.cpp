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

}  // namespace NetworkText
