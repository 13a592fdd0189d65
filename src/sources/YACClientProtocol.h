#pragma once

// The YAC listener: YAC servers connect to it and deliver one call or text message each, which
// it takes when the server closes the connection. A call goes through the call pipeline as "YAC";
// a text message goes into the message history. It goes on listening while it handles a message,
// so several servers may send at once.

#include "sources/MessageHistory.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class PeerFilter;
class QTcpServer;
class YACConnection;

class YACClientProtocol final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(YACClientProtocol)

public:
    // How many servers may be connected at a time; a further one is closed at once.
    static constexpr int MaxConnections = 16;
    // A connection refused because MaxConnections are open is logged at most once in this many ms.
    static constexpr qint64 FullLogIntervalMs = 60 * 1000;
    // What a connection's socket reads ahead of its data handler, in bytes.
    static constexpr qint64 ReadChunkBytes = 4096;

    // `peers` is the filter every listener of the program asks before it takes a peer's data;
    // it must outlive this object.
    explicit YACClientProtocol(PeerFilter &peers, QObject *parent = nullptr);
    ~YACClientProtocol() override;

    qint32 ClientListenPort = 10629;  // the TCP port it listens on
    // Milliseconds a connection may stay silent; then it is dropped and what it sent is not used.
    int IdleTimeoutMs = 30000;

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
    // How many servers are connected now.
    int connectionCount() const { return int(mConnections.size()); }

signals:
    // The shell opens the message window with this title over YacMessages when none is open. From
    // the menu it also shows and raises the open one; after a new message it leaves an open window
    // where it is (the window adds the message itself).
    void messageWindowWanted(const QString &title, bool fromMenu);

private:
    void acceptConnections();
    void Event_Error(YACConnection *connection, QAbstractSocket::SocketError code);
    void dropIdle(YACConnection *connection);
    // Takes the connection off the list and has it deleted; false when it was gone already.
    bool release(YACConnection *connection);
    void handleText(const QByteArray &bytes);

    PeerFilter &mPeers;
    QTcpServer *mServer;
    QList<YACConnection *> mConnections;
    QElapsedTimer mLastFullLog;         // invalid: never logged
    std::optional<qint32> mFailedPort;  // the port whose failed listen was logged last
    QString mLastSender;                // the address of the server whose text was handled last
};
