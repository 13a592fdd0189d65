#pragma once

// The program's own call-distribution protocol over UDP, in its server role (it hands each call
// to its subscribers) or its client role (it subscribes to a server). One class carries both
// roles; which one an object plays follows from the operations its owner uses. Every object acts
// on every kind of datagram it receives; the bytes are KITEDatagram's.

#include "records/CIDEntry.h"

#include <QByteArrayView>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class PeerFilter;
class QHostInfo;
class QTimer;
class QUdpSocket;

class KITEProtocol final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KITEProtocol)

public:
    // How many subscribers the list holds; a subscribe from a further address is refused.
    static constexpr qsizetype MaxClients = 256;
    // A subscriber refused because the list is full is logged at most once in this many ms.
    static constexpr qint64 FullLogIntervalMs = 60 * 1000;
    // The shortest resubscription period, whatever ClientResubscribeTime holds: its default of 300
    // would otherwise send three subscribes a second to every host of the network.
    static constexpr int MinResubscribeMs = 1000;
    // While the client's server name can't be resolved, it is looked up again this often.
    static constexpr qint64 LookupRetryMs = 60 * 1000;
    // A resolved name is looked up again this often while the client subscribes.
    static constexpr qint64 LookupRefreshMs = 10 * 60 * 1000;
    // A datagram without a whole type and port is dropped.
    static constexpr qsizetype MinDatagramBytes = 8;
    // How many datagrams one turn of the event loop reads; the others wait for the next turn.
    static constexpr int DatagramsPerTurn = 16;

    // `peers` is the filter every listener of the program asks before it takes a peer's data;
    // it must outlive this object.
    explicit KITEProtocol(PeerFilter &peers, QObject *parent = nullptr);
    ~KITEProtocol() override;

    QStringList ClientList;  // the server role's subscribers, "address|port", in order of subscription
    // Where the client role subscribes: an address, or a host name that is looked up without
    // waiting. Datagrams from that server are taken whatever its address (a VPN, another site);
    // a broadcast address names no one server.
    QString ClientServerIP = QStringLiteral("255.255.255.255");
    qint32 ClientServerPort = 4550;      // that server's port
    qint32 ListenPort = 0;               // the UDP port bound when listening; 0: one the system chooses
    qint32 ClientResubscribeTime = 300;  // the client role's resubscription period, ms as stored

    // The port this program's own KITE client is bound to, 0 for none; the owner sets it on the
    // server object. A subscribe from this host announcing that port is ignored: it is our own
    // client's broadcast, and every call handed to it would come back to us without end.
    std::function<quint16()> ownClientPort;
    // Whether this object is the program's own KITE client, set by the owner: the calls it
    // receives come from servers it subscribes to, which may hand our own calls back to us.
    bool isOwnClient = false;

    // Closes the socket and binds it to ListenPort again (on a new port when the setting changed);
    // the subscribers and the timer stay. A port that can't be bound is logged.
    void ListenOnPort();
    // Closes the socket; the subscribers and the timer stay.
    void StopListening();
    bool isBound() const;
    // The bound port: ListenPort, or the system's choice when that is 0. 0 when closed.
    quint16 localPort() const;

    // Client role. When bound: one subscribe, announcing localPort(), to ClientServerIP and
    // ClientServerPort, and the timer armed to send the next one. When closed: nothing. A host
    // name is looked up first (its failure logged once); the subscribe goes out once it is found.
    void SendSubscribe();
    // Client role: the timer stopped; one unsubscribe when bound.
    void SendUnsubscribe();
    // The address the client role's datagrams go to: ClientServerIP itself, or what its name was
    // found to be (an IPv4 address where there is one); null while the name is not resolved.
    QHostAddress serverAddress() const;
    // Server role: the call's name and number (received or shown, as the settings say) in one
    // datagram to each subscriber, in list order. A closed socket sends nothing.
    void SendCallToClients(const CIDEntry &entry);

    // Acts on one datagram received from `sender`. The socket's handler hands each one here; a
    // test may hand in a sender that no local socket can be.
    void ParseData(QByteArrayView datagram, const QHostAddress &sender, quint16 senderPort = 0);

signals:
    // A subscribe or an unsubscribe was taken, also one that left the list as it was.
    void clientsChanged();

private:
    void Event_DataAvailable();
    void PerformAction();
    void subscribe(const QHostAddress &sender, qint32 port);
    void unsubscribe(const QHostAddress &sender);
    void incomingCall(const QHostAddress &sender, quint16 senderPort, const QString &name, const QString &number);
    bool isOwnPort(const QHostAddress &sender, qint32 port) const;
    bool isFromServer(const QHostAddress &sender) const;
    void lookUpServer();
    void serverLookedUp(const QString &name, const QHostInfo &info);
    void send(const QByteArray &payload, const QHostAddress &to, qint32 port);

    PeerFilter &mPeers;
    QUdpSocket *mSocket;
    QTimer *ResubscribeTimer;
    QElapsedTimer mLastFullLog;  // invalid: never logged

    // The client role's server name as last looked up, and what it was found to be.
    QString mLookedUpName;
    QList<QHostAddress> mServerAddresses;
    QElapsedTimer mLastLookup;  // invalid: never looked up
    int mLookupId = -1;         // the lookup under way, -1 for none
    bool mLookupFailureLogged = false;
};
