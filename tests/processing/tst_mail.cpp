// The e-mail of a call: the message made from the templates, how it is written for the server,
// and what the outbox does with each outcome (with a mail sender that answers as the test says).

#include "FakeMailSender.h"
#include "FakeSecretStore.h"
#include "Fakes.h"
#include "TestState.h"
#include "processing/CallListModel.h"
#include "processing/CallListRows.h"
#include "processing/CallMail.h"
#include "processing/DateTexts.h"
#include "processing/MailMessage.h"
#include "processing/MailOutbox.h"
#include "records/Globals.h"
#include "records/Prefs.h"
#include "records/SMTPPassword.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The raw name is the upper-cased form while the converted name keeps the given spelling, so
// templates, which use the converted fields, show it as the test wrote it; the number is the same
// in both.
CIDEntry call(const QString &name, const QString &number, const QDateTime &date)
{
    CIDEntry e;
    e.CIDName = name.toUpper();
    e.CIDNumber = number;
    e.CIDDate = date;
    e.CIDConvertedName = name;
    e.CIDConvertedNumber = number;
    return e;
}

// A fixed day at 14:mm:07, so at(5) is 14:05:07, the time bodyEncoding expects in the Date header.
QDateTime at(int minute)
{
    return QDateTime(QDate(2026, 3, 21), QTime(14, minute, 7));
}

// The header section of a message's content, its lines.
QList<QByteArray> headerLines(const QByteArray &content)
{
    // The header section ends at the first empty line; splitting on LF alone leaves each line's
    // trailing CR, which headerInjection checks and removes. Content without an empty line gives
    // no lines.
    const qsizetype end = content.indexOf("\r\n\r\n");
    return end < 0 ? QList<QByteArray>() : content.left(end).split('\n');
}

// The text of RFC 2047 encoded words (UTF-8, base64) on folded lines, as a mail reader decodes it.
QString decodeWords(const QByteArray &value, bool *wellFormed)
{
    *wellFormed = true;
    // A value that does not begin like an encoded word is taken as plain Latin-1 text and counts
    // as well formed.
    if (!value.startsWith("=?"))
        return QString::fromLatin1(value);
    QByteArray bytes;
    for (QByteArray word : value.split('\n')) {
        word = word.trimmed();
        // Each folded line must be one UTF-8 base64 encoded word of at most 75 characters, the
        // limit RFC 2047 sets.
        if (word.size() > 75 || !word.startsWith("=?UTF-8?B?") || !word.endsWith("?="))
            *wellFormed = false;
        // Skips the 10-character "=?UTF-8?B?" prefix and the 2-character "?=" ending before
        // decoding.
        const QByteArray decoded = QByteArray::fromBase64(word.mid(10, word.size() - 12));
        // Each word must hold whole characters.
        if (QString::fromUtf8(decoded).toUtf8() != decoded)
            *wellFormed = false;
        bytes += decoded;
    }
    return QString::fromUtf8(bytes);
}

// Reverses quoted-printable line by line: a trailing CR is dropped, lines over 76 characters are
// marked badly formed, "=" at a line's end is a soft break joining the next line, and "=XX" gives
// the byte with that hex value.
QByteArray decodeQuotedPrintable(const QByteArray &text, bool *wellFormed)
{
    *wellFormed = true;
    QByteArray out;
    for (const QByteArray &rawLine : text.split('\n')) {
        QByteArray line = rawLine;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > 76)
            *wellFormed = false;
        bool soft = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (line[i] != '=') {
                out += line[i];
                continue;
            }
            if (i + 1 == line.size()) {
                soft = true;
                break;
            }
            bool ok = false;
            out += char(line.mid(i + 1, 2).toInt(&ok, 16));
            // Bad hex, or hex digits in lower case, which quoted-printable does not allow, mark
            // the text badly formed.
            if (!ok || line.mid(i + 1, 2).toUpper() != line.mid(i + 1, 2))
                *wellFormed = false;
            // Steps over the two hex digits just read.
            i += 2;
        }
        if (!soft)
            out += "\r\n";
    }
    // Every line not ending in a soft break gets CRLF appended, so the one added after the last
    // line is removed here.
    out.chop(2);
    return out;
}

}  // namespace

class TestMail : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void body_data();
    void body();
    void subject_data();
    void subject();
    void sender_data();
    void sender();
    void recipients_data();
    void recipients();
    void headerInjection_data();
    void headerInjection();
    void encodedSubject_data();
    void encodedSubject();
    void quotedPrintable_data();
    void quotedPrintable();
    void bodyEncoding_data();
    void bodyEncoding();

    void sendEmailOffChangesNothing();
    void serverSettingsOfTheLastCallApplyToTheQueue();
    void sentPictureGoesOnTheRowOfTheSentMessage();
    void twoCallsInTheSameSecondGetTheirOwnRows();
    void testMailSent();
    void callerNamedTestEMailGetsNoAlert();
    void serverError_data();
    void serverError();
    void connectionErrorKeepsTheQueue();
    void testMailTriedOnceAndReportedOnce_data();
    void testMailTriedOnceAndReportedOnce();
    void testMailBehindAFailedCallIsTriedAtOnce_data();
    void testMailBehindAFailedCallIsTriedAtOnce();
    void timerSendsOnlyWhenIdleWithMessages();
    void noRecipientIsAFailure_data();
    void noRecipientIsAFailure();
    void rowGoneBeforeTheMessageIsSent();
    void messagesWaitForTheAwaitedPassword_data();
    void messagesWaitForTheAwaitedPassword();

private:
    // A call's row added to the list as the pipeline adds it, then its e-mail.
    void callArrives(const CIDEntry &entry);

    std::optional<TestState> mFixture;
    FakeAlerts mAlerts;
    // Held by pointer so init can build them anew and cleanup can destroy them in order: the
    // outbox, built over the sender and given the list, goes first.
    std::unique_ptr<FakeMailSender> mSender;
    std::unique_ptr<CallListModel> mList;
    std::unique_ptr<MailOutbox> mOutbox;
};

