// The start-up sequence, the orderly quit, the menu's commands, what a call does to the real
// windows, the modem reset over a pseudo-terminal and the remote control on a private bus.

#include "FakeAddressBook.h"
#include "FakeAnnouncers.h"
#include "FakeMailSender.h"
#include "FakeSecretStore.h"
#include "FakeSerialPorts.h"
#include "Fakes.h"
#include "processing/CallListModel.h"
#include "processing/Pipeline.h"
#include "records/CallLog.h"
#include "records/Globals.h"
#include "shell/App.h"
#include "shell/Menu.h"
#include "shell/QuitSignals.h"
#include "shell/RemoteControl.h"
#include "shell/RoundRectStaticText.h"
#include "shell/wMain.h"
#include "shell/wSmallCID.h"
#include "sources/KITEProtocol.h"
#include "sources/NCIDClientProtocol.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QLabel>
#include <QSerialPort>
#include <QTableView>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The master side of a pseudo-terminal, standing in for a modem.
class FakeModem
{
public:
    FakeModem()
    {
        mFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (mFd >= 0 && ::grantpt(mFd) == 0 && ::unlockpt(mFd) == 0)
            mPath = QString::fromLocal8Bit(::ptsname(mFd));
    }
    ~FakeModem()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    QString path() const { return mPath; }
    // Plays the modem's side: the bytes arrive at the program's port.
    void send(const QByteArray &bytes) { QCOMPARE(::write(mFd, bytes.constData(), size_t(bytes.size())), bytes.size()); }
    // The modem goes away, as when it is unplugged.
    void unplug()
    {
        ::close(mFd);
        mFd = -1;
    }
    // Everything the program has sent so far.
    QByteArray received()
    {
        char buffer[256];
        ssize_t n = 0;
        while ((n = ::read(mFd, buffer, sizeof buffer)) > 0)
            mReceived.append(buffer, n);
        return mReceived;
    }

private:
    int mFd = -1;
    QString mPath;
    QByteArray mReceived;
};

} // namespace

class TestStartProgram : public QObject
{
    Q_OBJECT

    std::optional<QTemporaryDir> root;
    std::optional<FakePaths> paths;
    FakeClock clock;
    FakeNotifier notifier;
    FakeSpeaker speaker;
    FakeAddressBook book;
    FakeSecretStore secrets;
    FakeSerialPorts ports;
    FakeAlerts alerts;
    FakeMailSender mail;
    int speechStarts = 0;
    std::unique_ptr<App::Program> program;

    QString prefsFile() const { return paths->preferences + u"/com.larkspur.Ringmark"_s; }
    QString callLogFile() const { return paths->applicationSupport + u"/RingmarkX/RingmarkX Call Log.sdb"_s; }
    QString log() const { return QString::fromUtf8(readFile(paths->logs + u"/RingmarkX.log"_s)); }
    // The log's lines without their date-time prefix.
    QStringList logLines() const
    {
        QStringList lines;
        for (const QString &line : log().split(u'\n', Qt::SkipEmptyParts))
            lines.append(line.mid(21));
        return lines;
    }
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

    void makeProgram()
    {
        program = std::make_unique<App::Program>();
        program->paths = &*paths;
        program->contacts = &book;
        program->notifier = &notifier;
        program->speaker = &speaker;
        program->mailSender = &mail;
        program->startSpeech = [this] { ++speechStarts; };
    }
    void start()
    {
        makeProgram();
        App::Event_Open(*program);
    }
    // Starts the program with the pseudo-terminal as its only serial port and a modem set up on it.
    Globals::State &startWithModem(const FakeModem &modem)
    {
        ports.names = {modem.path()};
        start();
        Globals::State &s = Globals::state();
        s.HasCIDModem = true;
        s.PortNumber = 0;
        return s;
    }
    wMain &main() { return *program->main; }
    wSmallCID &mini() { return *program->mini; }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void init()
    {
        Globals::resetState();
        root.emplace();
        QVERIFY(root->isValid());
        paths.emplace(root->path());
        notifier = FakeNotifier();
        speaker = FakeSpeaker();
        secrets = FakeSecretStore();
        mail.transfers.clear();
        ports.names.clear();
        speechStarts = 0;
        Globals::State &s = Globals::state();
        s.LogsFolder = paths->logs;
        Globals::Services &services = Globals::services();
        services.clock = &clock;
        services.alerts = &alerts;
        services.secretStore = &secrets;
        services.serialPorts = &ports;
    }

