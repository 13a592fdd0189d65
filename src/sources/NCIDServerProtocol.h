#pragma once

// The NCID server: it listens for NCID clients and hands each call to them.

#include <QObject>

class QTcpServer;

class NCIDServerProtocol final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NCIDServerProtocol)

public:
    // How many clients may be connected at a time.
    static constexpr int MaxClients = 10;

    explicit NCIDServerProtocol(QObject *parent = nullptr);
    ~NCIDServerProtocol() override;

    qint32 ServerPort = 3333;  // the TCP port it listens on

    // Stops listening and listens again on ServerPort.
    void ListenOnPort();
    void StopListeningToPort();
    bool isListening() const;

private:
    QTcpServer *mServer;
};