void TestMail::initTestCase()
{
    // The expected subjects and times are written for the US locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestMail::init()
{
    QVERIFY(mFixture.emplace().isValid());
    Globals::services().alerts = &mAlerts;
    mAlerts.shown.clear();
    Globals::State &s = Globals::state();
    // Every test starts with sending on, a full server setting and a subject and body that use the
    // name and number tokens.
    s.SendEmail = true;
    s.EmailAddr = u"someone@example.org"_s;
    s.EmailFromAddr = u"ringmarkx@example.org"_s;
    s.SMTPServer = u"mail.example.org"_s;
    s.SMTPPort = 587;
    s.SMTPUserName = u"ring"_s;
    s.SMTPPassword = u"pw"_s;
    s.SMTPSubject = u"Call from %CIDNAME%"_s;
    s.SMTPEmailText = u"%CIDNAME%|%CIDNUMBER%"_s;
    mSender = std::make_unique<FakeMailSender>();
    mList = std::make_unique<CallListModel>();
    // Newest first, so row 0 is always the newest call; the row tests depend on this.
    mList->sort(CallListModel::TimeColumn, Qt::DescendingOrder);
    mOutbox = std::make_unique<MailOutbox>(*mSender);
    // Gives the outbox the list whose rows it marks as pending or sent.
    mOutbox->setCallList(mList.get());
}

void TestMail::cleanup()
{
    mOutbox.reset();
    mList.reset();
    mSender.reset();
    mFixture.reset();
}

void TestMail::callArrives(const CIDEntry &entry)
{
    // The row is added before the e-mail is made, so the outbox can find the row the message
    // belongs to.
    Globals::AddToListBox(*mList, entry, false);
    Globals::EmailCID(*mOutbox, entry);
}

// --- The message made from the templates ---

void TestMail::body_data()
{
    QTest::addColumn<QString>("bodyTemplate");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("body");

    // The body always starts with CRLF; "|" becomes a line break, and LF, CR and CRLF all become
    // CRLF, with LF followed by CR counted as two line ends.
    QTest::newRow("name | number") << u"%CIDNAME%|%CIDNUMBER%"_s << u"Jane Doe"_s
                                   << u"\r\nJane Doe\r\n(313) 555-1212"_s;
    QTest::newRow("LF line ends") << u"A\nB\n"_s << u"x"_s << u"\r\nA\r\nB\r\n"_s;
    QTest::newRow("CR line ends") << u"A\rB"_s << u"x"_s << u"\r\nA\r\nB"_s;
    QTest::newRow("CR LF stays") << u"A\r\nB"_s << u"x"_s << u"\r\nA\r\nB"_s;
    QTest::newRow("LF CR is two line ends") << u"A\n\rB"_s << u"x"_s << u"\r\nA\r\n\r\nB"_s;
    QTest::newRow("| next to a line break") << u"A|\nB"_s << u"x"_s << u"\r\nA\r\n\r\nB"_s;
    // Even an empty template gives a body of one CRLF.
    QTest::newRow("empty template") << QString() << u"x"_s << u"\r\n"_s;
    QTest::newRow("no tokens") << u"Hello"_s << u"x"_s << u"\r\nHello"_s;
    QTest::newRow("token in any case") << u"%CidName% %cidname%"_s << u"Jo"_s << u"\r\nJo Jo"_s;
    QTest::newRow("token twice") << u"%CIDNUMBER%/%CIDNUMBER%"_s << u"x"_s << u"\r\n(313) 555-1212/(313) 555-1212"_s;
    // Line breaks and "|" brought in by the name are turned into CRLF like those of the template.
    QTest::newRow("line break inside the name") << u"<%CIDNAME%>"_s << u"A\nB"_s << u"\r\n<A\r\nB>"_s;
    QTest::newRow("| inside the name") << u"%CIDNAME%"_s << u"A|B"_s << u"\r\nA\r\nB"_s;
}

void TestMail::body()
{
    QFETCH(QString, bodyTemplate);
    QFETCH(QString, name);
    QFETCH(QString, body);
    Globals::state().SMTPEmailText = bodyTemplate;
    Globals::EmailCID(*mOutbox, call(name, u"(313) 555-1212"_s, at(5)));
    // Each EmailCID call queues exactly one message.
    QCOMPARE(mOutbox->queue().size(), size_t(1));
    QCOMPARE(mOutbox->queue().front().body, body);
}

void TestMail::subject_data()
{
    QTest::addColumn<QString>("subjectTemplate");
    QTest::addColumn<QString>("subject");

    // Built by the same function the outbox uses for %CIDTIME%, so the expectation follows
    // whatever text that function gives.
    const QString time = Globals::CallListTimeText(at(5));
    QTest::newRow("tokens") << u"%CIDTIME% %CIDNAME% %CIDNUMBER%"_s << time + u" Jane Doe 5551212"_s;
    // Unlike the body, the subject keeps "|" as it stands.
    QTest::newRow("| stays") << u"a|b"_s << u"a|b"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestMail::subject()
{
    QFETCH(QString, subjectTemplate);
    QFETCH(QString, subject);
    Globals::state().SMTPSubject = subjectTemplate;
    Globals::EmailCID(*mOutbox, call(u"Jane Doe"_s, u"5551212"_s, at(5)));
    QCOMPARE(mOutbox->queue().front().subject, subject);
    const QList<QByteArray> headers = headerLines(Globals::TransferOf(mOutbox->queue().front()).content);
    // A plain ASCII subject appears unencoded in the header; the trailing CR is left by
    // headerLines.
    QVERIFY(headers.contains("Subject: " + subject.toLatin1() + '\r'));
}

void TestMail::sender_data()
{
    QTest::addColumn<QString>("senderTemplate");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QByteArray>("envelope");

    // Blanks anywhere, ends included, become underscores and other characters stay; the envelope
    // sender is the address inside angle brackets when there is one.
    QTest::newRow("blanks between words and in the number")
        << u"Ring Mark %CIDNUMBER%@example.org"_s << u"Ring_Mark_(313)_555-1212@example.org"_s
        << QByteArray("Ring_Mark_(313)_555-1212@example.org");
    QTest::newRow("blanks at the ends are kept")
        << u" a@example.org "_s << u"_a@example.org_"_s << QByteArray("_a@example.org_");
    QTest::newRow("other characters unchanged")
        << u"r.m+x@example.org"_s << u"r.m+x@example.org"_s << QByteArray("r.m+x@example.org");
    QTest::newRow("name and address") << u"RingmarkX <ring@example.org>"_s << u"RingmarkX_<ring@example.org>"_s
                                      << QByteArray("ring@example.org");
    // An empty template gives the null sender both in the message and in the envelope.
    QTest::newRow("empty: the null sender") << QString() << QString() << QByteArray();
}

void TestMail::sender()
{
    QFETCH(QString, senderTemplate);
    QFETCH(QString, sender);
    QFETCH(QByteArray, envelope);
    Globals::state().EmailFromAddr = senderTemplate;
    Globals::EmailCID(*mOutbox, call(u"Jane Doe"_s, u"(313) 555-1212"_s, at(5)));
    QCOMPARE(mOutbox->queue().front().from, sender);
    // With nothing under way the outbox hands the message to the sender at once.
    QCOMPARE(mSender->transfers.size(), 1);
    QCOMPARE(mSender->transfers.first().message.from, envelope);
}

void TestMail::recipients_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QList<QByteArray>>("envelope");

    // ",", ";" and "|" all separate recipients; the pieces keep leading blanks and empty pieces,
    // while the envelope is trimmed, drops empties and takes the address inside angle brackets,
    // even without the closing one.
    QTest::newRow("',' and ';' mixed") << u"a@x.org,b@x.org;c@x.org"_s
                                       << QStringList{u"a@x.org"_s, u"b@x.org"_s, u"c@x.org"_s}
                                       << QList<QByteArray>{"a@x.org", "b@x.org", "c@x.org"};
    QTest::newRow("blank after a separator")
        << u"a@x.org, b@x.org"_s << QStringList{u"a@x.org"_s, u" b@x.org"_s} << QList<QByteArray>{"a@x.org", "b@x.org"};
    QTest::newRow("separator at the end")
        << u"a@x.org;"_s << QStringList{u"a@x.org"_s, QString()} << QList<QByteArray>{"a@x.org"};
    QTest::newRow("two separators in a row")
        << u"a@x.org,;b@x.org"_s << QStringList{u"a@x.org"_s, QString(), u"b@x.org"_s}
        << QList<QByteArray>{"a@x.org", "b@x.org"};
    QTest::newRow("names and addresses") << u"Jane <jane@x.org>; Bob Doe <bob@x.org>"_s
                                         << QStringList{u"Jane <jane@x.org>"_s, u" Bob Doe <bob@x.org>"_s}
                                         << QList<QByteArray>{"jane@x.org", "bob@x.org"};
    QTest::newRow("no closing bracket") << u"<jane@x.org"_s << QStringList{u"<jane@x.org"_s}
                                        << QList<QByteArray>{"jane@x.org"};
    QTest::newRow("| is a separator too")
        << u"a@x.org|b@x.org"_s << QStringList{u"a@x.org"_s, u"b@x.org"_s} << QList<QByteArray>{"a@x.org", "b@x.org"};
}

void TestMail::recipients()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, pieces);
    QFETCH(QList<QByteArray>, envelope);
    Globals::state().EmailAddr = setting;
    Globals::EmailCID(*mOutbox, call(u"Jane Doe"_s, u"5551212"_s, at(5)));
    QCOMPARE(mOutbox->queue().front().recipients, pieces);
    QCOMPARE(mSender->transfers.size(), 1);
    QCOMPARE(mSender->transfers.first().message.recipients, envelope);
    // The To header lists the envelope addresses, folded with comma, CRLF and a blank between
    // them.
    QVERIFY(mSender->transfers.first().message.content.contains("\r\nTo: " + envelope.join(",\r\n ") + "\r\n"));
}

