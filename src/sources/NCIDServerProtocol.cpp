#include "sources/NCIDServerProtocol.h"

#include "records/Globals.h"
#include "records/Guarded.h"
#include "sources/NCIDLines.h"
#include "sources/NCIDServerConnection.h"
#include "sources/PeerFilter.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

NCIDServerProtocol::NCIDServerProtocol(PeerFilter &peers, QObject *parent)
    : QObject(parent)
    , mPeers(peers)
    , mServer(new QTcpServer(this))
{
    mServer->setMaxPendingConnections(MaxClients);
    connect(mServer, &QTcpServer::newConnection, this,
            [this] { guarded(u"NCIDServerProtocol:Event_AddSocket"_s, [this] { acceptClients(); }); });
}

NCIDServerProtocol::~NCIDServerProtocol() = default;

void NCIDServerProtocol::ListenOnPort()
{
    mListenPort.listen(*mServer, ServerPort);
}

void NCIDServerProtocol::StopListeningToPort()
{
    mServer->close();
    // Taken off the list first: a client that closes at once is gone before the loop moves on.
    const QList<NCIDServerConnection *> connections = std::exchange(mConnections, {});
    for (NCIDServerConnection *connection : connections)
        connection->disconnectFromClient();
    if (!connections.isEmpty())
        emit clientsChanged();
}

bool NCIDServerProtocol::isListening() const
{
    return mServer->isListening();
}

quint16 NCIDServerProtocol::listeningPort() const
{
    return mServer->serverPort();
}

void NCIDServerProtocol::SendCallToClients(const CIDEntry &entry)
{
    const QByteArray line = NCIDLines::CallLine(Globals::Now(), entry.CIDNumber, entry.CIDName);
    // A copy: a client dropped for its backlog leaves the list while the line goes out.
    const QList<NCIDServerConnection *> connections = mConnections;
    for (NCIDServerConnection *connection : connections) {
        mPeers.sentCall(entry);
        connection->writeLine(line);
    }
}

QStringList NCIDServerProtocol::clientAddresses() const
{
    QStringList addresses;
    addresses.reserve(mConnections.size());
    for (const NCIDServerConnection *connection : mConnections)
        addresses.append(connection->remoteAddress());
    return addresses;
}

void NCIDServerProtocol::acceptClients()
{
    while (QTcpSocket *socket = mServer->nextPendingConnection()) {
        const QHostAddress peer = socket->peerAddress();
        if (!mPeers.admit(peer, u"NCID server")) {
            refuse(socket);
            continue;
        }
        const QString address = NCIDServerConnection::addressText(peer);
        if (hostIsFull(peer)) {
            // An IPv6 host's places may be held by other addresses of its /64: the line names it.
            const QString host = PeerFilter::hostKey(peer);
            mPeers.note(peer, u"too many",
                        u"Refused NCID client "_s + address + u": already "_s + QString::number(MaxClientsPerHost)
                            + u" clients connected from that "_s
                            + (host == address ? u"address"_s : u"host ("_s + host + u')'));
            refuse(socket);
            continue;
        }
        if (mConnections.size() >= MaxClients) {
            if (!mLastFullLog.isValid() || mLastFullLog.hasExpired(FullLogIntervalMs)) {
                mLastFullLog.start();
                Globals::WriteToConsole(u"Refused NCID client "_s + address + u": already "_s
                                        + QString::number(MaxClients) + u" clients connected"_s);
            }
            refuse(socket);
            continue;
        }
        auto *connection = new NCIDServerConnection(socket, mPeers, this);
        mConnections.append(connection);
        connect(connection, &NCIDServerConnection::greeted, this, &NCIDServerProtocol::clientsChanged);
        connect(connection, &NCIDServerConnection::gone, this, [this, connection] { remove(connection); });
        guarded(u"NCIDServerConnection:Event_Connected"_s, [connection] { connection->Event_Connected(); });
    }
}

bool NCIDServerProtocol::hostIsFull(const QHostAddress &peer) const
{
    const QString host = PeerFilter::hostKey(peer);
    const auto fromThere =
        std::count_if(mConnections.cbegin(), mConnections.cend(), [&](const NCIDServerConnection *c) {
            return PeerFilter::hostKey(QHostAddress(c->remoteAddress())) == host;
        });
    return fromThere >= MaxClientsPerHost;
}

void NCIDServerProtocol::refuse(QTcpSocket *socket)
{
    // Closed in order, not reset: nothing was written to it, so the system keeps nothing waiting
    // for the peer, and a client that met a reset while it was still connecting might try again
    // at once (Qt's sockets do).
    socket->abort();
    socket->deleteLater();
}

void NCIDServerProtocol::remove(NCIDServerConnection *connection)
{
    if (mConnections.removeOne(connection))
        emit clientsChanged();
    connection->deleteLater();
}
