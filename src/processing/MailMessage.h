#pragma once

// A call's e-mail message while it waits in the outbox, and how it is written for the SMTP server.

#include "platform/MailSender.h"

#include <QByteArray>
#include <QDateTime>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>

struct OutgoingMail
{
    QString from;            // the sender address as the template made it
    QStringList recipients;  // the pieces of the recipient setting, as split
    QString subject;
    QString body;               // plain text, CR LF line ends
    QDateTime date;             // when the message was made
    bool testMail = false;      // the preferences window's test e-mail
    QPersistentModelIndex row;  // the call's row in the call list; invalid: none
};

namespace Globals {

// Every line end (CR LF, a lone CR or a lone LF) made CR LF.
QString WithCrLf(const QString &text);

// The address in a sender or recipient text as it goes into the envelope: trimmed, the part
// between "<" and ">" when there is a "<", every control character made "_". Empty: no address.
QString EnvelopeAddress(const QString &text);

// The Subject header's value: control characters made blanks; printable ASCII as it stands, any
// other text as RFC 2047 encoded words (UTF-8, base64) on folded lines.
QByteArray EncodedSubject(const QString &subject);

// RFC 2045 quoted-printable of a text with CR LF line ends, lines of at most 76 characters.
QByteArray QuotedPrintable(const QByteArray &text);

// The message for the wire: the envelope from the sender and the recipient pieces (empty pieces
// skipped, so no recipient may be left), and the header lines (Date, From, To, Subject,
// Message-ID, MIME) followed by the body, 7bit when it is short-lined printable ASCII,
// quoted-printable UTF-8 otherwise.
MailTransfer TransferOf(const OutgoingMail &mail);

}  // namespace Globals