void TestMail::headerInjection_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("recipientsSetting");
    QTest::addColumn<QString>("subject");  // as a mail reader shows it

    // Each control character in the name, CR and LF counted separately, becomes one blank, so
    // "\r\n" leaves two blanks; Unicode line and paragraph separators are treated the same way.
    QTest::newRow("CR LF in the name") << u"Evil\r\nBcc: victim@x.org"_s << u"a@x.org"_s
                                       << u"Call from Evil  Bcc: victim@x.org"_s;
    QTest::newRow("lone LF and CR") << u"A\nB\rC"_s << u"a@x.org"_s << u"Call from A B C"_s;
    QTest::newRow("NUL, ESC and DEL") << u"A\u0000B\u001bC\u007fD"_s << u"a@x.org"_s << u"Call from A B C D"_s;
    QTest::newRow("Unicode line ends") << u"A\u0085B\u2028C\u2029D"_s << u"a@x.org"_s << u"Call from A B C D"_s;
    QTest::newRow("CR LF in a recipient")
        << u"Jane"_s << u"a@x.org\r\nBcc: victim@x.org, b@x.org\nX-Evil: 1"_s << u"Call from Jane"_s;
    QTest::newRow("CR LF and a new command in the name")
        << u"x\r\n.\r\nRCPT TO:<victim@x.org>"_s << u"a@x.org"_s << u"Call from x  .  RCPT TO:<victim@x.org>"_s;
}

