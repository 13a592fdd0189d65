/*
 * Collects one connection's bytes up to MaxBytes, then decodes them and splits the text into a
 * call's name and digits or a plain text message.
 */
#include "sources/YACMessage.h"

#include "sources/NetworkText.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace YACMessage {

Outcome Take(QByteArray &text, QByteArrayView received)
{
    // Room never goes below zero: with 4000 bytes kept and 200 received, room is 96, so 96 bytes
    // are appended and dropped is true; once the text is full, each later read is dropped whole.
    const qsizetype room = std::max<qsizetype>(0, MaxBytes - text.size());
    text.append(received.first(std::min(room, received.size())));
    return Outcome{received.size() > room};
}

Message Parse(QByteArrayView bytes)
{
    Message message;
    QString text = NetworkText::Decode(bytes);
    if (!text.startsWith("@CALL"_L1, Qt::CaseInsensitive)) {
        text.removeIf([](QChar c) { return c == u'\0' || c == u'\n'; });
        message.text = std::move(text);
        return message;
    }
    message.isCall = true;
    // Skips the five characters of "@CALL".
    const QStringView rest = QStringView(text).sliced(5);
    const qsizetype tilde = rest.indexOf(u'~');
    QString name = rest.first(tilde < 0 ? rest.size() : tilde).toString();
    name.removeIf([](QChar c) { return c == u'\0' || c == u'\r' || c == u'\n'; });
    message.name = NetworkText::Blanked(std::move(name));
    if (tilde >= 0) {
        const qsizetype second = rest.indexOf(u'~', tilde + 1);
        // Without a second tilde the number field runs to the end of the text.
        const QStringView field = rest.sliced(tilde + 1, (second < 0 ? rest.size() : second) - tilde - 1);
        for (QChar c : field) {
            if (c >= u'0' && c <= u'9')
                message.number += c;
        }
    }
    return message;
}

}  // namespace YACMessage
