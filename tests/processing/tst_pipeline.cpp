// The call pipeline with recording stand-ins for the windows, the servers and the announcers, a
// real outbox and a real call-log database.

#include "FakeAddressBook.h"
#include "FakeAnnouncers.h"
#include "FakeMailSender.h"
#include "TestState.h"
#include "processing/CallListModel.h"
#include "processing/DateTexts.h"
#include "processing/MailOutbox.h"
#include "processing/Pipeline.h"
#include "records/CallLog.h"
#include "records/ErrorHandler.h"
#include "records/Globals.h"

#include <QtTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Records what the pipeline does to the windows and the modem, in order; holds the call list and
// the outbox.
class RecordingDisplay final : public CallDisplay, public ModemReset
{
public:
    // Ties the outbox to this display's own list, the same list that install hands to the
    // pipeline, so the outbox and the pipeline work on the same rows.
    explicit RecordingDisplay(MailSender &sender)
        : outbox(sender)
    {
        outbox.setCallList(&list);
    }

    // Events are recorded as "display name|number" and "mini name|number|date", the exact strings
    // the tests compare.
    void DisplayNameNumber(const QString &name, const QString &number) override
    {
        events.append(u"display "_s + name + u'|' + number);
    }
    void setMiniLabels(const QString &name, const QString &number, const QString &date) override
    {
        events.append(u"mini "_s + name + u'|' + number + u'|' + date);
    }
    bool applicationIsFront() const override { return front; }
    bool mainWindowVisible() const override { return visible; }
    void bringMainForward() override { events.append(u"bring main forward"_s); }
    void showMini() override { events.append(u"show mini"_s); }
    void RestartAutoHideTimer() override { events.append(u"restart auto-hide"_s); }
    // Records the deinit string and the number of rows the call log held at the moment of the
    // reset, or -1 without a database. This lets modemReset check that the reset came after the
    // call was stored.
    void ResetModem(const QString &deInit) override
    {
        int rows = -1;
        if (Globals::state().CallLogDB)
            rows = countRows();
        events.append(u"reset modem "_s + deInit + u" after rows "_s + QString::number(rows));
    }

    // Needs CallLogDB to be set. It counts by reading every stored call.
    static int countRows()
    {
        int rows = 0;
        Globals::state().CallLogDB->readCalls([&](const CallLogDatabase::Row &) { ++rows; });
        return rows;
    }

    QStringList events;
    CallListModel list;
    MailOutbox outbox;
    MailOutbox *otherOutbox = nullptr;  // the e-mail goes there instead
    // The answers given to applicationIsFront and mainWindowVisible; bringForward sets them per
    // row.
    bool front = false;
    bool visible = false;
};

// Records each server hand-off as "KITE name" or "NCID name". With throwing set, the KITE hand-off
// throws before recording anything.
class RecordingServers final : public CallServers
{
public:
    void KITEServerSendCallToClients(const CIDEntry &entry) override
    {
        if (throwing)
            throw std::runtime_error("KITE server failed");
        sent.append(u"KITE "_s + entry.CIDConvertedName);
    }
    void NCIDServerSendCallToClients(const CIDEntry &entry) override
    {
        sent.append(u"NCID "_s + entry.CIDConvertedName);
    }

    QStringList sent;
    bool throwing = false;
};

// Collects each reported error as "location: text", the form the failure tests match by prefix.
class RecordingErrors final : public ErrorHandler
{
public:
    void HandleError(std::exception_ptr error, const QString &location) override
    {
        reports.append(location + u": "_s + Globals::ExceptionText(error));
    }
    QStringList reports;
};

// Announcers that fail.
class ThrowingNotifier final : public Notifier
{
public:
    // Reports itself loaded and running, so the pipeline goes on to notify, which then throws.
    bool load() override { return true; }
    QString serviceName() const override { return u"broken"_s; }
    bool isRunning() const override { return true; }
    void notify(const QString &, const QString &, const QByteArray &) override
    {
        throw std::runtime_error("notification service failed");
    }
};

class ThrowingSpeaker final : public Speaker
{
public:
    // Claims to be available, so say is reached and throws.
    Availability availability() const override { return Availability::Available; }
    void say(const QString &) override { throw std::runtime_error("speech failed"); }
};

class ThrowingScripts final : public ScriptRunner
{
public:
    // find always yields a path, so the script step reaches start, which throws.
    QString find(const QString &folder, const QString &name) const override { return folder + u'/' + name; }
    bool start(const QString &, const QStringList &) override { throw std::runtime_error("script failed"); }
};

class ThrowingMailSender final : public MailSender
{
public:
    // Throws from send. Installed behind an outbox, it makes the e-mail step fail.
    void send(const MailServer &, const MailTransfer &, QObject *, Done) override
    {
        throw std::runtime_error("mail failed");
    }
};

