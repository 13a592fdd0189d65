/*
 * Reads, writes and removes secrets through QtKeychain jobs. start() runs a job under a time limit
 * and hands its outcome, or the time limit's failure, to a callback exactly once. run() wraps
 * start() in a local event loop for the waiting calls. resultOf() maps the job's error to a
 * SecretResult status, and its finish function fills in a read's secret.
 */
#include "platform/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

QString timeLimitText()
{
    return QStringLiteral("the credential store did not answer in time");
}

// What the finished job said; `finish` takes the secret of a read.
template <typename Finish>
SecretResult resultOf(QKeychain::Job *finished, Finish finish)
{
    SecretResult result;
    // A missing entry is its own status and carries no error text; every other error is Failed,
    // with the job's text.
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
    return result;
}

// Passed only with a ReadPasswordJob, so the cast holds.
void finishRead(QKeychain::Job *finished, SecretResult &result)
{
    result.secret = static_cast<QKeychain::ReadPasswordJob *>(finished)->textData();
}

void finishNothing(QKeychain::Job *, SecretResult &)
{
}

// Starts the job and returns; `done` gets its answer, or the time limit's failure, on `context`'s
// event loop. The job deletes itself once it has finished, also after the time limit; it is never
// deleted earlier, since the store's answer still refers to it.
template <typename Finish>
void start(QKeychain::Job *job, int timeLimitMs, QObject *context, SecretStore::Done done, Finish finish)
{
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    // Shared by the finished handler and the timer: whichever comes first answers, and the other
    // is ignored.
    auto answered = std::make_shared<bool>(false);
    auto answer = [answered, done = std::move(done)](const SecretResult &result) {
        if (*answered)
            return;
        *answered = true;
        done(result);
    };
    // Both this handler and the timer are bound to `context`, so neither calls `done` once it is
    // destroyed.
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [answer, finish](QKeychain::Job *finished) { answer(resultOf(finished, finish)); });
    QTimer::singleShot(timeLimitMs, context, [answer] { answer({SecretResult::Failed, {}, timeLimitText()}); });
    job->start();
}

// Starts the job and waits for its end or the time limit.
template <typename Finish>
SecretResult run(QKeychain::Job *job, int timeLimitMs, Finish finish)
{
    // Without an application there is no event loop to wait in; the job never started, so it is
    // deleted here.
    if (!QCoreApplication::instance()) {
        delete job;
        return {SecretResult::Failed, {}, QStringLiteral("the credential store needs a running application")};
    }
    // The loop serves as the context. Once run() returns and the loop is destroyed, a late answer
    // cannot touch `result` or `loop`.
    QEventLoop loop;
    std::optional<SecretResult> result;
    start(
        job, timeLimitMs, &loop,
        [&](const SecretResult &answer) {
            result = answer;
            loop.quit();
        },
        finish);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Covers a loop that ends without any answer.
    return result.value_or(SecretResult{SecretResult::Failed, {}, timeLimitText()});
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(QString service, int timeLimitMs)
    : mService(std::move(service))
    , mTimeLimitMs(timeLimitMs)
{
}

void KeychainSecretStore::readSecret(const QString &key, QObject *context, Done done)
{
    // Each call makes its own job, which deletes itself after it finishes.
    auto *job = new QKeychain::ReadPasswordJob(mService);
    job->setKey(key);
    start(job, mTimeLimitMs, context, std::move(done), finishRead);
}

void KeychainSecretStore::writeSecret(const QString &key, const QString &secret, QObject *context, Done done)
{
    auto *job = new QKeychain::WritePasswordJob(mService);
    job->setKey(key);
    job->setTextData(secret);
    start(job, mTimeLimitMs, context, std::move(done), finishNothing);
}

SecretResult KeychainSecretStore::writeSecretAndWait(const QString &key, const QString &secret)
{
    auto *job = new QKeychain::WritePasswordJob(mService);
    job->setKey(key);
    job->setTextData(secret);
    return run(job, mTimeLimitMs, finishNothing);
}

SecretResult KeychainSecretStore::removeSecretAndWait(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(mService);
    job->setKey(key);
    return run(job, mTimeLimitMs, finishNothing);
}
