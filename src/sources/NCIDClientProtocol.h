#pragma once

// The NCID client: it connects to an NCID server and takes its calls and messages.

#include <QObject>
#include <QString>

class QTcpSocket;

class NCIDClientProtocol final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NCIDClientProtocol)

public:
    explicit NCIDClientProtocol(QObject *parent = nullptr);
    ~NCIDClientProtocol() override;

    QString ClientServerIP = QStringLiteral("255.255.255.255");  // the NCID server to connect to
    qint32 ClientServerPort = 3333;                              // its TCP port

    // Drops the connection there is and begins a new one to ClientServerIP, ClientServerPort.
    void ConnectToServer();
    void DisconnectFromServer();

private:
    QTcpSocket *mSocket;
};
