#include "platform/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace {

// Starts the job and waits for its end. The job deletes itself once it has finished, also when
// the time limit ended the wait first; the connections made here end with the local loop.
template <typename Finish>
SecretResult run(QKeychain::Job *job, int timeLimitMs, Finish finish)
{
    SecretResult result;
    result.status = SecretResult::Failed;
    if (!QCoreApplication::instance()) {
        delete job;
        result.error = QStringLiteral("the credential store needs a running application");
        return result;
    }
    job->setInsecureFallback(false);
    job->setAutoDelete(true);

    QEventLoop loop;
    bool done = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *finished) {
        done = true;
        switch (finished->error()) {
        case QKeychain::NoError:
            result.status = SecretResult::Ok;
            finish(finished, result);
            break;
        case QKeychain::EntryNotFound:
            result.status = SecretResult::NotFound;
            break;
        default:
            result.status = SecretResult::Failed;
            result.error = finished->errorString();
            break;
        }
        loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    job->start();
    if (!done) {
        limit.start(timeLimitMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!done)
        result.error = QStringLiteral("the credential store did not answer in time");
    return result;
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(QString service, int timeLimitMs)
    : mService(std::move(service))
    , mTimeLimitMs(timeLimitMs)
{
}

SecretResult KeychainSecretStore::readSecret(const QString &key)
{
    auto *job = new QKeychain::ReadPasswordJob(mService);
    job->setKey(key);
    return run(job, mTimeLimitMs, [](QKeychain::Job *finished, SecretResult &result) {
        result.secret = static_cast<QKeychain::ReadPasswordJob *>(finished)->textData();
    });
}

SecretResult KeychainSecretStore::writeSecret(const QString &key, const QString &secret)
{
    auto *job = new QKeychain::WritePasswordJob(mService);
    job->setKey(key);
    job->setTextData(secret);
    return run(job, mTimeLimitMs, [](QKeychain::Job *, SecretResult &) {});
}

SecretResult KeychainSecretStore::removeSecret(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(mService);
    job->setKey(key);
    return run(job, mTimeLimitMs, [](QKeychain::Job *, SecretResult &) {});
}
