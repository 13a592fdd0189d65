#pragma once

// Sending one e-mail message through an SMTP server, in the background. The result comes back on
// the event loop of the thread that asked for the message.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Where and how to deliver.
struct MailServer
{
    QString host;           // name or address of the SMTP server
    int port = 25;          // below 1: 25
    bool secure = false;    // on: TLS from the start (smtps); off: STARTTLS when the server offers it
    QString userName;       // empty: no authentication
    QString password;       // never logged, never part of a result text
};

// One message as it goes over the wire.
struct MailTransfer
{
    QByteArray from;               // envelope sender without angle brackets; empty: the null sender
    QList<QByteArray> recipients;  // envelope recipients without angle brackets
    QByteArray content;            // header lines, an empty line and the body; CR LF line ends
};

struct MailResult
{
    enum class Outcome {
        Sent,     // the server accepted the message
        Refused,  // the server refused a step for this message: code and text are its reply
        Failed,   // no answer from a server: the connection could not be made, was lost or timed out
    };
    Outcome outcome = Outcome::Failed;
    int code = 0;  // Refused: the SMTP reply code; Failed: the sender's own error code
    QString text;  // Refused: the server's reply text without the code; Failed: what went wrong
};

class MailSender
{
public:
    using Done = std::function<void(const MailResult &)>;

    virtual ~MailSender() = default;

    // Sends one message in the background and returns at once. `done` runs later on the event loop
    // of `context`'s thread, never inside send(), and not at all when `context` is gone by then.
    virtual void send(const MailServer &server, const MailTransfer &message, QObject *context, Done done) = 0;
};

// libcurl's SMTP client: one connection per message, each transfer on a worker thread of its own
// sender, one transfer at a time in the order asked. Certificates are always checked.
class CurlMailSender final : public MailSender
{
public:
    struct Options
    {
        QString caFile;                // extra trusted certificates (PEM); empty: the system's store
        int connectTimeoutMs = 30000;  // making the connection, TLS and the greeting included
        int responseTimeoutSeconds = 60;  // waiting for any one reply of the server
        int stallSeconds = 60;         // the message's data stalls (under one byte a second) this long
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
