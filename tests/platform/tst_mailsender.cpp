// libcurl's SMTP client against a real SMTP server on 127.0.0.1.

#include "platform/CurlMailSender.h"

#include "SmtpTestServer.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The server and the client share these credentials. The refuses test also checks that the
// password never appears in a refusal's text.
const QString user = u"ring"_s;
const QString password = u"s3cret-Pw"_s;

MailTransfer simpleMessage(const QList<QByteArray> &recipients = {"someone@example.org"})
{
    MailTransfer m;
    m.from = "ringmarkx@example.org";
    m.recipients = recipients;
    // Lines that start with a dot must reach the server as they are (the client dot-stuffs them).
    m.content = "From: ringmarkx@example.org\r\nTo: someone@example.org\r\nSubject: Call\r\n\r\n"
                "\r\nfirst line\r\n.\r\n..two dots\r\n.end\r\nlast line\r\n";
    return m;
}

// Runs the event loop in 10 ms steps until the callback has stored a result or the deadline
// passes. An empty optional means the time ran out, so the caller's QVERIFY(result) fails instead
// of hanging.
std::optional<MailResult> sendAndWait(MailSender &sender, const MailServer &server, const MailTransfer &message,
                                      int timeoutMs = 60000)
{
    // The context lives only while this function waits, so a result that comes after a timeout
    // finds no context.
    QObject context;
    std::optional<MailResult> result;
    sender.send(server, message, &context, [&result](const MailResult &r) { result = r; });
    const QDeadlineTimer deadline(timeoutMs);
    while (!result && !deadline.hasExpired())
        QTest::qWait(10);
    return result;
}

}  // namespace

Q_DECLARE_METATYPE(MailResult::Outcome)

class tst_MailSender : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void delivers_data();
    void delivers();
    void refuses_data();
    void refuses();
    void fails_data();
    void fails();
    void resultsComeInOrder();
    void noResultForAContextThatIsGone();
    void destroyingTheSenderAbortsATransfer();
    void replyText_data();
    void replyText();

private:
    // The temporary folder holds both certificate pairs for the whole run.
    QTemporaryDir mDir;
    QString mCert;
    QString mKey;
    QString mOtherCert;  // for "other.example" only
    QString mOtherKey;
};

void tst_MailSender::initTestCase()
{
    QVERIFY(mDir.isValid());
    QString error;
    // The second call gives the certificate the subject other.example and a matching DNS name.
    QVERIFY2(SmtpTestServer::makeCertificate(mDir.path(), &mCert, &mKey, &error), qPrintable(error));
    QVERIFY2(SmtpTestServer::makeCertificate(mDir.path(), &mOtherCert, &mOtherKey, &error, u"other.example"_s,
                                             u"DNS:other.example"_s),
             qPrintable(error));
}

void tst_MailSender::delivers_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<bool>("withAuth");
    QTest::addColumn<bool>("expectTls");

    QTest::newRow("plain") << u"plain"_s << false << false << false;
    // Here secure is false but TLS is still expected, because the client upgrades the connection
    // when the server offers STARTTLS.
    QTest::newRow("STARTTLS offered") << u"starttls"_s << false << false << true;
    QTest::newRow("TLS from the start") << u"tls"_s << true << false << true;
    QTest::newRow("AUTH accepted after STARTTLS") << u"starttls"_s << false << true << true;
    QTest::newRow("AUTH accepted over TLS") << u"tls"_s << true << true << true;
}

void tst_MailSender::delivers()
{
    QFETCH(QString, mode);
    QFETCH(bool, secure);
    QFETCH(bool, withAuth);
    QFETCH(bool, expectTls);

    SmtpTestServer smtp;
    SmtpTestServer::Options options;
    options.mode = mode;
    options.certFile = mCert;
    options.keyFile = mKey;
    if (withAuth) {
        options.user = user;
        options.password = password;
    }
    QVERIFY2(smtp.start(options), qPrintable(smtp.error()));

    // The client trusts the server's own certificate file, so the TLS handshakes in the secure
    // rows succeed.
    CurlMailSender sender(CurlMailSender::Options{mCert, 10000, 10, 10});
    MailServer server{u"127.0.0.1"_s, smtp.port(), secure, withAuth ? user : QString(),
                      withAuth ? password : QString()};
    // Two recipients, so that the server's rcpt_tos can be checked for both addresses in their
    // order.
    const MailTransfer message = simpleMessage({"someone@example.org", "other@example.org"});
    const auto result = sendAndWait(sender, server, message);
    QVERIFY(result);
    QCOMPARE(result->outcome, MailResult::Outcome::Sent);

    // The server reports each received message as a JSON object; "raw" holds the received data in
    // base64.
    QVERIFY(smtp.waitForMessages(1));
    const QJsonObject got = smtp.messages.first();
    QCOMPARE(got.value(u"mail_from").toString(), u"ringmarkx@example.org"_s);
    QCOMPARE(got.value(u"rcpt_tos").toVariant().toStringList(),
             QStringList({u"someone@example.org"_s, u"other@example.org"_s}));
    QCOMPARE(got.value(u"tls").toBool(), expectTls);
    QCOMPARE(got.value(u"auth_user").toString(), withAuth ? user : QString());
    // A byte-for-byte match with the content shows that the dot-stuffed lines came out unchanged.
    QCOMPARE(QByteArray::fromBase64(got.value(u"raw").toString().toLatin1()), message.content);
}

