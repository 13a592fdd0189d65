#pragma once

// The SMTP server of the e-mail tests: tests/support/smtp_fixture.py run by Debian's Python on
// 127.0.0.1, and a self-signed certificate made with openssl for its TLS modes.

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

class SmtpTestServer
{
public:
    struct Options
    {
        QString mode = QStringLiteral("plain");  // plain, starttls, tls, silent
        quint16 port = 0;                        // 0: a free port
        QString certFile;                        // for starttls and tls
        QString keyFile;
        QString user;  // not empty: AUTH required, for this user only
        QString password;
    };

    SmtpTestServer();
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer &) = delete;
    SmtpTestServer &operator=(const SmtpTestServer &) = delete;

    // Starts the server and waits until it listens; false (with the reason in error()) otherwise.
    bool start(const Options &options);
    void stop();
    quint16 port() const { return mPort; }
    QString error() const { return mError; }

    // Waits until the server has accepted `count` messages in all.
    bool waitForMessages(qsizetype count, int timeoutMs = 20000);
    // The accepted messages, oldest first: mail_from, rcpt_tos, tls, auth_user, subject, from, to,
    // body (decoded), headers ([name, value] pairs), defects (the parser's complaints), raw (base64).
    QList<QJsonObject> messages;

    // Makes a key and a self-signed certificate in `folder`, for the names in `altNames`
    // (openssl's subjectAltName form), its files named after `name`.
    static bool makeCertificate(const QString &folder, QString *certFile, QString *keyFile, QString *error,
                                const QString &name = QStringLiteral("localhost"),
                                const QString &altNames = QStringLiteral("DNS:localhost,IP:127.0.0.1"));

private:
    void readOutput();

    QProcess mProcess;
    QByteArray mBuffer;
    quint16 mPort = 0;
    QString mError;
};
