#include "sources/YACClientProtocol.h"

#include "processing/Pipeline.h"
#include "records/CIDEntry.h"
#include "records/Globals.h"
#include "records/Guarded.h"
#include "sources/NCIDServerConnection.h"
#include "sources/PeerFilter.h"
#include "sources/YACMessage.h"

#include <QHostAddress>
#include <QLocale>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <array>
#include <functional>

#include <poll.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Whether the server of `socket` has ended its side of the connection, also when Qt has not
// noticed yet.
bool senderFinished(const QTcpSocket &socket)
{
    pollfd end{int(socket.socketDescriptor()), POLLRDHUP, 0};
    return ::poll(&end, 1, 0) == 1 && (end.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Whether the connection of `socket` has ended, as far as Qt or the system knows: its message is
// all there, and it needs no place.
bool connectionEnded(const QTcpSocket &socket)
{
    return socket.state() != QAbstractSocket::ConnectedState || senderFinished(socket);
}

}  // namespace

// The listening socket. A connection reads no more than a chunk ahead, also while it waits to be
// taken (Qt would otherwise keep everything the server sends until it is read), and keeps the
// address it came from, which a socket forgets once it is closed.
class YACServer final : public QTcpServer
{
    Q_DISABLE_COPY_MOVE(YACServer)

public:
    using QTcpServer::QTcpServer;

    struct Waiting
    {
        QPointer<QTcpSocket> socket;
        QHostAddress peer;
    };

    // Runs when the server of a connection that waits to be taken closes it.
    std::function<void()> waitingClosed;

    // The connection that is taken next; null when none waits.
    const Waiting *next()
    {
        mWaiting.removeIf([](const Waiting &w) { return w.socket.isNull(); });
        return mWaiting.isEmpty() ? nullptr : &mWaiting.front();
    }

    // Takes the next connection; its socket is null when none waits.
    Waiting take()
    {
        QTcpSocket *socket = nextPendingConnection();
        const auto found =
            std::find_if(mWaiting.cbegin(), mWaiting.cend(), [socket](const Waiting &w) { return w.socket == socket; });
        if (!socket || found == mWaiting.cend())
            return {socket, socket ? socket->peerAddress() : QHostAddress()};
        Waiting taken = *found;
        mWaiting.erase(found);
        socket->disconnect(this);
        return taken;
    }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setReadBufferSize(YACClientProtocol::ReadChunkBytes);
        if (!socket->setSocketDescriptor(handle)) {
            ::close(int(handle));
            delete socket;
            return;
        }
        mWaiting.append({socket, socket->peerAddress()});
        connect(socket, &QAbstractSocket::disconnected, this, [this] {
            if (waitingClosed)
                waitingClosed();
        });
        addPendingConnection(socket);
    }

private:
    QList<Waiting> mWaiting;
};

// One YAC server's connection: its socket, the start of what it sent, and the time its message
// has left.
class YACConnection final : public QObject
{
    Q_DISABLE_COPY_MOVE(YACConnection)

public:
    // Takes over `accepted`, which came from `peer`; what it drops is logged through `peers`.
    YACConnection(QTcpSocket *accepted, const QHostAddress &peer, int messageMs, PeerFilter &peers, QObject *parent)
        : QObject(parent)
        , socket(accepted)
        , deadline(new QTimer(this))
        , address(NCIDServerConnection::addressText(peer))
        , mPeers(peers)
    {
        socket->setParent(this);
        deadline->setSingleShot(true);
        deadline->start(messageMs);
    }

    // Takes what the socket holds: the start of the text up to the cap, the rest thrown away.
    void drain()
    {
        std::array<char, YACClientProtocol::ReadChunkBytes> chunk;
        for (qint64 got; (got = socket->read(chunk.data(), qint64(chunk.size()))) > 0;) {
            if (YACMessage::Take(text, QByteArrayView(chunk.data(), got)).dropped && !overflowLogged) {
                overflowLogged = true;
                mPeers.note(QHostAddress(address), u"dropped",
                            u"YAC listener dropped what "_s + address + u" sent past "_s
                                + QString::number(YACMessage::MaxBytes) + u" bytes"_s);
            }
        }
    }

