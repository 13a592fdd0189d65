#include "sources/KITEProtocol.h"

#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>

KITEProtocol::KITEProtocol(PeerFilter &peers, QObject *parent)
    : QObject(parent)
    , mPeers(peers)
    , mSocket(new QUdpSocket(this))
    , ResubscribeTimer(new QTimer(this))
{
    // The timer waits for the first subscribe to arm it.
    ResubscribeTimer->setSingleShot(true);
    ResubscribeTimer->setInterval(ClientResubscribeTime);
}

KITEProtocol::~KITEProtocol() = default;

void KITEProtocol::ListenOnPort()
{
    mSocket->close();
    // The broadcast subscribe of another host's client reaches us only on every address.
    mSocket->bind(QHostAddress::AnyIPv4, quint16(ListenPort));
}

void KITEProtocol::StopListening()
{
    mSocket->close();
}

bool KITEProtocol::isBound() const
{
    return mSocket->state() == QAbstractSocket::BoundState;
}
