#pragma once

// Sending one e-mail message through an SMTP server, in the background. The result comes back on
// the event loop of the thread that asked for the message.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// Where and how to deliver.
struct MailServer
{
    QString host;         // name or address of the SMTP server
    int port = 25;        // below 1: 25
    bool secure = false;  // on: TLS from the start (smtps); off: STARTTLS when the server offers it
    QString userName;     // empty: no authentication
    QString password;     // never logged, never part of a result text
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
