/*
 * Turns an outgoing call e-mail into the bytes handed to the SMTP sender. The envelope addresses
 * are cut from the sender and recipient texts, and the subject stays plain ASCII or becomes UTF-8
 * encoded words. The body goes out as 7bit when every line is short printable ASCII, and as
 * quoted-printable otherwise. QuotedPrintable and the 7bit check treat only CR LF as a line end,
 * which is the form WithCrLf produces.
 */
#include "processing/MailMessage.h"

#include "platform/ControlCharacters.h"
#include "records/Globals.h"

#include <QUuid>

namespace Globals {

namespace {

// Header lines may hold 998 characters; a plain subject keeps well below that.
constexpr qsizetype MaxPlainSubject = 900;
// An encoded word holds at most 75 characters: "=?UTF-8?B?" + 60 base64 characters + "?=".
constexpr qsizetype EncodedWordBytes = 45;
// MaxBodyLine is the 7bit check's line limit. QuotedPrintableLine counts the soft-break "=", so at
// most 75 encoded characters come before it.
constexpr qsizetype MaxBodyLine = 998;
constexpr qsizetype QuotedPrintableLine = 76;

bool isPlainHeaderText(const QString &text)
{
    // "=?" is refused so that a plain subject can't be read as the start of an encoded word. Any
    // character outside printable ASCII also sends the subject to encoding.
    if (text.size() > MaxPlainSubject || text.contains(QLatin1String("=?")))
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

bool isSevenBitBody(const QByteArray &body)
{
    qsizetype lineLength = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const auto c = static_cast<unsigned char>(body[i]);
        // Only a CR directly followed by LF ends a line. A lone CR or LF is a control character
        // and makes the body not 7bit.
        if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
            ++i;
            lineLength = 0;
            continue;
        }
        // Tab is the one control character allowed. A line of 999 printable characters fails on
        // its last one.
        if ((c < 0x20 && c != '\t') || c > 0x7E || ++lineLength > MaxBodyLine)
            return false;
    }
    return true;
}

void appendHexByte(QByteArray &out, unsigned char c)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '=';
    out += digits[c >> 4];
    out += digits[c & 0xF];
}

}  // namespace

QString WithCrLf(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    // Example: "a\rb\r\nc\nd" becomes "a\r\nb\r\nc\r\nd". The CR LF pair is taken as one line end,
    // so it is not doubled.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r')) {
            out += QLatin1String("\r\n");
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

QString EnvelopeAddress(const QString &text)
{
    QString address = text.trimmed();
    const qsizetype open = address.indexOf(QLatin1Char('<'));
    if (open >= 0) {
        const qsizetype close = address.indexOf(QLatin1Char('>'), open + 1);
        // When no ">" follows the "<", everything after the "<" is taken.
        address = address.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
    }
    return ControlCharacters::Blanked(address, QLatin1Char('_'));
}

QByteArray EncodedSubject(const QString &subject)
{
    // Control characters become blanks before the plain check, so none of them reaches the header
    // line.
    const QString text = ControlCharacters::Blanked(subject);
    if (isPlainHeaderText(text))
        return text.toLatin1();

    QByteArray out;
    QByteArray word;
    auto flush = [&out, &word] {
        if (word.isEmpty())
            return;
        if (!out.isEmpty())
            out += "\r\n ";
        // Every word after the first starts a folded continuation line, CR LF and a blank. A full
        // word of 45 UTF-8 bytes encodes to 60 base64 characters, 75 with the markers.
        out += "=?UTF-8?B?" + word.toBase64() + "?=";
        word.clear();
    };
    // Whole characters only: a word never ends inside a character's UTF-8 bytes.
    for (const char32_t c : text.toUcs4()) {
        const QByteArray bytes = QString::fromUcs4(&c, 1).toUtf8();
        // Example: a three-byte character arriving when the word holds 44 bytes closes the word at
        // 44 bytes and starts the next one.
        if (word.size() + bytes.size() > EncodedWordBytes)
            flush();
        word += bytes;
    }
    flush();
    return out;
}

QByteArray QuotedPrintable(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() * 3 / 2 + 16);
    qsizetype lineStart = 0;
    // "<=" lets a text that is empty or ends in CR LF still run once for its last, empty line,
    // which adds nothing.
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf("\r\n", lineStart);
        const bool last = lineEnd < 0;
        if (last)
            lineEnd = text.size();
        qsizetype column = 0;
        for (qsizetype i = lineStart; i < lineEnd; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            const bool blank = c == ' ' || c == '\t';
            // A blank stays literal only when another character follows it on the same line, so a
            // trailing blank is written as =20 or =09. "=" and every byte outside 33..126 are
            // hex-encoded.
            const bool literal = (c >= 33 && c <= 126 && c != '=') || (blank && i + 1 < lineEnd);
            const qsizetype width = literal ? 1 : 3;
            // Room for the "=" of a soft line break is always kept.
            if (column + width > QuotedPrintableLine - 1) {
                out += "=\r\n";
                column = 0;
            }
            if (literal)
                out += char(c);
            else
                appendHexByte(out, c);
            column += width;
        }
        if (last)
            break;
        // Hard line breaks are copied as CR LF, and the column starts again at 0.
        out += "\r\n";
        lineStart = lineEnd + 2;
    }
    return out;
}

MailTransfer TransferOf(const OutgoingMail &mail)
{
    MailTransfer transfer;
    const QString from = EnvelopeAddress(mail.from);
    transfer.from = from.toUtf8();
    QStringList to;
    // Pieces that give no address are skipped, so transfer.recipients can end up empty.
    for (const QString &piece : mail.recipients) {
        const QString address = EnvelopeAddress(piece);
        if (address.isEmpty())
            continue;
        to.append(address);
        transfer.recipients.append(address.toUtf8());
    }

    const QByteArray bodyText = mail.body.toUtf8();
    const bool sevenBit = isSevenBitBody(bodyText);
    // A message without a valid date takes the current time.
    const QDateTime date = mail.date.isValid() ? mail.date : Now();

    QByteArray &c = transfer.content;
    c += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    c += "From: " + transfer.from + "\r\n";
    // Recipients are joined with folded continuation lines, so each address starts its own header
    // line.
    c += "To: " + to.join(QLatin1String(",\r\n ")).toUtf8() + "\r\n";
    c += "Subject: " + EncodedSubject(mail.subject) + "\r\n";
    // The left part of the Message-ID is a new random UUID on every call. Two transfers of the
    // same message therefore carry different IDs.
    c += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@ringmarkx>\r\n";
    c += "MIME-Version: 1.0\r\n";
    c += "Content-Type: text/plain; charset=UTF-8\r\n";
    c += sevenBit ? "Content-Transfer-Encoding: 7bit\r\n" : "Content-Transfer-Encoding: quoted-printable\r\n";
    c += "\r\n";
    c += sevenBit ? bodyText : QuotedPrintable(bodyText);
    return transfer;
}

}  // namespace Globals
