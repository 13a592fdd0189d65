/*
 * Tests the call announcements in Globals (SpeakCID, SendGrowl, LoadGrowlFramework with InitGrowl,
 * and RunTheScript) against a fake speaker, notifier, script runner and address book installed in
 * Globals::services(). Before every test function and data row, init resets each fake and makes a
 * fresh TestState, and cleanup destroys the state afterwards. Each test builds a call with
 * convertedCall and sets switches on Globals::state() and the fakes. It then checks what the fakes
 * recorded and that the app log holds only the expected lines. One test swaps in
 * ProcessScriptRunner to run a real shell script and checks the bytes of the arguments it
 * receives.
 */
#include "FakeAddressBook.h"
#include "FakeAnnouncers.h"
#include "TestState.h"
#include "platform/ProcessScriptRunner.h"
#include "processing/Announcements.h"
#include "records/Globals.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

using Availability = Speaker::Availability;

// Only the converted name and number, the contact id and the script vary; the raw name, number and
// time are fixed, so any output built from them can be compared with a constant.
CIDEntry convertedCall(const QString &name, const QString &number, const QString &contact = {},
                       const QString &script = u"None"_s)
{
    CIDEntry e;
    e.CIDName = u"SMITH JOHN"_s;
    e.CIDNumber = u"5555551212"_s;
    // Fixed time for %CIDTIME%, which is expected to be rendered in the English (United States)
    // locale set in initTestCase.
    e.CIDDate = QDateTime(QDate(2026, 3, 21), QTime(14, 5, 7));
    e.CIDConvertedName = name;
    e.CIDConvertedNumber = number;
    e.CIDABUniqueID = contact;
    // The default None means that no script is to be run.
    e.CIDScript = script;
    return e;
}

}  // namespace

class TestAnnouncements : public QObject
{
    Q_OBJECT

    std::optional<TestState> m_fixture;
    // The fakes are members, so their addresses stay valid while installed in Globals::services();
    // init assigns fresh values to them instead of making new objects, which keeps those
    // addresses.
    FakeSpeaker m_speaker;
    FakeNotifier m_notifier;
    FakeScriptRunner m_scripts;
    FakeAddressBook m_book;

private slots:
    // The time format in spoken text depends on the default locale, so the locale is fixed once
    // for the whole run.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void init()
    {
        QVERIFY(m_fixture.emplace().isValid());
        m_speaker = FakeSpeaker();
        m_notifier = FakeNotifier();
        m_scripts = FakeScriptRunner();
        m_book = FakeAddressBook();
        // Only contact id ann has a picture; any other id gets none.
        m_book.pictures.insert(u"ann"_s, QByteArray("ann's picture"));

        Globals::State &s = Globals::state();
        // RunTheScript is expected to join this folder with the script name and a slash.
        s.ScriptsFI = u"/home/u/.local/share/RingmarkX/Scripts"_s;
        s.CIDSpeech = u"Call from %CIDNAME%."_s;
        Globals::Services &services = Globals::services();
        // Installed by pointer; tests that null one of these check the announcement copes without
        // that service.
        services.speaker = &m_speaker;
        services.notifier = &m_notifier;
        services.scriptRunner = &m_scripts;
        services.addressBook = &m_book;
    }

    void cleanup() { m_fixture.reset(); }

    void speakCID_data()
    {
        QTest::addColumn<bool>("shouldSpeak");
        QTest::addColumn<bool>("hasSpeaker");
        QTest::addColumn<Availability>("availability");
        QTest::addColumn<QString>("speech");
        QTest::addColumn<QStringList>("said");

        const QString firstRun = u"Call from %CIDNAME%."_s;
        QTest::newRow("first-run template")
            << true << true << Availability::Available << firstRun << QStringList{u"Call from Ann Smith."_s};
        QTest::newRow("all tokens, any case")
            << true << true << Availability::Available << u"%cidname%, %CIDNumber%, %CIDTIME%"_s
            << QStringList{u"Ann Smith, (555) 555-1212, 2:05 PM Mar 21, 2026"_s};
        // While the engine is Pending, the text must still be handed to the speaker.
        QTest::newRow("engine still being made: handed over to wait")
            << true << true << Availability::Pending << firstRun << QStringList{u"Call from Ann Smith."_s};
        QTest::newRow("speech off") << false << true << Availability::Available << firstRun << QStringList{};
        QTest::newRow("speech not available") << true << true << Availability::Unavailable << firstRun << QStringList{};
        QTest::newRow("no speech service") << true << false << Availability::Available << firstRun << QStringList{};
    }

    void speakCID()
    {
        QFETCH(bool, shouldSpeak);
        QFETCH(bool, hasSpeaker);
        QFETCH(Availability, availability);
        QFETCH(QString, speech);
        QFETCH(QStringList, said);
        Globals::state().ShouldSpeak = shouldSpeak;
        Globals::state().CIDSpeech = speech;
        m_speaker.available = availability;
        // With no speech service, nothing may be said and nothing logged.
        if (!hasSpeaker)
            Globals::services().speaker = nullptr;

        Globals::SpeakCID(convertedCall(u"Ann Smith"_s, u"(555) 555-1212"_s));
        QCOMPARE(m_speaker.said, said);
        // No row may write to the app log.
        QCOMPARE(m_fixture->appLogLines(), QStringList());
    }

