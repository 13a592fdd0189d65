#pragma once

#include "platform/SecretStore.h"

#include <QString>

// The desktop's Secret Service (through QtKeychain), under the given service name. It never falls
// back to storing a secret in plain text: without a usable store every call fails. A store that
// has not answered within the time limit counts as failed ("the credential store did not answer in
// time"); its late answer is dropped. The waiting calls wait in a local event loop that leaves out
// user input, so timers and sockets go on meanwhile.
//
// QtKeychain runs one request at a time: a request waits until the ones asked before it have
// answered (or failed at the store's own D-Bus time limit).
class KeychainSecretStore final : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service, int timeLimitMs = 120000);
    void readSecret(const QString &key, QObject *context, Done done) override;
    void writeSecret(const QString &key, const QString &secret, QObject *context, Done done) override;
    SecretResult writeSecretAndWait(const QString &key, const QString &secret) override;
    SecretResult removeSecretAndWait(const QString &key) override;

private:
    QString mService;
    int mTimeLimitMs;
};
