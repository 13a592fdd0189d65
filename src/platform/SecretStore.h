#pragma once

// The user's credential store: secrets kept by the desktop, never in a file of the program.
//
// Every call blocks until the store has answered (or a time limit has passed) and returns what it
// said. The Linux implementation waits in a local event loop that leaves out user input, so timers
// and sockets go on while it waits; callers must not rely on nothing else happening meanwhile.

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

// The desktop's Secret Service (through QtKeychain), under the given service name. It never falls
// back to storing a secret in plain text: without a usable store every call fails.
class KeychainSecretStore final : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service, int timeLimitMs = 120000);
    SecretResult readSecret(const QString &key) override;
    SecretResult writeSecret(const QString &key, const QString &secret) override;
    SecretResult removeSecret(const QString &key) override;

private:
    QString mService;
    int mTimeLimitMs;
};
