#pragma once

// The user's credential store: secrets kept by the desktop, never in a file of the program.
//
// A store may take long to answer, or never answer at all (a locked keyring waiting for its unlock
// prompt, a service that hangs). readSecret and writeSecret ask and return at once: the answer
// comes later on the event loop. The ...AndWait calls wait for the answer (or a time limit), for a
// user who asked for it; an implementation may wait in a local event loop, so timers and sockets
// may go on meanwhile, and callers must not rely on nothing else happening then.

#include <QObject>
#include <QString>

#include <functional>

struct SecretResult
{
    enum Status {
        Ok,        // read: the secret is in `secret`; write and remove: done
        NotFound,  // read and remove: the store holds nothing under the key
        Failed,    // the store could not be asked or refused (locked, no backend, time limit)
    };
    Status status = Failed;
    QString secret;  // the secret that was read; empty otherwise
    QString error;   // the store's own description of a failure; never holds the secret
};

class SecretStore
{
public:
    using Done = std::function<void(const SecretResult &)>;

    virtual ~SecretStore() = default;

    // Ask the store and return at once. `done` runs later on the event loop of `context`'s thread,
    // never inside the call, and not at all when `context` is gone by then or the store never
    // answers.
    virtual void readSecret(const QString &key, QObject *context, Done done) = 0;
    virtual void writeSecret(const QString &key, const QString &secret, QObject *context, Done done) = 0;

    // Wait until the store has answered (or a time limit has passed) and return what it said.
    virtual SecretResult writeSecretAndWait(const QString &key, const QString &secret) = 0;
    virtual SecretResult removeSecretAndWait(const QString &key) = 0;
};
