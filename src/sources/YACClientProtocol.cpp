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
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <array>

using namespace Qt::StringLiterals;

// One YAC server's connection: its socket, the start of what it sent, and its idle timer.
class YACConnection final : public QObject
{
    Q_DISABLE_COPY_MOVE(YACConnection)

public:
    // Takes over `accepted`.
    YACConnection(QTcpSocket *accepted, int idleMs, QObject *parent)
        : QObject(parent)
        , socket(accepted)
        , idle(new QTimer(this))
        , address(NCIDServerConnection::addressText(accepted->peerAddress()))
    {
        socket->setParent(this);
        // Qt would otherwise keep everything the server sends until it is read.
        socket->setReadBufferSize(YACClientProtocol::ReadChunkBytes);
        idle->setSingleShot(true);
        idle->start(idleMs);
    }

    // Takes what the socket holds: the start of the text up to the cap, the rest thrown away.
    void drain()
    {
        std::array<char, YACClientProtocol::ReadChunkBytes> chunk;
        bool received = false;
        for (qint64 got; (got = socket->read(chunk.data(), qint64(chunk.size()))) > 0;) {
            received = true;
            if (YACMessage::Take(text, QByteArrayView(chunk.data(), got)).dropped && !overflowLogged) {
                overflowLogged = true;
                Globals::WriteToConsole(u"YAC listener dropped what "_s + address + u" sent past "_s
                                        + QString::number(YACMessage::MaxBytes) + u" bytes"_s);
            }
        }
        if (received)
            idle->start();
    }

    QTcpSocket *const socket;
    QTimer *const idle;
    const QString address;  // kept: the socket forgets it once closed
    QByteArray text;
    bool overflowLogged = false;
};

YACClientProtocol::YACClientProtocol(PeerFilter &peers, QObject *parent)
    : QObject(parent)
    , YacMessages(this)
    , mPeers(peers)
    , mServer(new QTcpServer(this))
{
    connect(mServer, &QTcpServer::newConnection, this,
            [this] { guarded(u"YACClientProtocol:Event_Connected"_s, [this] { acceptConnections(); }); });
}

YACClientProtocol::~YACClientProtocol()
{
    // The sockets go with their connections, after this object's members: nothing they signal
    // while closing may reach it.
    for (YACConnection *connection : std::as_const(mConnections))
        connection->socket->disconnect();
}

void YACClientProtocol::ListenOnPort()
{
    mServer->close();
    const qint32 port = ClientListenPort;
    const bool isPort = port >= 0 && port <= 0xFFFF;
    if (isPort && mServer->listen(QHostAddress::Any, quint16(port))) {
        mFailedPort.reset();
        return;
    }
    // The sources start again after every Save and every wake; one line says it while it lasts.
    if (mFailedPort == port)
        return;
    mFailedPort = port;
    Globals::WriteToConsole(u"YAC listener could not listen on port "_s + QString::number(port) + u": "_s
                            + (isPort ? mServer->errorString() : u"not a TCP port"_s));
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
    while (QTcpSocket *socket = mServer->nextPendingConnection()) {
        const bool admitted = mPeers.admit(socket->peerAddress(), u"YAC listener");
        if (admitted && mConnections.size() >= MaxConnections
            && (!mLastFullLog.isValid() || mLastFullLog.hasExpired(FullLogIntervalMs))) {
            mLastFullLog.start();
            Globals::WriteToConsole(u"Refused YAC server "_s + NCIDServerConnection::addressText(socket->peerAddress())
                                    + u": already "_s + QString::number(MaxConnections) + u" connections open"_s);
        }
        if (!admitted || mConnections.size() >= MaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *connection = new YACConnection(socket, IdleTimeoutMs, this);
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
        connect(connection->idle, &QTimer::timeout, connection,
                [this, connection] { guarded(u"YACClientProtocol:Idle"_s, [&] { dropIdle(connection); }); });
    }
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

void YACClientProtocol::dropIdle(YACConnection *connection)
{
    if (!release(connection))
        return;
    connection->socket->abort();
    // Only the server's close ends a message: a text cut off here can't be told from a whole one,
    // and a call this late no longer rings.
    mPeers.note(QHostAddress(connection->address), u"dropped",
                u"YAC listener dropped "_s + connection->address + u": nothing received for "_s
                    + QString::number(IdleTimeoutMs) + u" ms, what it sent is not used"_s);
}

bool YACClientProtocol::release(YACConnection *connection)
{
    if (!mConnections.removeOne(connection))
        return false;
    connection->idle->stop();
    connection->socket->disconnect();
    connection->deleteLater();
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
        mPeers.takeCall(QHostAddress(mLastSender), entry, Globals::SourceYAC);
        return;
    }
    const QDateTime now = Globals::Now();
    const QLocale locale = QLocale::system();
    YacMessages.append(u"Received: "_s + locale.toString(now.date(), QLocale::ShortFormat) + u' '
                       + locale.toString(now.time(), QLocale::ShortFormat) + u'\n' + message.text);
    DisplayMessageWindow(false);
}