class ThrowingBook final : public AddressBook
{
public:
    // Throws from the contact search that conversion runs for a number with digits.
    QList<AddressBookPerson> personsWithPhoneEndingIn(const QString &) override
    {
        throw std::runtime_error("contacts failed");
    }
    QByteArray pictureOf(const QString &) override { return {}; }
};

// Received is the call's own date and Processed is the fixture clock's time. Which of the two a
// stored or shown date carries tells whether the pipeline kept the received date or dated the call
// anew.
const QDateTime Received(QDate(2025, 12, 24), QTime(18, 30, 0));
const QDateTime Processed(QDate(2026, 3, 21), QTime(14, 5, 7));

// The default number matches the SubList row "313-555-1234", so a script runs. It is in nobody's
// contacts, so the name is title-cased to "Smith John" and the number stays unformatted.
CIDEntry received(const QString &name = u"SMITH JOHN"_s, const QString &number = u"3135551234"_s)
{
    CIDEntry e;
    e.CIDName = name;
    e.CIDNumber = number;
    e.CIDDate = Received;
    e.CIDFound = true;
    return e;
}

// Compares every field one by one; tests use it to show that ProcessCall left its argument
// unchanged.
bool sameEntry(const CIDEntry &a, const CIDEntry &b)
{
    return a.CIDName == b.CIDName && a.CIDNumber == b.CIDNumber && a.CIDDate == b.CIDDate && a.CIDFound == b.CIDFound
           && a.CIDConvertedName == b.CIDConvertedName && a.CIDScript == b.CIDScript
           && a.CIDConvertedNumber == b.CIDConvertedNumber && a.CIDNumberType == b.CIDNumberType
           && a.CIDABUniqueID == b.CIDABUniqueID;
}

// The rows' texts of one column, top to bottom.
QStringList column(const CallListModel &list, int c)
{
    QStringList texts;
    for (int r = 0; r < list.rowCount(); ++r)
        texts.append(list.cell(r, c));
    return texts;
}

// One call-log row with its date code, received name and received number, decoded from the stored
// UTF-8 bytes.
struct StoredRow
{
    QString date, name, number;
};

// Returns an empty list when no database is open, so tests can call it in any state.
QList<StoredRow> storedRows()
{
    QList<StoredRow> rows;
    if (const auto &db = Globals::state().CallLogDB) {
        db->readCalls([&](const CallLogDatabase::Row &r) {
            rows.append({QString::fromUtf8(r.date), QString::fromUtf8(r.name), QString::fromUtf8(r.number)});
        });
    }
    return rows;
}

}  // namespace

// The recording collaborators are members that init resets by assignment. m_display is created in
// init and destroyed in cleanup only after the pipeline has been cleared.
class TestPipeline : public QObject
{
    Q_OBJECT

    std::optional<TestState> m_fixture;
    FakeSpeaker m_speaker;
    FakeNotifier m_notifier;
    FakeScriptRunner m_scripts;
    FakeAddressBook m_book;
    FakeMailSender m_mail;
    RecordingServers m_servers;
    RecordingErrors m_errors;
    std::unique_ptr<RecordingDisplay> m_display;

    // The pipeline's collaborators: the recording windows and modem with their list and outbox, and
    // the recording servers.
    void install(CallServers *servers = nullptr)
    {
        // Uses the display's own outbox unless otherOutbox is set; the ordering and e-mail failure
        // tests set it to slip in their own sender. The display serves both as the window and as
        // the modem reset.
        MailOutbox *outbox = m_display->otherOutbox ? m_display->otherOutbox : &m_display->outbox;
        Globals::SetCallPipeline(
            {m_display.get(), &m_display->list, outbox, servers ? servers : &m_servers, m_display.get()});
    }

