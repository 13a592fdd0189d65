#include "sources/NCIDServerProtocol.h"

#include <QHostAddress>
#include <QTcpServer>

NCIDServerProtocol::NCIDServerProtocol(PeerFilter &peers, QObject *parent)
    : QObject(parent)
    , mPeers(peers)
    , mServer(new QTcpServer(this))
{
    mServer->setMaxPendingConnections(MaxClients);
}

NCIDServerProtocol::~NCIDServerProtocol() = default;

void NCIDServerProtocol::ListenOnPort()
{
    mServer->close();
    mServer->listen(QHostAddress::Any, quint16(ServerPort));
}

void NCIDServerProtocol::StopListeningToPort()
{
    mServer->close();
}

bool NCIDServerProtocol::isListening() const
{
    return mServer->isListening();
}