    void cleanup()
    {
        program.reset();
        Globals::resetState();
        root.reset();
    }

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

        const QStringList lines = logLines();
        QCOMPARE(lines.value(0), App::StartLine());
        QCOMPARE(lines.value(1), u"Growl Loaded - org.example.Notifications"_s);
        QVERIFY(lines.indexOf(u"Creating Database"_s) > 1);
        QCOMPARE(lines.value(lines.size() - 2), u"Starting Modems, Servers and Clients"_s);
        QCOMPARE(lines.last(), u"Modem checkbox not selected"_s);
        QCOMPARE(notifier.posted.size(), 1);
        QCOMPARE(notifier.posted[0].title, u"Started"_s);

        QCOMPARE(s.LastCall.CIDName, u"No Last Call"_s);
        QCOMPARE(s.LastCall.CIDNumber, QString());
        QCOMPARE(s.LastCall.CIDConvertedName, QString());
        QCOMPARE(s.LastCall.CIDDate, clock.current);
        QCOMPARE(s.LastScript, u"None"_s);
        QVERIFY(!s.IsQuitting);

        // The settings file is written on the first run; the windows take its first-run values.
        QVERIFY(QFile::exists(prefsFile()));
        QVERIFY(QFile::exists(callLogFile()));
        QVERIFY(s.CallLogDB);
        QVERIFY(main().isVisible());
        QVERIFY(!mini().isVisible());
        QCOMPARE(mini().pos(), unplaced.pos());
        QCOMPARE(main().pos(), QPoint(40, 60));
        QCOMPARE(main().contentHeight(), 345);
        QCOMPARE(main().columnWidths(), u"150,150,150,0,0,0"_s);
        QCOMPARE(main().windowTitle(), u"RingmarkX"_s);

        QCOMPARE(Globals::services().addressBook, &book);
        QCOMPARE(Globals::services().speaker, &speaker);
        QCOMPARE(Globals::services().callDisplay, static_cast<CallDisplay *>(&main()));
        QVERIFY(Globals::services().prefsWindows);
        // Speech is off on the first run: its engine is not begun.
        QCoreApplication::processEvents();
        QCOMPARE(speechStarts, 0);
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

        QDir().mkpath(paths->applicationSupport + u"/RingmarkX"_s);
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
        QCOMPARE(main().KITEServer->ListenPort, 4600);
        QCOMPARE(main().myNCIDClient->ClientServerIP, u"10.0.0.5"_s);

        const CallListModel &list = main().callList();
        QCOMPARE(list.rowCount(), 2);
        QCOMPARE(list.cell(0, CallListModel::ReceivedNameColumn), u"NEWEST CALLER"_s);
        QCOMPARE(list.selectedRow(), -1);
        QCOMPARE(s.LastCall.CIDName, u"NEWEST CALLER"_s);
        QVERIFY(main().lbCallLog->isVisible());

        // Speech is on: its engine is begun once start-up is over, not during it.
        QCOMPARE(speechStarts, 0);
        QTRY_COMPARE(speechStarts, 1);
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
        QVERIFY(!log().contains(u"Stopping Modems"_s));

        App::Quit(*program);
        QVERIFY(Globals::state().IsQuitting);
        QCOMPARE(prefsValue(u"MainTop"_s), u"220"_s);
        QCOMPARE(prefsValue(u"MainLeft"_s), u"210"_s);
        QCOMPARE(prefsValue(u"MainColWidths"_s), u"150,150,150"_s);
        QCOMPARE(log().count(u"Stopping Modems, Servers and Clients"_s), 1);
        QVERIFY(!mini().isVisible());