    // Which announcements a call made: notification, servers, script, e-mail, speech.
    int announcements() const
    {
        // Sums what the five recorders saw. One fully announced call counts 6, because it makes
        // two server hand-offs when both switches are on.
        return int(m_notifier.posted.size() + m_servers.sent.size() + m_scripts.started.size() + m_mail.transfers.size()
                   + m_speaker.said.size());
    }

private slots:
    // A fixed default locale keeps date texts such as ShortDateTimeText the same on every machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Resets every recorder, then turns on each announcement: speech, e-mail, both servers, and a
    // SubList that maps received()'s number to ring.sh. PrepareDB opens the call log at the
    // fixture's path, which storedRows then reads.
    void init()
    {
        QVERIFY(m_fixture.emplace().isValid());
        m_fixture->clock.current = Processed;
        m_speaker = FakeSpeaker();
        m_notifier = FakeNotifier();
        m_scripts = FakeScriptRunner();
        m_scripts.present.insert(u"ring.sh"_s);
        m_book = FakeAddressBook();
        // Ann has two labelled numbers; labelStaysOutOfTheLastCall uses the work one.
        m_book.persons.append(FakeAddressBook::person(u"ann"_s, u"Ann"_s, u"Arbor"_s,
                                                      {u"mobile=(734) 555-0101"_s, u"work=(734) 555-0199"_s}));
        m_mail.transfers.clear();
        m_servers = RecordingServers();
        m_errors = RecordingErrors();
        m_display = std::make_unique<RecordingDisplay>(m_mail);

        Globals::State &s = Globals::state();
        s.ScriptsFI = m_fixture->filePath(u"Scripts"_s);
        s.CallLogFI = m_fixture->filePath(u"RingmarkX Call Log.sdb"_s);
        s.SubList = {{u"313-555-1234"_s, u"ring.sh"_s}, {u"Default"_s, u"None"_s}};
        s.ReformatName = true;
        s.CIDSpeech = u"Call from %CIDNAME%."_s;
        s.ShouldSpeak = true;
        s.SendEmail = true;
        s.EmailAddr = u"me@example.org"_s;
        s.EmailFromAddr = u"ringmark@example.org"_s;
        s.SMTPServer = u"127.0.0.1"_s;
        s.SMTPSubject = u"Call from %CIDNAME%"_s;
        s.SMTPEmailText = u"%CIDNAME% %CIDNUMBER%"_s;
        s.KITEServer = true;
        s.NCIDServer = true;
        s.DeInitString = u"ats0=0#cid=0"_s;

        Globals::Services &services = Globals::services();
        services.speaker = &m_speaker;
        services.notifier = &m_notifier;
        services.scriptRunner = &m_scripts;
        services.addressBook = &m_book;
        services.errorHandler = &m_errors;
        install();
        Globals::PrepareDB();
        QVERIFY(s.CallLogDB);
    }

    // The pipeline is cleared first, so it no longer points at the display or its list and outbox
    // when m_display is destroyed last.
    void cleanup()
    {
        Globals::SetCallPipeline({});
        m_fixture.reset();
        m_display.reset();
    }

    // Which tags store, announce and keep their date, with the log switches on and off.
    void tagMatrix_data()
    {
        // The columns are the source tag, the three client log switches set together, and whether
        // the call should reach the call log and the announcers. MODEM is always stored. KITE,
        // NCID, YAC and NCIDLOG are stored only with the switch on. TEST and unknown tags are
        // never stored, and NCIDLOG is never announced. Tags match without regard to case.
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("logSwitches");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("announced");

        QTest::newRow("MODEM, switches off") << u"MODEM"_s << false << true << true;
        QTest::newRow("MODEM, switches on") << u"MODEM"_s << true << true << true;
        QTest::newRow("KITE, off") << u"KITE"_s << false << false << true;
        QTest::newRow("KITE, on") << u"KITE"_s << true << true << true;
        QTest::newRow("NCID, off") << u"NCID"_s << false << false << true;
        QTest::newRow("NCID, on") << u"NCID"_s << true << true << true;
        QTest::newRow("NCIDLOG, off") << u"NCIDLOG"_s << false << false << false;
        QTest::newRow("NCIDLOG, on") << u"NCIDLOG"_s << true << true << false;
        QTest::newRow("YAC, off") << u"YAC"_s << false << false << true;
        QTest::newRow("YAC, on") << u"YAC"_s << true << true << true;
        QTest::newRow("TEST, off") << u"TEST"_s << false << false << true;
        QTest::newRow("TEST, on") << u"TEST"_s << true << false << true;
        QTest::newRow("unknown, on") << u"PHONE"_s << true << false << true;
        QTest::newRow("empty, on") << QString() << true << false << true;
        QTest::newRow("kite in lower case, on") << u"kite"_s << true << true << true;
        QTest::newRow("NcidLog in mixed case, on") << u"NcidLog"_s << true << true << false;
        QTest::newRow("modem in lower case") << u"modem"_s << false << true << true;
    }

