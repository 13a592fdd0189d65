#pragma once

#include "platform/MailSender.h"

#include <QList>
#include <QPointer>

// A mail sender that records every message and answers only when the test says so.
class FakeMailSender final : public MailSender
{
public:
    struct Transfer
    {
        MailServer server;
        MailTransfer message;
    };

    void send(const MailServer &server, const MailTransfer &message, QObject *context, Done done) override;

    // Delivers `result` for the oldest message not yet answered; false when none waits.
    bool answer(const MailResult &result);
    qsizetype waiting() const { return mWaiting.size(); }

    QList<Transfer> transfers;  // every message asked for, in order

private:
    struct Waiting
    {
        QPointer<QObject> context;
        Done done;
    };
    QList<Waiting> mWaiting;
};

inline MailResult sentResult()
{
    return {MailResult::Outcome::Sent, 250, QStringLiteral("OK")};
}
