// The call sources' owner: the modem on a pseudo-terminal (connect, init and de-init strings, calls
// read by read, the reset after a call, a modem that goes away), the start and stop of the
// sources, the network sources' settings and sockets, and the protocol settings as the settings
// file sees them.

#include "FakeSerialPorts.h"
#include "FreePorts.h"
#include "PtyModem.h"
#include "TestFiles.h"
#include "TestState.h"
#include "processing/CallListModel.h"
#include "processing/Pipeline.h"
#include "records/CallLog.h"
#include "records/Globals.h"
#include "sources/CallSources.h"
#include "sources/KITEDatagram.h"
#include "sources/KITEProtocol.h"
#include "sources/NCIDClientProtocol.h"
#include "sources/NCIDServerProtocol.h"
#include "sources/YACClientProtocol.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// A clock one second further at every fifth reading: calls close together share their second.
class SteppingClock final : public Clock
{
public:
    explicit SteppingClock(QDateTime start)
        : mNow(std::move(start))
    {
    }
    QDateTime now() const override
    {
        if (++mReadings % 5 == 0)
            mNow = mNow.addSecs(1);
        return mNow;
    }

private:
    mutable QDateTime mNow;
    mutable int mReadings = 0;
};

// The line from the program to the modem full: a second opener of the pseudo-terminal's program
// side writes until nothing more fits, so that what the program writes can't go out until the
// modem reads.
class FullLine
{
public:
    explicit FullLine(const QString &path)
        : mFd(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
    }
    ~FullLine()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    FullLine(const FullLine &) = delete;
    FullLine &operator=(const FullLine &) = delete;

    bool isOpen() const { return mFd >= 0; }
    // Fills the line; the modem must not read meanwhile. True when it is full: the system moves
    // what was written on towards the modem in steps, so it is full once nothing more fits for a
    // while.
    bool fill()
    {
        const QByteArray block(1024, 'x');
        int idleRounds = 0;
        for (int round = 0; round < 1000 && idleRounds < 10; ++round) {
            bool wrote = false;
            while (::write(mFd, block.constData(), size_t(block.size())) > 0)
                wrote = true;
            if (errno != EAGAIN)
                return false;
            idleRounds = wrote ? 0 : idleRounds + 1;
            QThread::msleep(20);
        }
        return idleRounds >= 10;
    }

private:
    int mFd = -1;
};

}  // namespace

class TestCallSources : public QObject
{
    Q_OBJECT

    std::optional<TestState> fixture;
    FakeSerialPorts ports;
    std::optional<CallListModel> listStore;
    std::optional<CallSources> sourcesStore;
    CallSources *sources = nullptr;
    CallListModel &list() { return *listStore; }

    // The sources with the pipeline behind them: calls are listed and stored, and a modem call
    // resets the modem through the sources.
    void start()
    {
        sourcesStore.emplace(&ports);
        sources = &*sourcesStore;
        listStore.emplace();
        Globals::SetCallPipeline({nullptr, &*listStore, nullptr, sources, sources});
    }
    // The sources with the pseudo-terminal as the only serial port and a modem set up on it.
    Globals::State &startWithModem(const PtyModem &modem)
    {
        ports.names = {modem.path()};
        start();
        Globals::State &s = Globals::state();
        s.HasCIDModem = true;
        s.PortNumber = 0;
        return s;
    }

    // Every network source on a free port of 127.0.0.1; the clients point at the test's own NCID
    // and KITE servers.
    void pointSourcesAt(const QTcpServer &ncidServer, const QUdpSocket &kiteServer)
    {
        sources->KITEServer->ListenPort = freeUdpPort();
        sources->myNCIDServer->ServerPort = freeTcpPort();
        sources->KITEClient->ListenPort = freeUdpPort();
        sources->KITEClient->ClientServerIP = u"127.0.0.1"_s;
        sources->KITEClient->ClientServerPort = kiteServer.localPort();
        sources->KITEClient->ClientResubscribeTime = 60000;
        sources->myNCIDClient->ClientServerIP = u"127.0.0.1"_s;
        sources->myNCIDClient->ClientServerPort = ncidServer.serverPort();
        sources->myYACClient->ClientListenPort = freeTcpPort();
    }

    // The same, with the modem connected and its init string on the line.
    // The modem connected with the reset after every call on; its de-init string is "AT+VCID=0".
    // False when its init string did not arrive.
    bool connectResettingModem(PtyModem &modem, const QString &init)
    {
        Globals::State &s = startWithModem(modem);
        s.InitString = init;
        s.DeInitString = u"AT+VCID=0"_s;
        s.ResetModemAfterEveryCall = true;
        sources->ConnectToModem();
        return QTest::qWaitFor([&] { return modem.received().endsWith((init + u"\r\n"_s).toLatin1()); });
    }

    // The same with the init string "ATZ", and its line full: what the program writes to it waits
    // to be sent. False when the init string did not arrive or the line did not fill.
    bool startResettingModemOnFullLine(PtyModem &modem, FullLine &line)
    {
        return connectResettingModem(modem, u"ATZ"_s) && line.fill();
    }

