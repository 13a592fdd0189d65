// Feeds any text as a message's sender, recipients, subject and body (fields split at NUL bytes)
// to the message writer, then checks what reaches the server: no control character in the
// envelope, exactly the program's own header lines, each ended by CR LF, and a body that decodes
// to the text it was made from.

#include "processing/MailMessage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

// Rejects any byte below 0x20 and DEL, so CR, LF, tab and NUL all fail; bytes above 0x7F pass,
// since the check is on the unsigned value.
bool clean(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (uchar(c) < 0x20 || uchar(c) == 0x7F)
            return false;
    }
    return true;
}

// Decodes line by line: a line ending in "=" is a soft break and joins the next, "=" with two hex
// digits is one byte, and every other line end becomes CR LF again; "a=\r\nb\r\n" splits into
// "a=", "b" and "", giving "ab\r\n".
QByteArray decodeQuotedPrintable(const QByteArray &text)
{
    QByteArray out;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype l = 0; l < lines.size(); ++l) {
        QByteArray line = lines[l];
        if (line.endsWith('\r'))
            line.chop(1);
        // Encoded lines are held to 76 characters, CR excluded.
        if (line.size() > 76)
            __builtin_trap();
        bool soft = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (line[i] != '=') {
                out += line[i];
            } else if (i + 1 == line.size()) {
                soft = true;
            } else {
                bool ok = false;
                out += char(line.mid(i + 1, 2).toInt(&ok, 16));
                if (!ok)
                    __builtin_trap();
                i += 2;
            }
        }
        if (!soft && l + 1 < lines.size())
            out += "\r\n";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> fields = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
    // A field past the last NUL reads as empty text.
    auto field = [&fields](qsizetype i) { return i < fields.size() ? QString::fromUtf8(fields[i]) : QString(); };

    OutgoingMail mail;
    mail.from = field(0);
    QString recipients = field(1);
    // Comma, semicolon and bar all separate recipients, and empty pieces stay in the list, so the
    // envelope check below passes only if the writer leaves them out.
    recipients.replace(u',', u'|').replace(u';', u'|');
    mail.recipients = recipients.split(u'|');
    mail.subject = field(2);
    mail.body = QStringLiteral("\r\n") + Globals::WithCrLf(field(3));
    // A fixed date keeps each input's output the same from run to run.
    mail.date = QDateTime(QDate(2026, 3, 21), QTime(14, 5, 7));

    const MailTransfer t = Globals::TransferOf(mail);
    if (!clean(t.from))
        __builtin_trap();
    for (const QByteArray &r : t.recipients) {
        if (r.isEmpty() || !clean(r))
            __builtin_trap();
    }

    const qsizetype end = t.content.indexOf("\r\n\r\n");
    if (end < 0)
        __builtin_trap();
    // The header keeps its last CR LF, so the loop's search for CR LF finds the end of every
    // header line, the last included.
    const QByteArray header = t.content.left(end + 2);
    static const QList<QByteArray> names{"Date",       "From",         "To",           "Subject",
                                         "Message-ID", "MIME-Version", "Content-Type", "Content-Transfer-Encoding"};
    qsizetype next = 0;
    qsizetype start = 0;
    while (start < header.size()) {
        const qsizetype lineEnd = header.indexOf("\r\n", start);
        const QByteArray line = header.mid(start, lineEnd - start);
        if (line.contains('\r') || line.contains('\n') || line.contains('\0'))
            __builtin_trap();
        // A line opening with a blank continues the one before it; every other line must be the
        // next of the eight names, in order, so none is missing, repeated or added.
        if (!line.startsWith(' ')) {
            if (next >= names.size() || !line.startsWith(names[next] + ": "))
                __builtin_trap();
            ++next;
        }
        start = lineEnd + 2;
    }
    if (next != names.size())
        __builtin_trap();

    const QByteArray body = t.content.mid(end + 4);
    const QByteArray text = mail.body.toUtf8();
    // Only a 7bit body is compared as it stands; any other is decoded as quoted-printable first.
    const bool sevenBit = header.endsWith("\r\nContent-Transfer-Encoding: 7bit\r\n");
    if ((sevenBit ? body : decodeQuotedPrintable(body)) != text)
        __builtin_trap();
    return 0;
}