void TestMail::headerInjection()
{
    QFETCH(QString, name);
    QFETCH(QString, recipientsSetting);
    QFETCH(QString, subject);
    Globals::State &s = Globals::state();
    s.EmailAddr = recipientsSetting;
    // The sender is built from the name too, so it goes through the same cleaning.
    s.EmailFromAddr = u"%CIDNAME%@example.org"_s;
    Globals::EmailCID(*mOutbox, call(name, u"5551212"_s, at(5)));
    QCOMPARE(mSender->transfers.size(), 1);
    const MailTransfer &t = mSender->transfers.first().message;

    // True when no byte is below 0x20 or is DEL.
    auto clean = [](const QByteArray &bytes) {
        return std::none_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x20 || uchar(c) == 0x7F; });
    };
    QVERIFY(clean(t.from));
    for (const QByteArray &r : t.recipients)
        QVERIFY(clean(r));

    // Every header line ends in CR LF, and the header names are exactly the program's own.
    const QList<QByteArray> lines = headerLines(t.content);
    QByteArray subjectValue;
    QStringList names;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        // Every line but the last must end in CR; the last one was cut off before the closing CRLF
        // CRLF.
        if (i + 1 < lines.size()) {
            QVERIFY(line.endsWith('\r'));
            line.chop(1);
        }
        QVERIFY2(!line.contains('\r'), line.constData());
        // A line starting with a blank continues the previous header; a Subject continuation is
        // joined back with LF, the form decodeWords reads.
        if (line.startsWith(' ')) {
            if (names.last() == u"Subject"_s)
                subjectValue += '\n' + line;
            continue;
        }
        const qsizetype colon = line.indexOf(": ");
        QVERIFY2(colon > 0, line.constData());
        names.append(QString::fromLatin1(line.left(colon)));
        if (names.last() == u"Subject"_s)
            subjectValue = line.mid(colon + 2);
    }
    // Exactly these headers in this order: no text from the name or recipients ever starts a
    // header of its own.
    QCOMPARE(names, QStringList({u"Date"_s, u"From"_s, u"To"_s, u"Subject"_s, u"Message-ID"_s, u"MIME-Version"_s,
                                 u"Content-Type"_s, u"Content-Transfer-Encoding"_s}));
    bool wellFormed = false;
    QCOMPARE(decodeWords(subjectValue, &wellFormed), subject);
    QVERIFY(wellFormed);
}

// --- How the message is written ---

void TestMail::encodedSubject_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("plain");  // written as it stands

    // ASCII up to some length is written as it stands; non-ASCII text, text that looks like an
    // encoded word, and ASCII of 1200 characters are encoded, while 900 characters still go plain.
    QTest::newRow("ASCII") << u"Call Received"_s << true;
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("umlauts") << u"Anruf von J\u00fcrgen M\u00fcller"_s << false;
    QTest::newRow("looks like an encoded word") << u"=?UTF-8?B?SGk=?="_s << false;
    QTest::newRow("phone and emoji") << QString(u"\u260E \U0001F4DE "_s.repeated(20)) << false;
    QTest::newRow("very long ASCII") << QString(1200, u'x') << false;
    QTest::newRow("long ASCII still plain") << QString(900, u'x') << true;
    QTest::newRow("lone surrogate") << QString(u"a"_s + QChar(0xD800) + u"b"_s) << false;
}

void TestMail::encodedSubject()
{
    QFETCH(QString, subject);
    QFETCH(bool, plain);
    const QByteArray value = Globals::EncodedSubject(subject);
    if (plain) {
        QCOMPARE(value, subject.toLatin1());
        return;
    }
    QVERIFY(value.startsWith("=?UTF-8?B?"));
    bool wellFormed = false;
    QString expected = subject;
    // A lone surrogate cannot be written in UTF-8; its decoded text holds U+FFFD in its place.
    expected.replace(QChar(0xD800), QChar(0xFFFD));
    QCOMPARE(decodeWords(value, &wellFormed), expected);
    QVERIFY(wellFormed);
    // Each folded line, with its folding blank, stays within 78 characters.
    for (const QByteArray &line : value.split('\n'))
        QVERIFY(line.size() <= 78);
}

void TestMail::quotedPrintable_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("encoded");  // empty: only the round trip is checked

    QTest::newRow("plain") << QByteArray("abc") << QByteArray("abc");
    // "=" itself is always escaped, here as =3D.
    QTest::newRow("equals sign") << QByteArray("a=b") << QByteArray("a=3Db");
    QTest::newRow("UTF-8") << QByteArray("M\xc3\xbcller") << QByteArray("M=C3=BCller");
    // A blank or tab before a line end, or at the very end, is escaped, while blanks inside a line
    // stay.
    QTest::newRow("blank before a line end") << QByteArray("a \r\nb\t") << QByteArray("a=20\r\nb=09");
    QTest::newRow("blanks inside") << QByteArray("a b\tc") << QByteArray("a b\tc");
    // NUL and a lone LF are escaped as =00 and =0A, so only CRLF counts as a line end.
    QTest::newRow("NUL and lone LF") << QByteArray("a\0b\nc", 5) << QByteArray("a=00b=0Ac");
    // A 100-character line is cut after 75 characters by a soft break, "=" plus CRLF, leaving 25
    // on the next line.
    QTest::newRow("long line") << QByteArray(100, 'a')
                               << QByteArray(QByteArray(75, 'a') + "=\r\n" + QByteArray(25, 'a'));
    // Only the round trip is checked: a soft break must never cut an =XX escape, and every line
    // must stay within 76 characters.
    QTest::newRow("long line of two-byte characters") << QByteArray("\xc3\xa9").repeated(60) << QByteArray();
    QTest::newRow("empty lines") << QByteArray("\r\n\r\nx\r\n") << QByteArray("\r\n\r\nx\r\n");
}

void TestMail::quotedPrintable()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, encoded);
    const QByteArray qp = Globals::QuotedPrintable(text);
    if (!encoded.isEmpty())
        QCOMPARE(qp, encoded);
    bool wellFormed = false;
    QCOMPARE(decodeQuotedPrintable(qp, &wellFormed), text);
    QVERIFY(wellFormed);
}

