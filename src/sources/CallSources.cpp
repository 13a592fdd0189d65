#include "sources/CallSources.h"

#include "platform/SerialPortCatalogue.h"
#include "records/Globals.h"
#include "records/Guarded.h"
#include "sources/KITEProtocol.h"
#include "sources/ModemBuffer.h"
#include "sources/NCIDClientProtocol.h"
#include "sources/NCIDServerProtocol.h"
#include "sources/YACClientProtocol.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

CallSources::CallSources(const SerialPortCatalogue *ports, QObject *parent)
    : QObject(parent)
    , mPorts(ports)
{
    // The modem's line settings never change while the program runs; the port is opened when
    // the sources start.
    MainSerial = new QSerialPort(this);
    MainSerial->setBaudRate(2400);
    MainSerial->setDataBits(QSerialPort::Data8);
    MainSerial->setParity(QSerialPort::NoParity);
    MainSerial->setStopBits(QSerialPort::OneStop);
    MainSerial->setFlowControl(QSerialPort::NoFlowControl);
    // What the port holds between two data events is bounded; the rest waits in the system.
    MainSerial->setReadBufferSize(ModemReadChunk);
    connect(MainSerial, &QSerialPort::readyRead, this,
            [this] { guarded(u"wMain:MainSerial_DataAvailable"_s, [this] { MainSerial_DataAvailable(); }); });
    connect(MainSerial, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        guarded(u"wMain:MainSerial_Error"_s, [this, error] { MainSerial_Error(int(error)); });
    });
    connect(MainSerial, &QSerialPort::bytesWritten, this, [this] {
        guarded(u"wMain:MainSerial_BytesWritten"_s, [this] {
            // Everything sent: the reset goes on once this event is over, never inside the port's own.
            if (mModemResetRunning && MainSerial->bytesToWrite() == 0)
                mModemResetWait->start(0);
        });
    });

    mModemQuiet = new QTimer(this);
    mModemQuiet->setInterval(ModemQuietMs);
    mModemQuiet->setSingleShot(true);
    connect(mModemQuiet, &QTimer::timeout, this,
            [this] { guarded(u"wMain:ModemQuiet_Action"_s, [this] { ModemQuiet_Action(); }); });

    mModemResetWait = new QTimer(this);
    mModemResetWait->setSingleShot(true);
    connect(mModemResetWait, &QTimer::timeout, this,
            [this] { guarded(u"Globals:ResetModem"_s, [this] { finishModemReset(); }); });

    MainSerialFlush = new QTimer(this);
    MainSerialFlush->setInterval(15000);
    MainSerialFlush->setSingleShot(false);
    connect(MainSerialFlush, &QTimer::timeout, this,
            [this] { guarded(u"wMain:MainSerialFlush_Action"_s, [this] { MainSerialFlush_Action(); }); });
    MainSerialFlush->start();

    mPeers.setEchoMemory(&mEchoes);
    KITEServer = new KITEProtocol(mPeers, this);
    KITEClient = new KITEProtocol(mPeers, this);
    // Our own client's subscribe reaches our own server when both roles are on (a broadcast, or
    // the server's own address): the server ignores it, or every call would come back to us.
    KITEServer->ownClientPort = [this] { return KITEClient->localPort(); };
    KITEClient->isOwnClient = true;
    myNCIDServer = new NCIDServerProtocol(mPeers, this);
    myNCIDClient = new NCIDClientProtocol(this);
    myNCIDClient->peers = &mPeers;
    myYACClient = new YACClientProtocol(mPeers, this);
    // The hosts our servers hand calls to now: only they, and the servers our clients take calls
    // from, can hand ours back.
    mEchoes.setRecipients([this] {
        QList<QHostAddress> hosts;
        if (KITEServer->isBound()) {
            for (const QString &row : std::as_const(KITEServer->ClientList))
                hosts.append(QHostAddress(row.section(u'|', 0, 0)));
        }
        const QStringList clients = myNCIDServer->clientAddresses();
        for (const QString &client : clients)
            hosts.append(QHostAddress(client));
        return hosts;
    });
}

CallSources::~CallSources()
{
    // The protocol objects go after the gate they log through: the NCID client's last words (a
    // replay's summary) go straight to the log.
    myNCIDClient->peers = nullptr;
}

void CallSources::WritePeerCountsAtQuit()
{
    mPeers.writeAllCounts();
}

void CallSources::setStatusText(const QString &text)
{
    mStatusText = text;
    emit statusTextChanged(text);
}

void CallSources::Init()
{
    MainSerialFlush->stop();
    mModemQuiet->stop();
    ModemReadBuffer.clear();
}