    void tagMatrix()
    {
        QFETCH(QString, tag);
        QFETCH(bool, logSwitches);
        QFETCH(bool, stored);
        QFETCH(bool, announced);

        Globals::State &s = Globals::state();
        // All three client log switches take the row's value together.
        s.KITEClientLogCalls = s.NCIDClientLogCalls = s.YACClientLogCalls = logSwitches;
        // The last call's other fields are not the pipeline's.
        s.LastCall.CIDFound = false;
        s.LastCall.CIDScript = u"kept.sh"_s;
        s.LastCall.CIDNumberType = u"kept label"_s;
        s.LastCall.CIDABUniqueID = u"kept id"_s;

        const CIDEntry entry = received();
        const CIDEntry before = entry;
        // entry is const and compared afterwards, showing that ProcessCall works on its own copy.
        Globals::ProcessCall(entry, tag);

        QVERIFY(sameEntry(entry, before));
        // Only NCIDLOG calls keep their received date; every other tag is dated by the clock. So a
        // MODEM row stores and shows Processed, not Received.
        const bool keepsDate = tag.compare(u"NCIDLOG"_s, Qt::CaseInsensitive) == 0;
        const QDateTime date = keepsDate ? Received : Processed;
        const QString dateCode = Globals::SQLDateTime(date);

        // Every call is the last call, shown and listed.
        const CIDEntry &last = s.LastCall;
        QCOMPARE(last.CIDName, u"SMITH JOHN"_s);
        QCOMPARE(last.CIDNumber, u"3135551234"_s);
        QCOMPARE(last.CIDDate, date);
        QCOMPARE(last.CIDConvertedName, u"Smith John"_s);
        QCOMPARE(last.CIDConvertedNumber, u"3135551234"_s);
        // The pipeline replaces LastCall's name, number, date and shown fields but leaves
        // CIDFound, script, label and id as they were.
        QCOMPARE(last.CIDFound, false);
        QCOMPARE(last.CIDScript, u"kept.sh"_s);
        QCOMPARE(last.CIDNumberType, u"kept label"_s);
        QCOMPARE(last.CIDABUniqueID, u"kept id"_s);

        // The first two window events are always the big and the mini display, the mini one with
        // the short date text of the call's date.
        QCOMPARE(m_display->events.value(0), u"display Smith John|3135551234"_s);
        QCOMPARE(m_display->events.value(1), u"mini Smith John|3135551234|"_s + Globals::ShortDateTimeText(date));
        CallListModel &list = m_display->list;
        QCOMPARE(list.rowCount(), 1);
        QCOMPARE(list.cell(0, CallListModel::NameColumn), u"Smith John"_s);
        QCOMPARE(list.cell(0, CallListModel::DateCodeColumn), dateCode);
        QCOMPARE(list.cell(0, CallListModel::ReceivedNameColumn), u"SMITH JOHN"_s);
        // The new row becomes the selected one.
        QCOMPARE(list.selectedRow(), 0);

        // Announced and handed on, or none of it.
        if (announced) {
            QCOMPARE(m_notifier.posted.size(), 1);
            QCOMPARE(m_notifier.posted[0].title, u"Incoming Call"_s);
            QCOMPARE(m_servers.sent, (QStringList{u"KITE Smith John"_s, u"NCID Smith John"_s}));
            QCOMPARE(m_scripts.started.size(), 1);
            QCOMPARE(m_scripts.started[0].arguments, (QStringList{u"Smith John"_s, u"3135551234"_s}));
            QCOMPARE(m_mail.transfers.size(), 1);
            QVERIFY(m_mail.transfers[0].message.content.contains("Smith John 3135551234"));
            QCOMPARE(m_speaker.said, QStringList{u"Call from Smith John."_s});
        } else {
            QCOMPARE(announcements(), 0);
            // Like every row of the pipeline it is marked as waiting for its e-mail, which never
            // comes; the mark only shows.
            QVERIFY(list.pendingMail(0));
            QVERIFY(m_display->outbox.queue().empty());
        }

        const QList<StoredRow> rows = storedRows();
        if (stored) {
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows[0].date, dateCode);
            QCOMPARE(rows[0].name, u"SMITH JOHN"_s);
            QCOMPARE(rows[0].number, u"3135551234"_s);
        } else {
            QCOMPARE(rows.size(), 0);
        }
        QVERIFY(m_errors.reports.isEmpty());

