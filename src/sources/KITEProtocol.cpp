#include "sources/KITEProtocol.h"

#include "processing/Pipeline.h"
#include "records/Globals.h"
#include "records/Guarded.h"
#include "sources/KITEDatagram.h"
#include "sources/PeerFilter.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qint32 LastPort = 65535;

bool isPort(qint32 port)
{
    return port >= 1 && port <= LastPort;
}

// The text before a row's first "|".
QStringView addressOf(const QString &row)
{
    return QStringView(row).left(row.indexOf(u'|'));
}

bool sameAddress(const QString &row, const QString &address)
{
    return addressOf(row).compare(address, Qt::CaseInsensitive) == 0;
}

// An IPv4 peer on a dual-stack socket shows as ::ffff:a.b.c.d; its row shows the IPv4 address.
QHostAddress plain(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4) : address;
}

}  // namespace

KITEProtocol::KITEProtocol(PeerFilter &peers, QObject *parent)
    : QObject(parent)
    , mPeers(peers)
    , mSocket(new QUdpSocket(this))
    , ResubscribeTimer(new QTimer(this))
{
    connect(mSocket, &QUdpSocket::readyRead, this,
            [this] { guarded(u"KITEProtocol:Event_DataAvailable"_s, [this] { Event_DataAvailable(); }); });
    // The timer waits for the first subscribe to arm it.
    ResubscribeTimer->setSingleShot(true);
    connect(ResubscribeTimer, &QTimer::timeout, this,
            [this] { guarded(u"KITEProtocol:PerformAction"_s, [this] { PerformAction(); }); });
}

KITEProtocol::~KITEProtocol()
{
    if (mLookupId != -1)
        QHostInfo::abortHostLookup(mLookupId);
}

void KITEProtocol::ListenOnPort()
{
    mSocket->close();
    const auto failed = [this](const QString &reason) {
        Globals::WriteToConsole(u"KITE could not listen on UDP port "_s + QString::number(ListenPort) + u": "_s
                                + reason);
    };
    // A number outside the port range would otherwise wrap round to some other port.
    if (ListenPort < 0 || ListenPort > LastPort) {
        failed(u"not a port number"_s);
        return;
    }
    // The broadcast subscribe of another host's client reaches us only on every address.
    if (!mSocket->bind(QHostAddress::AnyIPv4, quint16(ListenPort))) {
        failed(mSocket->errorString());
        return;
    }
    // Datagrams to a group address cross at most 32 routers and are not looped back to us.
    mSocket->setSocketOption(QAbstractSocket::MulticastTtlOption, 32);
    mSocket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 0);
}

void KITEProtocol::StopListening()
{
    mSocket->close();
}

bool KITEProtocol::isBound() const
{
    return mSocket->state() == QAbstractSocket::BoundState;
}

quint16 KITEProtocol::localPort() const
{
    return isBound() ? mSocket->localPort() : 0;
}

void KITEProtocol::SendSubscribe()
{
    if (!isBound())
        return;
    lookUpServer();
    // The bound port, not ListenPort: with ListenPort 0 the system chose it. A name not yet found
    // gets its subscribe when it is.
    send(KITEDatagram::MakeSubscribe(localPort()), serverAddress(), ClientServerPort);
    ResubscribeTimer->start(std::max(ClientResubscribeTime, qint32(MinResubscribeMs)));
}

void KITEProtocol::SendUnsubscribe()
{
    ResubscribeTimer->stop();
    if (isBound())
        send(KITEDatagram::MakeUnsubscribe(), serverAddress(), ClientServerPort);
}

QHostAddress KITEProtocol::serverAddress() const
{
    const QString name = ClientServerIP.trimmed();
    const QHostAddress literal(name);
    if (!literal.isNull())
        return literal;
    if (name != mLookedUpName || mServerAddresses.isEmpty())
        return {};
    // The socket speaks IPv4: the name's IPv4 address where it has one ("localhost" has both).
    for (const QHostAddress &address : mServerAddresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address;
    }
    return mServerAddresses.front();
}

void KITEProtocol::SendCallToClients(const CIDEntry &entry)
{
    // Writing on a closed socket would bind it to a port of the system's choosing, and a stopped
    // server would go on listening there.
    if (!isBound())
        return;
    const Globals::State &s = Globals::state();
    const QByteArray payload =
        KITEDatagram::MakeKITEIncomingCall(s.SendConvertedToClient ? entry.CIDConvertedName : entry.CIDName,
                                           s.SendFormattedNumberToClient ? entry.CIDConvertedNumber : entry.CIDNumber);
    const QStringList rows = ClientList;
    if (!rows.isEmpty())
        mPeers.sentCall(entry);
    for (const QString &row : rows) {
        const QStringList fields = row.split(u'|');
        send(payload, QHostAddress(fields.at(0)), fields.value(1).toInt());
    }
}

void KITEProtocol::ParseData(QByteArrayView datagram, const QHostAddress &from, quint16 fromPort)
{
    const QHostAddress sender = plain(from);
    // The server the user named is heard wherever it is; everyone else must be local.
    if (!isFromServer(sender) && !mPeers.admit(sender, u"KITE"))
        return;
    if (datagram.size() < MinDatagramBytes)
        return;
    const KITEDatagram::Datagram read = KITEDatagram::Read(datagram);
    switch (read.type) {
    case KITEDatagram::Subscribe:
        subscribe(sender, read.port);
        return;
    case KITEDatagram::Unsubscribe:
        unsubscribe(sender);
        return;
    case KITEDatagram::IncomingCall:
        incomingCall(sender, fromPort, read.name, read.number);
        return;
    default:
        return;
    }
}