void TestMail::bodyEncoding_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("encoding");

    // 7bit only while the body is printable ASCII with lines of at most 998 characters; a control
    // character, non-ASCII text or a 999-character line switches to quoted-printable.
    QTest::newRow("ASCII") << u"\r\nJane Doe\r\n(313) 555-1212"_s << QByteArray("7bit");
    QTest::newRow("non-ASCII") << u"\r\nJ\u00fcrgen"_s << QByteArray("quoted-printable");
    QTest::newRow("control character") << u"\r\nA\u0007B"_s << QByteArray("quoted-printable");
    QTest::newRow("line of 998") << QString(u"\r\n"_s + QString(998, u'a')) << QByteArray("7bit");
    QTest::newRow("line of 999") << QString(u"\r\n"_s + QString(999, u'a')) << QByteArray("quoted-printable");
}

void TestMail::bodyEncoding()
{
    QFETCH(QString, body);
    QFETCH(QByteArray, encoding);
    // Built by hand, not through EmailCID, with only recipients, body and date set.
    OutgoingMail mail;
    mail.recipients = QStringList{u"a@x.org"_s};
    mail.body = body;
    mail.date = at(5);
    const QByteArray content = Globals::TransferOf(mail).content;
    QVERIFY(content.contains("\r\nContent-Transfer-Encoding: " + encoding + "\r\n"));
    QVERIFY(content.contains("\r\nContent-Type: text/plain; charset=UTF-8\r\n"));
    // The Date header comes first and carries at(5)'s time; the zone that follows is not checked.
    QVERIFY2(content.startsWith("Date: 21 Mar 2026 14:05:07 "), content.left(40).constData());
    // The body is everything after the first empty line.
    const QByteArray written = content.mid(content.indexOf("\r\n\r\n") + 4);
    if (encoding == "7bit") {
        QCOMPARE(written, body.toUtf8());
    } else {
        bool wellFormed = false;
        QCOMPARE(decodeQuotedPrintable(written, &wellFormed), body.toUtf8());
        QVERIFY(wellFormed);
    }
}

// --- The outbox ---

void TestMail::sendEmailOffChangesNothing()
{
    // A server set beforehand must still be there afterwards, proving a disabled send does not
    // even update the server settings.
    const MailServer before{u"old.example.org"_s, 25, false, {}, {}};
    mOutbox->setServer(before);
    Globals::state().SendEmail = false;
    Globals::EmailCID(*mOutbox, call(u"Jane"_s, u"5551212"_s, at(5)));
    // With SendEmail off neither a call's message nor a test e-mail is queued, sent or logged.
    Globals::EmailCID(*mOutbox, call(u"Test"_s, u"5551212"_s, at(5)), Globals::MailKind::TestMail);
    QVERIFY(mOutbox->queue().empty());
    QCOMPARE(mOutbox->server().host, before.host);
    QCOMPARE(mSender->transfers.size(), 0);
    QCOMPARE(mFixture->appLog(), QString());
}

void TestMail::serverSettingsOfTheLastCallApplyToTheQueue()
{
    Globals::State &s = Globals::state();
    callArrives(call(u"First"_s, u"1"_s, at(1)));
    QCOMPARE(mSender->transfers.size(), 1);
    QCOMPARE(mSender->transfers[0].server.host, u"mail.example.org"_s);
    QCOMPARE(mSender->transfers[0].server.port, 587);
    QCOMPARE(mSender->transfers[0].server.password, u"pw"_s);

    // A second call while the first message is under way: queued behind it, not sent at once.
    s.SMTPServer = u"other.example.org"_s;
    s.SMTPPort = 465;
    s.SMTPSecure = true;
    s.SMTPUserName = u"u2"_s;
    s.SMTPPassword = u"pw2"_s;
    callArrives(call(u"Second"_s, u"2"_s, at(2)));
    QCOMPARE(mOutbox->queue().size(), size_t(2));
    QCOMPARE(mSender->transfers.size(), 1);

    // A connection failure keeps both messages queued; answer returns false when no transfer is
    // waiting for an answer.
    QVERIFY(mSender->answer({MailResult::Outcome::Failed, 7, u"Couldn't connect"_s}));
    QCOMPARE(mOutbox->queue().size(), size_t(2));
    // Runs the re-send timer's action directly: the first message is tried again, and with the
    // settings of the latest call, not those it was first sent with.
    mOutbox->tEMailSender_Action();
    QCOMPARE(mSender->transfers.size(), 2);
    const FakeMailSender::Transfer &retry = mSender->transfers[1];
    QVERIFY(retry.message.content.contains("Subject: Call from First\r\n"));
    QCOMPARE(retry.server.host, u"other.example.org"_s);
    QCOMPARE(retry.server.port, 465);
    QVERIFY(retry.server.secure);
    QCOMPARE(retry.server.userName, u"u2"_s);
    QCOMPARE(retry.server.password, u"pw2"_s);

    // Once a message is sent the next one in the queue goes out at once, without waiting for the
    // timer.
    QVERIFY(mSender->answer(sentResult()));
    QCOMPARE(mSender->transfers.size(), 3);
    QVERIFY(mSender->transfers[2].message.content.contains("Subject: Call from Second\r\n"));
    QVERIFY(mSender->answer(sentResult()));
    QVERIFY(mOutbox->queue().empty());
    // With the queue empty the outbox is left idle.
    QVERIFY(!mOutbox->isConnected());
}

void TestMail::sentPictureGoesOnTheRowOfTheSentMessage()
{
    callArrives(call(u"Older"_s, u"1"_s, at(1)));
    callArrives(call(u"Newer"_s, u"2"_s, at(2)));
    // Newest first: row 0 is the newer call; the outbox sends the older call's message first.
    QCOMPARE(mList->cell(0, CallListModel::NameColumn), u"Newer"_s);
    QVERIFY(mList->pendingMail(0) && mList->pendingMail(1));

    // The older call's message, the first queued, is sent first, so the mark moves to row 1 while
    // row 0 keeps waiting.
    QVERIFY(mSender->answer(sentResult()));
    QVERIFY(mList->pendingMail(0));
    QVERIFY(!mList->sentMailPicture(0));
    QVERIFY(!mList->pendingMail(1));
    QVERIFY(mList->sentMailPicture(1));

    // A newer call arriving moves the rows; the mark follows the message's own row.
    callArrives(call(u"Newest"_s, u"3"_s, at(3)));
    QVERIFY(mSender->answer(sentResult()));
    QCOMPARE(mList->cell(1, CallListModel::NameColumn), u"Newer"_s);
    QVERIFY(mList->sentMailPicture(1));
    QVERIFY(mList->pendingMail(0));
    QVERIFY(!mList->sentMailPicture(0));
    QVERIFY(mSender->answer(sentResult()));
    QVERIFY(mList->sentMailPicture(0));
    QVERIFY(mAlerts.shown.isEmpty());
}