    QTcpSocket *const socket;
    QTimer *const deadline;
    const QString address;  // kept: the socket forgets it once closed
    QByteArray text;
    bool overflowLogged = false;

private:
    PeerFilter &mPeers;
};

YACClientProtocol::YACClientProtocol(PeerFilter &peers, QObject *parent)
    : QObject(parent)
    , YacMessages(this)
    , mPeers(peers)
    , mServer(new YACServer(this))
{
    // Qt accepts one connection more than there are places, whose server may have finished already;
    // the others wait in the system's queue.
    mServer->setMaxPendingConnections(1);
    mServer->setListenBacklogSize(ListenBacklog);
    const auto accept = [this] { guarded(u"YACClientProtocol:Event_Connected"_s, [this] { acceptConnections(); }); };
    connect(mServer, &QTcpServer::newConnection, this, accept);
    mServer->waitingClosed = [this, accept] { QMetaObject::invokeMethod(this, accept, Qt::QueuedConnection); };
}

YACClientProtocol::~YACClientProtocol()
{
    mServer->waitingClosed = nullptr;
    // The sockets go with their connections, after this object's members: nothing they signal
    // while closing may reach it.
    for (YACConnection *connection : std::as_const(mConnections))
        connection->socket->disconnect();
}

void YACClientProtocol::ListenOnPort()
{
    mListenPort.listen(*mServer, ClientListenPort);
}

void YACClientProtocol::StopListening()
{
    mServer->close();
    const QList<YACConnection *> connections = mConnections;
    for (YACConnection *connection : connections) {
        release(connection);
        connection->socket->abort();
    }
}

void YACClientProtocol::DisplayMessageWindow(bool fromMenu)
{
    // Before any server has sent there is no address to name.
    emit messageWindowWanted(mLastSender.isEmpty() ? u"Messages from YAC Server"_s
                                                   : u"Messages from YAC Server at "_s + mLastSender,
                             fromMenu);
}

bool YACClientProtocol::isListening() const
{
    return mServer->isListening();
}

quint16 YACClientProtocol::listeningPort() const
{
    return mServer->serverPort();
}

void YACClientProtocol::acceptConnections()
{
    while (const YACServer::Waiting *next = mServer->next()) {
        // A connection whose server has sent its message and closed, or one to be refused, takes
        // no place; nor does a connection beyond its host's share, which is refused rather than
        // left in the listen queue, where it would keep other hosts out.
        const bool closed = next->socket->state() != QAbstractSocket::ConnectedState;
        const bool finished = connectionEnded(*next->socket);
        const bool local = mPeers.accepts(next->peer);
        const bool overShare = local && !finished && placesHeldBy(next->peer) >= MaxConnectionsPerHost;
        if (mConnections.size() >= MaxConnections && !finished && local && !overShare)
            break;
        const YACServer::Waiting taken = mServer->take();
        QTcpSocket *socket = taken.socket;
        if (overShare)
            mPeers.note(taken.peer, u"refused",
                        u"YAC listener refused "_s + NCIDServerConnection::addressText(taken.peer) + u": it has "_s
                            + QString::number(MaxConnectionsPerHost)
                            + u" connections open already, as many as one host may"_s);
        if (overShare || !mPeers.admit(taken.peer, u"YAC listener")) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *connection = new YACConnection(socket, taken.peer, MessageTimeoutMs, mPeers, this);
        mConnections.append(connection);
        connect(socket, &QIODevice::readyRead, connection,
                [connection] { guarded(u"YACClientProtocol:DataAvailable"_s, [connection] { connection->drain(); }); });
        // The server's close (or reset) comes as RemoteHostClosedError, then as disconnected:
        // whichever is first ends the connection.
        connect(socket, &QAbstractSocket::errorOccurred, connection,
                [this, connection](QAbstractSocket::SocketError code) {
                    guarded(u"YACClientProtocol:Event_Error"_s, [&] { Event_Error(connection, code); });
                });
        connect(socket, &QAbstractSocket::disconnected, connection, [this, connection] {
            guarded(u"YACClientProtocol:Event_Error"_s,
                    [&] { Event_Error(connection, QAbstractSocket::RemoteHostClosedError); });
        });
        connect(connection->deadline, &QTimer::timeout, connection,
                [this, connection] { guarded(u"YACClientProtocol:Deadline"_s, [&] { dropLate(connection); }); });
        // What came while it waited was signalled before anyone listened.
        connection->drain();
        if (closed)
            Event_Error(connection, socket->error());
    }
}

