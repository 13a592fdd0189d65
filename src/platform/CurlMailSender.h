#pragma once

#include "platform/MailSender.h"

#include <QByteArrayView>
#include <QString>

#include <memory>

// libcurl's SMTP client: one connection per message, each transfer on a worker thread of its own
// sender, one transfer at a time in the order asked. Certificates are always checked.
class CurlMailSender final : public MailSender
{
public:
    struct Options
    {
        QString caFile;                   // extra trusted certificates (PEM); empty: the system's store
        int connectTimeoutMs = 30000;     // making the connection, TLS and the greeting included
        int responseTimeoutSeconds = 60;  // waiting for any one reply of the server
        int stallSeconds = 60;            // the message's data stalls (under one byte a second) this long
    };

    explicit CurlMailSender(Options options);
    CurlMailSender();
    // Aborts a transfer under way and drops the results not yet delivered.
    ~CurlMailSender() override;

    void send(const MailServer &server, const MailTransfer &message, QObject *context, Done done) override;

private:
    class Worker;
    std::unique_ptr<Worker> mWorker;
};

// The replies of an SMTP server, fed one reply line at a time (as the server sent it, line end
// included or not). A line "250-..." continues a reply, "250 ..." ends it; the next line starts a
// new reply. A reply's text is its lines without their codes, joined by blanks, with control
// characters made blanks, and at most MaxText characters.
class SmtpReplyText
{
public:
    static constexpr qsizetype MaxText = 1000;

    void addLine(QByteArrayView line);
    // The last reply's text.
    QString text() const { return mText; }
    // The text of the last negative reply (code 400 to 599): the server may still answer after
    // it, as it does to the QUIT that ends the session.
    QString refusalText() const { return mRefusalText; }

private:
    QString mText;
    QString mRefusalText;
    bool mEnded = true;
    bool mNegative = false;
};
