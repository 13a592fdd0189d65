#pragma once

// The YAC listener: YAC servers connect to it and deliver one call or text message each.

#include <QObject>

class PeerFilter;
class QTcpServer;

class YACClientProtocol final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(YACClientProtocol)

public:
    // `peers` is the filter every listener of the program asks before it takes a peer's data;
    // it must outlive this object.
    explicit YACClientProtocol(PeerFilter &peers, QObject *parent = nullptr);
    ~YACClientProtocol() override;

    qint32 ClientListenPort = 10629;  // the TCP port it listens on

    // Stops listening and listens again on ClientListenPort.
    void ListenOnPort();
    void StopListening();
    bool isListening() const;

private:
    PeerFilter &mPeers;
    QTcpServer *mServer;
};