        // Once only.
        QFile::remove(prefsFile());
        App::Quit(*program);
        QVERIFY(!QFile::exists(prefsFile()));
        QCOMPARE(log().count(u"Stopping Modems, Servers and Clients"_s), 1);
    }

    // A quit asked for while the program starts waits for the end of start-up.
    void quitDuringStartUp()
    {
        makeProgram();
        App::Quit(*program);
        QVERIFY(!Globals::state().IsQuitting);
        QVERIFY(program->quitPending);
        App::Event_Open(*program);
        QVERIFY(log().contains(u"Starting Modems, Servers and Clients"_s));
        QTRY_VERIFY(log().contains(u"Stopping Modems, Servers and Clients"_s));
        QVERIFY(Globals::state().IsQuitting);
        QVERIFY(QFile::exists(prefsFile()));
    }

    void menuCommands()
    {
        start();
        QCOMPARE(program->menu->mSendTestCall->shortcut(), QKeySequence(u"Ctrl+T"_s));
        program->menu->mSendTestCall->trigger();
        const CallListModel &list = main().callList();
        QCOMPARE(list.rowCount(), 1);
        QCOMPARE(list.cell(0, CallListModel::ReceivedNameColumn), u"Test Call"_s);
        QCOMPARE(list.cell(0, CallListModel::ReceivedNumberColumn), u"5555551212"_s);
        QCOMPARE(Globals::state().LastCall.CIDName, u"Test Call"_s);
        QVERIFY(log().contains(u"Database OK"_s));
        int rows = 0;
        Globals::state().CallLogDB->readCalls([&](const CallLogDatabase::Row &) { ++rows; });
        QCOMPARE(rows, 0);

        // Preferences opens nothing yet; Quit quits.
        program->menu->mPreferences->trigger();
        QVERIFY(!Globals::state().IsQuitting);
        program->menu->FileQuit->trigger();
        QVERIFY(Globals::state().IsQuitting);
        QVERIFY(log().contains(u"Stopping Modems, Servers and Clients"_s));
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
        QCOMPARE(mail.transfers.size(), 1);
        QVERIFY(main().callList().pendingMail(0));

        // From minimised.
        main().showMinimized();
        Globals::ProcessCall(call, u"YAC"_s);
        QVERIFY(!main().isMinimized());

        // The mini window, while the main window is hidden.
        s.ShowBig = false;
        main().AutoHideTimer->stop();
        main().hide();
        Globals::ProcessCall(call, u"YAC"_s);
        QVERIFY(mini().isVisible());
        QVERIFY(main().AutoHideTimer->isActive());
        QVERIFY(!main().isVisible());
        QCOMPARE(main().callList().rowCount(), 3);
    }

    // The reset after a modem call: the de-init string goes out, the port is closed and opened
    // again, and the init string follows.
    void modemResetOverPseudoTerminal()
    {
        FakeModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        Globals::State &s = startWithModem(modem);
        s.InitString = u"ats0=0#cid=1"_s;
        s.DeInitString = u"ats0=0#cid=0"_s;
        s.ResetModemAfterEveryCall = true;

        main().ConnectToModem();
        QVERIFY(main().MainSerial->isOpen());
        QCOMPARE(main().stStatusText->text(), u"Modem OK: Waiting for Call"_s);
        QVERIFY(main().MainSerialFlush->isActive());
        QTRY_COMPARE(modem.received(), "ats0=0#cid=1\r\n"_ba);

        CIDEntry call;
        call.CIDName = u"SMITH JOHN"_s;
        call.CIDNumber = u"3135551234"_s;
        Globals::ProcessCall(call, u"MODEM"_s);
        QVERIFY(!log().contains(u"Resetting Modem"_s));
        QTRY_COMPARE(modem.received(), "ats0=0#cid=1\r\nats0=0#cid=0\r\nats0=0#cid=1\r\n"_ba);
        QVERIFY(main().MainSerial->isOpen());
        const QStringList lines = logLines();
        const qsizetype reset = lines.indexOf(u"Resetting Modem"_s);
        QVERIFY(reset > 0);
        QCOMPARE(lines.value(reset + 1), u"Connected to serial port: 0"_s);
        const QString modemLog = QString::fromUtf8(readFile(paths->logs + u"/RingmarkX Modem.log"_s));
        QVERIFY(modemLog.contains(u">Resetting Modem>\n"_s));
        QVERIFY(modemLog.contains(u">ats0=0#cid=0\r\n>"_s));
        int rows = 0;
        s.CallLogDB->readCalls([&](const CallLogDatabase::Row &) { ++rows; });
        QCOMPARE(rows, 1);
    }

    // Calls written into the modem's line, read by read, end in the call list and the database;
    // the modem log shows every read as it came.
    void modemCallOverPseudoTerminal_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::newRow("tagged, blanks around the equals signs")
            << QList<QByteArray>{"\r\nRING\r\n"_ba, "\r\nDATE = 0321\r\nTIME = 1405\r\nNMBR = 3135551234\r\n"_ba,
                                 "NAME = SPRINGER ANN\r\n"_ba}
            << u"SPRINGER ANN"_s << u"3135551234"_s;
        QTest::newRow("OK, then RING, number only, RING")
            << QList<QByteArray>{"OK\r\n"_ba, "RING\r\n"_ba, "DATE=0321\r\nTIME=1405\r\nNMBR=3135550000\r\n"_ba,
                                 "RING\r\n"_ba}
            << u"No Name Sent"_s << u"3135550000"_s;
        QTest::newRow("multiple data message, split")
            << QList<QByteArray>{"RING\r\n\r\n8019070B5445535420"_ba, "43414C4C4552020A353535313233343536372B\r\n"_ba}
            << u"TEST CALLER"_s << u"5551234567"_s;
    }

    void modemCallOverPseudoTerminal()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QString, name);
        QFETCH(QString, number);
        FakeModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        Globals::State &s = startWithModem(modem);
        s.InitString = u"AT+VCID=1"_s;
        main().ConnectToModem();
        QTRY_COMPARE(modem.received(), "AT+VCID=1\r\n"_ba);
        const int rows = main().callList().rowCount();
        const QString modemLogFile = paths->logs + u"/RingmarkX Modem.log"_s;
        for (const QByteArray &read : reads) {
            modem.send(read);
            // Each read arrives as one data event of its own.
            QTRY_VERIFY(QString::fromLatin1(readFile(modemLogFile)).contains(u'<' + QString::fromLatin1(read) + u'<'));
        }
        QTRY_COMPARE(main().callList().rowCount(), rows + 1);
        QVERIFY(main().ModemReadBuffer.isEmpty());
        QStringList stored;
        s.CallLogDB->readCalls([&](const CallLogDatabase::Row &row) {
            stored.append(QString::fromUtf8(row.name) + u'|' + QString::fromUtf8(row.number));
        });
        QVERIFY2(stored.contains(name + u'|' + number), qPrintable(stored.join(u", "_s)));
        QVERIFY(QString::fromLatin1(readFile(modemLogFile)).contains(u">AT+VCID=1\r\n>"_s));
        QCOMPARE(main().stStatusText->text(), u"Modem OK: Waiting for Call"_s);
    }

    // A call read from the modem, with the reset after every call: the de-init string goes out,
    // the port is closed and opened again, and the init string follows.
    void modemCallThenReset()
    {
        FakeModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        Globals::State &s = startWithModem(modem);
        s.InitString = u"AT+VCID=1"_s;
        s.DeInitString = u"AT+VCID=0"_s;
        s.ResetModemAfterEveryCall = true;
        main().ConnectToModem();
        QTRY_COMPARE(modem.received(), "AT+VCID=1\r\n"_ba);
        modem.send("RING\r\nDATE=0321\r\nTIME=1405\r\nNMBR=3135551234\r\nNAME=DOE JANE\r\n"_ba);
        QTRY_COMPARE(modem.received(), "AT+VCID=1\r\nAT+VCID=0\r\nAT+VCID=1\r\n"_ba);
        QVERIFY(main().MainSerial->isOpen());
        QCOMPARE(log().count(u"Connected to serial port: 0"_s), 2);
        QVERIFY(main().ModemReadBuffer.isEmpty());
        // The reopened port goes on reading: the next call is taken too.
        const int rows = main().callList().rowCount();
        modem.send("RING\r\nDATE=0321\r\nTIME=1406\r\nNMBR=3135550000\r\nNAME=ROE JOHN\r\n"_ba);
        QTRY_COMPARE(main().callList().rowCount(), rows + 1);
    }

    // While the program quits, the modem's text is dropped without a trace.
    void modemTextWhileQuitting()
    {
        FakeModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        Globals::State &s = startWithModem(modem);
        main().ConnectToModem();
        QTRY_VERIFY(!modem.received().isEmpty());
        s.IsQuitting = true;
        modem.send("RING\r\nDATE=0321\r\nTIME=1405\r\nNMBR=3135551234\r\nNAME=DOE JANE\r\n"_ba);
        QTest::qWait(200);
        QCOMPARE(main().MainSerial->bytesAvailable(), qint64(0));  // read and dropped
        QVERIFY(main().ModemReadBuffer.isEmpty());
        QVERIFY(!QString::fromUtf8(readFile(paths->logs + u"/RingmarkX Modem.log"_s)).contains(u"RING"_s));
    }

    // Connecting again while the port is open closes it first and sends the init string again.
    void reconnectWhileOpen()
    {
        FakeModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        Globals::State &s = startWithModem(modem);
        s.InitString = u"ATZ"_s;
        main().ConnectToModem();
        main().ConnectToModem();
        QVERIFY(main().MainSerial->isOpen());
        QCOMPARE(main().stStatusText->text(), u"Modem OK: Waiting for Call"_s);
        QTRY_COMPARE(modem.received(), "ATZ\r\nATZ\r\n"_ba);
        QCOMPARE(log().count(u"Connected to serial port: 0"_s), 2);
    }

    // The saved port name, not a stale number, picks the port at every connect.
    void portFoundByItsSavedName_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::newRow("listed at another index") << true;
        QTest::newRow("gone") << false;
    }

    void portFoundByItsSavedName()
    {
        QFETCH(bool, listed);
        FakeModem modem;
        FakeModem other;
        if (modem.path().isEmpty() || other.path().isEmpty())
            QSKIP("no pseudo-terminal");
        ports.names = listed ? QStringList{other.path(), modem.path()} : QStringList{other.path()};
        start();
        Globals::State &s = Globals::state();
        s.HasCIDModem = true;
        s.PortName = modem.path();
        s.PortNumber = 0;
        s.InitString = u"ATZ"_s;
        main().ConnectToModem();
        if (listed) {
            QVERIFY(main().MainSerial->isOpen());
            QCOMPARE(s.PortNumber, 1);
            QTRY_COMPARE(modem.received(), "ATZ\r\n"_ba);
            QVERIFY(logLines().contains(u"Connected to serial port: 1"_s));
        } else {
            QVERIFY(!main().MainSerial->isOpen());
            QCOMPARE(main().stStatusText->text(), u"Invalid modem port selected"_s);
        }
        QTest::qWait(50);
        QVERIFY(other.received().isEmpty());
    }

    // An unplugged modem closes the port and is reported once, not at every turn of the loop.
    void unpluggedModem()
    {
        FakeModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        startWithModem(modem);
        main().ConnectToModem();
        QVERIFY(main().MainSerial->isOpen());
        modem.unplug();
        QTRY_VERIFY(!main().MainSerial->isOpen());
        QTest::qWait(100);
        QCOMPARE(log().count(u"Modem port closed: "_s), 1);
        main().MainSerialFlush_Action();  // flushing a closed port does no harm
    }

    void connectToModemWithoutAPort_data()
    {
        QTest::addColumn<bool>("hasModem");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("status");
        QTest::newRow("no modem") << false << 0 << u"Modem checkbox not selected"_s << QString();
        QTest::newRow("no port") << true << -1 << u"Modem checkbox not selected"_s << QString();
        QTest::newRow("port beyond the list") << true << 2 << u"Couldn't connect to serial port: 2 Error:0"_s
                                              << u"Invalid modem port selected"_s;
        QTest::newRow("port that won't open") << true << 0 << u"Couldn't connect to serial port: 0 Error:"_s
                                              << u"Couldn't connect to modem"_s;
    }

    void connectToModemWithoutAPort()
    {
        QFETCH(bool, hasModem);
        QFETCH(int, port);
        QFETCH(QString, line);
        QFETCH(QString, status);
        ports.names = {root->filePath(u"no-such-port"_s)};
        start();
        Globals::state().HasCIDModem = hasModem;
        Globals::state().PortNumber = port;
        main().ConnectToModem();
        QVERIFY(logLines().last().startsWith(line));
        QCOMPARE(main().stStatusText->text(), status);
        QVERIFY(!main().MainSerial->isOpen());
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
            RemoteControl remote([this] { App::ShowMain(*program); });
            QVERIFY(remote.registerOn(service));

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

    void quitSignals()
    {
        QuitSignals watcher;
        QSignalSpy spy(&watcher, &QuitSignals::quitRequested);
        ::raise(SIGTERM);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), int(SIGTERM));
    }
};

QTEST_MAIN(TestStartProgram)
#include "tst_startprogram.moc"
