// Feeds any bytes, as the reply lines of an SMTP server, to the reply reader, then checks that the
// texts it keeps are bounded and hold no control characters.

#include "platform/CurlMailSender.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

bool clean(const QString &text)
{
    if (text.size() > SmtpReplyText::MaxText)
        return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c == QChar(0x2028) || c == QChar(0x2029))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    SmtpReplyText reply;
    qsizetype start = 0;
    while (start <= input.size()) {
        qsizetype end = input.indexOf('\n', start);
        if (end < 0)
            end = input.size();
        reply.addLine(QByteArrayView(input).sliced(start, end - start + (end < input.size() ? 1 : 0)));
        if (!clean(reply.text()) || !clean(reply.refusalText()))
            __builtin_trap();
        start = end + 1;
    }
    return 0;
}