void tst_MailSender::refuses_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("serverUser");
    QTest::addColumn<QString>("clientPassword");
    QTest::addColumn<QList<QByteArray>>("recipients");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    const QList<QByteArray> one{"someone@example.org"};
    // The server expects user and password, but the client sends the same user with another
    // password. The text is empty here, so only a non-empty text is required.
    QTest::newRow("AUTH refused") << u"starttls"_s << user << u"wrong-Pw"_s << one << 535 << QString();
    QTest::newRow("550 on the recipient")
        << u"plain"_s << QString() << QString() << QList<QByteArray>{"refuse@example.org"} << 550
        << u"5.1.1 Mailbox unavailable"_s;
    QTest::newRow("550 on one of two recipients")
        << u"plain"_s << QString() << QString() << QList<QByteArray>{"someone@example.org", "refuse@example.org"} << 550
        << u"5.1.1 Mailbox unavailable"_s;
    // An empty client password makes the client user empty as well, so no login is attempted while
    // the server demands one.
    QTest::newRow("AUTH required, none given") << u"starttls"_s << user << QString() << one << 530 << QString();
}

void tst_MailSender::refuses()
{
    QFETCH(QString, mode);
    QFETCH(QString, serverUser);
    QFETCH(QString, clientPassword);
    QFETCH(QList<QByteArray>, recipients);
    QFETCH(int, code);
    QFETCH(QString, text);

    SmtpTestServer smtp;
    SmtpTestServer::Options options;
    options.mode = mode;
    options.certFile = mCert;
    options.keyFile = mKey;
    options.user = serverUser;
    // The server password is always the right one; rows with an empty serverUser have no login on
    // the server side.
    options.password = password;
    QVERIFY2(smtp.start(options), qPrintable(smtp.error()));

    CurlMailSender sender(CurlMailSender::Options{mCert, 10000, 10, 10});
    // A user is sent only together with a password.
    const QString clientUser = clientPassword.isEmpty() ? QString() : user;
    const auto result = sendAndWait(sender, MailServer{u"127.0.0.1"_s, smtp.port(), false, clientUser, clientPassword},
                                    simpleMessage(recipients));
    QVERIFY(result);
    QCOMPARE(result->outcome, MailResult::Outcome::Refused);
    QCOMPARE(result->code, code);
    QVERIFY(!result->text.isEmpty());
    if (!text.isEmpty())
        QCOMPARE(result->text, text);
    // The password that actually took part in the exchange must not show up in the text: the
    // client's wrong one when it sent one, otherwise the server's.
    QVERIFY(!result->text.contains(clientPassword.isEmpty() ? password : clientPassword));
    // Gives a delivery that comes late time to show up before checking that none arrived.
    QTest::qWait(200);
    QVERIFY(smtp.messages.isEmpty());
}

