/*
 * Builds a call's e-mail from the settings' templates, queues it on the outbox and starts sending.
 * While a log-in password is still awaited from the credential store, the outbox is held and
 * sending waits for the store's answer.
 */
#include "processing/CallMail.h"

#include "processing/CallTokens.h"
#include "processing/MailMessage.h"
#include "processing/MailOutbox.h"
#include "records/Globals.h"
#include "records/SMTPPassword.h"

using namespace Qt::StringLiterals;

namespace Globals {

namespace {

// The server settings are read again inside the held-outbox callback, so a password the store
// gives later reaches the outbox.
MailServer serverNow()
{
    const State &s = state();
    return MailServer{s.SMTPServer, s.SMTPPort, s.SMTPSecure, s.SMTPUserName, s.SMTPPassword};
}

}  // namespace

void EmailCID(MailOutbox &mailOut, const CIDEntry &entry, MailKind kind)
{
    const State &s = state();
    if (!s.SendEmail)
        return;

    OutgoingMail message;
    QString body = CIDTokenReplace(s.SMTPEmailText, entry);
    body.replace(u'|', u"\r\n"_s);
    message.subject = CIDTokenReplace(s.SMTPSubject, entry);
    message.from = CIDTokenReplace(s.EmailFromAddr, entry);
    message.from.replace(u' ', u'_');

    mailOut.setServer(serverNow());

    // Commas and semicolons become bars so that one split handles all three separators; an empty
    // EmailAddr gives a single empty recipient.
    QString recipients = s.EmailAddr;
    recipients.replace(u',', u'|');
    recipients.replace(u';', u'|');
    message.recipients = recipients.split(u'|');

    message.body = u"\r\n"_s + WithCrLf(body);
    message.date = Now();
    message.testMail = kind == MailKind::TestMail;
    if (!message.testMail)
        message.row = mailOut.pendingRowOf(entry);

    mailOut.append(std::move(message));

    // A server that wants a log-in needs the password: while the credential store has not yet
    // given it, the queue waits for the store's answer.
    if (!s.SMTPUserName.isEmpty() && SMTPPasswordAwaited()) {
        // Only the first message held registers the callback; later ones wait in the queue and go
        // with it.
        if (!mailOut.isHeld()) {
            mailOut.setHeld(true);
            WhenSMTPPasswordAnswered(&mailOut, [&mailOut] {
                mailOut.setServer(serverNow());
                mailOut.setHeld(false);
                mailOut.SendMail();
            });
        }
        return;
    }
    mailOut.setHeld(false);
    mailOut.SendMail();
}

}  // namespace Globals
