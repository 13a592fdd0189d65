#pragma once

// The YAC listener: YAC servers connect to it and deliver one call or text message each, which
// it takes when the server closes the connection. A call goes through the call pipeline as "YAC";
// a text message goes into the message history. It goes on listening while it handles a message,
// so several servers may send at once; while all its places are taken, further servers wait in
// the system's listen queue until one is free. One host holds only a share of the places: its
// connections beyond that are refused, so that it can't keep the other hosts waiting.

#include "sources/ListenPort.h"
#include "sources/MessageHistory.h"

#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QString>

class PeerFilter;
class YACConnection;
class YACServer;

class YACClientProtocol final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(YACClientProtocol)

public:
    // How many servers may be connected at a time; further ones wait to be accepted.
    static constexpr int MaxConnections = 16;
    // How many of those places one host may hold; its further connections are refused (a host that
    // has finished its message needs no place). An IPv4 peer is one host whichever socket saw it.
    static constexpr int MaxConnectionsPerHost = 4;
    // How many connections the system keeps waiting for a place.
    static constexpr int ListenBacklog = 64;
    // What a connection's socket reads ahead of its data handler, in bytes.
    static constexpr qint64 ReadChunkBytes = 4096;

    // `peers` is the filter every listener of the program asks before it takes a peer's data;
    // it must outlive this object.
    explicit YACClientProtocol(PeerFilter &peers, QObject *parent = nullptr);
    ~YACClientProtocol() override;

    qint32 ClientListenPort = 10629;  // the TCP port it listens on
    // Milliseconds from the taking of a connection within which its server must have sent its
    // message and closed; then the connection is dropped and what it sent is not used. Real servers
    // close within about a second; a sender that trickles bytes can't hold a place for longer.
    int MessageTimeoutMs = 10000;

    // The text messages of the YAC servers, oldest first; the message window shows it.
    MessageHistory YacMessages;

    // Stops listening and listens again on ClientListenPort; open connections go on. A port that
    // can't be had is logged (once while it stays so) and tried again only at the next call.
    void ListenOnPort();
    // Stops listening and drops the open connections; what they sent is not used.
    void StopListening();
    // Asks for the message window over YacMessages: from the menu (`fromMenu`), or after a new
    // message.
    void DisplayMessageWindow(bool fromMenu = true);

    bool isListening() const;
    // The port it listens on: ClientListenPort, or the one the system chose when that is 0.
    quint16 listeningPort() const;
    // How many places are taken now: servers connected whose message is not complete yet.
    int connectionCount() const { return int(mConnections.size()); }

signals:
    // The shell opens the message window with this title over YacMessages when none is open. From
    // the menu it also shows and raises the open one; after a new message it leaves an open window
    // where it is (the window adds the message itself).
    void messageWindowWanted(const QString &title, bool fromMenu);

private:
    // Takes waiting connections while places are free; while none is, only one whose server has
    // finished already, or one to be refused.
    void acceptConnections();
    // How many places the host at `peer` holds: its connections whose server has not closed yet.
    int placesHeldBy(const QHostAddress &peer) const;
    void Event_Error(YACConnection *connection, QAbstractSocket::SocketError code);
    void dropLate(YACConnection *connection);
    // Takes the connection off the list and has it deleted; false when it was gone already.
    bool release(YACConnection *connection);
    void handleText(const QByteArray &bytes);

    PeerFilter &mPeers;
    YACServer *mServer;
    QList<YACConnection *> mConnections;
    // Port 0 has the system choose one, which listeningPort tells.
    ListenPort mListenPort{QStringLiteral("YAC listener"), 0};
    QString mLastSender;  // the address of the server whose text was handled last
};
