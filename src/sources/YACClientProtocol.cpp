#include "sources/YACClientProtocol.h"

#include <QHostAddress>
#include <QTcpServer>

YACClientProtocol::YACClientProtocol(PeerFilter &peers, QObject *parent)
    : QObject(parent)
    , mPeers(peers)
    , mServer(new QTcpServer(this))
{
}

YACClientProtocol::~YACClientProtocol() = default;

void YACClientProtocol::ListenOnPort()
{
    mServer->close();
    mServer->listen(QHostAddress::Any, quint16(ClientListenPort));
}

void YACClientProtocol::StopListening()
{
    mServer->close();
}

bool YACClientProtocol::isListening() const
{
    return mServer->isListening();
}
