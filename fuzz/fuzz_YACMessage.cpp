// Feeds any bytes to a YAC connection: the first byte sets the size of each read, the rest is
// what the server sends. The kept text is the start of what was sent, within the cap; a call has
// a clean name and a number of digits, a message has no NUL or LF, and either reads back the same
// when it is sent again.

#include "sources/NetworkText.h"
#include "sources/YACMessage.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype chunk = data[0] + 1;
    const QByteArray sent(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);

    QByteArray text;
    bool dropped = false;
    for (qsizetype at = 0; at < sent.size(); at += chunk) {
        dropped = YACMessage::Take(text, QByteArrayView(sent).sliced(at, std::min(chunk, sent.size() - at))).dropped
                  || dropped;
        if (text.size() > YACMessage::MaxBytes)
            __builtin_trap();
    }
    if (text != sent.left(YACMessage::MaxBytes) || dropped != (sent.size() > YACMessage::MaxBytes))
        __builtin_trap();

    const YACMessage::Message message = YACMessage::Parse(text);
    if (message.isCall) {
        if (!message.text.isEmpty() || std::any_of(message.name.cbegin(), message.name.cend(), NetworkText::IsControl))
            __builtin_trap();
        if (std::any_of(message.number.cbegin(), message.number.cend(), [](QChar c) { return c < u'0' || c > u'9'; }))
            __builtin_trap();
        if (!message.name.contains(u'~')) {
            const YACMessage::Message again =
                YACMessage::Parse((u"@CALL"_s + message.name + u'~' + message.number).toUtf8());
            if (!again.isCall || again.name != message.name || again.number != message.number)
                __builtin_trap();
        }
    } else {
        if (message.text.contains(u'\0') || message.text.contains(u'\n'))
            __builtin_trap();
        if (!message.text.startsWith("@CALL"_L1, Qt::CaseInsensitive)) {
            const YACMessage::Message again = YACMessage::Parse(message.text.toUtf8());
            if (again.isCall || again.text != message.text)
                __builtin_trap();
        }
    }
    return 0;
}
