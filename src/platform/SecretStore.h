#pragma once

// The user's credential store: secrets kept by the desktop, never in a file of the program.
//
// Every call blocks until the store has answered (or a time limit has passed) and returns what it
// said. An implementation may wait in a local event loop, so timers and sockets may go on while it
// waits; callers must not rely on nothing else happening meanwhile.

#include <QString>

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
    virtual ~SecretStore() = default;
    virtual SecretResult readSecret(const QString &key) = 0;
    virtual SecretResult writeSecret(const QString &key, const QString &secret) = 0;
    virtual SecretResult removeSecret(const QString &key) = 0;
};
