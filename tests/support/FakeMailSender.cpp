/*
 * Records each send and queues its callback. answer() takes the oldest waiting callback and calls
 * it only while its context object still exists.
 */
#include "FakeMailSender.h"

void FakeMailSender::send(const MailServer &server, const MailTransfer &message, QObject *context, Done done)
{
    transfers.append({server, message});
    mWaiting.append({QPointer<QObject>(context), std::move(done)});
}

bool FakeMailSender::answer(const MailResult &result)
{
    if (mWaiting.isEmpty())
        return false;
    const Waiting w = mWaiting.takeFirst();
    if (w.context && w.done)
        w.done(result);
    return true;
}
