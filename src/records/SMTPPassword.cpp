/*
 * Runs the single credential-store read of the SMTP password and settles its answer into the
 * shared State. AskSMTPPassword marks the read Asked, gives it a fresh number and hands the store
 * a callback. That callback has effect only while State still holds the same number, so the answer
 * to a read from before a reset is dropped. answered() records the result and then runs the
 * callbacks that WhenSMTPPasswordAnswered queued while the read was under way.
 */
#include "records/SMTPPassword.h"

#include "platform/SecretStore.h"
#include "records/Globals.h"
#include "records/Guarded.h"
#include "records/Prefs.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace Globals {

namespace {

// Numbers the reads of the process, so that a read of a run before a reset is told apart.
quint64 lastReadNumber = 0;

void logFailure(const QString &error)
{
    WriteToConsole(u"SMTP password could not be read from the credential store: "_s + error);
}

void answered(const SecretResult &read)
{
    State &s = state();
    s.SMTPPasswordRead = State::PasswordRead::Answered;
    switch (read.status) {
    case SecretResult::Ok:
    case SecretResult::NotFound:
        // What the store holds, unless a write since told it better; a password typed meanwhile
        // (a Save, a test e-mail) stays the one in use.
        if (!s.SMTPPasswordStored) {
            // NotFound stores an empty password, which means none is stored. This differs from an
            // unset value, which means the password is unknown.
            s.SMTPPasswordStored = read.status == SecretResult::Ok ? read.secret : QString();
            if (s.SMTPPassword.isEmpty() && s.SMTPPasswordInFile.isEmpty())
                s.SMTPPassword = *s.SMTPPasswordStored;
        }
        break;
    case SecretResult::Failed:
        logFailure(read.error);
        break;
    }
    // The list is emptied before the callbacks run. A callback whose context object is gone is
    // skipped.
    const auto waiters = std::exchange(s.SMTPPasswordWaiters, {});
    for (const auto &[context, then] : waiters) {
        if (context)
            guarded(u"Globals:SMTPPasswordAnswered"_s, then);
    }
}

}  // namespace

void AskSMTPPassword()
{
    State &s = state();
    if (s.SMTPPasswordRead != State::PasswordRead::NotAsked || s.SMTPPasswordStored || !s.SMTPPassword.isEmpty()
        || !s.SMTPPasswordInFile.isEmpty())
        return;
    SecretStore *store = services().secretStore;
    QObject *context = QCoreApplication::instance();
    // Without a store or an application object, the read counts as answered at once, with a logged
    // failure, so no waiter is left hanging.
    if (!store || !context) {
        s.SMTPPasswordRead = State::PasswordRead::Answered;
        logFailure(u"no credential store"_s);
        return;
    }
    s.SMTPPasswordRead = State::PasswordRead::Asked;
    const quint64 number = ++lastReadNumber;
    s.SMTPPasswordReadNumber = number;
    store->readSecret(SMTPPasswordSecretKey, context, [number](const SecretResult &read) {
        guarded(u"Globals:SMTPPasswordRead"_s, [&] {
            if (state().SMTPPasswordReadNumber == number)
                answered(read);
        });
    });
}

bool SMTPPasswordAwaited()
{
    const State &s = state();
    return s.SMTPPasswordRead == State::PasswordRead::Asked && !s.SMTPPasswordStored && s.SMTPPassword.isEmpty()
           && s.SMTPPasswordInFile.isEmpty();
}

void WhenSMTPPasswordAnswered(QObject *context, std::function<void()> then)
{
    State &s = state();
    // The callback runs at once, synchronously, both before any read is asked and after the
    // answer.
    if (s.SMTPPasswordRead != State::PasswordRead::Asked) {
        then();
        return;
    }
    s.SMTPPasswordWaiters.append({context, std::move(then)});
}

}  // namespace Globals
