#pragma once

// The e-mail announcement of a call.

#include "records/CIDEntry.h"

class MailOutbox;

namespace Globals {

enum class MailKind {
    Call,      // a call of the pipeline
    TestMail,  // the preferences window's test e-mail: its outcome is shown in an alert
};

// When SendEmail is on, makes the call's message from the templates and queues it on `mailOut`,
// then asks it to send; otherwise does nothing. Every setting is read at the moment of the call.
//   body:       CIDTokenReplace(SMTPEmailText), every "|" a line end, line ends made CR LF, after
//               one empty line
//   subject:    CIDTokenReplace(SMTPSubject)
//   sender:     CIDTokenReplace(EmailFromAddr), every blank made "_"
//   recipients: EmailAddr split at every "," and ";"
// The outbox takes the server settings and the password anew for every message. When the server
// wants a log-in (a user name is set) and the password is still awaited from the credential store
// (records/SMTPPassword.h), the outbox is held: the message waits in its queue and goes once the
// store has answered, with the password it gave (without one when the store failed, as when a
// password can't be read). A message sent while no password is awaited releases a held outbox.
// A call's message
// remembers the call's row in the outbox's call list (the row that waits for its e-mail), which
// gets the sent-mail picture once the message is sent; a test e-mail has no row. The delivery
// happens later; its outcome is handled by the outbox.
void EmailCID(MailOutbox &mailOut, const CIDEntry &entry, MailKind kind = MailKind::Call);

}  // namespace Globals
