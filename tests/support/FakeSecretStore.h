#pragma once

// A credential store held in memory, for tests: it can be told to fail, as a locked keyring or a
// desktop without a Secret Service does, and to keep its answers to the calls that don't wait back
// (a store that has not answered yet, or never answers) until the test lets them go.

#include "platform/SecretStore.h"

#include <QHash>
#include <QList>
#include <QPointer>

class FakeSecretStore final : public SecretStore
{
public:
    void readSecret(const QString &key, QObject *context, Done done) override
    {
        ++reads;
        later(context, std::move(done), read(key));
    }
    void writeSecret(const QString &key, const QString &secret, QObject *context, Done done) override
    {
        ++writes;
        later(context, std::move(done), write(key, secret));
    }
    SecretResult writeSecretAndWait(const QString &key, const QString &secret) override
    {
        ++writes;
        return write(key, secret);
    }
    SecretResult removeSecretAndWait(const QString &key) override
    {
        ++removes;
        if (failWrites)
            return failure();
        return {secrets.remove(key) ? SecretResult::Ok : SecretResult::NotFound, {}, {}};
    }

    // The answers kept back, oldest first.
    qsizetype waiting() const { return mWaiting.size(); }
    // Lets the oldest answer kept back go: it comes on the event loop as any answer. False when
    // none waits.
    bool answer()
    {
        if (mWaiting.isEmpty())
            return false;
        Waiting next = mWaiting.takeFirst();
        post(next.context, std::move(next.done), next.result);
        return true;
    }

    QHash<QString, QString> secrets;
    bool failReads = false;
    bool failWrites = false;
    // Keeps the answers to readSecret and writeSecret back until answer() lets them go (what they
    // do is done when they are called, as in a store that takes one request at a time); the calls
    // that wait are answered at once.
    bool holdAnswers = false;
    int reads = 0;
    int writes = 0;
    int removes = 0;
    QString error = QStringLiteral("Cannot create an item in a locked collection");

private:
    struct Waiting
    {
        QPointer<QObject> context;
        Done done;
        SecretResult result;
    };

    SecretResult read(const QString &key) const
    {
        if (failReads)
            return failure();
        const auto it = secrets.constFind(key);
        if (it == secrets.cend())
            return {SecretResult::NotFound, {}, {}};
        return {SecretResult::Ok, *it, {}};
    }
    SecretResult write(const QString &key, const QString &secret)
    {
        if (failWrites)
            return failure();
        secrets.insert(key, secret);
        return {SecretResult::Ok, {}, {}};
    }
    void later(QObject *context, Done done, const SecretResult &result)
    {
        if (holdAnswers)
            mWaiting.append({context, std::move(done), result});
        else
            post(context, std::move(done), result);
    }
    static void post(const QPointer<QObject> &context, Done done, const SecretResult &result)
    {
        if (context)
            QMetaObject::invokeMethod(
                context, [done = std::move(done), result] { done(result); }, Qt::QueuedConnection);
    }
    SecretResult failure() const { return {SecretResult::Failed, {}, error}; }

    QList<Waiting> mWaiting;
};
