#include "sources/NCIDClientProtocol.h"

#include <QTcpSocket>

NCIDClientProtocol::NCIDClientProtocol(QObject *parent)
    : QObject(parent)
    , mSocket(new QTcpSocket(this))
{
}

NCIDClientProtocol::~NCIDClientProtocol() = default;

void NCIDClientProtocol::ConnectToServer()
{
    mSocket->abort();
    mSocket->connectToHost(ClientServerIP, quint16(ClientServerPort));
}

void NCIDClientProtocol::DisconnectFromServer()
{
    mSocket->abort();
}
