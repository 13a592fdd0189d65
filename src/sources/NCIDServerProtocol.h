#pragma once

// The NCID server: it listens for NCID clients, greets each one, replays the newest logged calls
// to it when the settings ask for it, and hands every new call to all of them.

#include "records/CIDEntry.h"
#include "sources/ListenPort.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>

class NCIDServerConnection;
class PeerFilter;
class QHostAddress;
class QTcpServer;
class QTcpSocket;

class NCIDServerProtocol final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NCIDServerProtocol)

public:
    // How many clients may be connected at a time: as many as a stock NCID server takes, so that a
    // few clients that never go away can't lock the others out.
    static constexpr int MaxClients = 50;
    // How many of those places the clients of one host (PeerFilter::hostKey: an IPv4 address, an
    // IPv6 /64) may hold: one host that opens connections and leaves them idle can't lock out every
    // other host.
    static constexpr int MaxClientsPerHost = 10;
    // A client refused because MaxClients are connected is logged at most once in this many ms.
    static constexpr qint64 FullLogIntervalMs = 60 * 1000;

    // `peers` is the filter every listener of the program asks before it takes a peer's data;
    // it must outlive this object.
    explicit NCIDServerProtocol(PeerFilter &peers, QObject *parent = nullptr);
    ~NCIDServerProtocol() override;

    qint32 ServerPort = 3333;  // the TCP port it listens on, 1 to 65535

    // Stops listening and listens again on ServerPort; connected clients stay. A port it can't
    // listen on (or a number that is no TCP port) is logged once while it stays so.
    void ListenOnPort();
    // Stops listening and disconnects every client.
    void StopListeningToPort();
    bool isListening() const;
    // The port it listens on; 0 when it doesn't.
    quint16 listeningPort() const;

    // One call line, with the moment of sending and the call's name and number as received, to
    // every connected client.
    void SendCallToClients(const CIDEntry &entry);

    // The remote address of each connected client, in the order they connected.
    QStringList clientAddresses() const;

signals:
    // A client was greeted, went away or failed.
    void clientsChanged();

private:
    void acceptClients();
    // Whether the clients from the host of `peer` hold their share already.
    bool hostIsFull(const QHostAddress &peer) const;
    void refuse(QTcpSocket *socket);
    void remove(NCIDServerConnection *connection);

    PeerFilter &mPeers;
    QTcpServer *mServer;
    QList<NCIDServerConnection *> mConnections;
    QElapsedTimer mLastFullLog;  // invalid: never logged
    ListenPort mListenPort{QStringLiteral("NCID server"), 1};
};