void KITEProtocol::Event_DataAvailable()
{
    // Each datagram is taken whole before the next is read, a call through the whole pipeline. A
    // peer that floods the port gets a share of the event loop, not all of it: the socket raises
    // its event again on the loop's next turn for what is left. It does so only after a read since
    // its last event, so this handler reads whenever something waits, and only here.
    for (int i = 0; i < DatagramsPerTurn && isBound() && mSocket->hasPendingDatagrams(); ++i) {
        // Read no further than the payload: the system drops the rest of a longer datagram.
        const QNetworkDatagram datagram = mSocket->receiveDatagram(KITEDatagram::Size);
        if (!datagram.isValid())
            return;
        ParseData(datagram.data(), datagram.senderAddress(), quint16(std::max(0, datagram.senderPort())));
    }
}

void KITEProtocol::PerformAction()
{
    SendSubscribe();
}

void KITEProtocol::subscribe(const QHostAddress &sender, qint32 port)
{
    // Calls sent to a port that can't exist would go nowhere.
    if (!isPort(port) || isOwnPort(sender, port))
        return;
    const QString address = sender.toString();
    const QString row = address + u'|' + QString::number(port);
    // A client that comes back on another port (it restarted, its setting changed) takes its old
    // place: nothing would ever unsubscribe the old port.
    const auto known = std::find_if(ClientList.begin(), ClientList.end(),
                                    [&](const QString &existing) { return sameAddress(existing, address); });
    if (known != ClientList.end()) {
        *known = row;
    } else if (ClientList.size() >= MaxClients) {
        if (!mLastFullLog.isValid() || mLastFullLog.hasExpired(FullLogIntervalMs)) {
            mLastFullLog.start();
            Globals::WriteToConsole(u"Refused KITE subscriber "_s + address + u": already "_s
                                    + QString::number(MaxClients) + u" subscribers"_s);
        }
        return;
    } else {
        ClientList.append(row);
    }
    emit clientsChanged();
}

void KITEProtocol::unsubscribe(const QHostAddress &sender)
{
    const QString address = sender.toString();
    ClientList.removeIf([&](const QString &row) { return sameAddress(row, address); });
    emit clientsChanged();
}

void KITEProtocol::incomingCall(const QHostAddress &sender, quint16 senderPort, const QString &name,
                                const QString &number)
{
    CIDEntry entry;
    entry.CIDDate = Globals::Now();
    entry.CIDName = name;
    entry.CIDNumber = number;
    // A datagram's port is the socket it was sent from: a KITE server sends from its own.
    mPeers.takeCall(sender, entry, Globals::SourceKITE,
                    isOwnClient ? PeerFilter::Channel::OwnClient : PeerFilter::Channel::Listener, senderPort);
}

bool KITEProtocol::isOwnPort(const QHostAddress &sender, qint32 port) const
{
    // Our own client, or this very socket: calls sent there would come straight back to us.
    const quint16 client = ownClientPort ? ownClientPort() : 0;
    if (port != client && port != localPort())
        return false;
    return sender.isLoopback() || QNetworkInterface::allAddresses().contains(sender);
}

bool KITEProtocol::isFromServer(const QHostAddress &sender) const
{
    // No datagram comes from a broadcast or group address, so such a server names no one.
    const QString name = ClientServerIP.trimmed();
    const QHostAddress literal(name);
    if (!literal.isNull())
        return plain(literal) == sender;
    if (name != mLookedUpName)
        return false;
    return std::any_of(mServerAddresses.cbegin(), mServerAddresses.cend(),
                       [&](const QHostAddress &address) { return plain(address) == sender; });
}

void KITEProtocol::lookUpServer()
{
    const QString name = ClientServerIP.trimmed();
    if (name.isEmpty() || !QHostAddress(name).isNull())
        return;
    if (name == mLookedUpName) {
        // Under way, or found or failed a short while ago.
        if (mLookupId != -1)
            return;
        const qint64 wait = mServerAddresses.isEmpty() ? LookupRetryMs : LookupRefreshMs;
        if (mLastLookup.isValid() && !mLastLookup.hasExpired(wait))
            return;
    } else {
        // A new name (a Save): what the old one was found to be no longer counts.
        if (mLookupId != -1)
            QHostInfo::abortHostLookup(mLookupId);
        mServerAddresses.clear();
        mLookupFailureLogged = false;
        mLookedUpName = name;
    }
    mLastLookup.start();
    // Looked up on the side: the event loop never waits for a name server.
    mLookupId = QHostInfo::lookupHost(name, this, [this, name](const QHostInfo &info) {
        guarded(u"KITEProtocol:LookedUp"_s, [&] { serverLookedUp(name, info); });
    });
}

void KITEProtocol::serverLookedUp(const QString &name, const QHostInfo &info)
{
    if (name != mLookedUpName)
        return;
    mLookupId = -1;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        // A refresh that fails keeps what the name was found to be before.
        if (!mLookupFailureLogged && mServerAddresses.isEmpty()) {
            mLookupFailureLogged = true;
            Globals::WriteToConsole(u"KITE client could not find its server "_s + name + u": "_s
                                    + (info.error() != QHostInfo::NoError ? info.errorString() : u"no address"_s));
        }
        return;
    }
    const bool first = mServerAddresses.isEmpty();
    mServerAddresses = info.addresses();
    mLookupFailureLogged = false;
    // The subscribe that waited for the name goes out now, while the client subscribes.
    if (first && ResubscribeTimer->isActive())
        SendSubscribe();
}

void KITEProtocol::send(const QByteArray &payload, const QHostAddress &to, qint32 port)
{
    if (to.isNull() || !isPort(port))
        return;
    mSocket->writeDatagram(payload, to, quint16(port));
}
