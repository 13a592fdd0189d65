// A call's e-mail from the templates to a real SMTP server on 127.0.0.1, through libcurl.

#include "Fakes.h"
#include "SmtpTestServer.h"
#include "TestState.h"
#include "platform/CurlMailSender.h"
#include "processing/CallListModel.h"
#include "processing/CallListRows.h"
#include "processing/CallMail.h"
#include "processing/MailOutbox.h"
#include "records/Globals.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Runs a call's e-mail end to end: each test starts an SmtpTestServer on loopback and points
// Globals::state() at it through useServer. It then records a call with AddToListBox and hands it
// to Globals::EmailCID, which queues it in MailOutbox for CurlMailSender to deliver. Each message
// the server records (envelope, TLS, AUTH user, decoded subject and body) is compared with the
// templates set in init. The call list's pending and sent marks, the outbox queue, the application
// log and FakeAlerts show how each success or failure was handled. init builds a fresh fixture,
// sender, list and outbox for every test, and cleanup destroys the outbox before the list and
// sender it was given.
const QString user = u"ring"_s;
// The server is always started with this password; testMail gives the client a different one to
// get a refusal, then checks it shows up in neither the alert nor the log.
const QString password = u"Pw-4-smtp-only"_s;

// The raw name is upper-cased while the converted name keeps its case, and the subject reads "Call
// from Jane Doe", so the templates use the converted fields. The minute orders calls: under the
// descending time sort, minute 6 lands in row 0 above minute 5.
CIDEntry call(const QString &name, const QString &number, int minute)
{
    CIDEntry e;
    e.CIDName = name.toUpper();
    e.CIDNumber = number;
    e.CIDDate = QDateTime(QDate(2026, 3, 21), QTime(14, minute, 7));
    e.CIDConvertedName = name;
    e.CIDConvertedNumber = number;
    return e;
}

}  // namespace

class TestMailSmtp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void deliversACall_data();
    void deliversACall();
    void serverAwayMessageStaysQueuedUntilTheTimer();
    void recipientRefused();
    void testMail_data();
    void testMail();
    void testMailToAServerAway();

private:
    void useServer(const SmtpTestServer &smtp, bool secure);

    // The server's certificate and key, made once for every test.
    QTemporaryDir mCertDir;
    QString mCert;
    QString mKey;
    // Held in an optional so each test can emplace a fresh one in init and drop it in cleanup.
    std::optional<TestState> mFixture;
    FakeAlerts mAlerts;
    std::unique_ptr<CurlMailSender> mSender;
    std::unique_ptr<CallListModel> mList;
    std::unique_ptr<MailOutbox> mOutbox;
};

void TestMailSmtp::initTestCase()
{
    QVERIFY(mCertDir.isValid());
    QString error;
    QVERIFY2(SmtpTestServer::makeCertificate(mCertDir.path(), &mCert, &mKey, &error), qPrintable(error));
}

void TestMailSmtp::init()
{
    QVERIFY(mFixture.emplace().isValid());
    Globals::services().alerts = &mAlerts;
    mAlerts.shown.clear();
    Globals::State &s = Globals::state();
    s.SendEmail = true;
    s.EmailAddr = u"someone@example.org"_s;
    s.EmailFromAddr = u"RingmarkX at %CIDNUMBER%@example.org"_s;
    s.SMTPSubject = u"Call from %CIDNAME%"_s;
    // Both '|' and '\n' end up as CRLF, and the lone "." line must reach the server as a plain "."
    // line in the body, not as the end of the data.
    s.SMTPEmailText = u"Name: %CIDNAME%|Number: %CIDNUMBER%\n.\nEnd"_s;
    // The certificate made in initTestCase is handed to the sender, so the TLS rows can use the
    // server's self-made certificate.
    mSender = std::make_unique<CurlMailSender>(CurlMailSender::Options{mCert, 10000, 10, 10});
    mList = std::make_unique<CallListModel>();
    // Newest call first, so row 0 is always the latest call; recipientRefused depends on this.
    mList->sort(CallListModel::TimeColumn, Qt::DescendingOrder);
    mOutbox = std::make_unique<MailOutbox>(*mSender);
    // The outbox needs the list to set each row's pending and sent marks.
    mOutbox->setCallList(mList.get());
}

void TestMailSmtp::cleanup()
{
    mOutbox.reset();
    mList.reset();
    mSender.reset();
    mFixture.reset();
}

void TestMailSmtp::useServer(const SmtpTestServer &smtp, bool secure)
{
    Globals::State &s = Globals::state();
    s.SMTPServer = u"127.0.0.1"_s;
    s.SMTPPort = smtp.port();
    s.SMTPSecure = secure;
}

void TestMailSmtp::deliversACall_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<bool>("auth");

    // STARTTLS upgrades a plain connection, so secure stays false there; only implicit TLS sets
    // secure. AUTH is tried only under STARTTLS.
    QTest::newRow("plain") << u"plain"_s << false << false;
    QTest::newRow("STARTTLS with AUTH") << u"starttls"_s << false << true;
    QTest::newRow("TLS") << u"tls"_s << true << false;
}

