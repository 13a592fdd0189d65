#pragma once

// A credential store held in memory, for tests: it can be told to fail, as a locked keyring or a
// desktop without a Secret Service does.

#include "platform/SecretStore.h"

#include <QHash>

class FakeSecretStore final : public SecretStore
{
public:
    SecretResult readSecret(const QString &key) override
    {
        ++reads;
        if (failReads)
            return failure();
        const auto it = secrets.constFind(key);
        if (it == secrets.cend())
            return {SecretResult::NotFound, {}, {}};
        return {SecretResult::Ok, *it, {}};
    }
    SecretResult writeSecret(const QString &key, const QString &secret) override
    {
        ++writes;
        if (failWrites)
            return failure();
        secrets.insert(key, secret);
        return {SecretResult::Ok, {}, {}};
    }
    SecretResult removeSecret(const QString &key) override
    {
        ++removes;
        if (failWrites)
            return failure();
        return {secrets.remove(key) ? SecretResult::Ok : SecretResult::NotFound, {}, {}};
    }

    QHash<QString, QString> secrets;
    bool failReads = false;
    bool failWrites = false;
    int reads = 0;
    int writes = 0;
    int removes = 0;
    QString error = QStringLiteral("Cannot create an item in a locked collection");

private:
    SecretResult failure() const { return {SecretResult::Failed, {}, error}; }
};