    // Speech that was not available at start stays off, whatever the switch says later.
    void speakCID_unavailableAtStart_staysSilent()
    {
        // Both calls find the speaker unavailable; turning ShouldSpeak on between them must not
        // make the second call speak.
        m_speaker.available = Availability::Unavailable;
        Globals::SpeakCID(convertedCall(u"Ann"_s, u"1"_s));
        Globals::state().ShouldSpeak = true;
        Globals::SpeakCID(convertedCall(u"Ann"_s, u"1"_s));
        QCOMPARE(m_speaker.said, QStringList());
    }

    void sendGrowl_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QByteArray>("picture");

        // The title is fixed, and the body is "Call From " plus the converted name, a newline and
        // the converted number.
        QTest::newRow("contact with a picture")
            << true << u"ann"_s << u"Ann Smith"_s << u"Call From Ann Smith\n(555) 555-1212"_s
            << QByteArray("ann's picture");
        QTest::newRow("contact without a picture")
            << true << u"bob"_s << u"Bob"_s << u"Call From Bob\n(555) 555-1212"_s << QByteArray();
        QTest::newRow("not a contact") << true << QString() << u"Private"_s << u"Call From Private\n(555) 555-1212"_s
                                       << QByteArray();
        // Markup in the name goes into the body unescaped.
        QTest::newRow("markup in the name goes as it is")
            << true << QString() << u"<b>A & B</b>"_s << u"Call From <b>A & B</b>\n(555) 555-1212"_s << QByteArray();
        QTest::newRow("empty name") << true << QString() << QString() << u"Call From \n(555) 555-1212"_s
                                    << QByteArray();
        // With the service not running, nothing is posted.
        QTest::newRow("service not running") << false << u"ann"_s << u"Ann Smith"_s << QString() << QByteArray();
    }

    void sendGrowl()
    {
        QFETCH(bool, running);
        QFETCH(QString, contact);
        QFETCH(QString, name);
        QFETCH(QString, body);
        QFETCH(QByteArray, picture);
        m_notifier.running = running;

        Globals::SendGrowl(convertedCall(name, u"(555) 555-1212"_s, contact));
        if (!running) {
            QCOMPARE(m_notifier.posted.size(), 0);
            return;
        }
        QCOMPARE(m_notifier.posted.size(), 1);
        const FakeNotifier::Posted posted = m_notifier.posted.constFirst();
        QCOMPARE(posted.title, u"Incoming Call"_s);
        QCOMPARE(posted.body, body);
        QCOMPARE(posted.picture, picture);
    }

    void sendGrowl_withoutContacts_postsWithoutPicture()
    {
        // Without an address book the call is still posted, only without a picture.
        Globals::services().addressBook = nullptr;
        Globals::SendGrowl(convertedCall(u"Ann"_s, u"1"_s, u"ann"_s));
        QCOMPARE(m_notifier.posted.size(), 1);
        QCOMPARE(m_notifier.posted.constFirst().picture, QByteArray());
    }

    void loadAndInitGrowl_data()
    {
        QTest::addColumn<bool>("hasNotifier");
        QTest::addColumn<bool>("loadable");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<bool>("started");

        // Expected log lines, compared in full; the second one is also logged when there is no
        // service at all.
        const QString loaded = u"Growl Loaded - org.example.Notifications"_s;
        const QString missing = u"Couldn't locate Growl Framework - No Growl support"_s;
        QTest::newRow("loaded and running") << true << true << true << loaded << true;
        QTest::newRow("loaded, not running") << true << true << false << loaded << false;
        QTest::newRow("not loaded") << true << false << false << missing << false;
        QTest::newRow("no notification service") << false << false << false << missing << false;
    }

    // The start-up pair: one log line either way, then "Started" only when the service runs.
    void loadAndInitGrowl()
    {
        QFETCH(bool, hasNotifier);
        QFETCH(bool, loadable);
        QFETCH(bool, running);
        QFETCH(QString, logLine);
        QFETCH(bool, started);
        m_notifier.loadable = loadable;
        m_notifier.running = running;
        if (!hasNotifier)
            Globals::services().notifier = nullptr;

        // Load first, then init; this pair writes exactly one log line.
        Globals::LoadGrowlFramework();
        Globals::InitGrowl();
        QCOMPARE(m_fixture->appLogLines(), QStringList{logLine});
        if (!started) {
            QCOMPARE(m_notifier.posted.size(), 0);
            return;
        }
        // The framework is loaded once, and a single Started notification is posted.
        QCOMPARE(m_notifier.loads, 1);
        QCOMPARE(m_notifier.posted.size(), 1);
        const FakeNotifier::Posted posted = m_notifier.posted.constFirst();
        QCOMPARE(posted.title, u"Started"_s);
        QCOMPARE(posted.body, u"Ringmark Started"_s);
        QCOMPARE(posted.picture, QByteArray());
    }

    // Loaded but not running: neither notification goes out and nothing more is logged.
    void loadedNotRunning_postsNothingLater()
    {
        // The load still succeeds, so the load line is logged, but the service is not running.
        m_notifier.running = false;
        Globals::LoadGrowlFramework();
        Globals::InitGrowl();
        // The call after start-up must post nothing either, and a log size of 1 means only the
        // load line was written.
        Globals::SendGrowl(convertedCall(u"Ann"_s, u"1"_s, u"ann"_s));
        QCOMPARE(m_notifier.posted.size(), 0);
        QCOMPARE(m_fixture->appLogLines().size(), 1);
    }

    void runTheScript_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("runs");

        QTest::newRow("script present") << u"Family.sh"_s << u"Ann Smith"_s << true;
        QTest::newRow("empty name") << u"Family.sh"_s << QString() << true;
        // Quotes and shell syntax must reach the script as one plain argument.
        QTest::newRow("quotes and shell syntax in the name") << u"Family.sh"_s << u"O\"Brien\"; $(touch x)"_s << true;
        // None in any case means no script is run.
        QTest::newRow("None") << u"None"_s << u"Ann"_s << false;
        QTest::newRow("none") << u"none"_s << u"Ann"_s << false;
        QTest::newRow("nOnE") << u"nOnE"_s << u"Ann"_s << false;
        QTest::newRow("no script") << QString() << u"Ann"_s << false;
        // Removed.sh is not in present, so a missing file is skipped without logging.
        QTest::newRow("script file removed") << u"Removed.sh"_s << u"Ann"_s << false;
    }

    void runTheScript()
    {
        QFETCH(QString, script);
        QFETCH(QString, name);
        QFETCH(bool, runs);
        // Names the fake treats as existing; None and none are included so that those rows show
        // the script is skipped by its name and not because the file is missing.
        m_scripts.present = {u"Family.sh"_s, u"None"_s, u"none"_s};

        Globals::RunTheScript(convertedCall(name, u"(555) 555-1212"_s, QString(), script));
        QCOMPARE(m_fixture->appLogLines(), QStringList());
        if (!runs) {
            QCOMPARE(m_scripts.started.size(), 0);
            return;
        }
        QCOMPARE(m_scripts.started.size(), 1);
        // Program path is ScriptsFI, a slash and the script name.
        QCOMPARE(m_scripts.started.constFirst().program, Globals::state().ScriptsFI + u"/Family.sh"_s);
        // Exactly two arguments: the converted name, then the converted number.
        QCOMPARE(m_scripts.started.constFirst().arguments, (QStringList{name, u"(555) 555-1212"_s}));
    }

    void runTheScript_noRunner_runsNothing()
    {
        // With no runner, nothing is logged either.
        Globals::services().scriptRunner = nullptr;
        Globals::RunTheScript(convertedCall(u"Ann"_s, u"1"_s, QString(), u"Family.sh"_s));
        QCOMPARE(m_fixture->appLogLines(), QStringList());
    }

    // The whole way to a real process: the script gets the converted name and number, byte for byte.
    void runTheScript_realScript_getsNameAndNumber()
    {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QString scripts = data.filePath(u"Scripts"_s);
        QVERIFY(QDir().mkpath(scripts));
        QFile script(scripts + u"/Family"_s);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script writes its argument count and then each argument ending in a NUL to a
        // temporary file, and renames it at the end, so the .argv file only appears once complete.
        script.write("#!/bin/sh\n"
                     "printf '%s\\n' \"$#\" > \"$0.argv.tmp\"\n"
                     "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"$0.argv.tmp\"\n"
                     "mv \"$0.argv.tmp\" \"$0.argv\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        ProcessScriptRunner runner;
        Globals::services().scriptRunner = &runner;
        Globals::state().ScriptsFI = scripts;
        // If this name ever reached a shell, $(touch x) would run; the last check expects no file
        // x in the folder.
        const QString name = u"O\"Brien\"; $(touch x)"_s;
        Globals::RunTheScript(convertedCall(name, u"(555) 555-1212"_s, QString(), u"Family"_s));

        QFile argv(scripts + u"/Family.argv"_s);
        // The process runs on its own, so QTRY_VERIFY polls until the renamed file appears.
        QTRY_VERIFY(argv.exists());
        QVERIFY(argv.open(QIODevice::ReadOnly));
        // Expected bytes: the count 2 and a newline, then the name in UTF-8 and a NUL, then the
        // number and a NUL.
        QCOMPARE(argv.readAll(), QByteArray("2\n") + name.toUtf8() + '\0' + QByteArray("(555) 555-1212") + '\0');
        QVERIFY(!QFileInfo::exists(scripts + u"/x"_s));
    }
};

// QTEST_GUILESS_MAIN creates only a QCoreApplication, which is enough because these tests show no
// widgets.
QTEST_GUILESS_MAIN(TestAnnouncements)
#include "tst_announcements.moc"
