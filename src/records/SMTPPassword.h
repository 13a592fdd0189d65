#pragma once

// The SMTP password's one read from the credential store in a run, asked for without waiting: at
// start when e-mail is on, otherwise when something first needs the password (the preferences
// window, a call's e-mail). Its answer comes on the event loop and goes into Globals: the password,
// none stored (empty), or a failure, which is logged and leaves the password unknown, as a stored
// password that is never replaced by an empty one (records/Prefs.h).

#include <QObject>

#include <functional>

namespace Globals {

// Asks the store for the password and returns at once, unless it was asked in this run already or
// the password is known otherwise (an older file's plain password, one typed in this run). Without
// a store the read fails at once.
void AskSMTPPassword();

// The store's answer to the read is awaited and nothing has given a password meanwhile: what is
// in SMTPPassword now is not yet the password.
bool SMTPPasswordAwaited();

// Runs `then` on the event loop once the store has answered the read under way, after Globals has
// the answer; at once when no read is under way. Never when `context` is gone by then.
void WhenSMTPPasswordAnswered(QObject *context, std::function<void()> then);

}  // namespace Globals
