// The start-up sequence, the orderly quit, the menu's commands, what a call does to the real
// windows and the remote control on a private bus.

#include "ShellProgram.h"
#include "preferences/wOptions.h"
#include "processing/CallListModel.h"
#include "processing/MailOutbox.h"
#include "processing/Pipeline.h"
#include "records/CallLog.h"
#include "records/Globals.h"
#include "shell/App.h"
#include "shell/Menu.h"
#include "shell/MessageWindows.h"
#include "shell/QuitSignals.h"
#include "shell/RemoteControl.h"
#include "shell/RoundRectStaticText.h"
#include "shell/wCIDMessages.h"
#include "shell/wMain.h"
#include "shell/wSmallCID.h"
#include "sources/CallSources.h"
#include "sources/KITEProtocol.h"
#include "sources/MessageHistory.h"
#include "sources/NCIDClientProtocol.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <sqlite3.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestStartProgram : public QObject
{
    Q_OBJECT

    std::optional<ShellProgram> fixture;

    QString prefsFile() const { return fixture->paths.preferences + u"/com.larkspur.Ringmark"_s; }
    QString callLogFile() const { return fixture->paths.applicationSupport + u"/RingmarkX/RingmarkX Call Log.sdb"_s; }
    QString prefsValue(const QString &key) const
    {
        for (const QString &line : QString::fromUtf8(readFile(prefsFile())).split(u'\n')) {
            if (line.startsWith(key + u'='))
                return line.mid(key.size() + 1);
        }
        return u"<missing>"_s;
    }
    void writePrefs(const QStringList &lines)
    {
        QFile file(prefsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((u"[MAIN]\n"_s + lines.join(u'\n') + u'\n').toUtf8());
    }

    void start() { fixture->start(); }
    App::Program &program() { return *fixture->program; }
    CallSources &sources() { return fixture->sources; }
    wMain &main() { return fixture->main(); }
    wSmallCID &mini() { return fixture->mini(); }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void init() { QVERIFY(fixture.emplace().isValid()); }
    void cleanup() { fixture.reset(); }

    void startColumnWidths_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("widths");
        QTest::newRow("empty") << QString() << u"150,150,150,0,0,0"_s;
        QTest::newRow("as stored") << u"200,120,90,0,0,0"_s << u"200,120,90,0,0,0"_s;
        QTest::newRow("empty fields") << u",,,0,0,0"_s << u"150,150,150,0,0,0"_s;
        QTest::newRow("not positive") << u"0,-5,90,0,0,0"_s << u"150,150,90,0,0,0"_s;
        QTest::newRow("not numbers") << u"wide,80,x1,0,0,0"_s << u"150,80,150,0,0,0"_s;
        QTest::newRow("one field") << u"60"_s << u"60,150,150"_s;
    }

    void startColumnWidths()
    {
        QFETCH(QString, stored);
        QFETCH(QString, widths);
        QCOMPARE(App::StartColumnWidths(stored), widths);
    }

    void firstRun()
    {
        wSmallCID unplaced;
        start();
        Globals::State &s = Globals::state();

        const QStringList lines = fixture->appLogLines();
        QCOMPARE(lines.value(0), App::StartLine());
        QCOMPARE(lines.value(1), u"Growl Loaded - org.example.Notifications"_s);
        QVERIFY(lines.indexOf(u"Creating Database"_s) > 1);
        QCOMPARE(lines.mid(lines.size() - 7),
                 (QStringList{u"Starting Modems, Servers and Clients"_s, u"Modem checkbox not selected"_s,
                              u"No KITE Server"_s, u"No NCID Server"_s, u"No KITE Client"_s, u"No NCID Client"_s,
                              u"No YAC Client"_s}));
        QCOMPARE(fixture->notifier.posted.size(), 1);
        QCOMPARE(fixture->notifier.posted[0].title, u"Started"_s);

        QCOMPARE(s.LastCall.CIDName, u"No Last Call"_s);
        QCOMPARE(s.LastCall.CIDNumber, QString());
        QCOMPARE(s.LastCall.CIDConvertedName, QString());
        QCOMPARE(s.LastCall.CIDDate, fixture->clock.current);
        QCOMPARE(s.LastScript, u"None"_s);
        QVERIFY(!s.IsQuitting);

        // The settings file is written on the first run, with the main window's height as it was
        // made; the windows take its first-run values.
        QVERIFY(QFile::exists(prefsFile()));
        QCOMPARE(prefsValue(u"MainHeight"_s), u"345"_s);
        QVERIFY(QFile::exists(callLogFile()));
        QVERIFY(s.CallLogDB);
        QVERIFY(main().isVisible());
        QVERIFY(!mini().isVisible());
        QCOMPARE(mini().pos(), unplaced.pos());
        QCOMPARE(main().pos(), QPoint(40, 60));
        QCOMPARE(main().contentHeight(), 345);
        QCOMPARE(main().columnWidths(), u"150,150,150,0,0,0"_s);
        QCOMPARE(main().windowTitle(), u"RingmarkX"_s);

        QCOMPARE(Globals::services().addressBook, &fixture->book);
        QCOMPARE(Globals::services().speaker, &fixture->speaker);
        QVERIFY(program().prefsSides().windows);
        QCOMPARE(program().prefsSides().protocols, &sources());
        // Speech is off on the first run: its engine is not begun.
        QCoreApplication::processEvents();
        QCOMPARE(fixture->speechStarts, 0);
    }

    // Stored settings place the windows, size the list, set the widths and the protocol objects,
    // and the call list is loaded with the newest call as the last call.
    void storedSettings_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("listHeight");
        QTest::addColumn<bool>("follows");
        QTest::newRow("219") << 219 << 33 << false;
        QTest::newRow("220") << 220 << 33 << true;
        QTest::newRow("345") << 345 << 158 << true;
    }

    void storedSettings()
    {
        QFETCH(int, height);
        QFETCH(int, listHeight);
        QFETCH(bool, follows);

        QDir().mkpath(fixture->paths.applicationSupport + u"/RingmarkX"_s);
        {
            QString error;
            const auto db = CallLogDatabase::open(callLogFile(), true, &error);
            QVERIFY2(db, qPrintable(error));
            QVERIFY(db->execute(Globals::CreateCallLogTable));
            db->writeCall(u"2026-03-01 08:00:00"_s, u"OLDER CALLER"_s, u"3135550001"_s);
            db->writeCall(u"2026-03-02 09:30:00"_s, u"NEWEST CALLER"_s, u"3135550002"_s);
        }
        writePrefs({u"MainTop=120"_s, u"MainLeft=130"_s, u"MainHeight="_s + QString::number(height),
                    u"MainColWidths=0,-5,90"_s, u"SmallTop=300"_s, u"SmallLeft=310"_s, u"LoadCalls=TRUE"_s,
                    u"ShouldSpeak=TRUE"_s, u"KITEServer.ListenPort=4600"_s, u"NCIDClient.ClientServerIP=10.0.0.5"_s});
        start();
        const Globals::State &s = Globals::state();

        QCOMPARE(main().pos(), QPoint(130, 120));
        QCOMPARE(main().contentHeight(), height);
        QCOMPARE(main().lbCallLog->height(), listHeight);
        QCOMPARE(main().listFollowsBottom(), follows);
        QCOMPARE(main().columnWidths(), u"150,150,90,0,0,0"_s);
        QCOMPARE(s.MainColWidths, u"150,150,90,0,0,0"_s);
        QCOMPARE(mini().pos(), QPoint(310, 300));
        QCOMPARE(sources().KITEServer->ListenPort, 4600);
        QCOMPARE(sources().myNCIDClient->ClientServerIP, u"10.0.0.5"_s);

        const CallListModel &list = main().callList();
        QCOMPARE(list.rowCount(), 2);
        QCOMPARE(list.cell(0, CallListModel::ReceivedNameColumn), u"NEWEST CALLER"_s);
        QCOMPARE(list.selectedRow(), -1);
        QCOMPARE(s.LastCall.CIDName, u"NEWEST CALLER"_s);
        QVERIFY(main().lbCallLog->isVisible());

        // Speech is on: its engine is begun once start-up is over, not during it.
        QCOMPARE(fixture->speechStarts, 0);
        QTRY_COMPARE(fixture->speechStarts, 1);
    }

    // A call log that another program holds locked at start: the list starts empty. The first
    // call stored after the lock is gone lists the stored calls below the calls listed since, and
    // stays the newest call and the last call; the stored calls are not written again, and the
    // call kept while the lock held is stored once.
    void callLogLockedAtStart()
    {
        QDir().mkpath(fixture->paths.applicationSupport + u"/RingmarkX"_s);
        sqlite3 *holder = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(callLogFile()).constData(), &holder,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                 SQLITE_OK);
        const auto holderDone = qScopeGuard([&holder] { sqlite3_close(holder); });
        QCOMPARE(sqlite3_exec(holder, Globals::CreateCallLogTable, nullptr, nullptr, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(holder,
                              "insert into CALLLOG values ('2026-03-01 08:00:00', 'OLDER STORED', '3135550001');"
                              "insert into CALLLOG values ('2026-03-02 09:30:00', 'NEWEST STORED', '3135550002');"
                              "begin exclusive",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        writePrefs({u"LoadCalls=TRUE"_s, u"YACClientLogCalls=TRUE"_s});
        start();
        const Globals::State &s = Globals::state();
        const CallListModel &list = main().callList();
        QVERIFY(!s.CallLogDB);
        QCOMPARE(list.rowCount(), 0);
        QCOMPARE(s.LastCall.CIDName, u"No Last Call"_s);

        CIDEntry call;
        call.CIDName = u"WHILE LOCKED"_s;
        call.CIDNumber = u"3135550003"_s;
        Globals::ProcessCall(call, u"YAC"_s);
        QCOMPARE(list.rowCount(), 1);

        QCOMPARE(sqlite3_exec(holder, "commit", nullptr, nullptr, nullptr), SQLITE_OK);
        fixture->clock.current = fixture->clock.current.addSecs(60);
        call.CIDName = u"LIVE CALLER"_s;
        call.CIDNumber = u"3135550004"_s;
        Globals::ProcessCall(call, u"YAC"_s);
        QVERIFY(s.CallLogDB);

        QStringList names;
        for (int r = 0; r < list.rowCount(); ++r)
            names.append(list.cell(r, CallListModel::ReceivedNameColumn));
        QCOMPARE(names, (QStringList{u"LIVE CALLER"_s, u"WHILE LOCKED"_s, u"NEWEST STORED"_s, u"OLDER STORED"_s}));
        QCOMPARE(list.selectedRow(), 0);
        QCOMPARE(main().lbCallLog->selectionModel()->selectedRows().value(0).row(), 0);
        QVERIFY(main().lbCallLog->isVisible());
        QVERIFY2(mini().stDate->text().endsWith(u" Call 1/4"_s), qPrintable(mini().stDate->text()));
        QCOMPARE(s.LastCall.CIDName, u"LIVE CALLER"_s);
        QCOMPARE(s.LastCall.CIDDate, fixture->clock.current);

        QStringList stored;
        s.CallLogDB->readCalls(
            [&stored](const CallLogDatabase::Row &row) { stored.append(QString::fromUtf8(row.name)); });
        // The call that came during the lock was kept and is stored too, before the call after it.
        QCOMPARE(stored, (QStringList{u"OLDER STORED"_s, u"NEWEST STORED"_s, u"WHILE LOCKED"_s, u"LIVE CALLER"_s}));
    }

    // The keyring may answer late or never (a locked keyring waiting for its unlock prompt, a hung
    // service): start-up never waits for it. With e-mail off it is not asked at all. With e-mail on
    // it is asked, and a call's e-mail waits in the queue (also through the re-send timer) for its
    // answer: then it goes with the password it gave, or, when it failed, without one, as an
    // e-mail went whose password could not be read.
    void startNeverWaitsForTheKeyring_data()
    {
        QTest::addColumn<bool>("sendEmail");
        QTest::addColumn<QString>("answer");
        QTest::newRow("e-mail off") << false << u"never"_s;
        QTest::newRow("e-mail on, never answered") << true << u"never"_s;
        QTest::newRow("e-mail on, answered later") << true << u"password"_s;
        QTest::newRow("e-mail on, refused later") << true << u"failure"_s;
    }

    void startNeverWaitsForTheKeyring()
    {
        QFETCH(bool, sendEmail);
        QFETCH(QString, answer);
        QDir().mkpath(fixture->paths.applicationSupport + u"/RingmarkX"_s);
        {
            QString error;
            const auto db = CallLogDatabase::open(callLogFile(), true, &error);
            QVERIFY2(db, qPrintable(error));
            QVERIFY(db->execute(Globals::CreateCallLogTable));
            db->writeCall(u"2026-03-02 09:30:00"_s, u"STORED CALLER"_s, u"3135550002"_s);
        }
        writePrefs({u"LoadCalls=TRUE"_s, u"SendEMail="_s + (sendEmail ? u"TRUE"_s : u"FALSE"_s),
                    u"EmailAddr=me@example.org"_s, u"SMTPServer=mail.example.org"_s, u"SMTPUserName=ann"_s});
        FakeSecretStore &store = fixture->secrets;
        store.secrets.insert(QString(Globals::SMTPPasswordSecretKey), u"kept"_s);
        store.failReads = answer == u"failure"_s;
        store.holdAnswers = true;
        start();

        QCOMPARE(main().callList().rowCount(), 1);
        QCOMPARE(Globals::state().LastCall.CIDName, u"STORED CALLER"_s);
        QVERIFY(fixture->appLogLines().contains(u"Starting Modems, Servers and Clients"_s));
        QCOMPARE(store.reads, sendEmail ? 1 : 0);
        if (!sendEmail)
            return;

        CIDEntry call;
        call.CIDName = u"SMITH JOHN"_s;
        call.CIDNumber = u"3135551234"_s;
        Globals::ProcessCall(call, u"YAC"_s);
        MailOutbox &outbox = *main().MailOutSocket;
        QCOMPARE(outbox.queue().size(), size_t(1));
        QVERIFY(main().callList().pendingMail(0));
        outbox.tEMailSender_Action();
        QCoreApplication::processEvents();
        QCOMPARE(fixture->mail.transfers.size(), 0);
        if (answer == u"never"_s)
            return;

        QVERIFY(store.answer());
        QTRY_COMPARE(fixture->mail.transfers.size(), 1);
        QCOMPARE(fixture->mail.transfers[0].server.userName, u"ann"_s);
        QCOMPARE(fixture->mail.transfers[0].server.password, answer == u"password"_s ? u"kept"_s : QString());
        QCOMPARE(fixture->appLog().contains(
                     u"SMTP password could not be read from the credential store: Cannot create an item in a "
                     "locked collection"_s),
                 answer == u"failure"_s);
        QVERIFY(fixture->mail.answer(sentResult()));
        QVERIFY(main().callList().sentMailPicture(0));
        QVERIFY(outbox.queue().empty());
    }

    // Places and sizes from the file that no screen shows or no window takes (a hand-edited or
    // corrupt file, a screen that is gone) are bounded before use: a place off every screen is the
    // first run's, a size is the window's nearest. The offscreen screen is 800 x 800.
    void storedPlacesAreBounded_data()
    {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QPoint>("mainPlace");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("miniPlaced");
        QTest::addColumn<QString>("widths");
        const QPoint firstRun(40, 60);
        const QPoint stored(130, 120);
        const QString widths = u"150,150,150,0,0,0"_s;
        QTest::newRow("top INT_MAX") << QStringList{u"MainTop=2147483647"_s, u"MainLeft=130"_s} << firstRun << 345
                                     << false << widths;
        QTest::newRow("top INT_MIN") << QStringList{u"MainTop=-2147483648"_s, u"MainLeft=130"_s} << firstRun << 345
                                     << false << widths;
        QTest::newRow("left INT_MAX") << QStringList{u"MainTop=120"_s, u"MainLeft=2147483647"_s} << firstRun << 345
                                      << false << widths;
        QTest::newRow("left INT_MIN") << QStringList{u"MainTop=120"_s, u"MainLeft=-2147483648"_s} << firstRun << 345
                                      << false << widths;
        QTest::newRow("far right") << QStringList{u"MainTop=120"_s, u"MainLeft=5000"_s} << firstRun << 345 << false
                                   << widths;
        QTest::newRow("far below") << QStringList{u"MainTop=3000"_s, u"MainLeft=130"_s} << firstRun << 345 << false
                                   << widths;
        QTest::newRow("a sliver on the screen")
            << QStringList{u"MainTop=120"_s, u"MainLeft=780"_s} << firstRun << 345 << false << widths;
        QTest::newRow("partly off the screen")
            << QStringList{u"MainTop=120"_s, u"MainLeft=-400"_s} << QPoint(-400, 120) << 345 << false << widths;
        QTest::newRow("height INT_MAX") << QStringList{u"MainTop=120"_s, u"MainLeft=130"_s, u"MainHeight=2147483647"_s}
                                        << stored << 32000 << false << widths;
        QTest::newRow("height INT_MIN") << QStringList{u"MainTop=120"_s, u"MainLeft=130"_s, u"MainHeight=-2147483648"_s}
                                        << stored << 345 << false << widths;
        QTest::newRow("negative height") << QStringList{u"MainTop=120"_s, u"MainLeft=130"_s, u"MainHeight=-300"_s}
                                         << stored << 345 << false << widths;
        QTest::newRow("mini on the screen")
            << QStringList{u"SmallTop=300"_s, u"SmallLeft=310"_s} << firstRun << 345 << true << widths;
        QTest::newRow("mini top INT_MAX")
            << QStringList{u"SmallTop=2147483647"_s, u"SmallLeft=310"_s} << firstRun << 345 << false << widths;
        QTest::newRow("mini top INT_MIN")
            << QStringList{u"SmallTop=-2147483648"_s, u"SmallLeft=310"_s} << firstRun << 345 << false << widths;
        QTest::newRow("mini left INT_MAX")
            << QStringList{u"SmallTop=300"_s, u"SmallLeft=2147483647"_s} << firstRun << 345 << false << widths;
        QTest::newRow("mini left missing") << QStringList{u"SmallTop=300"_s} << firstRun << 345 << false << widths;
        QTest::newRow("mini far off") << QStringList{u"SmallTop=300"_s, u"SmallLeft=-9000"_s} << firstRun << 345
                                      << false << widths;
        QTest::newRow("widths") << QStringList{u"MainColWidths=2147483647,-2147483648,32001"_s} << firstRun << 345
                                << false << widths;
        QTest::newRow("widest column") << QStringList{u"MainColWidths=32000,90,40"_s} << firstRun << 345 << false
                                       << u"32000,90,40,0,0,0"_s;
    }

    void storedPlacesAreBounded()
    {
        QFETCH(QStringList, settings);
        QFETCH(QPoint, mainPlace);
        QFETCH(int, height);
        QFETCH(bool, miniPlaced);
        QFETCH(QString, widths);
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 800));
        wSmallCID unplaced;
        writePrefs(settings);
        start();

        QCOMPARE(main().pos(), mainPlace);
        QCOMPARE(main().contentHeight(), height);
        QCOMPARE(main().lbCallLog->height(), height - 187);
        QCOMPARE(mini().pos(), miniPlaced ? QPoint(310, 300) : unplaced.pos());
        QCOMPARE(main().columnWidths(), widths);
        const Globals::State &s = Globals::state();
        QCOMPARE(QPoint(s.MainLeft, s.MainTop), mainPlace);
        QCOMPARE(s.SmallTop == -9999, !miniPlaced);

        // The quit writes the places the windows took.
        App::Quit(program());
        QCOMPARE(prefsValue(u"MainTop"_s), QString::number(mainPlace.y()));
        QCOMPARE(prefsValue(u"MainLeft"_s), QString::number(mainPlace.x()));
        QCOMPARE(prefsValue(u"SmallTop"_s), QString::number(mini().y()));
    }

    // Quitting writes the settings from the live windows once, stops the sources and closes the
    // windows; closing the main window before only hid it.
    void quitWritesTheSettingsOnce()
    {
        start();
        const QByteArray firstRun = readFile(prefsFile());
        main().move(210, 220);
        main().close();
        QVERIFY(!main().isVisible());
        QVERIFY(!Globals::state().IsQuitting);
        QCOMPARE(readFile(prefsFile()), firstRun);
        QVERIFY(!fixture->appLog().contains(u"Stopping Modems"_s));

        App::Quit(program());
        QVERIFY(Globals::state().IsQuitting);
        QCOMPARE(prefsValue(u"MainTop"_s), u"220"_s);
        QCOMPARE(prefsValue(u"MainLeft"_s), u"210"_s);
        QCOMPARE(prefsValue(u"MainColWidths"_s), u"150,150,150"_s);
        QCOMPARE(fixture->appLog().count(u"Stopping Modems, Servers and Clients"_s), 1);
        QVERIFY(!mini().isVisible());

        // Once only.
        QFile::remove(prefsFile());
        App::Quit(program());
        QVERIFY(!QFile::exists(prefsFile()));
        QCOMPARE(fixture->appLog().count(u"Stopping Modems, Servers and Clients"_s), 1);
    }

    // Without a session bus the program runs alone: the line that says so comes once start-up is
    // over, and only then does the remote control answer.
    void aloneWithoutSessionBus()
    {
        RemoteControl remote([this] { App::ShowMain(program()); });
        const App::Session session = App::JoinSession(remote, QDBusConnection(u"rmx-never-connected"_s));
        QCOMPARE(session.claim, App::InstanceClaim::NoBus);
        fixture->make();
        program().remote = &remote;
        program().remoteNote = session.remoteNote;
        QVERIFY(!remote.isReady());
        App::Event_Open(program());
        QVERIFY(remote.isReady());
        const QString alone = u"No session bus: RingmarkX runs alone, without remote control"_s;
        const QStringList lines = fixture->appLogLines();
        QCOMPARE(lines.count(alone), 1);
        QCOMPARE(lines.constLast(), alone);
        QVERIFY(lines.contains(u"Starting Modems, Servers and Clients"_s));
    }

    // A quit asked for while the program starts waits for the end of start-up.
    void quitDuringStartUp()
    {
        fixture->make();
        App::Quit(program());
        QVERIFY(!Globals::state().IsQuitting);
        QVERIFY(program().quitPending);
        App::Event_Open(program());
        QVERIFY(fixture->appLog().contains(u"Starting Modems, Servers and Clients"_s));
        QTRY_VERIFY(fixture->appLog().contains(u"Stopping Modems, Servers and Clients"_s));
        QVERIFY(Globals::state().IsQuitting);
        QVERIFY(QFile::exists(prefsFile()));
    }

    void menuCommands()
    {
        start();
        QCOMPARE(program().menu->mSendTestCall->shortcut(), QKeySequence(u"Ctrl+T"_s));
        program().menu->mSendTestCall->trigger();
        const CallListModel &list = main().callList();
        QCOMPARE(list.rowCount(), 1);
        QCOMPARE(list.cell(0, CallListModel::ReceivedNameColumn), u"Test Call"_s);
        QCOMPARE(list.cell(0, CallListModel::ReceivedNumberColumn), u"5555551212"_s);
        QCOMPARE(Globals::state().LastCall.CIDName, u"Test Call"_s);
        QVERIFY(fixture->appLog().contains(u"Database OK"_s));
        int rows = 0;
        Globals::state().CallLogDB->readCalls([&](const CallLogDatabase::Row &) { ++rows; });
        QCOMPARE(rows, 0);

        // Preferences opens one window; Quit quits and closes it as a Cancel.
        program().menu->mPreferences->trigger();
        QVERIFY(program().wOptionPTR);
        QVERIFY(program().wOptionPTR->isVisible());
        QVERIFY(!Globals::state().IsQuitting);
        program().menu->FileQuit->trigger();
        QVERIFY(Globals::state().IsQuitting);
        QVERIFY(fixture->appLog().contains(u"Stopping Modems, Servers and Clients"_s));
        QVERIFY(!program().wOptionPTR);
    }

    // The Preferences command keeps one window: a second command brings it forward with its edits.
    void preferencesWindow()
    {
        start();
        program().menu->mPreferences->trigger();
        QPointer<wOptions> window = program().wOptionPTR;
        QVERIFY(window);
        window->efSpeech->setText(u"edited"_s);
        program().menu->mPreferences->trigger();
        QCOMPARE(program().wOptionPTR, window);
        QCOMPARE(window->efSpeech->text(), u"edited"_s);
        const QWidgetList windows = QApplication::topLevelWidgets();
        QCOMPARE(std::count_if(windows.cbegin(), windows.cend(),
                               [](const QWidget *w) { return qobject_cast<const wOptions *>(w) != nullptr; }),
                 1);

        // Cancel forgets it; the next command opens a new one, filled anew.
        window->pbCancel->click();
        QVERIFY(!program().wOptionPTR);
        QTRY_VERIFY(!window);
        program().menu->mPreferences->trigger();
        QVERIFY(program().wOptionPTR);
        QVERIFY(program().wOptionPTR->efSpeech->text() != u"edited"_s);
        QCOMPARE(program().wOptionPTR->stOptionTitle->text(), u"General"_s);
    }

    // Save takes effect on the main window at once: its list is converted again with the new
    // formats, and delays of any number of seconds give the timers a period they can hold.
    void preferencesSave()
    {
        start();
        Globals::State &s = Globals::state();
        s.ReformatName = false;
        s.NumberFormats = {u"###-####"_s};
        Globals::TestCall(u"Caller"_s, u"5551234"_s, true);
        QCOMPARE(main().callList().cell(0, CallListModel::TelephoneColumn), u"555-1234"_s);

        program().menu->mPreferences->trigger();
        wOptions *window = program().wOptionPTR;
        QVERIFY(window);
        window->lbNumberFormats->topLevelItem(0)->setText(0, u"##-##-###"_s);
        window->cbShow->setChecked(true);
        window->cbAutoHide->setChecked(true);
        window->efAutoHideSeconds->setText(u"99999999999"_s);
        window->efClearSeconds->setText(u"4294967"_s);
        window->pbSave->click();
        QVERIFY(!program().wOptionPTR);
        QCOMPARE(main().callList().cell(0, CallListModel::TelephoneColumn), u"55-51-234"_s);
        QCOMPARE(prefsValue(u"AutoHideSeconds"_s), u"2147483647"_s);

        main().RestartAutoHideTimer();
        QCOMPARE(main().AutoHideTimer->interval(), std::numeric_limits<int>::max());
        main().DisplayNameNumber(u"A"_s, u"B"_s);
        QVERIFY(main().bigTextResetTimer->isActive());
        QCOMPARE(main().bigTextResetTimer->interval(), std::numeric_limits<int>::max());
    }

    // What a call does to the real windows.
    void callOnTheWindows()
    {
        start();
        Globals::State &s = Globals::state();
        s.CallShow = true;
        s.AutoHide = true;
        s.AutoHideSeconds = 7;
        s.SendEmail = true;
        s.EmailAddr = u"me@example.org"_s;

        // The main window, brought back from hidden.
        s.ShowBig = true;
        main().hide();
        CIDEntry call;
        call.CIDName = u"SMITH JOHN"_s;
        call.CIDNumber = u"3135551234"_s;
        Globals::ProcessCall(call, u"YAC"_s);
        QVERIFY(main().isVisible());
        QVERIFY(main().AutoHideTimer->isActive());
        QCOMPARE(main().AutoHideTimer->interval(), 7000);
        QCOMPARE(main().RRstName->Text(), u"Smith John"_s);
        QCOMPARE(mini().stName->text(), u"Smith John"_s);
        QVERIFY(mini().stDate->text().endsWith(u" Call 1/1"_s));
        QVERIFY(!mini().isVisible());
        // The e-mail goes through the window's outbox.
        QCOMPARE(fixture->mail.transfers.size(), 1);
        QVERIFY(main().callList().pendingMail(0));

        // From minimised; each call from another number (a repeat within seconds is dropped as an echo).
        main().showMinimized();
        call.CIDNumber = u"3135551235"_s;
        Globals::ProcessCall(call, u"YAC"_s);
        QVERIFY(!main().isMinimized());

        // The mini window, while the main window is hidden.
        s.ShowBig = false;
        main().AutoHideTimer->stop();
        main().hide();
        call.CIDNumber = u"3135551236"_s;
        Globals::ProcessCall(call, u"YAC"_s);
        QVERIFY(mini().isVisible());
        QVERIFY(main().AutoHideTimer->isActive());
        QVERIFY(!main().isVisible());
        QCOMPARE(main().callList().rowCount(), 3);
    }

    // The NCID client's messages open its message window, once, over its whole history; a new
    // message leaves the open window where it is, the menu brings it back.
    void ncidMessagesOpenTheirWindow()
    {
        start();
        NCIDClientProtocol &client = *sources().myNCIDClient;
        client.ClientServerIP = u"10.0.0.5"_s;
        client.NCIDMessages.append(u"first"_s);
        client.DisplayMessageWindow(false);
        wCIDMessages *window = program().messageWindows->window(client.NCIDMessages);
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), u"Messages from NCID Server at 10.0.0.5"_s);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->showMinimized();
        QTRY_VERIFY(window->isMinimized());
        client.NCIDMessages.append(u"second"_s);
        client.DisplayMessageWindow(false);
        QCOMPARE(program().messageWindows->window(client.NCIDMessages), window);
        QCOMPARE(window->efMessages->toPlainText(), u"first\n\nsecond\n\n"_s);
        QVERIFY(window->isMinimized());
        client.DisplayMessageWindow();
        QVERIFY(!window->isMinimized());
    }

    // The session's one instance and its remote control, on a bus of the test's own.
    void remoteControl()
    {
        QProcess daemon;
        daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        if (!daemon.waitForStarted())
            QSKIP("dbus-daemon is not available");
        QVERIFY(daemon.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        {
            QDBusConnection service = QDBusConnection::connectToBus(address, u"rmx-service"_s);
            QDBusConnection other = QDBusConnection::connectToBus(address, u"rmx-other"_s);
            QVERIFY(service.isConnected());
            QCOMPARE(App::ClaimInstance(service), App::InstanceClaim::Claimed);
            QCOMPARE(App::ClaimInstance(other), App::InstanceClaim::AlreadyRunning);
            QCOMPARE(App::ClaimInstance(QDBusConnection(u"rmx-never-connected"_s)), App::InstanceClaim::NoBus);

            start();
            RemoteControl remote([this] { App::ShowMain(program()); });
            QVERIFY(remote.registerOn(service));
            remote.setReady();

            const auto callRemote = [&](const QString &method, const QVariantList &arguments) {
                QDBusMessage message = QDBusMessage::createMethodCall(App::BusServiceName, App::BusObjectPath,
                                                                      App::BusInterfaceName, method);
                message.setArguments(arguments);
                QDBusPendingCall pending = other.asyncCall(message);
                QTRY_VERIFY(pending.isFinished());
                QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));
            };

            callRemote(u"SendTestCall"_s, {QString(), QString()});
            const CallListModel &list = main().callList();
            QCOMPARE(list.rowCount(), 1);
            QCOMPARE(list.cell(0, CallListModel::ReceivedNameColumn), u"Test Call"_s);
            QCOMPARE(list.cell(0, CallListModel::ReceivedNumberColumn), u"1112223333"_s);
            callRemote(u"SendTestCall"_s, {u"Ann"_s, QString()});
            QCOMPARE(Globals::state().LastCall.CIDName, u"Ann"_s);
            QCOMPARE(Globals::state().LastCall.CIDNumber, u"1112223333"_s);
            callRemote(u"SendTestCall"_s, {QString(), u"3135550000"_s});
            QCOMPARE(Globals::state().LastCall.CIDName, u"Test Call"_s);
            QCOMPARE(Globals::state().LastCall.CIDNumber, u"3135550000"_s);

            main().hide();
            callRemote(u"ShowMain"_s, {});
            QVERIFY(main().isVisible());
            main().showMinimized();
            callRemote(u"ShowMain"_s, {});
            QVERIFY(!main().isMinimized());

            service.unregisterObject(App::BusObjectPath);
        }
        QDBusConnection::disconnectFromBus(u"rmx-service"_s);
        QDBusConnection::disconnectFromBus(u"rmx-other"_s);
        daemon.kill();
        daemon.waitForFinished();
    }

    // SIGTERM, SIGINT and SIGHUP (the terminal that started the program closed) each ask for the
    // quit once. Then a second SIGTERM or SIGINT takes its default action, so that a user can end
    // a quit that hangs, while SIGHUP is ignored: a closed terminal sends it to a shell's foreground
    // job twice, once from the kernel and once from the shell. A second signal of the same kind
    // raised before the event loop reads the first asks for nothing more, and so does a hang-up
    // after the first signal of another kind; the process lives through both.
    void quitSignals_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("then");
        QTest::newRow("SIGTERM") << int(SIGTERM) << 0;
        QTest::newRow("SIGINT") << int(SIGINT) << 0;
        QTest::newRow("SIGHUP") << int(SIGHUP) << 0;
        QTest::newRow("SIGHUP twice") << int(SIGHUP) << int(SIGHUP);
        QTest::newRow("SIGTERM, then SIGHUP") << int(SIGTERM) << int(SIGHUP);
        QTest::newRow("SIGINT, then SIGHUP") << int(SIGINT) << int(SIGHUP);
    }
    void quitSignals()
    {
        QFETCH(int, signal);
        QFETCH(int, then);
        // Whatever the test was started with (nohup ignores SIGHUP).
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        for (int caught : {SIGTERM, SIGINT, SIGHUP})
            QCOMPARE(::sigaction(caught, &byDefault, nullptr), 0);
        {
            QuitSignals watcher;
            QSignalSpy spy(&watcher, &QuitSignals::quitRequested);
            ::raise(signal);
            if (then == SIGHUP)
                ::raise(then);
            QTRY_COMPARE(spy.count(), 1);
            QCOMPARE(spy.at(0).at(0).toInt(), signal);
            if (then == SIGHUP) {
                // Once the quit has begun.
                ::raise(then);
                QTest::qWait(100);
                QCOMPARE(spy.count(), 1);
            }
            struct sigaction now = {};
            QCOMPARE(::sigaction(signal, nullptr, &now), 0);
            QVERIFY(now.sa_handler == (signal == SIGHUP ? SIG_IGN : SIG_DFL));
            QCOMPARE(::sigaction(SIGHUP, nullptr, &now), 0);
            QVERIFY(now.sa_handler == SIG_IGN);
            for (int other : {SIGTERM, SIGINT}) {
                QCOMPARE(::sigaction(other, nullptr, &now), 0);
                QVERIFY(now.sa_handler == SIG_DFL);
            }
        }
        // As the program ends, SIGHUP stays ignored; SIGTERM and SIGINT act by default.
        struct sigaction after = {};
        QCOMPARE(::sigaction(SIGHUP, nullptr, &after), 0);
        QVERIFY(after.sa_handler == SIG_IGN);
        QCOMPARE(::sigaction(SIGTERM, nullptr, &after), 0);
        QVERIFY(after.sa_handler == SIG_DFL);
        QCOMPARE(::sigaction(SIGHUP, &byDefault, nullptr), 0);
    }

    // Started with nohup (SIGHUP ignored), the program outlives its terminal as it is meant to.
    void hangUpIgnoredStaysIgnored()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction before = {};
        QCOMPARE(::sigaction(SIGHUP, &ignore, &before), 0);
        {
            QuitSignals watcher;
            QSignalSpy spy(&watcher, &QuitSignals::quitRequested);
            ::raise(SIGHUP);
            QTest::qWait(100);
            QCOMPARE(spy.count(), 0);
            struct sigaction now = {};
            QCOMPARE(::sigaction(SIGHUP, nullptr, &now), 0);
            QVERIFY(now.sa_handler == SIG_IGN);
        }
        struct sigaction after = {};
        QCOMPARE(::sigaction(SIGHUP, &before, &after), 0);
        QVERIFY(after.sa_handler == SIG_IGN);
    }
};

QTEST_MAIN(TestStartProgram)
#include "tst_startprogram.moc"
