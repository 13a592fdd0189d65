#pragma once

// The program's own call-distribution protocol over UDP, in its server role (it hands each call
// to its subscribers) or its client role (it subscribes to a server). One class carries both
// roles; which one an object plays follows from the operations its owner uses.

#include <QObject>
#include <QString>
#include <QStringList>

class PeerFilter;
class QTimer;
class QUdpSocket;

class KITEProtocol final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KITEProtocol)

public:
    // `peers` is the filter every listener of the program asks before it takes a peer's data;
    // it must outlive this object.
    explicit KITEProtocol(PeerFilter &peers, QObject *parent = nullptr);
    ~KITEProtocol() override;

    QStringList ClientList;  // the server role's subscribers, "address|port", in order of subscription
    QString ClientServerIP = QStringLiteral("255.255.255.255");  // where the client role subscribes
    qint32 ClientServerPort = 4550;                              // that server's port
    qint32 ListenPort = 0;                                       // the UDP port bound when listening
    qint32 ClientResubscribeTime = 300;  // the client role's resubscription period, ms as stored

    // Closes the socket and binds it to ListenPort again (on a new port when the setting changed).
    void ListenOnPort();
    // Closes the socket; the subscribers stay.
    void StopListening();
    bool isBound() const;

signals:
    void clientsChanged();

private:
    PeerFilter &mPeers;
    QUdpSocket *mSocket;
    QTimer *ResubscribeTimer;
};
