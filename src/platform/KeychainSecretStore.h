#pragma once

#include "platform/SecretStore.h"

#include <QString>

// The desktop's Secret Service (through QtKeychain), under the given service name. It never falls
// back to storing a secret in plain text: without a usable store every call fails. It waits for the
// store in a local event loop that leaves out user input, so timers and sockets go on meanwhile.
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