void TestMail::twoCallsInTheSameSecondGetTheirOwnRows()
{
    callArrives(call(u"Same"_s, u"1"_s, at(1)));
    // Two calls with the same name, number and second: each message must mark a row of its own
    // rather than both marking the same one.
    callArrives(call(u"Same"_s, u"1"_s, at(1)));
    QCOMPARE(mList->rowCount(), 2);
    QVERIFY(mSender->answer(sentResult()));
    // After the first result exactly one of the two rows is marked.
    QCOMPARE(int(mList->sentMailPicture(0)) + int(mList->sentMailPicture(1)), 1);
    QVERIFY(mSender->answer(sentResult()));
    QVERIFY(mList->sentMailPicture(0) && mList->sentMailPicture(1));
    QVERIFY(!mList->pendingMail(0) && !mList->pendingMail(1));
}

void TestMail::testMailSent()
{
    // A row added without an e-mail, so its pending mark would only change if the test e-mail
    // wrongly claimed it.
    Globals::AddToListBox(*mList, call(u"Waiting"_s, u"1"_s, at(1)), false);  // a row whose mail waits
    Globals::EmailCID(*mOutbox, call(u"Test EMail"_s, u"(313) 555-5555"_s, at(5)), Globals::MailKind::TestMail);
    QVERIFY(mSender->answer(sentResult()));
    QCOMPARE(mAlerts.shown.size(), 1);
    QCOMPARE(mAlerts.shown[0].first, u"Test E-Mail Sent"_s);
    QCOMPARE(mAlerts.shown[0].second,
             u"The Test E-Mail was successfully sent. Check the mailbox of the receiver for reception"_s);
    // The test e-mail has no row: the waiting row keeps its mark.
    QVERIFY(mList->pendingMail(0));
    QVERIFY(!mList->sentMailPicture(0));
}

// Test e-mails are told apart by MailKind, not by name: a call named like one gets its row marked
// and no alert, whatever the name's case and whatever the outcome.
void TestMail::callerNamedTestEMailGetsNoAlert()
{
    Globals::state().SMTPEmailText = u"%CIDNAME%"_s;
    callArrives(call(u"Test EMail"_s, u"5551212"_s, at(1)));
    QVERIFY(mSender->answer(sentResult()));
    QVERIFY(mSender->transfers[0].message.content.contains("Test EMail"));
    QVERIFY(mAlerts.shown.isEmpty());
    QVERIFY(mList->sentMailPicture(0));

    callArrives(call(u"test email"_s, u"5551213"_s, at(2)));
    QVERIFY(mSender->answer({MailResult::Outcome::Refused, 550, u"No"_s}));
    QVERIFY(mAlerts.shown.isEmpty());
}

void TestMail::serverError_data()
{
    QTest::addColumn<bool>("testMail");
    QTest::newRow("test e-mail") << true;
    QTest::newRow("call") << false;
}

void TestMail::serverError()
{
    QFETCH(bool, testMail);
    if (testMail)
        Globals::EmailCID(*mOutbox, call(u"Test EMail"_s, u"(313) 555-5555"_s, at(5)), Globals::MailKind::TestMail);
    else
        callArrives(call(u"Jane"_s, u"5551212"_s, at(5)));
    // A refusal with a code ends the message: it leaves the queue and is logged with the code and
    // the server's text.
    QVERIFY(mSender->answer({MailResult::Outcome::Refused, 550, u"5.1.1 Mailbox unavailable"_s}));

    QVERIFY(mOutbox->queue().empty());
    QVERIFY(!mOutbox->isConnected());
    QVERIFY(mFixture->appLog().contains(u": Ringmark: SMTP Server Error (550): 5.1.1 Mailbox unavailable\n"_s));
    if (testMail) {
        QCOMPARE(mAlerts.shown.size(), 1);
        QCOMPARE(mAlerts.shown[0].first, u"Test E-Mail Failed"_s);
        QCOMPARE(mAlerts.shown[0].second, u"The Test E-Mail was not successfully sent.\nCheck all your settings.\n"
                                          u"Error (550): 5.1.1 Mailbox unavailable"_s);
    } else {
        QVERIFY(mAlerts.shown.isEmpty());
        // A refused message clears no mark and is not tried again.
        QVERIFY(mList->pendingMail(0));
        QVERIFY(!mList->sentMailPicture(0));
        // A refused message is dropped, so the timer finds nothing to send.
        mOutbox->tEMailSender_Action();
        QCOMPARE(mSender->transfers.size(), 1);
    }
}

void TestMail::connectionErrorKeepsTheQueue()
{
    callArrives(call(u"Jane"_s, u"5551212"_s, at(5)));
    // A failure without a server answer keeps the message queued and logs only the code, once for
    // each failure.
    QVERIFY(mSender->answer({MailResult::Outcome::Failed, 7, u"Couldn't connect to server"_s}));
    QCOMPARE(mOutbox->queue().size(), size_t(1));
    QVERIFY(!mOutbox->isConnected());
    QVERIFY(mFixture->appLog().contains(u": Ringmark: SMTP Regular Error:7\n"_s));

    mOutbox->tEMailSender_Action();
    QVERIFY(mSender->answer({MailResult::Outcome::Failed, 28, u"Timeout"_s}));
    QVERIFY(mFixture->appLog().contains(u": Ringmark: SMTP Regular Error:28\n"_s));
    QCOMPARE(mFixture->appLog().count(u"SMTP Regular Error"_s), 2);

    // The third try succeeds, and the row is marked as sent.
    mOutbox->tEMailSender_Action();
    QVERIFY(mSender->answer(sentResult()));
    QVERIFY(mOutbox->queue().empty());
    QVERIFY(mList->sentMailPicture(0));
    QVERIFY(mAlerts.shown.isEmpty());
}