void tst_MailSender::fails_data()
{
    // An empty mode still starts a plain server, only to get a port at which nobody then listens.
    QTest::addColumn<QString>("mode");  // empty: no server at the port
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");  // -1: the server's port
    QTest::addColumn<bool>("secure");
    QTest::addColumn<QString>("trust");  // the certificate file the client trusts; empty: none
    QTest::addColumn<int>("code");

    // Each row's code is the number the sender reports for that failure.
    QTest::newRow("server away") << QString() << u"127.0.0.1"_s << -1 << false << QString() << 7;
    QTest::newRow("STARTTLS certificate not trusted")
        << u"starttls"_s << u"127.0.0.1"_s << -1 << false << QString() << 60;
    QTest::newRow("TLS certificate not trusted") << u"tls"_s << u"127.0.0.1"_s << -1 << true << QString() << 60;
    // The client trusts the server's certificate but expects another name in it.
    QTest::newRow("certificate for another name") << u"tls-other"_s << u"127.0.0.1"_s << -1 << true << u"other"_s << 60;
    // The silent server accepts the connection and never replies; the small timeout values in the
    // sender's options below keep this row short.
    QTest::newRow("server never answers") << u"silent"_s << u"127.0.0.1"_s << -1 << false << QString() << 28;
    // These three rows and their shared code cover input the sender rejects without any reply from
    // a server: an empty host, a host with a path, and a port above 65535.
    QTest::newRow("no server name") << QString() << QString() << 25 << false << QString() << 3;
    QTest::newRow("server name with a path") << QString() << u"127.0.0.1/x"_s << 25 << false << QString() << 3;
    QTest::newRow("port out of range") << QString() << u"127.0.0.1"_s << 70000 << false << QString() << 3;
}

void tst_MailSender::fails()
{
    QFETCH(QString, mode);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, secure);
    QFETCH(QString, trust);
    QFETCH(int, code);

    SmtpTestServer smtp;
    SmtpTestServer::Options options;
    options.mode = mode.isEmpty() ? u"plain"_s : mode;
    options.certFile = mCert;
    options.keyFile = mKey;
    // Runs TLS with the other.example certificate, which the client trusts through the "other"
    // row, while it connects to 127.0.0.1.
    if (mode == u"tls-other"_s) {
        options.mode = u"tls"_s;
        options.certFile = mOtherCert;
        options.keyFile = mOtherKey;
    }
    QVERIFY2(smtp.start(options), qPrintable(smtp.error()));
    const int serverPort = smtp.port();
    if (mode.isEmpty())
        smtp.stop();  // nobody listens there now

    // Only the "other" row trusts a file. In the other rows nothing is trusted, so the server's
    // own certificate is rejected.
    CurlMailSender sender(CurlMailSender::Options{trust == u"other"_s ? mOtherCert : QString(), 3000, 1, 2});
    const auto result =
        sendAndWait(sender, MailServer{host, port < 0 ? serverPort : port, secure, {}, {}}, simpleMessage());
    QVERIFY(result);
    QCOMPARE(result->outcome, MailResult::Outcome::Failed);
    QCOMPARE(result->code, code);
    QVERIFY(!result->text.isEmpty());
    QVERIFY(smtp.messages.isEmpty());
}

// Three transfers are queued at once. Each callback stores outcome * 10 + its send's index, so the
// list records both the order of the results and each outcome; for example, the refused second
// send adds int(Refused) * 10 + 2.
void tst_MailSender::resultsComeInOrder()
{
    SmtpTestServer smtp;
    QVERIFY2(smtp.start({}), qPrintable(smtp.error()));
    CurlMailSender sender;
    QObject context;
    QList<int> order;
    const MailServer server{u"127.0.0.1"_s, smtp.port(), false, {}, {}};
    MailTransfer second = simpleMessage({"refuse@example.org"});
    sender.send(server, simpleMessage(), &context, [&order](const MailResult &r) { order << int(r.outcome) * 10 + 1; });
    sender.send(server, second, &context, [&order](const MailResult &r) { order << int(r.outcome) * 10 + 2; });
    sender.send(server, simpleMessage(), &context, [&order](const MailResult &r) { order << int(r.outcome) * 10 + 3; });
    // Spins the event loop for up to 60 seconds until all three callbacks have run.
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 60000);
    QCOMPARE(order, QList<int>({int(MailResult::Outcome::Sent) * 10 + 1, int(MailResult::Outcome::Refused) * 10 + 2,
                                int(MailResult::Outcome::Sent) * 10 + 3}));
    // Only two messages arrive, because the second transfer's only recipient is refused.
    QCOMPARE(smtp.messages.size(), 2);
}

// The context is destroyed before any result comes in. The callback must not run, yet the transfer
// still delivers the message, as the count of two shows.
void tst_MailSender::noResultForAContextThatIsGone()
{
    SmtpTestServer smtp;
    QVERIFY2(smtp.start({}), qPrintable(smtp.error()));
    CurlMailSender sender;
    const MailServer server{u"127.0.0.1"_s, smtp.port(), false, {}, {}};
    bool calledForGone = false;
    {
        QObject gone;
        sender.send(server, simpleMessage(), &gone, [&calledForGone](const MailResult &) { calledForGone = true; });
    }
    // The sender works in order: once the second result is in, the first one has been handled.
    const auto later = sendAndWait(sender, server, simpleMessage());
    QVERIFY(later);
    // A short extra wait, so that a callback for the destroyed context would still have time to
    // show up.
    QTest::qWait(50);
    QVERIFY(!calledForGone);
    QCOMPARE(smtp.messages.size(), 2);
}