void TestMailSmtp::deliversACall()
{
    QFETCH(QString, mode);
    QFETCH(bool, secure);
    QFETCH(bool, auth);

    SmtpTestServer smtp;
    SmtpTestServer::Options options;
    options.mode = mode;
    options.certFile = mCert;
    options.keyFile = mKey;
    if (auth) {
        options.user = user;
        options.password = password;
        Globals::state().SMTPUserName = user;
        Globals::state().SMTPPassword = password;
    }
    QVERIFY2(smtp.start(options), qPrintable(smtp.error()));
    useServer(smtp, secure);
    // The display name is dropped and the trailing ';' adds no empty recipient, leaving exactly
    // two RCPT TO addresses.
    Globals::state().EmailAddr = u"Jane <jane@example.org>; bob@example.org;"_s;

    // Non-ASCII letters and a symbol check that the subject and body reach the server intact.
    const CIDEntry c = call(u"J\u00fcrgen M\u00fcller \u260E"_s, u"313 555-1212"_s, 5);
    Globals::AddToListBox(*mList, c, false);
    Globals::EmailCID(*mOutbox, c);
    QVERIFY(smtp.waitForMessages(1));
    const QJsonObject m = smtp.messages.first();

    QCOMPARE(m.value(u"mail_from").toString(), u"RingmarkX_at_313_555-1212@example.org"_s);
    QCOMPARE(m.value(u"rcpt_tos").toVariant().toStringList(),
             QStringList({u"jane@example.org"_s, u"bob@example.org"_s}));
    QCOMPARE(m.value(u"tls").toBool(), mode != u"plain"_s);
    QCOMPARE(m.value(u"auth_user").toString(), auth ? user : QString());
    QCOMPARE(m.value(u"subject").toString(), u"Call from J\u00fcrgen M\u00fcller \u260E"_s);
    QCOMPARE(m.value(u"body").toString(),
             u"\r\nName: J\u00fcrgen M\u00fcller \u260E\r\nNumber: 313 555-1212\r\n.\r\nEnd\r\n"_s);
    // The server's parser found nothing malformed in the message.
    QCOMPARE(m.value(u"defects").toArray().size(), 0);

    // The sent mark is set after delivery completes, so it is polled rather than read at once.
    QTRY_VERIFY_WITH_TIMEOUT(mList->sentMailPicture(0), 20000);
    QVERIFY(!mList->pendingMail(0));
    QVERIFY(mOutbox->queue().empty());
    // A successful send writes no SMTP line to the log.
    QVERIFY(!mFixture->appLog().contains(u"SMTP"_s));
    QVERIFY(mAlerts.shown.isEmpty());
}

void TestMailSmtp::serverAwayMessageStaysQueuedUntilTheTimer()
{
    SmtpTestServer smtp;
    QVERIFY2(smtp.start({}), qPrintable(smtp.error()));
    const quint16 port = smtp.port();
    useServer(smtp, false);
    // The port is read before stopping, so the state names a closed port and the connection fails
    // with libcurl error 7.
    smtp.stop();

    const CIDEntry c = call(u"Jane Doe"_s, u"5551212"_s, 5);
    Globals::AddToListBox(*mList, c, false);
    Globals::EmailCID(*mOutbox, c);
    QTRY_VERIFY_WITH_TIMEOUT(mFixture->appLog().contains(u": Ringmark: SMTP Regular Error:7\n"_s), 20000);
    // A failed call mail stays queued, with no connection open and its row still marked pending.
    QCOMPARE(mOutbox->queue().size(), size_t(1));
    QVERIFY(!mOutbox->isConnected());
    QVERIFY(mList->pendingMail(0));

    SmtpTestServer::Options again;
    again.port = port;
    // Restarting on the same port makes the address in the state reachable again.
    QVERIFY2(smtp.start(again), qPrintable(smtp.error()));
    QCOMPARE(smtp.port(), port);
    // Invokes the retry handler directly instead of waiting for its timer.
    mOutbox->tEMailSender_Action();
    QVERIFY(smtp.waitForMessages(1));
    QCOMPARE(smtp.messages.first().value(u"subject").toString(), u"Call from Jane Doe"_s);
    QTRY_VERIFY_WITH_TIMEOUT(mOutbox->queue().empty(), 20000);
    QTRY_VERIFY(mList->sentMailPicture(0));
    // The retry succeeded without logging a second error.
    QCOMPARE(mFixture->appLog().count(u"SMTP Regular Error"_s), 1);
}