int YACClientProtocol::placesHeldBy(const QHostAddress &peer) const
{
    const QString host = PeerFilter::hostKey(peer);
    // A connection whose server has closed holds no place even before its close is read: a program
    // that falls behind would otherwise refuse a host that sends one message after another.
    return int(std::count_if(mConnections.cbegin(), mConnections.cend(), [&host](const YACConnection *connection) {
        return PeerFilter::hostKey(QHostAddress(connection->address)) == host && !connectionEnded(*connection->socket);
    }));
}

void YACClientProtocol::Event_Error(YACConnection *connection, QAbstractSocket::SocketError code)
{
    // What the socket still holds is readable after the close.
    connection->drain();
    const QByteArray text = connection->text;
    const QString address = connection->address;
    const QString reason = connection->socket->errorString();
    if (!release(connection))
        return;
    if (code != QAbstractSocket::RemoteHostClosedError) {
        mPeers.note(QHostAddress(address), u"dropped", u"YAC listener dropped "_s + address + u": "_s + reason);
        return;
    }
    // A connection that sent nothing (a port probe) carries no message.
    if (text.isEmpty())
        return;
    mLastSender = address;
    handleText(text);
}

void YACClientProtocol::dropLate(YACConnection *connection)
{
    if (!release(connection))
        return;
    connection->socket->abort();
    // Only the server's close ends a message: a text cut off here can't be told from a whole one,
    // and a call this late no longer rings.
    mPeers.note(QHostAddress(connection->address), u"dropped",
                u"YAC listener dropped "_s + connection->address + u": its message was not complete within "_s
                    + QString::number(MessageTimeoutMs) + u" ms, what it sent is not used"_s);
}

bool YACClientProtocol::release(YACConnection *connection)
{
    if (!mConnections.removeOne(connection))
        return false;
    connection->deadline->stop();
    connection->socket->disconnect();
    connection->deleteLater();
    // A place is free: the next waiting connection is taken once this one's message is handled.
    QMetaObject::invokeMethod(
        this, [this] { guarded(u"YACClientProtocol:Event_Connected"_s, [this] { acceptConnections(); }); },
        Qt::QueuedConnection);
    return true;
}

void YACClientProtocol::handleText(const QByteArray &bytes)
{
    const YACMessage::Message message = YACMessage::Parse(bytes);
    if (message.isCall) {
        CIDEntry entry;
        entry.CIDName = message.name;
        entry.CIDNumber = message.number;
        entry.CIDDate = Globals::Now();
        // No port: a YAC sender connects from a new one each time, so it has no fixed port.
        mPeers.takeCall(QHostAddress(mLastSender), entry, Globals::SourceYAC, PeerFilter::Channel::Listener);
        return;
    }
    const QDateTime now = Globals::Now();
    const QLocale locale = QLocale::system();
    YacMessages.append(u"Received: "_s + locale.toString(now.date(), QLocale::ShortFormat) + u' '
                       + locale.toString(now.time(), QLocale::ShortFormat) + u'\n' + message.text);
    DisplayMessageWindow(false);
}
