#include "sources/YACClientProtocol.h"

#include <QHostAddress>
#include <QTcpServer>

YACClientProtocol::YACClientProtocol(QObject *parent)
    : QObject(parent)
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
