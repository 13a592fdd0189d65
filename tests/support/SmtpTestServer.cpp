/*
 * Runs the SMTP fixture script as a child Python process and follows its standard output. start()
 * launches it with the options as arguments and the password in the environment, then spins the
 * event loop until readOutput() has parsed a "PORT n" line. readOutput() also appends each
 * "MESSAGE {json}" line to messages, which waitForMessages() polls. stop() closes the child's
 * input to end it and kills it only when it doesn't finish in time.
 */
#include "SmtpTestServer.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTest>

namespace {

// Debian's own interpreter: the python3 on PATH may be one that can't import Debian's modules.
const QString python = QStringLiteral("/usr/bin/python3");

}  // namespace

SmtpTestServer::SmtpTestServer()
{
    // Output is only read while an event loop runs, which is why start() and waitForMessages()
    // wait with QTest::qWait rather than blocking.
    QObject::connect(&mProcess, &QProcess::readyReadStandardOutput, &mProcess, [this] { readOutput(); });
}

SmtpTestServer::~SmtpTestServer()
{
    stop();
}

bool SmtpTestServer::start(const Options &options)
{
    // Stops any earlier run and clears its leftovers, so a restart begins with no messages, no
    // partial line and port 0, which the wait below reads as not listening yet.
    stop();
    messages.clear();
    mBuffer.clear();
    mPort = 0;
    mError.clear();

    QStringList arguments{QStringLiteral(RMX_TEST_SUPPORT_DIR "/smtp_fixture.py"), QStringLiteral("--mode"),
                          options.mode, QStringLiteral("--port"), QString::number(options.port)};
    if (!options.certFile.isEmpty())
        arguments << QStringLiteral("--cert") << options.certFile << QStringLiteral("--key") << options.keyFile;
    if (!options.user.isEmpty())
        arguments << QStringLiteral("--user") << options.user;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SMTP_FIXTURE_PASSWORD"), options.password);
    environment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    mProcess.setProcessEnvironment(environment);
    mProcess.setProcessChannelMode(QProcess::SeparateChannels);
    mProcess.start(python, arguments);
    if (!mProcess.waitForStarted(10000)) {
        mError = QStringLiteral("could not start ") + python + QStringLiteral(": ") + mProcess.errorString();
        return false;
    }
    const QDeadlineTimer deadline(15000);
    // Ends early when the child exits; mPort then stays 0 and its standard error supplies the
    // reason below.
    while (mPort == 0 && !deadline.hasExpired() && mProcess.state() == QProcess::Running)
        QTest::qWait(20);
    if (mPort == 0) {
        mError =
            QStringLiteral("the SMTP fixture did not start: ") + QString::fromUtf8(mProcess.readAllStandardError());
        stop();
        return false;
    }
    return true;
}

void SmtpTestServer::stop()
{
    if (mProcess.state() == QProcess::NotRunning)
        return;
    mProcess.closeWriteChannel();  // the fixture ends when its input closes
    if (!mProcess.waitForFinished(5000)) {
        mProcess.kill();
        mProcess.waitForFinished(5000);
    }
}

bool SmtpTestServer::waitForMessages(qsizetype count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (messages.size() < count && !deadline.hasExpired())
        QTest::qWait(20);
    return messages.size() >= count;
}

void SmtpTestServer::readOutput()
{
    mBuffer += mProcess.readAllStandardOutput();
    qsizetype end;
    // Only complete lines are taken; a trailing partial line stays in mBuffer for the next read.
    // For example, a buffer "PORT 2525\nMESS" sets port 2525 and keeps "MESS".
    while ((end = mBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = mBuffer.left(end);
        mBuffer.remove(0, end + 1);
        if (line.startsWith("PORT "))
            mPort = quint16(line.mid(5).toUInt());
        else if (line.startsWith("MESSAGE "))
            messages.append(QJsonDocument::fromJson(line.mid(8)).object());
    }
}

bool SmtpTestServer::makeCertificate(const QString &folder, QString *certFile, QString *keyFile, QString *error,
                                     const QString &name, const QString &altNames)
{
    *certFile = folder + QLatin1Char('/') + name + QStringLiteral("-cert.pem");
    *keyFile = folder + QLatin1Char('/') + name + QStringLiteral("-key.pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), *keyFile,
                   QStringLiteral("-out"), *certFile, QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=") + name, QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=") + altNames});
    // Fails on a timeout, a crash or a nonzero exit; the error joins Qt's process error text with
    // what openssl wrote to standard error.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl failed: ") + openssl.errorString() + QLatin1Char(' ')
                 + QString::fromUtf8(openssl.readAllStandardError());
        return false;
    }
    return true;
}