void TestMail::testMailTriedOnceAndReportedOnce_data()
{
    QTest::addColumn<int>("outcome");  // MailResult::Outcome
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("alert");
    QTest::addColumn<QString>("explanation");
    QTest::addColumn<QString>("logLine");

    const QString failed = u"The Test E-Mail was not successfully sent.\nCheck all your settings.\n"_s;
    QTest::newRow("no connection") << int(MailResult::Outcome::Failed) << 7 << u"Couldn't connect to server"_s
                                   << u"Test E-Mail Failed"_s << failed + u"Error (7): Couldn't connect to server"_s
                                   << u": Ringmark: SMTP Regular Error:7\n"_s;
    QTest::newRow("refused") << int(MailResult::Outcome::Refused) << 535 << u"5.7.8 Authentication failed"_s
                             << u"Test E-Mail Failed"_s << failed + u"Error (535): 5.7.8 Authentication failed"_s
                             << u": Ringmark: SMTP Server Error (535): 5.7.8 Authentication failed\n"_s;
    // A sent test e-mail logs nothing, so its log line is empty and the log check is skipped.
    QTest::newRow("sent") << int(MailResult::Outcome::Sent) << 250 << u"OK"_s << u"Test E-Mail Sent"_s
                          << u"The Test E-Mail was successfully sent. Check the mailbox of the receiver for reception"_s
                          << QString();
}

// A test e-mail gets one try and one alert, whatever its outcome: it is not tried again by the
// timer, and a second test afterwards gets an alert of its own, never one of the first test's.
void TestMail::testMailTriedOnceAndReportedOnce()
{
    QFETCH(int, outcome);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QString, alert);
    QFETCH(QString, explanation);
    QFETCH(QString, logLine);

    Globals::EmailCID(*mOutbox, call(u"Test EMail"_s, u"(313) 555-5555"_s, at(5)), Globals::MailKind::TestMail);
    QVERIFY(mSender->answer({MailResult::Outcome(outcome), code, text}));
    QCOMPARE(mAlerts.shown.size(), 1);
    QCOMPARE(mAlerts.shown[0].first, alert);
    QCOMPARE(mAlerts.shown[0].second, explanation);
    if (!logLine.isEmpty())
        QVERIFY(mFixture->appLog().contains(logLine));
    QVERIFY(mOutbox->queue().empty());
    QVERIFY(!mOutbox->isConnected());

    // Whatever the outcome, the test e-mail is not kept: the timer finds nothing, and no transfer
    // waits.
    mOutbox->tEMailSender_Action();
    QCOMPARE(mSender->transfers.size(), 1);
    QCOMPARE(mSender->waiting(), 0);

    // The user tries again: one more message, one more alert.
    Globals::EmailCID(*mOutbox, call(u"Test EMail"_s, u"(313) 555-5555"_s, at(6)), Globals::MailKind::TestMail);
    QCOMPARE(mSender->transfers.size(), 2);
    QVERIFY(mSender->answer(sentResult()));
    // The second test's one transfer is already answered, so no second answer is possible.
    QVERIFY(!mSender->answer(sentResult()));
    QCOMPARE(mAlerts.shown.size(), 2);
    QCOMPARE(mAlerts.shown[1].first, u"Test E-Mail Sent"_s);
    mOutbox->tEMailSender_Action();
    QCOMPARE(mSender->transfers.size(), 2);
}

// A test e-mail queued behind a call's message whose connection fails is tried at once, not two
// minutes later; the call's message stays queued, and goes once a delivery has worked again.
void TestMail::testMailBehindAFailedCallIsTriedAtOnce_data()
{
    QTest::addColumn<bool>("testSent");
    QTest::newRow("test sent") << true;
    QTest::newRow("test not delivered either") << false;
}

void TestMail::testMailBehindAFailedCallIsTriedAtOnce()
{
    QFETCH(bool, testSent);
    // The call's message goes out at once; the test e-mail waits behind it.
    callArrives(call(u"Jane"_s, u"5551212"_s, at(5)));
    Globals::EmailCID(*mOutbox, call(u"Test EMail"_s, u"(313) 555-5555"_s, at(6)), Globals::MailKind::TestMail);
    QCOMPARE(mSender->transfers.size(), 1);

    // The call's connection fails: the test e-mail is sent at once while the call's message stays
    // queued.
    QVERIFY(mSender->answer({MailResult::Outcome::Failed, 7, u"Couldn't connect to server"_s}));
    QCOMPARE(mSender->transfers.size(), 2);
    QVERIFY(mSender->transfers[1].message.content.contains("Test EMail"));
    QVERIFY(mSender->answer(testSent ? sentResult() : MailResult{MailResult::Outcome::Failed, 7, u"Again"_s}));
    QCOMPARE(mAlerts.shown.size(), 1);
    QCOMPARE(mAlerts.shown[0].first, testSent ? u"Test E-Mail Sent"_s : u"Test E-Mail Failed"_s);

    QCOMPARE(mOutbox->queue().size(), size_t(1));
    QVERIFY(mList->pendingMail(0));
    // A sent test e-mail shows the server works again, so the call's message follows at once;
    // after a second failure it waits for the timer.
    if (testSent) {
        // The server answers again: the call's message follows at once.
        QCOMPARE(mSender->transfers.size(), 3);
    } else {
        QVERIFY(!mOutbox->isConnected());
        mOutbox->tEMailSender_Action();
        QCOMPARE(mSender->transfers.size(), 3);
    }
    QVERIFY(mSender->transfers[2].message.content.contains("Jane"));
    QVERIFY(mSender->answer(sentResult()));
    QVERIFY(mOutbox->queue().empty());
    QVERIFY(mList->sentMailPicture(0));
    QCOMPARE(mAlerts.shown.size(), 1);
}