void TestMailSmtp::recipientRefused()
{
    SmtpTestServer smtp;
    QVERIFY2(smtp.start({}), qPrintable(smtp.error()));
    useServer(smtp, false);
    Globals::state().EmailAddr = u"someone@example.org, refuse@example.org"_s;

    const CIDEntry first = call(u"Jane Doe"_s, u"5551212"_s, 5);
    Globals::AddToListBox(*mList, first, false);
    Globals::EmailCID(*mOutbox, first);
    // The next message in the queue still goes out.
    Globals::state().EmailAddr = u"someone@example.org"_s;
    const CIDEntry second = call(u"Bob Roe"_s, u"5551213"_s, 6);
    Globals::AddToListBox(*mList, second, false);
    Globals::EmailCID(*mOutbox, second);

    QVERIFY(smtp.waitForMessages(1));
    QTRY_VERIFY_WITH_TIMEOUT(mOutbox->queue().empty(), 20000);
    // Only the second call was accepted; the refused message is not retried ahead of it.
    QCOMPARE(smtp.messages.size(), 1);
    QCOMPARE(smtp.messages.first().value(u"subject").toString(), u"Call from Bob Roe"_s);
    QVERIFY(mFixture->appLog().contains(u": Ringmark: SMTP Server Error (550): 5.1.1 Mailbox unavailable\n"_s));
    // Row 0 is the newer call (sent), row 1 the refused one (still marked).
    QVERIFY(mList->sentMailPicture(0));
    QVERIFY(mList->pendingMail(1));
    QVERIFY(!mList->sentMailPicture(1));
    QVERIFY(mAlerts.shown.isEmpty());
}

void TestMailSmtp::testMail_data()
{
    QTest::addColumn<QString>("clientPassword");
    QTest::addColumn<QString>("alert");
    QTest::addColumn<QString>("explanationStart");

    // Each row pairs a client password with the expected alert title and the opening of its
    // explanation; a refused AUTH adds the server's 535 code.
    QTest::newRow("AUTH accepted") << password << u"Test E-Mail Sent"_s << u"The Test E-Mail was successfully sent."_s;
    QTest::newRow("AUTH refused")
        << u"Wrong-Pw-5150"_s << u"Test E-Mail Failed"_s
        << u"The Test E-Mail was not successfully sent.\nCheck all your settings.\nError (535): "_s;
}

void TestMailSmtp::testMail()
{
    QFETCH(QString, clientPassword);
    QFETCH(QString, alert);
    QFETCH(QString, explanationStart);

    SmtpTestServer smtp;
    SmtpTestServer::Options options;
    options.mode = u"starttls"_s;
    options.certFile = mCert;
    options.keyFile = mKey;
    options.user = user;
    options.password = password;
    QVERIFY2(smtp.start(options), qPrintable(smtp.error()));
    useServer(smtp, false);
    Globals::state().SMTPUserName = user;
    Globals::state().SMTPPassword = clientPassword;

    // A test mail is not added to the call list; its result is reported through a single alert.
    Globals::EmailCID(*mOutbox, call(u"Test Email"_s, u"(313) 555-5555"_s, 5), Globals::MailKind::TestMail);
    QTRY_COMPARE_WITH_TIMEOUT(mAlerts.shown.size(), 1, 20000);
    QCOMPARE(mAlerts.shown[0].first, alert);
    QVERIFY2(mAlerts.shown[0].second.startsWith(explanationStart), qPrintable(mAlerts.shown[0].second));
    QVERIFY(mOutbox->queue().empty());
    // The password the client used must not leak into the alert text or the log.
    QVERIFY(!mAlerts.shown[0].second.contains(clientPassword));
    QVERIFY(!mFixture->appLog().contains(clientPassword));
    // A refused AUTH means no message reaches the server.
    QCOMPARE(smtp.messages.size(), clientPassword == password ? 1 : 0);
}

// A test e-mail whose server can't be reached is answered at once with the failure, and the timer
// does not send it later, when the server is back: one test, one alert.
void TestMailSmtp::testMailToAServerAway()
{
    SmtpTestServer smtp;
    QVERIFY2(smtp.start({}), qPrintable(smtp.error()));
    const quint16 port = smtp.port();
    useServer(smtp, false);
    smtp.stop();

    Globals::EmailCID(*mOutbox, call(u"Test Email"_s, u"(313) 555-5555"_s, 5), Globals::MailKind::TestMail);
    QTRY_COMPARE_WITH_TIMEOUT(mAlerts.shown.size(), 1, 20000);
    QCOMPARE(mAlerts.shown[0].first, u"Test E-Mail Failed"_s);
    QVERIFY2(mAlerts.shown[0].second.startsWith(
                 u"The Test E-Mail was not successfully sent.\nCheck all your settings.\nError (7): "_s),
             qPrintable(mAlerts.shown[0].second));
    QVERIFY(mFixture->appLog().contains(u": Ringmark: SMTP Regular Error:7\n"_s));
    // Unlike a call mail, a failed test mail is removed from the queue right away.
    QVERIFY(mOutbox->queue().empty());
    QVERIFY(!mOutbox->isConnected());

    SmtpTestServer::Options again;
    again.port = port;
    QVERIFY2(smtp.start(again), qPrintable(smtp.error()));
    mOutbox->tEMailSender_Action();
    // The handler finds nothing to send, so no message arrives within two seconds and no second
    // alert appears.
    QVERIFY(!smtp.waitForMessages(1, 2000));
    QCOMPARE(mAlerts.shown.size(), 1);
}

QTEST_GUILESS_MAIN(TestMailSmtp)
#include "tst_mailsmtp.moc"