void CallSources::StartServersAndClients()
{
    const Globals::State &s = Globals::state();
    Globals::WriteToConsole(u"Starting Modems, Servers and Clients"_s);
    // The host's networks may have changed since the last start (a wake in another network).
    mPeers.setLocalSubnets(PeerFilter::ThisHostsSubnets());
    mStopped = false;
    // The connect below closes and opens the port itself: a reset under way has nothing left to do.
    cancelModemReset();
    mModemQuiet->stop();
    ModemReadBuffer.clear();
    setStatusText(QString());
    ConnectToModem();

    // Each network source by its switch; every start closes its socket before it opens it again,
    // so a start after Save restarts the sources that are on and stops those that are off.
    if (s.KITEServer) {
        Globals::WriteToConsole(u"Starting KITE Server"_s);
        KITEServer->ListenOnPort();
    } else {
        Globals::WriteToConsole(u"No KITE Server"_s);
        KITEServer->StopListening();
    }
    if (s.NCIDServer) {
        Globals::WriteToConsole(u"Starting NCID Server"_s);
        myNCIDServer->ListenOnPort();
    } else {
        Globals::WriteToConsole(u"No NCID Server"_s);
        myNCIDServer->StopListeningToPort();
    }
    if (s.KITEClient) {
        Globals::WriteToConsole(u"Starting KITE Client"_s);
        KITEClient->ListenOnPort();
        KITEClient->SendSubscribe();
    } else {
        Globals::WriteToConsole(u"No KITE Client"_s);
        KITEClient->SendUnsubscribe();
        KITEClient->StopListening();
    }
    if (s.NCIDClient) {
        Globals::WriteToConsole(u"Starting NCID Client"_s);
        myNCIDClient->ConnectToServer();
    } else {
        Globals::WriteToConsole(u"No NCID Client"_s);
        myNCIDClient->DisconnectFromServer();
    }
    if (s.YACClient) {
        Globals::WriteToConsole(u"Starting YAC Client"_s);
        myYACClient->ListenOnPort();
    } else {
        Globals::WriteToConsole(u"No YAC Client"_s);
        myYACClient->StopListening();
    }
}

void CallSources::StopServersAndClients()
{
    Globals::WriteToConsole(u"Stopping Modems, Servers and Clients"_s);
    // A reset under way would open the port again after the stop.
    mStopped = true;
    cancelModemReset();
    if (Globals::state().HasCIDModem) {
        if (MainSerial->isOpen())
            MainSerial->readAll();
        WriteToModem(Globals::state().DeInitString + u"\r\n"_s);
        waitForModemOutput();
        MainSerial->close();
    }
    // Every network source stops whatever its switch says; the NCID client stays connected, or
    // goes on trying, until a start with its switch off.
    KITEServer->StopListening();
    myNCIDServer->StopListeningToPort();
    KITEClient->SendUnsubscribe();
    KITEClient->StopListening();
    myYACClient->StopListening();
}

void CallSources::MainSerial_DataAvailable()
{
    if (Globals::state().IsQuitting) {
        MainSerial->readAll();
        if (MainSerial->isOpen())
            MainSerial->flush();
        return;
    }
    const QString received = ModemBuffer::FromBytes(MainSerial->readAll());
    if (received.isEmpty())
        return;
    Globals::WriteToModemConsole(received, false);
    const ModemBuffer::Outcome outcome = ModemBuffer::Take(ModemReadBuffer, received);
    if (outcome.dropped)
        Globals::WriteToConsole(u"Modem text without a caller-ID block dropped"_s);
    // A block that nothing follows (the caller hung up before the next ring) is decoded once the
    // line has been quiet for a moment.
    if (ModemReadBuffer.isEmpty())
        mModemQuiet->stop();
    else
        mModemQuiet->start();
    processModemCalls(outcome.calls);
}

void CallSources::ModemQuiet_Action()
{
    if (Globals::state().IsQuitting)
        return;
    processModemCalls(ModemBuffer::TakeFinished(ModemReadBuffer).calls);
}

void CallSources::processModemCalls(const QList<CIDEntry> &calls)
{
    // The calls' text has already left the buffer: a call whose pipeline fails is not decoded
    // again. Further data arrives as the port's next data event.
    for (const CIDEntry &call : calls)
        Globals::ProcessCall(call, Globals::SourceModem);
}

void CallSources::MainSerialFlush_Action()
{
    if (MainSerial->isOpen())
        MainSerial->flush();
}

void CallSources::MainSerial_Error(int error)
{
    // A modem that went away leaves the port raising the same error without end: close it and
    // say so once. Qt reports a device that is gone (EIO) as a resource error, and a read that
    // finds the end of the file or a hang-up as a read error. The next start of the sources or
    // modem reset tries again.
    if ((error == QSerialPort::ResourceError || error == QSerialPort::ReadError) && MainSerial->isOpen()) {
        // Qt reports either with whatever error the system gave last ("Resource temporarily
        // unavailable" from an earlier read that found nothing): its text would mislead.
        const QString reason = error == QSerialPort::ReadError ? u"read error"_s : u"the device is gone"_s;
        MainSerial->close();
        Globals::WriteToConsole(u"Modem port closed: "_s + reason);
    }
}

void CallSources::WriteToModem(const QString &text)
{
    // A port that is not open takes nothing, and the modem log shows nothing as sent.
    if (!MainSerial->isOpen())
        return;
    Globals::WriteToModemConsole(text, true);
    // The modem speaks bytes: each character is one Latin-1 byte.
    MainSerial->write(text.toLatin1());
}