// The timer sends nothing with an empty queue, nothing while a transfer is still waiting, and
// nothing once the queue has emptied.
void TestMail::timerSendsOnlyWhenIdleWithMessages()
{
    mOutbox->tEMailSender_Action();
    QCOMPARE(mSender->transfers.size(), 0);

    callArrives(call(u"Jane"_s, u"5551212"_s, at(5)));
    QCOMPARE(mSender->transfers.size(), 1);
    QVERIFY(mOutbox->isConnected());
    mOutbox->tEMailSender_Action();
    QCOMPARE(mSender->transfers.size(), 1);

    QVERIFY(mSender->answer(sentResult()));
    mOutbox->tEMailSender_Action();
    QCOMPARE(mSender->transfers.size(), 1);
}

void TestMail::noRecipientIsAFailure_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("testMail");
    QTest::newRow("empty setting") << QString() << false;
    // Blanks and separators alone leave no recipient, the same as an empty setting.
    QTest::newRow("only separators and blanks") << u" , ; "_s << false;
    QTest::newRow("empty setting, test e-mail") << QString() << true;
}

void TestMail::noRecipientIsAFailure()
{
    QFETCH(QString, setting);
    QFETCH(bool, testMail);
    Globals::state().EmailAddr = setting;
    if (testMail)
        Globals::EmailCID(*mOutbox, call(u"Test EMail"_s, u"(313) 555-5555"_s, at(5)), Globals::MailKind::TestMail);
    else
        callArrives(call(u"Jane"_s, u"5551212"_s, at(5)));
    // The message is queued first; its failure comes later from the event loop, which QTRY_VERIFY
    // runs until the queue is empty.
    QCOMPARE(mOutbox->queue().size(), size_t(1));  // queued; the outcome comes later
    QTRY_VERIFY(mOutbox->queue().empty());
    QCOMPARE(mSender->transfers.size(), 0);
    // No transfer is made; the failure is logged as a server error with code 0.
    QVERIFY(mFixture->appLog().contains(u": Ringmark: SMTP Server Error (0): No recipient address\n"_s));
    if (testMail) {
        QCOMPARE(mAlerts.shown.size(), 1);
        QCOMPARE(mAlerts.shown[0].first, u"Test E-Mail Failed"_s);
    } else {
        QVERIFY(mAlerts.shown.isEmpty());
        QVERIFY(mList->pendingMail(0));
        QVERIFY(!mList->sentMailPicture(0));
    }
}

void TestMail::rowGoneBeforeTheMessageIsSent()
{
    callArrives(call(u"Jane"_s, u"5551212"_s, at(5)));
    // The row of Jane's call is removed and another call's row takes row 0.
    mList->removeAllRows();
    Globals::AddToListBox(*mList, call(u"Other"_s, u"1"_s, at(6)), false);
    // The sent result must not mark the other call's row, which took the removed row's place.
    QVERIFY(mSender->answer(sentResult()));
    QVERIFY(mList->pendingMail(0));
    QVERIFY(!mList->sentMailPicture(0));
}

// The password still awaited from the credential store: the messages wait in the queue (through
// the re-send timer too) and go once the store has answered, with the password it gave. A
// password typed meanwhile ends the wait with the next message, the preferences' test e-mail.
void TestMail::messagesWaitForTheAwaitedPassword_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("the store answers") << QString();
    QTest::newRow("a password typed meanwhile") << u"typed"_s;
}

void TestMail::messagesWaitForTheAwaitedPassword()
{
    QFETCH(QString, typed);
    FakeSecretStore store;
    // The store knows the password but holds its answers until answer is called.
    store.secrets.insert(QString(Globals::SMTPPasswordSecretKey), u"stored"_s);
    store.holdAnswers = true;
    Globals::services().secretStore = &store;
    Globals::State &s = Globals::state();
    // With no password in the state, AskSMTPPassword leaves the outbox waiting for the store.
    s.SMTPPassword.clear();
    Globals::AskSMTPPassword();

    callArrives(call(u"Jane"_s, u"5551212"_s, at(1)));
    mOutbox->tEMailSender_Action();
    // Neither the timer nor a pass of the event loop sends while the outbox is held.
    QCoreApplication::processEvents();
    QCOMPARE(mSender->transfers.size(), 0);
    QCOMPARE(mOutbox->queue().size(), size_t(1));
    QVERIFY(mOutbox->isHeld());

    if (typed.isEmpty())
        QVERIFY(store.answer());
    else
        s.SMTPPassword = typed;
    // A new message after the store has answered, or after a password was typed, ends the hold;
    // the queued call's message goes first, then the test e-mail.
    Globals::EmailCID(*mOutbox, call(u"Test EMail"_s, u"3135555555"_s, at(2)), Globals::MailKind::TestMail);
    const QString password = typed.isEmpty() ? u"stored"_s : typed;
    QTRY_COMPARE(mSender->transfers.size(), 1);
    // The password used is the one the store gave, or the one typed meanwhile.
    QCOMPARE(mSender->transfers[0].server.password, password);
    QVERIFY(mSender->transfers[0].message.content.contains("Subject: Call from Jane\r\n"));
    QVERIFY(mSender->answer(sentResult()));
    QCOMPARE(mSender->transfers.size(), 2);
    QCOMPARE(mSender->transfers[1].server.password, password);
    QVERIFY(mSender->answer(sentResult()));
    QVERIFY(mOutbox->queue().empty());
    QVERIFY(mList->sentMailPicture(0));
    // Only the test e-mail raises an alert; the call's message marks its row instead.
    QCOMPARE(mAlerts.shown.size(), 1);
    QCOMPARE(mAlerts.shown[0].first, u"Test E-Mail Sent"_s);
}

QTEST_GUILESS_MAIN(TestMail)
#include "tst_mail.moc"
