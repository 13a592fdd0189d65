#pragma once

// The NCID server: it listens for NCID clients and hands each call to them.

#include <QObject>

class PeerFilter;
class QTcpServer;

class NCIDServerProtocol final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NCIDServerProtocol)

public:
    // How many clients may be connected at a time.
    static constexpr int MaxClients = 10;

    // `peers` is the filter every listener of the program asks before it takes a peer's data;
    // it must outlive this object.
    explicit NCIDServerProtocol(PeerFilter &peers, QObject *parent = nullptr);
    ~NCIDServerProtocol() override;

    qint32 ServerPort = 3333;  // the TCP port it listens on

    // Stops listening and listens again on ServerPort.
    void ListenOnPort();
    void StopListeningToPort();
    bool isListening() const;

private:
    PeerFilter &mPeers;
    QTcpServer *mServer;
};