void CallSources::ConnectToModem()
{
    Globals::State &s = Globals::state();
    if (!s.HasCIDModem) {
        Globals::WriteToConsole(u"Modem checkbox not selected"_s);
        return;
    }
    const QStringList ports = mPorts ? mPorts->portNames() : QStringList();
    // The saved port name decides: the ports may have been listed anew since the number was found
    // (a USB modem plugged in again), and another device must never be taken for the modem.
    const bool named = !s.PortName.isEmpty() && s.PortName.compare(u"none"_s, Qt::CaseInsensitive) != 0;
    int port = s.PortNumber;
    if (named) {
        const auto found = std::find_if(ports.cbegin(), ports.cend(), [&](const QString &name) {
            return name.compare(s.PortName, Qt::CaseInsensitive) == 0;
        });
        if (found != ports.cend())
            port = int(found - ports.cbegin());
        else if (port >= 0)
            port = int(ports.size());
    }
    if (port < 0) {
        // Not present when the settings were read, nor now; the name stays saved for its return.
        Globals::WriteToConsole(named ? u"Modem port not present: "_s + s.PortName : u"No modem port selected"_s);
        return;
    }
    const QString number = QString::number(s.PortNumber);
    const auto failed = [&](const QString &status) {
        Globals::WriteToConsole(u"Couldn't connect to serial port: "_s + number + u" Error:"_s
                                + QString::number(int(MainSerial->error())));
        setStatusText(status);
    };
    if (port >= ports.size()) {
        failed(u"Invalid modem port selected"_s);
        return;
    }
    s.PortNumber = port;
    // Opening again (a restart of the sources after Save) starts from a closed port, so the
    // outcome is the open's own and the modem gets its init string again.
    if (MainSerial->isOpen()) {
        waitForModemOutput();
        MainSerial->close();
    }
    MainSerial->setPortName(ports.at(port));
    if (!MainSerial->open(QIODevice::ReadWrite)) {
        failed(u"Couldn't connect to modem"_s);
        return;
    }
    // DTR off; a device without the line (a pseudo-terminal) refuses, which does no harm.
    if (!MainSerial->setDataTerminalReady(false))
        MainSerial->clearError();
    Globals::WriteToConsole(u"Connected to serial port: "_s + QString::number(port));
    WriteToModem(s.InitString + u"\r\n"_s);
    setStatusText(u"Modem OK: Waiting for Call"_s);
    MainSerialFlush->start();
}

void CallSources::waitForModemOutput()
{
    // Everything written goes out before the port closes; a modem that takes none of it does not
    // hold the program up for longer than the wait.
    const QDeadlineTimer deadline(ModemSendWaitMs);
    while (MainSerial->isOpen() && MainSerial->bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!MainSerial->waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
}

void CallSources::ResetModem(const QString &deInit)
{
    if (mModemResetRunning)
        return;
    WriteToModem(deInit);
    // The wait for the de-init string leaves the event loop running: the port's bytesWritten ends
    // it, or at the latest ModemSendWaitMs; then the port is closed and connected again.
    mModemResetRunning = true;
    mModemResetWait->start(MainSerial->bytesToWrite() > 0 ? ModemSendWaitMs : 0);
}

bool CallSources::ModemResetWanted() const
{
    // While a reset waits, the calls that arrive are followed by its close and connect.
    return !mModemResetRunning && !mStopped && !Globals::state().IsQuitting;
}

void CallSources::finishModemReset()
{
    if (!mModemResetRunning)
        return;
    mModemResetRunning = false;
    MainSerial->close();
    ConnectToModem();
}

void CallSources::cancelModemReset()
{
    mModemResetRunning = false;
    mModemResetWait->stop();
}

void CallSources::KITEServerSendCallToClients(const CIDEntry &entry)
{
    KITEServer->SendCallToClients(entry);
}

void CallSources::NCIDServerSendCallToClients(const CIDEntry &entry)
{
    myNCIDServer->SendCallToClients(entry);
}

PrefsProtocolSide::Field CallSources::protocolField(Globals::ProtocolSetting which) const
{
    // The one place that ties each protocol setting to its field: the settings table can name them
    // only by ProtocolSetting, as the protocol objects live in a layer above it.
    using P = Globals::ProtocolSetting;
    switch (which) {
    case P::KITEServerListenPort:
        return &KITEServer->ListenPort;
    case P::NCIDServerServerPort:
        return &myNCIDServer->ServerPort;
    case P::KITEClientClientServerIP:
        return &KITEClient->ClientServerIP;
    case P::KITEClientClientServerPort:
        return &KITEClient->ClientServerPort;
    case P::KITEClientListenPort:
        return &KITEClient->ListenPort;
    case P::KITEClientClientResubscribeTime:
        return &KITEClient->ClientResubscribeTime;
    case P::NCIDClientClientServerIP:
        return &myNCIDClient->ClientServerIP;
    case P::NCIDClientClientServerPort:
        return &myNCIDClient->ClientServerPort;
    case P::YACClientClientListenPort:
        return &myYACClient->ClientListenPort;
    }
    return static_cast<int *>(nullptr);
}