    void connectModem(PtyModem &modem)
    {
        startWithModem(modem);
        sources->ConnectToModem();
        QTRY_VERIFY(!modem.received().isEmpty());
    }

private slots:
    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        ports.names.clear();
        Globals::State &s = Globals::state();
        s.CallLogFI = fixture->filePath(u"RingmarkX Call Log.sdb"_s);
        Globals::PrepareDB();
        QVERIFY(s.CallLogDB);
    }

    void cleanup()
    {
        Globals::SetCallPipeline({});
        sources = nullptr;
        sourcesStore.reset();
        listStore.reset();
        fixture.reset();
    }

    // The modem's port: 2400 8N1 without flow control, not open; the flush timer runs from the
    // start. The network sources' ports and addresses before the settings are read.
    void design()
    {
        start();
        QCOMPARE(sources->MainSerial->baudRate(), 2400);
        QCOMPARE(sources->MainSerial->dataBits(), QSerialPort::Data8);
        QCOMPARE(sources->MainSerial->parity(), QSerialPort::NoParity);
        QCOMPARE(sources->MainSerial->stopBits(), QSerialPort::OneStop);
        QCOMPARE(sources->MainSerial->flowControl(), QSerialPort::NoFlowControl);
        QVERIFY(!sources->MainSerial->isOpen());
        QVERIFY(sources->MainSerialFlush->isActive());
        QVERIFY(!sources->MainSerialFlush->isSingleShot());
        QCOMPARE(sources->MainSerialFlush->interval(), 15000);
        QCOMPARE(sources->statusText(), QString());

        QCOMPARE(sources->myNCIDServer->ServerPort, 3333);
        QCOMPARE(NCIDServerProtocol::MaxClients, 50);
        QCOMPARE(sources->myYACClient->ClientListenPort, 10629);
        for (KITEProtocol *kite : {sources->KITEServer, sources->KITEClient}) {
            QCOMPARE(kite->ClientResubscribeTime, 300);
            QCOMPARE(kite->ClientServerIP, u"255.255.255.255"_s);
            QCOMPARE(kite->ClientServerPort, 4550);
            QVERIFY(kite->ClientList.isEmpty());
            QVERIFY(!kite->isBound());
        }
        QCOMPARE(sources->myNCIDClient->ClientServerIP, u"255.255.255.255"_s);
        QCOMPARE(sources->myNCIDClient->ClientServerPort, 3333);
        QVERIFY(!sources->myNCIDServer->isListening());
        QVERIFY(!sources->myYACClient->isListening());
    }

    // Every protocol setting is read from and written to its own object.
    void protocolSettings_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QVariant>("value");
        using P = Globals::ProtocolSetting;
        QTest::newRow("KITE server port") << int(P::KITEServerListenPort) << QVariant(4600);
        QTest::newRow("NCID server port") << int(P::NCIDServerServerPort) << QVariant(3400);
        QTest::newRow("KITE client server") << int(P::KITEClientClientServerIP) << QVariant(u"10.0.0.9"_s);
        QTest::newRow("KITE client server port") << int(P::KITEClientClientServerPort) << QVariant(4560);
        QTest::newRow("KITE client port") << int(P::KITEClientListenPort) << QVariant(4561);
        QTest::newRow("KITE resubscribe") << int(P::KITEClientClientResubscribeTime) << QVariant(900);
        QTest::newRow("NCID client server") << int(P::NCIDClientClientServerIP) << QVariant(u"10.0.0.5"_s);
        QTest::newRow("NCID client server port") << int(P::NCIDClientClientServerPort) << QVariant(3334);
        QTest::newRow("YAC port") << int(P::YACClientClientListenPort) << QVariant(10630);
    }

    void protocolSettings()
    {
        QFETCH(int, which);
        QFETCH(QVariant, value);
        start();
        const auto setting = Globals::ProtocolSetting(which);
        const Globals::SettingValue v = value.typeId() == QMetaType::Int ? Globals::SettingValue(value.toInt())
                                                                         : Globals::SettingValue(value.toString());
        PrefsProtocolSide &side = *sources;
        const Globals::SettingValue before = side.protocolSetting(setting);
        side.setProtocolSetting(setting, v);
        QVERIFY(side.protocolSetting(setting) == v);
        QVERIFY(side.protocolSetting(setting) != before);
        // Ports given as text, as an older file may hold them, are read as numbers.
        if (value.typeId() == QMetaType::Int) {
            side.setProtocolSetting(setting, QString::number(value.toInt() + 1));
            QVERIFY(side.protocolSetting(setting) == Globals::SettingValue(value.toInt() + 1));
        }
    }

    // Start-up drops the modem's text and stops the flush timer; a start empties the buffer and
    // the status line and connects the modem.
    void initAndStart()
    {
        start();
        QSignalSpy status(sources, &CallSources::statusTextChanged);
        sources->ModemReadBuffer = u"RING"_s;
        sources->Init();
        QVERIFY(!sources->MainSerialFlush->isActive());
        QCOMPARE(sources->ModemReadBuffer, QString());

        sources->ModemReadBuffer = u"RING"_s;
        sources->StartServersAndClients();
        QCOMPARE(sources->ModemReadBuffer, QString());
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(0).toString(), QString());
        const QStringList lines = fixture->appLogLines();
        QCOMPARE(lines.mid(lines.size() - 7),
                 (QStringList{u"Starting Modems, Servers and Clients"_s, u"Modem checkbox not selected"_s,
                              u"No KITE Server"_s, u"No NCID Server"_s, u"No KITE Client"_s, u"No NCID Client"_s,
                              u"No YAC Client"_s}));
    }

    // Every network source by its switch, as a start after Save meets them (no stop before it):
    // all on, then all off; then a stop. The KITE server here is a plain socket of the test.
    void sourcesByTheirSwitches()
    {
        start();
        QTcpServer ncidServer;
        QVERIFY(ncidServer.listen(QHostAddress::LocalHost, 0));
        QUdpSocket kiteServer;
        QVERIFY(kiteServer.bind(QHostAddress::LocalHost, 0));
        const auto datagramsAtServer = [&kiteServer] {
            QList<KITEDatagram::Datagram> datagrams;
            while (kiteServer.hasPendingDatagrams()) {
                QByteArray bytes(qsizetype(kiteServer.pendingDatagramSize()), Qt::Uninitialized);
                kiteServer.readDatagram(bytes.data(), bytes.size());
                datagrams.append(KITEDatagram::Read(bytes));
            }
            return datagrams;
        };
        Globals::State &s = Globals::state();
        pointSourcesAt(ncidServer, kiteServer);

        s.KITEServer = s.NCIDServer = s.KITEClient = s.NCIDClient = s.YACClient = true;
        sources->StartServersAndClients();
        QStringList lines = fixture->appLogLines();
        QCOMPARE(lines.mid(lines.size() - 7),
                 (QStringList{u"Starting Modems, Servers and Clients"_s, u"Modem checkbox not selected"_s,
                              u"Starting KITE Server"_s, u"Starting NCID Server"_s, u"Starting KITE Client"_s,
                              u"Starting NCID Client"_s, u"Starting YAC Client"_s}));
        QVERIFY(sources->KITEServer->isBound());
        QVERIFY(sources->myNCIDServer->isListening());
        QVERIFY(sources->KITEClient->isBound());
        QVERIFY(sources->myYACClient->isListening());
        // The KITE client subscribes as soon as it has bound its port, announcing that port.
        QTRY_VERIFY(kiteServer.hasPendingDatagrams());
        QList<KITEDatagram::Datagram> got = datagramsAtServer();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].type, KITEDatagram::Subscribe);
        QCOMPARE(got[0].port, sources->KITEClient->ListenPort);
        QTRY_VERIFY(ncidServer.hasPendingConnections());
        QTcpSocket *client = ncidServer.nextPendingConnection();

        s.KITEServer = s.NCIDServer = s.KITEClient = s.NCIDClient = s.YACClient = false;
        sources->StartServersAndClients();
        lines = fixture->appLogLines();
        QCOMPARE(lines.mid(lines.size() - 7),
                 (QStringList{u"Starting Modems, Servers and Clients"_s, u"Modem checkbox not selected"_s,
                              u"No KITE Server"_s, u"No NCID Server"_s, u"No KITE Client"_s, u"No NCID Client"_s,
                              u"No YAC Client"_s}));
        QVERIFY(!sources->KITEServer->isBound());
        QVERIFY(!sources->myNCIDServer->isListening());
        QVERIFY(!sources->KITEClient->isBound());
        QVERIFY(!sources->myYACClient->isListening());
        QTRY_COMPARE(client->state(), QAbstractSocket::UnconnectedState);
        // The KITE client switched off says goodbye once, then its socket is closed.
        QTRY_VERIFY(kiteServer.hasPendingDatagrams());
        QTest::qWait(100);
        got = datagramsAtServer();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].type, KITEDatagram::Unsubscribe);

        // A stop afterwards has nothing left to say.
        sources->StopServersAndClients();
        QTest::qWait(100);
        QVERIFY(datagramsAtServer().isEmpty());
    }

    // A source whose port is taken is logged with its port and the error; the sources after it
    // still start.
    void sourceThatFailsToStart()
    {
        start();
        QUdpSocket takenUdp;
        QVERIFY(takenUdp.bind(QHostAddress::AnyIPv4, 0));
        QTcpServer takenTcp;
        QVERIFY(takenTcp.listen(QHostAddress::AnyIPv4, 0));
        Globals::State &s = Globals::state();
        sources->KITEServer->ListenPort = takenUdp.localPort();
        sources->myNCIDServer->ServerPort = takenTcp.serverPort();
        sources->KITEClient->ListenPort = freeUdpPort();
        sources->KITEClient->ClientServerIP = u"127.0.0.1"_s;
        sources->KITEClient->ClientServerPort = takenUdp.localPort();
        sources->myYACClient->ClientListenPort = freeTcpPort();
        s.KITEServer = s.NCIDServer = s.KITEClient = s.YACClient = true;
        sources->StartServersAndClients();

        const QStringList lines = fixture->appLogLines();
        const auto after = [&lines](const QString &line) { return lines.mid(lines.lastIndexOf(line) + 1); };
        QVERIFY(
            after(u"Starting KITE Server"_s)
                .value(0)
                .startsWith(u"KITE could not listen on UDP port "_s + QString::number(takenUdp.localPort()) + u": "_s));
        QVERIFY(after(u"Starting NCID Server"_s)
                    .value(0)
                    .startsWith(u"NCID server could not listen on port "_s + QString::number(takenTcp.serverPort())
                                + u": "_s));
        QVERIFY(!sources->KITEServer->isBound());
        QVERIFY(!sources->myNCIDServer->isListening());
        QVERIFY(sources->KITEClient->isBound());
        QVERIFY(sources->myYACClient->isListening());
        QCOMPARE(lines.last(), u"Starting YAC Client"_s);
    }

    // A stop (quit, sleep) stops every network source and unsubscribes the KITE client once;
    // the NCID client stays connected.
    void stopLeavesTheNCIDClientConnected()
    {
        start();
        QTcpServer ncidServer;
        QVERIFY(ncidServer.listen(QHostAddress::LocalHost, 0));
        QUdpSocket kiteServer;
        QVERIFY(kiteServer.bind(QHostAddress::LocalHost, 0));
        Globals::State &s = Globals::state();
        pointSourcesAt(ncidServer, kiteServer);
        s.KITEServer = s.NCIDServer = s.KITEClient = s.NCIDClient = s.YACClient = true;
        sources->StartServersAndClients();
        QTRY_VERIFY(ncidServer.hasPendingConnections());
        QTcpSocket *client = ncidServer.nextPendingConnection();
        QTRY_VERIFY(kiteServer.hasPendingDatagrams());
        kiteServer.receiveDatagram();  // the subscribe

        sources->StopServersAndClients();
        QCOMPARE(fixture->appLogLines().last(), u"Stopping Modems, Servers and Clients"_s);
        QVERIFY(!sources->KITEServer->isBound());
        QVERIFY(!sources->myNCIDServer->isListening());
        QVERIFY(!sources->KITEClient->isBound());
        QVERIFY(!sources->myYACClient->isListening());
        QTRY_VERIFY(kiteServer.hasPendingDatagrams());
        QCOMPARE(KITEDatagram::Read(kiteServer.receiveDatagram().data()).type, KITEDatagram::Unsubscribe);
        QTest::qWait(100);
        QVERIFY(!kiteServer.hasPendingDatagrams());
        QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
    }

    // A stop with the modem on sends the de-init string and closes the port; with it off, the
    // modem is not touched.
    void stop_data()
    {
        QTest::addColumn<bool>("hasModem");
        QTest::newRow("modem on") << true;
        QTest::newRow("modem off") << false;
    }

    void stop()
    {
        QFETCH(bool, hasModem);
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        Globals::State &s = startWithModem(modem);
        s.InitString = u"ATZ"_s;
        s.DeInitString = u"AT+VCID=0"_s;
        sources->ConnectToModem();
        QTRY_COMPARE(modem.received(), "ATZ\r\n"_ba);
        s.HasCIDModem = hasModem;
        sources->StopServersAndClients();
        QCOMPARE(fixture->appLogLines().last(), u"Stopping Modems, Servers and Clients"_s);
        QCOMPARE(sources->MainSerial->isOpen(), !hasModem);
        if (hasModem)
            QTRY_COMPARE(modem.received(), "ATZ\r\nAT+VCID=0\r\n"_ba);
        QTest::qWait(50);
        QCOMPARE(modem.received(), hasModem ? "ATZ\r\nAT+VCID=0\r\n"_ba : "ATZ\r\n"_ba);
        // The status line stays as the modem left it.
        QCOMPARE(sources->statusText(), u"Modem OK: Waiting for Call"_s);
    }

    // A modem that could not be opened gets nothing: the modem log shows no de-init string as
    // sent, neither does a reset after a call.
    void stopWithTheModemPortClosed()
    {
        ports.names = {u"/dev/pts/ringmarkx-no-such-port"_s};
        start();
        Globals::State &s = Globals::state();
        s.HasCIDModem = true;
        s.PortNumber = 0;
        s.DeInitString = u"AT+VCID=0"_s;
        sources->ConnectToModem();
        QVERIFY(!sources->MainSerial->isOpen());
        sources->StopServersAndClients();
        QCOMPARE(fixture->appLogLines().last(), u"Stopping Modems, Servers and Clients"_s);
        QFile modemLog(fixture->modemLogPath());
        QVERIFY(!modemLog.open(QIODevice::ReadOnly) || !modemLog.readAll().contains("AT+VCID=0"));
    }

    // Each network source listens on its port after its start and no longer after its stop.
    void networkSourcesStartAndStop()
    {
        start();
        sources->KITEServer->ListenPort = 0;
        sources->KITEServer->ListenOnPort();
        QVERIFY(sources->KITEServer->isBound());
        sources->KITEServer->ListenOnPort();  // again: closed and bound anew
        QVERIFY(sources->KITEServer->isBound());
        sources->KITEServer->StopListening();
        QVERIFY(!sources->KITEServer->isBound());

        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        sources->myNCIDServer->ServerPort = port;
        sources->myNCIDServer->ListenOnPort();
        QVERIFY(sources->myNCIDServer->isListening());
        sources->myNCIDServer->StopListeningToPort();
        QVERIFY(!sources->myNCIDServer->isListening());
        sources->myYACClient->ClientListenPort = port;
        sources->myYACClient->ListenOnPort();
        QVERIFY(sources->myYACClient->isListening());
        sources->myYACClient->StopListening();
        QVERIFY(!sources->myYACClient->isListening());
    }

    // The reset after a modem call: the de-init string goes out, the port is closed and opened
    // again, and the init string follows.
    void modemResetOverPseudoTerminal()
    {
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        Globals::State &s = startWithModem(modem);
        s.InitString = u"ats0=0#cid=1"_s;
        s.DeInitString = u"ats0=0#cid=0"_s;
        s.ResetModemAfterEveryCall = true;

        sources->ConnectToModem();
        QVERIFY(sources->MainSerial->isOpen());
        QCOMPARE(sources->statusText(), u"Modem OK: Waiting for Call"_s);
        QVERIFY(sources->MainSerialFlush->isActive());
        QTRY_COMPARE(modem.received(), "ats0=0#cid=1\r\n"_ba);

        CIDEntry call;
        call.CIDName = u"SMITH JOHN"_s;
        call.CIDNumber = u"3135551234"_s;
        Globals::ProcessCall(call, u"MODEM"_s);
        QVERIFY(!fixture->appLog().contains(u"Resetting Modem"_s));
        QTRY_COMPARE(modem.received(), "ats0=0#cid=1\r\nats0=0#cid=0\r\nats0=0#cid=1\r\n"_ba);
        QVERIFY(sources->MainSerial->isOpen());
        const QStringList lines = fixture->appLogLines();
        const qsizetype reset = lines.indexOf(u"Resetting Modem"_s);
        QVERIFY(reset > 0);
        QCOMPARE(lines.value(reset + 1), u"Connected to serial port: 0"_s);
        const QString modemLog = fixture->modemLog();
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
        // The caller hangs up before the next RING: the block is decoded once the line is quiet.
        QTest::newRow("number only, no RING after it")
            << QList<QByteArray>{"RING\r\n\r\n"_ba, "DATE=0321\r\nTIME=1405\r\nNMBR=3135550000\r\n\r\n"_ba}
            << u"No Name Sent"_s << u"3135550000"_s;
        QTest::newRow("MESG first, line by line")
            << QList<QByteArray>{"MESG = 110101\r\n"_ba, "DATE = 0321\r\n"_ba, "TIME = 1405\r\n"_ba,
                                 "NMBR = 6175550143\r\n"_ba, "NAME = SMITH JOHN\r\n"_ba}
            << u"SMITH JOHN"_s << u"6175550143"_s;
        QTest::newRow("two NMBR lines")
            << QList<QByteArray>{"RING\r\n\r\nDATE = 0321\r\nTIME = 1405\r\nNMBR = 6175550199\r\n"_ba,
                                 "NMBR = O\r\n"_ba, "NAME = SMITH JOHN\r\n\r\n"_ba}
            << u"SMITH JOHN"_s << u"6175550199"_s;
        QTest::newRow("DDN_NMBR")
            << QList<QByteArray>{"RING\r\n\r\nDATE = 0321\r\nTIME = 1405\r\nDDN_NMBR = 6175550143\r\n"_ba,
                                 "NAME = SMITH JOHN\r\n\r\n"_ba}
            << u"SMITH JOHN"_s << u"6175550143"_s;
    }

    void modemCallOverPseudoTerminal()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QString, name);
        QFETCH(QString, number);
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        Globals::State &s = startWithModem(modem);
        s.InitString = u"AT+VCID=1"_s;
        sources->ConnectToModem();
        QTRY_COMPARE(modem.received(), "AT+VCID=1\r\n"_ba);
        const int rows = list().rowCount();
        const QString modemLogFile = fixture->modemLogPath();
        for (const QByteArray &read : reads) {
            modem.send(read);
            // Each read arrives as one data event of its own.
            QTRY_VERIFY(QString::fromLatin1(readFile(modemLogFile)).contains(u'<' + QString::fromLatin1(read) + u'<'));
        }
        QTRY_COMPARE(list().rowCount(), rows + 1);
        QVERIFY(sources->ModemReadBuffer.isEmpty());
        // One call, and no second one from what is left once the line goes quiet.
        QTest::qWait(CallSources::ModemQuietMs + 200);
        QCOMPARE(list().rowCount(), rows + 1);
        QStringList stored;
        s.CallLogDB->readCalls([&](const CallLogDatabase::Row &row) {
            stored.append(QString::fromUtf8(row.name) + u'|' + QString::fromUtf8(row.number));
        });
        QVERIFY2(stored.contains(name + u'|' + number), qPrintable(stored.join(u", "_s)));
        QVERIFY(QString::fromLatin1(readFile(modemLogFile)).contains(u">AT+VCID=1\r\n>"_s));
        QCOMPARE(sources->statusText(), u"Modem OK: Waiting for Call"_s);
    }

    // A call read from the modem, with the reset after every call: the de-init string goes out,
    // the port is closed and opened again, and the init string follows.
    void modemCallThenReset()
    {
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        QVERIFY(connectResettingModem(modem, u"AT+VCID=1"_s));
        QCOMPARE(modem.received(), "AT+VCID=1\r\n"_ba);
        modem.send("RING\r\nDATE=0321\r\nTIME=1405\r\nNMBR=3135551234\r\nNAME=DOE JANE\r\n"_ba);
        QTRY_COMPARE(modem.received(), "AT+VCID=1\r\nAT+VCID=0\r\nAT+VCID=1\r\n"_ba);
        QVERIFY(sources->MainSerial->isOpen());
        QCOMPARE(fixture->appLog().count(u"Connected to serial port: 0"_s), 2);
        QVERIFY(sources->ModemReadBuffer.isEmpty());
        // The reopened port goes on reading: the next call is taken too.
        const int rows = list().rowCount();
        modem.send("RING\r\nDATE=0321\r\nTIME=1406\r\nNMBR=3135550000\r\nNAME=ROE JOHN\r\n"_ba);
        QTRY_COMPARE(list().rowCount(), rows + 1);
    }

    // The calls of one read share one reset, after the last of them; "Resetting Modem" is logged
    // once for each reset, and each reset sends the de-init string once.
    void burstOfCallsSharesItsReset()
    {
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        QVERIFY(connectResettingModem(modem, u"AT+VCID=1"_s));
        QCOMPARE(modem.received(), "AT+VCID=1\r\n"_ba);

        constexpr int calls = 20;
        const QByteArray burst = modemCallBurst(calls);
        modem.send(burst);
        QTRY_VERIFY(modem.received().endsWith("AT+VCID=0\r\nAT+VCID=1\r\n"));
        QTest::qWait(200);
        QVERIFY(modem.received().endsWith("AT+VCID=0\r\nAT+VCID=1\r\n"));

        // Each read that brought calls is one entry of the modem log.
        const QString modemLog = fixture->modemLog();
        const qsizetype reads = modemLog.count(u"<RING"_s);
        const qsizetype resets = fixture->appLog().count(u"Resetting Modem"_s);
        QVERIFY(resets >= 1);
        QVERIFY2(resets <= reads, qPrintable(u"%1 resets for %2 reads"_s.arg(resets).arg(reads)));
        QCOMPARE(modemLog.count(u">Resetting Modem>"_s), resets);
        QCOMPARE(modem.received().count("AT+VCID=0\r\n"), resets);
        QCOMPARE(fixture->appLog().count(u"Connected to serial port: 0"_s), resets + 1);
        QVERIFY(sources->MainSerial->isOpen());
    }

    // The reset waits for its de-init string without holding up the event loop; a line that takes
    // nothing is given up after the bounded wait: the port is closed and connected again.
    void resetWaitsWithoutHoldingTheLoop()
    {
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        FullLine line(modem.path());
        QVERIFY(line.isOpen());
        QVERIFY(startResettingModemOnFullLine(modem, line));

        CIDEntry call;
        call.CIDName = u"SMITH JOHN"_s;
        call.CIDNumber = u"3135551234"_s;
        Globals::ProcessCall(call, Globals::SourceModem);
        bool timerRan = false;
        int connectsWhenTimerRan = -1;
        QTimer::singleShot(100, [&] {
            timerRan = true;
            connectsWhenTimerRan = int(fixture->appLog().count(u"Connected to serial port: 0"_s));
        });
        QTRY_COMPARE_WITH_TIMEOUT(fixture->appLog().count(u"Connected to serial port: 0"_s), 2,
                                  CallSources::ModemSendWaitMs + 5000);
        // The timer ran while the reset was waiting, not after it.
        QVERIFY(timerRan);
        QCOMPARE(connectsWhenTimerRan, 1);
        QCOMPARE(fixture->appLog().count(u"Resetting Modem"_s), 1);
        QVERIFY(sources->MainSerial->isOpen());
    }

    // A reset asked for or waiting when the sources stop, start again or the program quits, and
    // calls that arrive while it waits.
    void resetMeetsTheSources_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("resets");    // "Resetting Modem" lines
        QTest::addColumn<int>("connects");  // "Connected to serial port" lines, the first connect included
        QTest::addColumn<bool>("open");     // the port at the end
        QTest::newRow("stop before the reset runs") << u"stop, queued"_s << 0 << 1 << false;
        QTest::newRow("stop while the reset waits") << u"stop, waiting"_s << 1 << 1 << false;
        QTest::newRow("quit before the reset runs") << u"quit, queued"_s << 0 << 1 << true;
        QTest::newRow("start while the reset waits") << u"start, waiting"_s << 1 << 2 << true;
        QTest::newRow("a call while the reset waits") << u"call, waiting"_s << 1 << 2 << true;
    }

    void resetMeetsTheSources()
    {
        QFETCH(QString, when);
        QFETCH(int, resets);
        QFETCH(int, connects);
        QFETCH(bool, open);
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        FullLine line(modem.path());
        QVERIFY(line.isOpen());
        QVERIFY(startResettingModemOnFullLine(modem, line));

        if (when.endsWith(u"queued"_s)) {
            // The call has been handled; its reset is queued and has not run.
            CIDEntry call;
            call.CIDName = u"DOE JANE"_s;
            call.CIDNumber = u"3135551234"_s;
            Globals::ProcessCall(call, Globals::SourceModem);
            if (when.startsWith(u"quit"_s))
                Globals::state().IsQuitting = true;
            else
                sources->StopServersAndClients();
        } else {
            modem.send("RING\r\nDATE=0321\r\nTIME=1405\r\nNMBR=3135551234\r\nNAME=DOE JANE\r\n"_ba);
            QTRY_VERIFY(fixture->appLog().contains(u"Resetting Modem"_s));
            if (when.startsWith(u"stop"_s))
                sources->StopServersAndClients();
            else if (when.startsWith(u"start"_s))
                sources->StartServersAndClients();
            else
                modem.send("RING\r\nDATE=0321\r\nTIME=1406\r\nNMBR=3135550000\r\nNAME=ROE JOHN\r\n"_ba);
        }
        // What is still to come comes when the reset's wait is over, and what must not come has had
        // that time too; a busy machine may take longer for the first.
        QTest::qWait(CallSources::ModemSendWaitMs + 500);
        QTRY_COMPARE(list().rowCount(), when.startsWith(u"call"_s) ? 2 : 1);
        QTRY_COMPARE(fixture->appLog().count(u"Resetting Modem"_s), resets);
        QTRY_COMPARE(fixture->appLog().count(u"Connected to serial port: 0"_s), connects);
        QTRY_COMPARE(sources->MainSerial->isOpen(), open);
    }

    // A burst of distinct calls, written as fast as the port takes them: each one is listed and
    // stored, also those that share a second.
    void burstOfCallsIsAccountedFor()
    {
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        SteppingClock stepping(fixture->clock.current);
        Globals::services().clock = &stepping;
        connectModem(modem);

        constexpr int calls = 1000;
        const QByteArray burst = modemCallBurst(calls);
        QVERIFY(modem.sendAll(burst));
        QTRY_COMPARE_WITH_TIMEOUT(list().rowCount(), calls, 120000);

        QSet<QString> numbers;
        for (int row = 0; row < list().rowCount(); ++row)
            numbers.insert(list().cell(row, CallListModel::ReceivedNumberColumn));
        QCOMPARE(numbers.size(), calls);
        int stored = 0;
        Globals::state().CallLogDB->readCalls([&](const CallLogDatabase::Row &) { ++stored; });
        QCOMPARE(stored, calls);
        QCOMPARE(fixture->appLog().count(u"Error, inserting dup call record: CIDDATE="_s), 0);
        Globals::services().clock = &fixture->clock;
    }

    // Ten megabytes of random bytes on the line make no call; the call after them is stored.
    void randomBytesMakeNoCall()
    {
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        connectModem(modem);

        QRandomGenerator random(161226);
        QByteArray noise(10 * 1024 * 1024, Qt::Uninitialized);
        for (char &c : noise)
            c = char(random.bounded(256));
        // Generous limits: under the sanitizers on a busy machine 10 MB take minutes.
        QVERIFY(modem.sendAll(noise, 400000));
        QTRY_VERIFY_WITH_TIMEOUT(sources->MainSerial->bytesAvailable() == 0, 120000);
        QTest::qWait(100);
        QCOMPARE(list().rowCount(), 0);

        modem.send("\r\nRING\r\nDATE=0321\r\nTIME=1405\r\nNMBR=3135551234\r\nNAME=DOE JANE\r\n"_ba);
        QTRY_COMPARE(list().rowCount(), 1);
        QCOMPARE(list().cell(0, CallListModel::ReceivedNameColumn), u"DOE JANE"_s);
        QStringList stored;
        Globals::state().CallLogDB->readCalls(
            [&](const CallLogDatabase::Row &row) { stored.append(QString::fromUtf8(row.number)); });
        QCOMPARE(stored, QStringList{u"3135551234"_s});
    }

    // While the program quits, the modem's text is dropped without a trace.
    void modemTextWhileQuitting()
    {
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        connectModem(modem);
        Globals::State &s = Globals::state();
        s.IsQuitting = true;
        modem.send("RING\r\nDATE=0321\r\nTIME=1405\r\nNMBR=3135551234\r\nNAME=DOE JANE\r\n"_ba);
        QTest::qWait(200);
        QCOMPARE(sources->MainSerial->bytesAvailable(), qint64(0));  // read and dropped
        QVERIFY(sources->ModemReadBuffer.isEmpty());
        QVERIFY(!fixture->modemLog().contains(u"RING"_s));
    }

    // Connecting again while the port is open closes it first and sends the init string again.
    void reconnectWhileOpen()
    {
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        Globals::State &s = startWithModem(modem);
        s.InitString = u"ATZ"_s;
        sources->ConnectToModem();
        sources->ConnectToModem();
        QVERIFY(sources->MainSerial->isOpen());
        QCOMPARE(sources->statusText(), u"Modem OK: Waiting for Call"_s);
        QTRY_COMPARE(modem.received(), "ATZ\r\nATZ\r\n"_ba);
        QCOMPARE(fixture->appLog().count(u"Connected to serial port: 0"_s), 2);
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
        PtyModem modem;
        PtyModem other;
        if (modem.path().isEmpty() || other.path().isEmpty())
            QSKIP("no pseudo-terminal");
        ports.names = listed ? QStringList{other.path(), modem.path()} : QStringList{other.path()};
        start();
        Globals::State &s = Globals::state();
        s.HasCIDModem = true;
        s.PortName = modem.path();
        s.PortNumber = 0;
        s.InitString = u"ATZ"_s;
        sources->ConnectToModem();
        if (listed) {
            QVERIFY(sources->MainSerial->isOpen());
            QCOMPARE(s.PortNumber, 1);
            QTRY_COMPARE(modem.received(), "ATZ\r\n"_ba);
            QVERIFY(fixture->appLogLines().contains(u"Connected to serial port: 1"_s));
        } else {
            QVERIFY(!sources->MainSerial->isOpen());
            QCOMPARE(sources->statusText(), u"Invalid modem port selected"_s);
        }
        QTest::qWait(50);
        QVERIFY(other.received().isEmpty());
    }

    // An unplugged modem closes the port and is reported once, not at every turn of the loop.
    void unpluggedModem()
    {
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        startWithModem(modem);
        sources->ConnectToModem();
        QVERIFY(sources->MainSerial->isOpen());
        modem.unplug();
        QTRY_VERIFY(!sources->MainSerial->isOpen());
        QTest::qWait(100);
        QCOMPARE(fixture->appLog().count(u"Modem port closed: "_s), 1);
        sources->MainSerialFlush_Action();  // flushing a closed port does no harm
    }

    void connectToModemWithoutAPort_data()
    {
        QTest::addColumn<bool>("hasModem");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("status");
        QTest::newRow("no modem") << false << QString() << 0 << u"Modem checkbox not selected"_s << QString();
        QTest::newRow("no port") << true << QString() << -1 << u"No modem port selected"_s << QString();
        QTest::newRow("no port, named none") << true << u"none"_s << -1 << u"No modem port selected"_s << QString();
        // The saved port was not there when the settings were read, and is not there now.
        QTest::newRow("saved port not present")
            << true << u"ttyUSB7"_s << -1 << u"Modem port not present: ttyUSB7"_s << QString();
        QTest::newRow("port beyond the list")
            << true << QString() << 2 << u"Couldn't connect to serial port: 2 Error:0"_s
            << u"Invalid modem port selected"_s;
        QTest::newRow("port that won't open")
            << true << QString() << 0 << u"Couldn't connect to serial port: 0 Error:"_s
            << u"Couldn't connect to modem"_s;
    }

    void connectToModemWithoutAPort()
    {
        QFETCH(bool, hasModem);
        QFETCH(QString, name);
        QFETCH(int, port);
        QFETCH(QString, line);
        QFETCH(QString, status);
        ports.names = {fixture->filePath(u"no-such-port"_s)};
        start();
        Globals::state().HasCIDModem = hasModem;
        Globals::state().PortName = name;
        Globals::state().PortNumber = port;
        sources->ConnectToModem();
        QVERIFY2(fixture->appLogLines().last().startsWith(line), qPrintable(fixture->appLogLines().last()));
        QCOMPARE(sources->statusText(), status);
        QVERIFY(!sources->MainSerial->isOpen());
        QCOMPARE(Globals::state().PortName, name);
    }

    // A modem that was not there when the settings were read is found by its saved name once it
    // is back, at the next connect.
    void modemPluggedInAfterTheStart()
    {
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        start();
        Globals::State &s = Globals::state();
        s.HasCIDModem = true;
        s.PortName = modem.path();
        s.PortNumber = -1;
        s.InitString = u"ATZ"_s;
        sources->ConnectToModem();
        QCOMPARE(fixture->appLogLines().last(), u"Modem port not present: "_s + modem.path());
        QVERIFY(!sources->MainSerial->isOpen());

        ports.names = {u"ttyS0"_s, modem.path()};
        sources->ConnectToModem();
        QVERIFY(sources->MainSerial->isOpen());
        QCOMPARE(s.PortNumber, 1);
        QTRY_COMPARE(modem.received(), "ATZ\r\n"_ba);
    }
};

QTEST_GUILESS_MAIN(TestCallSources)
#include "tst_callsources.moc"
