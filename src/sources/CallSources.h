#pragma once

// The call sources and their one owner: the caller-ID modem on its serial port (the text read
// from it, connect, write, flush, and the reset after a modem call) and the network sources (the
// KITE server and client, the NCID server and client, the YAC listener). It starts and stops them
// together, hands each processed call to the program's own servers and holds the protocol
// objects' ports and addresses for the settings.
//
// The main window shows the modem's status line (statusTextChanged) and keeps the design's names
// (wMain::StartServersAndClients, wMain::ConnectToModem, ...) as forwarders to this object.

#include "processing/Pipeline.h"
#include "records/Prefs.h"
#include "sources/EchoMemory.h"
#include "sources/PeerFilter.h"

#include <QList>
#include <QObject>
#include <QString>

class KITEProtocol;
class NCIDClientProtocol;
class NCIDServerProtocol;
class QSerialPort;
class QTimer;
class SerialPortCatalogue;
class YACClientProtocol;

class CallSources final : public QObject, public CallServers, public ModemReset, public PrefsProtocolSide
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CallSources)

public:
    // `ports` lists the system's serial ports and must outlive this object; null: there are none.
    explicit CallSources(const SerialPortCatalogue *ports, QObject *parent = nullptr);
    ~CallSources() override;

    // The modem's port and its flush timer; the text received and not yet decoded.
    QSerialPort *MainSerial;
    QTimer *MainSerialFlush;
    QString ModemReadBuffer;

    // The network sources.
    KITEProtocol *KITEServer;
    KITEProtocol *KITEClient;
    NCIDServerProtocol *myNCIDServer;
    NCIDClientProtocol *myNCIDClient;
    YACClientProtocol *myYACClient;

    // Start-up, before the sources first start: the flush timer off, the modem's text dropped.
    void Init();
    // Starts every source as the settings say: the modem first (when one is configured).
    void StartServersAndClients();
    // Stops every source: the modem gets its de-init string and its port is closed.
    void StopServersAndClients();

    // Writes the text to the modem log as sent text, then to the modem's port (byte for byte);
    // nothing at all when the port is not open.
    void WriteToModem(const QString &text);
    // Opens the configured modem port and sends the init string, when a caller-ID modem and a
    // port are chosen; writes what happened to the application log and the status line.
    void ConnectToModem();
    // Waits, at most ModemSendWaitMs, until everything written to the modem has gone out.
    void waitForModemOutput();
    // How long closing the modem's port waits for what was written to it.
    static constexpr int ModemSendWaitMs = 2000;
    // The most the port reads ahead of the data handler, in bytes.
    static constexpr qint64 ModemReadChunk = 64 * 1024;
    // How long the modem's line stays quiet before a block that nothing followed is decoded.
    static constexpr int ModemQuietMs = 1500;

    // Handlers of the modem's port and timers.
    void MainSerial_DataAvailable();
    void MainSerialFlush_Action();
    // The port's error event: a lost device (a read error, end of file, hang-up) closes the port.
    void MainSerial_Error(int error);
    // The line has been quiet: the blocks that nothing followed are decoded.
    void ModemQuiet_Action();

    // The program quits: what the peers' lines left out is counted in the log now, not a minute
    // later.
    void WritePeerCountsAtQuit();

    // The status line as the modem left it.
    QString statusText() const { return mStatusText; }

    // What a call does to the sources (processing/Pipeline.h).
    void KITEServerSendCallToClients(const CIDEntry &entry) override;
    void NCIDServerSendCallToClients(const CIDEntry &entry) override;
    void ResetModem(const QString &deInit) override;
    bool ModemResetWanted() const override;

    // Where the protocol objects keep their ports and addresses, as the settings read and write them.
    Field protocolField(Globals::ProtocolSetting which) const override;

signals:
    // The text of the main window's status line changed.
    void statusTextChanged(const QString &text);

private:
    void setStatusText(const QString &text);
    void processModemCalls(const QList<CIDEntry> &calls);
    // A reset's de-init string has gone out, or its wait is over: the port is closed and connected
    // again.
    void finishModemReset();
    void cancelModemReset();

    const SerialPortCatalogue *mPorts;
    QString mStatusText;
    QTimer *mModemQuiet;
    // The reset after a call waits for its de-init string without holding up the event loop.
    QTimer *mModemResetWait;
    bool mModemResetRunning = false;
    // The sources were stopped (sleep, quit) and not started since: no reset opens the port.
    bool mStopped = false;
    // The calls our servers sent, so that those that come back are known.
    EchoMemory mEchoes;
    // The one gate of every network source; it learns this host's subnets anew at every start.
    PeerFilter mPeers{{}};
};