        // No modem reset without its switch.
        QCoreApplication::processEvents();
        QVERIFY(!m_display->events.join(u'\n').contains(u"reset modem"_s));
    }

    // The announcements come in their order, with the row added after the script and before the
    // e-mail; each server follows its own switch.
    void stepsInOrder()
    {
        // Every collaborator appends to one shared list, so a single comparison fixes the order of
        // the steps. The local structs hold a pointer to order and must not outlive it.
        QStringList order;
        struct OrderNotifier final : Notifier
        {
            QStringList *order;
            bool load() override { return true; }
            QString serviceName() const override { return {}; }
            bool isRunning() const override { return true; }
            void notify(const QString &, const QString &, const QByteArray &) override { order->append(u"growl"_s); }
        } notifier;
        notifier.order = &order;
        struct OrderScripts final : ScriptRunner
        {
            QStringList *order;
            QString find(const QString &f, const QString &n) const override { return f + u'/' + n; }
            bool start(const QString &, const QStringList &) override
            {
                order->append(u"script"_s);
                return true;
            }
        } scripts;
        scripts.order = &order;
        struct OrderSpeaker final : Speaker
        {
            QStringList *order;
            Availability availability() const override { return Availability::Available; }
            void say(const QString &) override { order->append(u"speech"_s); }
        } speaker;
        speaker.order = &order;
        Globals::services().notifier = &notifier;
        Globals::services().scriptRunner = &scripts;
        Globals::services().speaker = &speaker;
        // The row step is seen through rowsInserted on the list the pipeline writes to.
        connect(&m_display->list, &CallListModel::rowsInserted, this, [&] { order.append(u"row"_s); });
        struct OrderMail final : MailSender
        {
            QStringList *order;
            void send(const MailServer &, const MailTransfer &, QObject *, Done) override { order->append(u"mail"_s); }
        } mail;
        mail.order = &order;
        // A separate outbox on the same list, sending through OrderMail, takes over through
        // otherOutbox; it must be set before install picks the outbox.
        MailOutbox outbox(mail);
        outbox.setCallList(&m_display->list);
        m_display->otherOutbox = &outbox;
        struct Servers final : CallServers
        {
            QStringList *order;
            void KITEServerSendCallToClients(const CIDEntry &) override { order->append(u"KITE"_s); }
            void NCIDServerSendCallToClients(const CIDEntry &) override { order->append(u"NCID"_s); }
        } servers;
        servers.order = &order;
        install(&servers);

        Globals::ProcessCall(received(), u"YAC"_s);
        QCOMPARE(order, (QStringList{u"growl"_s, u"KITE"_s, u"NCID"_s, u"script"_s, u"row"_s, u"mail"_s, u"speech"_s}));

        // Servers by their switches.
        order.clear();
        // Each server step follows only its own switch.
        Globals::state().KITEServer = false;
        Globals::ProcessCall(received(u"SMITH JOHN"_s, u"3135551235"_s), u"YAC"_s);
        QVERIFY(!order.contains(u"KITE"_s));
        QVERIFY(order.contains(u"NCID"_s));
        order.clear();
        Globals::state().NCIDServer = false;
        Globals::state().KITEServer = true;
        Globals::ProcessCall(received(u"SMITH JOHN"_s, u"3135551236"_s), u"YAC"_s);
        QVERIFY(order.contains(u"KITE"_s));
        QVERIFY(!order.contains(u"NCID"_s));
    }

    // A step that throws is reported; the call is still listed and stored, and the other
    // announcements still run.
    void failingStepLeavesTheCallListedAndStored_data()
    {
        // otherAnnouncements is 6 minus what the failing step would have recorded. Failing servers
        // lose both records: KITE throws before it records anything, and NCID is then not reached
        // either. Any other failure loses one.
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("otherAnnouncements");  // of notification, servers (2), script, mail, speech

        QTest::newRow("notification") << u"notifier"_s << u"Globals:SendGrowl"_s << 5;
        QTest::newRow("servers") << u"servers"_s << u"Globals:SendCallToClients"_s << 4;
        QTest::newRow("script") << u"script"_s << u"Globals:RunTheScript"_s << 5;
        QTest::newRow("e-mail") << u"mail"_s << u"Globals:EmailCID"_s << 5;
        QTest::newRow("speech") << u"speech"_s << u"Globals:SpeakCID"_s << 5;
    }

    void failingStepLeavesTheCallListedAndStored()
    {
        QFETCH(QString, failing);
        QFETCH(QString, location);
        QFETCH(int, otherAnnouncements);

        // Every throwing double is built, but only the one the row names is put in place before
        // install.
        ThrowingNotifier notifier;
        ThrowingSpeaker speaker;
        ThrowingScripts scripts;
        ThrowingMailSender mail;
        MailOutbox brokenOutbox(mail);

        if (failing == u"notifier")
            Globals::services().notifier = &notifier;
        else if (failing == u"servers")
            m_servers.throwing = true;
        else if (failing == u"script")
            Globals::services().scriptRunner = &scripts;
        else if (failing == u"mail")
            m_display->otherOutbox = &brokenOutbox;
        else if (failing == u"speech")
            Globals::services().speaker = &speaker;
        install();

        // MODEM is always stored, so exactly one stored row is expected whichever step failed.
        Globals::ProcessCall(received(), u"MODEM"_s);

        QCOMPARE(m_errors.reports.size(), 1);
        QVERIFY2(m_errors.reports[0].startsWith(location + u": "_s), qPrintable(m_errors.reports[0]));
        QCOMPARE(m_display->list.rowCount(), 1);
        QCOMPARE(storedRows().size(), 1);
        QCOMPARE(Globals::state().LastCall.CIDConvertedName, u"Smith John"_s);
        QCOMPARE(announcements(), otherAnnouncements);
    }

    // Contacts that fail: the call goes on with its received name and number, and no script.
    void failingConversionKeepsTheCall()
    {
        // When contacts fail, the error is reported under ConvertName. The received name stays
        // "SMITH JOHN" even with ReformatName on, and with no converted script nothing runs. The
        // notification still goes out.
        ThrowingBook book;
        Globals::services().addressBook = &book;
        Globals::ProcessCall(received(), u"MODEM"_s);

        QCOMPARE(m_errors.reports.size(), 1);
        QVERIFY(m_errors.reports[0].startsWith(u"Globals:ConvertName: contacts failed"_s));
        QCOMPARE(Globals::state().LastCall.CIDConvertedName, u"SMITH JOHN"_s);
        QCOMPARE(m_display->list.cell(0, CallListModel::NameColumn), u"SMITH JOHN"_s);
        QCOMPARE(storedRows().size(), 1);
        QCOMPARE(m_scripts.started.size(), 0);
        QCOMPARE(m_notifier.posted.size(), 1);
    }

    // The last call never carries the phone label; the list's row does.
    void labelStaysOutOfTheLastCall()
    {
        // 7345550199 matches ann's work number. LastCall and the display get her name and the
        // card's number without the label, while the list's name cell adds it in brackets, giving
        // "Ann Arbor (work)".
        Globals::ProcessCall(received(u"A ARBOR"_s, u"7345550199"_s), u"NCID"_s);
        QCOMPARE(Globals::state().LastCall.CIDConvertedName, u"Ann Arbor"_s);
        QCOMPARE(Globals::state().LastCall.CIDConvertedNumber, u"(734) 555-0199"_s);
        QCOMPARE(m_display->events.value(0), u"display Ann Arbor|(734) 555-0199"_s);
        QCOMPARE(m_display->list.cell(0, CallListModel::NameColumn), u"Ann Arbor (work)"_s);
    }

    // Bringing a window forward, by the settings and the state of the desktop.
    void bringForward_data()
    {
        // With CallShow off nothing happens. With auto-hide on, the timer restarts before the
        // window comes. The big window always comes forward; the mini one is skipped, with no
        // restart either, only when the application is in front and the main window visible.
        QTest::addColumn<bool>("callShow");
        QTest::addColumn<bool>("showBig");
        QTest::addColumn<bool>("autoHide");
        QTest::addColumn<bool>("front");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QStringList>("expected");

        const QString restart = u"restart auto-hide"_s;
        const QString main = u"bring main forward"_s;
        const QString mini = u"show mini"_s;
        QTest::newRow("show off") << false << true << true << false << false << QStringList{};
        QTest::newRow("show off, mini mode") << false << false << true << false << false << QStringList{};
        QTest::newRow("big") << true << true << false << false << false << QStringList{main};
        QTest::newRow("big, auto-hide") << true << true << true << false << false << QStringList{restart, main};
        QTest::newRow("big, auto-hide, in front") << true << true << true << true << true << QStringList{restart, main};
        QTest::newRow("mini") << true << false << false << false << false << QStringList{mini};
        QTest::newRow("mini, auto-hide") << true << false << true << false << false << QStringList{restart, mini};
        QTest::newRow("mini, in front, main visible") << true << false << true << true << true << QStringList{};
        QTest::newRow("mini, in front, main hidden")
            << true << false << true << true << false << QStringList{restart, mini};
        QTest::newRow("mini, behind, main visible")
            << true << false << true << false << true << QStringList{restart, mini};
    }

    void bringForward()
    {
        QFETCH(bool, callShow);
        QFETCH(bool, showBig);
        QFETCH(bool, autoHide);
        QFETCH(bool, front);
        QFETCH(bool, visible);
        QFETCH(QStringList, expected);

        Globals::State &s = Globals::state();
        s.CallShow = callShow;
        s.ShowBig = showBig;
        s.AutoHide = autoHide;
        m_display->front = front;
        m_display->visible = visible;
        // A TEST call stays out of the call log, so only the window events after the two displays
        // matter here.
        Globals::ProcessCall(received(), u"TEST"_s);

        // After the two displays, before nothing else of the window's.
        QStringList events = m_display->events;
        // The two displays come first, and every later event is a bring-forward step in the
        // expected order.
        QCOMPARE(events.size(), 2 + expected.size());
        QCOMPARE(events.mid(2), expected);
    }

    // A replay's calls handed over together take the road each would take alone as "NCIDLOG":
    // listed and stored, none announced; the last of them is the last call and the one shown, and
    // the window comes forward once. Identical calls of a minute are each stored, as the first,
    // second... of their kind, and stored once however often they are handed over.
    void loggedCallsTogether()
    {
        // Each LoggedCall pairs an entry with its place among identical calls; the two SMITH JOHN
        // calls are the first and second of their kind, so both are stored. The last call keeps
        // its received date, as an NCIDLOG call does.
        Globals::State &s = Globals::state();
        s.NCIDClientLogCalls = true;
        s.CallShow = true;
        s.ShowBig = true;
        s.AutoHide = true;
        std::vector<Globals::LoggedCall> calls;
        calls.push_back({received(), 1});
        calls.push_back({received(), 2});
        CIDEntry other = received(u"DOE JANE"_s, u"3135550001"_s);
        other.CIDDate = Received.addSecs(60);
        calls.push_back({other, 1});
        Globals::ProcessLoggedCalls(calls);

        QCOMPARE(s.LastCall.CIDName, u"DOE JANE"_s);
        QCOMPARE(s.LastCall.CIDDate, Received.addSecs(60));
        QCOMPARE(s.LastCall.CIDConvertedName, u"Doe Jane"_s);
        // Only the last call is displayed, and the restart and bring-forward happen once for the
        // whole batch.
        QCOMPARE(m_display->events,
                 (QStringList{u"display Doe Jane|3135550001"_s,
                              u"mini Doe Jane|3135550001|"_s + Globals::ShortDateTimeText(Received.addSecs(60)),
                              u"restart auto-hide"_s, u"bring main forward"_s}));
        QCOMPARE(announcements(), 0);
        CallListModel &list = m_display->list;
        QCOMPARE(list.rowCount(), 3);
        QCOMPARE(column(list, CallListModel::ReceivedNameColumn),
                 (QStringList{u"SMITH JOHN"_s, u"SMITH JOHN"_s, u"DOE JANE"_s}));
        QCOMPARE(list.selectedRow(), 2);
        QCOMPARE(storedRows().size(), 3);

        // Handing the same calls over again stores nothing new, since each pair of entry and count
        // is already in the log, but it lists three more rows.
        Globals::ProcessLoggedCalls(calls);
        QCOMPARE(storedRows().size(), 3);
        QCOMPARE(list.rowCount(), 6);
        QVERIFY(m_errors.reports.isEmpty());
    }

    // The reset after a modem call runs once the handler that received the call has returned,
    // after the call was stored, and for modem calls with the reset switch only.
    void modemReset_data()
    {
        // A reset is expected only for a tag equal to MODEM in any case, and only with the switch
        // on.
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("resetSwitch");
        QTest::addColumn<bool>("reset");

        QTest::newRow("modem, reset on") << u"MODEM"_s << true << true;
        QTest::newRow("modem in lower case, reset on") << u"Modem"_s << true << true;
        QTest::newRow("modem, reset off") << u"MODEM"_s << false << false;
        QTest::newRow("KITE, reset on") << u"KITE"_s << true << false;
        QTest::newRow("TEST, reset on") << u"TEST"_s << true << false;
    }

    void modemReset()
    {
        QFETCH(QString, tag);
        QFETCH(bool, resetSwitch);
        QFETCH(bool, reset);

        // With KITEClientLogCalls on, the KITE row is stored as well, so it differs from a modem
        // row only by its tag.
        Globals::state().ResetModemAfterEveryCall = resetSwitch;
        Globals::state().KITEClientLogCalls = true;
        Globals::ProcessCall(received(), tag);
        const auto resets = [&] { return m_display->events.filter(u"reset modem"_s); };
        // Nothing is reset while ProcessCall itself runs.
        QVERIFY(resets().isEmpty());

        // The reset comes through the event loop; the test gives it two passes to run.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (!reset) {
            QVERIFY(resets().isEmpty());
            QVERIFY(!m_fixture->appLog().contains(u"Resetting Modem"_s));
            return;
        }
        // The deinit string arrives with CR LF appended, and the call log already holds the one
        // call.
        QCOMPARE(resets(), QStringList{u"reset modem ats0=0#cid=0\r\n after rows 1"_s});
        // Both the app log and the modem log get a "Resetting Modem" line stamped with the fixture
        // clock's time.
        QVERIFY(m_fixture->appLog().contains(u"2026-03-21 14:05:07: Resetting Modem\n"_s));
        QVERIFY(m_fixture->modemLog().contains(u"2026-03-21 14:05:07>Resetting Modem>\n"_s));
    }

    // The pipeline processes every call it is given, also one that repeats a call of a moment ago
    // by its received or shown name and number: a redial, a second line, the same caller over
    // another source. Telling our own calls that come back is the network sources' business.
    void repeatsAreProcessed_data()
    {
        // Each row is a second call that repeats the first by raw or shown name, case, blanks or a
        // withheld number, from the same source or another one.
        QTest::addColumn<QString>("first");      // the tag of the call processed first
        QTest::addColumn<QString>("firstName");  // the name it carries
        QTest::addColumn<QString>("second");     // the tag of the one that repeats it
        QTest::addColumn<QString>("name");       // what the second carries
        QTest::addColumn<QString>("number");     // the number of both
        QTest::newRow("test call, then over KITE")
            << u"TEST"_s << u"SMITH JOHN"_s << u"KITE"_s << u"SMITH JOHN"_s << u"3135551234"_s;
        QTest::newRow("KITE, then the shown name over KITE")
            << u"KITE"_s << u"SMITH JOHN"_s << u"kite"_s << u"Smith John"_s << u"3135551234"_s;
        QTest::newRow("two lines of one NCID server, number withheld")
            << u"NCID"_s << u"PRIVATE"_s << u"NCID"_s << u"PRIVATE"_s << QString();
        QTest::newRow("a redial over YAC")
            << u"YAC"_s << u"SMITH JOHN"_s << u"YAC"_s << u" SMITH JOHN "_s << u"3135551234"_s;
        QTest::newRow("YAC after KITE") << u"KITE"_s << u"SMITH JOHN"_s << u"YAC"_s << u"SMITH JOHN"_s
                                        << u"3135551234"_s;
        QTest::newRow("modem, then over NCID")
            << u"MODEM"_s << u"SMITH JOHN"_s << u"NCID"_s << u"SMITH JOHN"_s << u"3135551234"_s;
    }

    void repeatsAreProcessed()
    {
        QFETCH(QString, first);
        QFETCH(QString, firstName);
        QFETCH(QString, second);
        QFETCH(QString, name);
        QFETCH(QString, number);
        Globals::ProcessCall(received(firstName, number), first);
        const int rows = m_display->list.rowCount();
        // The servers' record is cleared, so only the second call's hand-offs are counted; two
        // means it was announced to both servers.
        m_servers.sent.clear();
        Globals::ProcessCall(received(name, number), second);
        QCOMPARE(m_display->list.rowCount(), rows + 1);
        QCOMPARE(m_servers.sent.size(), 2);
        QVERIFY(!m_fixture->appLog().contains(u"dropped"_s));
    }

    // Without windows the call is still the last call and stored.
    void withoutWindows()
    {
        // An empty pipeline has no display, list, outbox or servers. The call still reaches
        // LastCall, the call log and the notifier, without an error report.
        Globals::SetCallPipeline({});
        Globals::ProcessCall(received(), u"MODEM"_s);
        QCOMPARE(Globals::state().LastCall.CIDConvertedName, u"Smith John"_s);
        QCOMPARE(storedRows().size(), 1);
        QCOMPARE(m_notifier.posted.size(), 1);
        QVERIFY(m_errors.reports.isEmpty());
    }

    // Emptying the call list takes every row away and leaves the call log and the last call.
    void emptyCallList()
    {
        Globals::ProcessCall(received(u"SMITH JOHN"_s, u"3135551234"_s), u"MODEM"_s);
        // The second call is processed a minute later by the clock.
        m_fixture->clock.current = Processed.addSecs(60);
        Globals::ProcessCall(received(u"DOE JANE"_s, u"3135550000"_s), u"MODEM"_s);
        CallListModel &list = m_display->list;
        QCOMPARE(list.rowCount(), 2);
        QVERIFY(list.selectedRow() >= 0);
        const QStringList events = m_display->events;

        // EmptyCallList clears the rows and the selection only. The call log, LastCall and the
        // window events stay as they were.
        Globals::EmptyCallList();
        QCOMPARE(list.rowCount(), 0);
        QCOMPARE(list.selectedRow(), -1);
        QCOMPARE(storedRows().size(), 2);
        QCOMPARE(Globals::state().LastCall.CIDName, u"DOE JANE"_s);
        QCOMPARE(m_display->events, events);

        // A call after it is the list's only row; without a list there is nothing to empty.
        Globals::ProcessCall(received(u"ROE RICHARD"_s, u"3135559999"_s), u"MODEM"_s);
        QCOMPARE(list.rowCount(), 1);
        QCOMPARE(list.cell(0, CallListModel::ReceivedNameColumn), u"ROE RICHARD"_s);
        // With the pipeline cleared, EmptyCallList has no list to reach, so the old list keeps its
        // row.
        Globals::SetCallPipeline({});
        Globals::EmptyCallList();
        QCOMPARE(list.rowCount(), 1);
        QVERIFY(m_errors.reports.isEmpty());
    }

    void testCall()
    {
        Globals::state().LastCall.CIDFound = true;
        // A test call goes through the pipeline to be listed, announced and dated by the clock,
        // but nothing reaches the call log.
        Globals::TestCall(u"Test Call"_s, u"5555551212"_s, false);
        const CIDEntry &last = Globals::state().LastCall;
        QCOMPARE(last.CIDName, u"Test Call"_s);
        QCOMPARE(last.CIDNumber, u"5555551212"_s);
        QCOMPARE(last.CIDDate, Processed);
        QCOMPARE(m_display->list.rowCount(), 1);
        QCOMPARE(m_display->list.cell(0, CallListModel::ReceivedNumberColumn), u"5555551212"_s);
        QCOMPARE(m_notifier.posted.size(), 1);
        QCOMPARE(storedRows().size(), 0);
    }
};

// Runs the tests under a QCoreApplication, without a GUI; the queued modem reset depends on its
// event loop.
QTEST_GUILESS_MAIN(TestPipeline)
#include "tst_pipeline.moc"