// The silent server never replies, so the transfer is still pending when the sender is destroyed.
// The callback must not run afterwards.
void tst_MailSender::destroyingTheSenderAbortsATransfer()
{
    SmtpTestServer smtp;
    SmtpTestServer::Options options;
    options.mode = u"silent"_s;
    QVERIFY2(smtp.start(options), qPrintable(smtp.error()));
    QObject context;
    bool called = false;
    {
        // Timeouts far beyond the test's own: only the abort ends this transfer.
        CurlMailSender sender(CurlMailSender::Options{{}, 600000, 600, 600});
        sender.send(MailServer{u"127.0.0.1"_s, smtp.port(), false, {}, {}}, simpleMessage(), &context,
                    [&called](const MailResult &) { called = true; });
        // Lets the transfer get under way before the sender goes out of scope.
        QTest::qWait(300);
    }
    QTest::qWait(50);
    QVERIFY(!called);
}

// text() gives the last reply's text. refusalText() keeps the text of a refusal and stays empty
// for positive replies or lines without a code. Lines of a continued reply are joined with spaces,
// control characters become spaces, and bytes that are not UTF-8 become U+FFFD.
void tst_MailSender::replyText_data()
{
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("one line") << QList<QByteArray>{"550 5.1.1 Mailbox unavailable\r\n"}
                              << u"5.1.1 Mailbox unavailable"_s << u"5.1.1 Mailbox unavailable"_s;
    QTest::newRow("no line end") << QList<QByteArray>{"535 Bad"} << u"Bad"_s << u"Bad"_s;
    QTest::newRow("code only") << QList<QByteArray>{"421\r\n"} << QString() << QString();
    QTest::newRow("positive reply") << QList<QByteArray>{"250 OK\r\n"} << u"OK"_s << QString();
    QTest::newRow("continued reply") << QList<QByteArray>{"550-First part\r\n", "550-second part\r\n", "550 last\r\n"}
                                     << u"First part second part last"_s << u"First part second part last"_s;
    QTest::newRow("only the last reply") << QList<QByteArray>{"250-host\r\n", "250 SIZE 100\r\n",
                                                              "535 5.7.8 Authentication failed\r\n"}
                                         << u"5.7.8 Authentication failed"_s << u"5.7.8 Authentication failed"_s;
    // The reply to QUIT replaces text() but not the refusal text, which still holds the 550 reply.
    QTest::newRow("refusal, then the reply to QUIT")
        << QList<QByteArray>{"550 5.1.1 Mailbox unavailable\r\n", "221 Bye\r\n"} << u"Bye"_s
        << u"5.1.1 Mailbox unavailable"_s;
    QTest::newRow("control characters") << QList<QByteArray>{QByteArray("554 a\x01"
                                                                        "b\tc\x1b[2J\r\n")}
                                        << u"a b c [2J"_s << u"a b c [2J"_s;
    QTest::newRow("line without a code") << QList<QByteArray>{"garbage\r\n"} << u"garbage"_s << QString();
    QTest::newRow("UTF-8 and bad bytes") << QList<QByteArray>{QByteArray("550 M\xc3\xbcller \xff!\r\n")}
                                         << u"M\u00fcller \ufffd!"_s << u"M\u00fcller \ufffd!"_s;
    // The joined text would be 900 + 1 + 900 characters. It is cut to MaxText, which keeps MaxText
    // - 901 of the b's.
    const QString capped = QString(900, u'a') + u' ' + QString(SmtpReplyText::MaxText - 901, u'b');
    QTest::newRow("capped") << QList<QByteArray>{"550-" + QByteArray(900, 'a') + "\r\n",
                                                 "550 " + QByteArray(900, 'b') + "\r\n"}
                            << capped << capped;
}

void tst_MailSender::replyText()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    SmtpReplyText reply;
    // Lines are fed one by one in the order a server sends them; the reply object accumulates
    // across calls.
    for (const QByteArray &line : lines)
        reply.addLine(line);
    QCOMPARE(reply.text(), text);
    QCOMPARE(reply.refusalText(), refusal);
}

QTEST_GUILESS_MAIN(tst_MailSender)
#include "tst_mailsender.moc"
