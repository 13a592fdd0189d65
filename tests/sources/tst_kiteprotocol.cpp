// The KITE protocol object with real UDP sockets on 127.0.0.1: the subscriber list as subscribes
// and unsubscribes from several loopback addresses build it, calls handed to the subscribers
// byte for byte, the client's subscribes and its timer, incoming calls through the real pipeline,
// and what a peer can't do: send from outside the local network, send short datagrams or bad
// ports, fill the list, flood the port, or make our own client a subscriber of our own server.

#include "TestState.h"
#include "processing/CallListModel.h"
#include "processing/Pipeline.h"
#include "records/CallLog.h"
#include "records/Globals.h"
#include "sources/EchoMemory.h"
#include "sources/KITEDatagram.h"
#include "sources/KITEProtocol.h"
#include "sources/PeerFilter.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <limits>
#include <list>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int WaitMs = 10000;

// A subscribe from this address, announcing ProbePort, goes last to show that the server has
// handled everything sent before it.
const QString ProbeAddress = u"127.0.0.254"_s;
constexpr qint32 ProbePort = 9;

// A UDP socket of the test on a loopback address, on a port the system hands out.
class Peer
{
public:
    explicit Peer(const QString &at = u"127.0.0.1"_s)
        : address(at == u"0.0.0.0"_s ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(at))
    {
        bound = socket.bind(QHostAddress(at), 0);
    }

    quint16 port() const { return socket.localPort(); }
    void send(const QByteArray &payload, quint16 to) { socket.writeDatagram(payload, QHostAddress::LocalHost, to); }

    // The next datagram, waited for with the event loop running; an invalid one when none came.
    QNetworkDatagram next(int ms = WaitMs)
    {
        if (!QTest::qWaitFor([this] { return socket.hasPendingDatagrams(); }, ms))
            return {};
        return socket.receiveDatagram();
    }

    // Whether nothing came before a marker that another socket sends now.
    bool nothingReceived()
    {
        Peer other;
        other.socket.writeDatagram("MARK", address, port());
        return next().data() == "MARK";
    }

    QHostAddress address;  // where the others reach it
    QUdpSocket socket;
    bool bound = false;
};

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A payload from its first eight bytes in hex and the raw bytes of its two text fields.
QByteArray payload(const QByteArray &head, const QByteArray &name = {}, const QByteArray &number = {})
{
    return head + name.leftJustified(64, '\0', true) + number.leftJustified(64, '\0', true);
}

QByteArray subscribeBytes(qint32 port)
{
    return KITEDatagram::MakeSubscribe(port);
}

QByteArray littleEndian(quint16 port)
{
    QByteArray bytes(4, '\0');
    bytes[0] = char(port & 0xFF);
    bytes[1] = char(port >> 8);
    return bytes;
}

// One datagram of a list test, "address hex-bytes".
QString step(const char *from, const QByteArray &bytes)
{
    return QString::fromLatin1(from) + u' ' + QString::fromLatin1(bytes.toHex());
}

// The address of this host that is not loopback, if it has one.
QHostAddress networkAddress()
{
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address;
    }
    return {};
}

QTimer &timerOf(KITEProtocol &kite)
{
    return *kite.findChild<QTimer *>();
}

// The rows committed to the call log, through a connection of the test's own.
int storedRows()
{
    int rows = 0;
    const std::shared_ptr<CallLogDatabase> db = CallLogDatabase::open(Globals::state().CallLogFI, false);
    if (!db || !db->readCalls([&](const CallLogDatabase::Row &) { ++rows; }))
        return -1;
    return rows;
}

}  // namespace

class TestKITEProtocol : public QObject
{
    Q_OBJECT

    std::optional<TestState> fixture;
    std::optional<PeerFilter> peers;
    std::optional<CallListModel> list;
    std::list<KITEProtocol> objects;
    KITEProtocol *server = nullptr;

    // A KITE object bound to a port the system hands out.
    KITEProtocol &bound()
    {
        KITEProtocol &kite = objects.emplace_back(*peers);
        kite.ListenPort = 0;
        kite.ListenOnPort();
        return kite;
    }

    // A client subscribing to `receiver` with the default resubscription period.
    KITEProtocol &clientOf(const Peer &receiver)
    {
        KITEProtocol &client = bound();
        client.ClientServerIP = u"127.0.0.1"_s;
        client.ClientServerPort = receiver.port();
        return client;
    }

    void sendTo(KITEProtocol &kite, const QString &from, const QByteArray &bytes)
    {
        Peer sender(from);
        QVERIFY(sender.bound);
        sender.send(bytes, kite.localPort());
    }

    // Waits until `kite` has handled every datagram sent to it so far: the probe's subscribe,
    // sent last, shows in the list. Its row and signal are taken away again.
    bool settle(KITEProtocol &kite, QSignalSpy &changed)
    {
        const QString row = ProbeAddress + u'|' + QString::number(ProbePort);
        Peer(ProbeAddress).send(subscribeBytes(ProbePort), kite.localPort());
        if (!QTest::qWaitFor([&] { return kite.ClientList.contains(row); }, WaitMs))
            return false;
        kite.ClientList.removeAll(row);
        changed.removeLast();
        return true;
    }

    // A subscriber at `receiver` on the server, from the receiver's own socket.
    bool subscribe(Peer &receiver, qint32 port = 0)
    {
        QSignalSpy changed(server, &KITEProtocol::clientsChanged);
        receiver.send(subscribeBytes(port ? port : receiver.port()), server->localPort());
        return changed.wait(WaitMs);
    }

    static CIDEntry call(const QString &name = u"SMITH JOHN"_s, const QString &number = u"5551212"_s)
    {
        CIDEntry entry;
        entry.CIDName = name;
        entry.CIDNumber = number;
        entry.CIDConvertedName = u"Smith John"_s;
        entry.CIDConvertedNumber = u"555-1212"_s;
        return entry;
    }

    static QByteArray callBytes(const QByteArray &name = "SMITH JOHN", const QByteArray &number = "5551212")
    {
        return payload(hex("0300000000000000"), name, number);
    }

private slots:
    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        peers.emplace(QList<PeerFilter::Subnet>{});
        server = &bound();
        QVERIFY(server->isBound());
        QVERIFY(server->localPort() != 0);
    }

    void cleanup()
    {
        server = nullptr;
        objects.clear();
        Globals::SetCallPipeline({});
        list.reset();
        peers.reset();
        fixture.reset();
    }

    // Subscribes and unsubscribes from several loopback addresses, and what the list and the
    // signal make of them. Rows stand in the order of first subscription; a second subscribe from
    // an address puts its new port into its row where it stands.
    void subscriberList_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("signalCount");

        const QByteArray unsubscribe = KITEDatagram::MakeUnsubscribe();
        QTest::newRow("a new address appends")
            << QStringList{step("127.0.0.2", subscribeBytes(4551))} << QStringList{u"127.0.0.2|4551"_s} << 1;
        QTest::newRow("two addresses in order")
            << QStringList{step("127.0.0.3", subscribeBytes(4551)), step("127.0.0.2", subscribeBytes(4560))}
            << QStringList{u"127.0.0.3|4551"_s, u"127.0.0.2|4560"_s} << 2;
        QTest::newRow("another port: updated in place")
            << QStringList{step("127.0.0.2", subscribeBytes(4551)), step("127.0.0.3", subscribeBytes(4552)),
                           step("127.0.0.2", subscribeBytes(5000))}
            << QStringList{u"127.0.0.2|5000"_s, u"127.0.0.3|4552"_s} << 3;
        QTest::newRow("a repeated subscribe signals again")
            << QStringList{step("127.0.0.2", subscribeBytes(4551)), step("127.0.0.2", subscribeBytes(4551))}
            << QStringList{u"127.0.0.2|4551"_s} << 2;
        QTest::newRow("unsubscribe removes that address only")
            << QStringList{step("127.0.0.2", subscribeBytes(1)), step("127.0.0.3", subscribeBytes(2)),
                           step("127.0.0.4", subscribeBytes(3)), step("127.0.0.3", unsubscribe)}
            << QStringList{u"127.0.0.2|1"_s, u"127.0.0.4|3"_s} << 4;
        QTest::newRow("unsubscribe from an unknown address")
            << QStringList{step("127.0.0.2", subscribeBytes(4551)), step("127.0.0.9", unsubscribe)}
            << QStringList{u"127.0.0.2|4551"_s} << 2;
        QTest::newRow("back after an unsubscribe: last")
            << QStringList{step("127.0.0.2", subscribeBytes(1)), step("127.0.0.3", subscribeBytes(2)),
                           step("127.0.0.2", unsubscribe), step("127.0.0.2", subscribeBytes(3))}
            << QStringList{u"127.0.0.3|2"_s, u"127.0.0.2|3"_s} << 4;
        QTest::newRow("ports 1 and 65535")
            << QStringList{step("127.0.0.2", subscribeBytes(1)), step("127.0.0.3", subscribeBytes(65535))}
            << QStringList{u"127.0.0.2|1"_s, u"127.0.0.3|65535"_s} << 2;
        QTest::newRow("ports outside 1-65535 refused")
            << QStringList{step("127.0.0.2", subscribeBytes(0)), step("127.0.0.3", subscribeBytes(-1)),
                           step("127.0.0.4", subscribeBytes(65536)),
                           step("127.0.0.5", subscribeBytes(std::numeric_limits<qint32>::min())),
                           step("127.0.0.6", subscribeBytes(std::numeric_limits<qint32>::max()))}
            << QStringList{} << 0;
        QTest::newRow("a refused port leaves the row as it was")
            << QStringList{step("127.0.0.2", subscribeBytes(4551)), step("127.0.0.2", subscribeBytes(70000))}
            << QStringList{u"127.0.0.2|4551"_s} << 1;
        QTest::newRow("big-endian 1 is no subscribe")
            << QStringList{step("127.0.0.2", payload(hex("00000001c7110000")))} << QStringList{} << 0;
        QTest::newRow("types 0, 4 and -1 ignored") << QStringList{step("127.0.0.2", payload(hex("00000000c7110000"))),
                                                                  step("127.0.0.3", payload(hex("04000000c7110000"))),
                                                                  step("127.0.0.4", payload(hex("ffffffffc7110000")))}
                                                   << QStringList{} << 0;
        QTest::newRow("7 bytes dropped") << QStringList{step("127.0.0.2", hex("01000000c71100"))} << QStringList{} << 0;
        QTest::newRow("4-byte unsubscribe dropped")
            << QStringList{step("127.0.0.2", subscribeBytes(4551)), step("127.0.0.2", hex("02000000")),
                           step("127.0.0.2", QByteArray())}
            << QStringList{u"127.0.0.2|4551"_s} << 1;
        QTest::newRow("8 bytes are enough")
            << QStringList{step("127.0.0.2", hex("01000000c7110000"))} << QStringList{u"127.0.0.2|4551"_s} << 1;
        QTest::newRow("200 bytes read as 136")
            << QStringList{step("127.0.0.2", subscribeBytes(4551) + QByteArray(64, 'x'))}
            << QStringList{u"127.0.0.2|4551"_s} << 1;
    }

    void subscriberList()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, rows);
        QFETCH(int, signalCount);

        QSignalSpy changed(server, &KITEProtocol::clientsChanged);
        for (const QString &one : steps)
            sendTo(*server, one.section(u' ', 0, 0), QByteArray::fromHex(one.section(u' ', 1).toLatin1()));
        QVERIFY(settle(*server, changed));
        QCOMPARE(server->ClientList, rows);
        QCOMPARE(changed.size(), signalCount);
    }

    // The peer filter decides before anything else: a sender outside the local network changes
    // nothing and is logged; one on it is heard. No local socket sends from outside, so these are
    // handed in as if received.
    void peerFilter_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("heard");

        const QByteArray incoming = callBytes("REMOTE", "5550000");
        QTest::newRow("subscribe, public") << u"203.0.113.7"_s << subscribeBytes(4551) << false;
        QTest::newRow("unsubscribe, public") << u"203.0.113.7"_s << KITEDatagram::MakeUnsubscribe() << false;
        QTest::newRow("call, public") << u"203.0.113.7"_s << incoming << false;
        QTest::newRow("subscribe, public IPv6") << u"2001:db8::7"_s << subscribeBytes(4551) << false;
        QTest::newRow("subscribe, private") << u"10.254.253.252"_s << subscribeBytes(4551) << true;
        QTest::newRow("unsubscribe, private") << u"10.254.253.252"_s << KITEDatagram::MakeUnsubscribe() << true;
        QTest::newRow("call, private") << u"10.254.253.252"_s << incoming << true;
        QTest::newRow("subscribe, IPv4 on a dual-stack socket")
            << u"::ffff:10.254.253.252"_s << subscribeBytes(4551) << true;
    }

    void peerFilter()
    {
        QFETCH(QString, sender);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, heard);

        list.emplace();
        Globals::SetCallPipeline({nullptr, &*list, nullptr, nullptr, nullptr});
        const QString known = u"10.254.253.252|4551"_s;
        const QString other = u"203.0.113.7|4551"_s;
        server->ClientList = {other, known};
        QSignalSpy changed(server, &KITEProtocol::clientsChanged);
        server->ParseData(bytes, QHostAddress(sender));

        const qint32 type = KITEDatagram::Read(bytes).type;
        QCOMPARE(changed.size(), heard && type != KITEDatagram::IncomingCall ? 1 : 0);
        QCOMPARE(list->rowCount(), heard && type == KITEDatagram::IncomingCall ? 1 : 0);
        QStringList rows{other, known};
        if (heard && type == KITEDatagram::Unsubscribe)
            rows = {other};
        QCOMPARE(server->ClientList, rows);
        const QString refused =
            u"Refused KITE peer "_s + QHostAddress(sender).toString() + u": not on the local network"_s;
        QCOMPARE(fixture->appLogLines().contains(refused), !heard);
    }

    // Our own client's subscribe reaches our own server (a broadcast is delivered to this host's
    // sockets too): it is ignored once the owner has told the server the client's port, as is one
    // that announces the server's own port. Another program on this host is a subscriber like any
    // other.
    void ownSubscribe_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("announced");
        QTest::addColumn<bool>("wired");
        QTest::addColumn<bool>("listed");

        QTest::newRow("our client, wired") << u"client"_s << u"client"_s << true << false;
        QTest::newRow("our client, not wired") << u"client"_s << u"client"_s << false << true;
        QTest::newRow("this host's network address, our client's port") << u"network"_s << u"client"_s << true << false;
        QTest::newRow("loopback, our server's own port") << u"127.0.0.1"_s << u"server"_s << false << false;
        QTest::newRow("another loopback address, our client's port") << u"127.0.0.7"_s << u"client"_s << true << false;
        QTest::newRow("another program on this host") << u"127.0.0.1"_s << u"other"_s << true << true;
    }

    void ownSubscribe()
    {
        QFETCH(QString, from);
        QFETCH(QString, announced);
        QFETCH(bool, wired);
        QFETCH(bool, listed);

        // This host's own subnets, so that its network address is heard.
        *peers = PeerFilter::ForThisHost();
        KITEProtocol &client = bound();
        client.ClientServerIP = u"127.0.0.1"_s;
        client.ClientServerPort = server->localPort();
        if (wired)
            server->ownClientPort = [&client] { return client.localPort(); };
        QSignalSpy changed(server, &KITEProtocol::clientsChanged);

        Peer other;
        const quint16 port = announced == u"client"_s   ? client.localPort()
                             : announced == u"server"_s ? server->localPort()
                                                        : other.port();
        QString address = from;
        if (from == u"client"_s) {
            client.SendSubscribe();
            address = u"127.0.0.1"_s;
        } else if (from == u"network"_s) {
            const QHostAddress network = networkAddress();
            if (network.isNull())
                QSKIP("this host has no network address besides loopback");
            address = network.toString();
            Peer sender(address);
            QVERIFY(sender.bound);
            sender.socket.writeDatagram(subscribeBytes(port), network, server->localPort());
        } else {
            sendTo(*server, from, subscribeBytes(port));
        }

        QVERIFY(settle(*server, changed));
        const QStringList rows{address + u'|' + QString::number(port)};
        QCOMPARE(server->ClientList, listed ? rows : QStringList());
        QCOMPARE(changed.size(), listed ? 1 : 0);
    }

    // Another host's client on the same port as ours is a subscriber: only this host's own
    // addresses are ours.
    void otherHostOnOurClientPort()
    {
        const QHostAddress elsewhere(u"10.254.253.252"_s);
        if (QNetworkInterface::allAddresses().contains(elsewhere))
            QSKIP("the test's remote address is this host's");
        KITEProtocol &client = bound();
        server->ownClientPort = [&client] { return client.localPort(); };
        server->ParseData(subscribeBytes(client.localPort()), elsewhere);
        QCOMPARE(server->ClientList, QStringList{u"10.254.253.252|"_s + QString::number(client.localPort())});
    }

    // A call goes to every subscriber in list order, from the server's own socket, with the name
    // and the number received or shown as the two settings say.
    void callToSubscribers_data()
    {
        QTest::addColumn<bool>("converted");
        QTest::addColumn<bool>("formatted");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("as received") << false << false << callBytes("SMITH JOHN", "5551212");
        QTest::newRow("name shown") << true << false << callBytes("Smith John", "5551212");
        QTest::newRow("number shown") << false << true << callBytes("SMITH JOHN", "555-1212");
        QTest::newRow("both shown") << true << true << callBytes("Smith John", "555-1212");
    }

    void callToSubscribers()
    {
        QFETCH(bool, converted);
        QFETCH(bool, formatted);
        QFETCH(QByteArray, bytes);

        Globals::State &s = Globals::state();
        s.SendConvertedToClient = converted;
        s.SendFormattedNumberToClient = formatted;
        // One receiver on every address, subscribed from three addresses in an order of their own.
        Peer receiver(u"0.0.0.0"_s);
        QSignalSpy changed(server, &KITEProtocol::clientsChanged);
        for (const char *from : {"127.0.0.3", "127.0.0.2", "127.0.0.4"})
            sendTo(*server, QString::fromLatin1(from), subscribeBytes(receiver.port()));
        QVERIFY(settle(*server, changed));
        QCOMPARE(server->ClientList.size(), 3);

        server->SendCallToClients(call());
        for (const char *to : {"127.0.0.3", "127.0.0.2", "127.0.0.4"}) {
            const QNetworkDatagram datagram = receiver.next();
            QCOMPARE(datagram.destinationAddress(), QHostAddress(QString::fromLatin1(to)));
            QCOMPARE(datagram.senderPort(), int(server->localPort()));
            QCOMPARE(datagram.data().toHex(' '), bytes.toHex(' '));
        }
        QVERIFY(receiver.nothingReceived());
    }

    // Names and numbers too long for their fields are cut between two characters.
    void longTextsCut()
    {
        Peer receiver;
        QVERIFY(subscribe(receiver));
        server->SendCallToClients(call(u"Ø"_s + QString(40, u'é'), QString(70, u'9')));
        QCOMPARE(receiver.next().data().toHex(' '),
                 callBytes("\xc3\x98" + QByteArray("\xc3\xa9").repeated(31), QByteArray(64, '9')).toHex(' '));
    }

    // With the one-row-an-address rule, two subscribers on one host share a row: calls go to the
    // one that subscribed last, and the other takes the row back with its next subscribe.
    void twoSubscribersOnOneHost()
    {
        Peer first(u"127.0.0.5"_s);
        Peer second(u"127.0.0.5"_s);
        QVERIFY(subscribe(first));
        QVERIFY(subscribe(second));
        QCOMPARE(server->ClientList, QStringList{u"127.0.0.5|"_s + QString::number(second.port())});
        server->SendCallToClients(call());
        QCOMPARE(second.next().data(), callBytes());
        QVERIFY(first.nothingReceived());

        QVERIFY(subscribe(first));
        QCOMPARE(server->ClientList, QStringList{u"127.0.0.5|"_s + QString::number(first.port())});
        server->SendCallToClients(call());
        QCOMPARE(first.next().data(), callBytes());
        QVERIFY(second.nothingReceived());
    }

    // A subscriber that has unsubscribed gets no calls; an empty list sends nothing.
    void noCallAfterUnsubscribe()
    {
        Peer receiver;
        QVERIFY(subscribe(receiver));
        QSignalSpy changed(server, &KITEProtocol::clientsChanged);
        receiver.send(KITEDatagram::MakeUnsubscribe(), server->localPort());
        QVERIFY(changed.wait(WaitMs));
        QCOMPARE(server->ClientList, QStringList());
        server->SendCallToClients(call());
        QVERIFY(receiver.nothingReceived());
    }

    // Stopping and starting the server role (sleep and wake, Save) keeps every row, and calls
    // reach the subscribers again.
    void stopAndStartKeepRows()
    {
        Peer first(u"127.0.0.2"_s);
        Peer second(u"127.0.0.3"_s);
        QVERIFY(subscribe(first));
        QVERIFY(subscribe(second));
        const QStringList rows = server->ClientList;
        const quint16 port = server->localPort();

        server->StopListening();
        QVERIFY(!server->isBound());
        QCOMPARE(server->ClientList, rows);
        server->ListenPort = port;
        server->ListenOnPort();
        QVERIFY(server->isBound());
        QCOMPARE(server->localPort(), port);
        QCOMPARE(server->ClientList, rows);

        server->SendCallToClients(call());
        QCOMPARE(first.next().data(), callBytes());
        QCOMPARE(second.next().data(), callBytes());
    }

    // The client with the default period of 300 ms: its first subscribe at once, then one about
    // every second, never closer; after SendUnsubscribe one unsubscribe and nothing more. The
    // stored period stays 300.
    void clientSubscribes()
    {
        Peer receiver;
        KITEProtocol &client = clientOf(receiver);
        QCOMPARE(client.ClientResubscribeTime, 300);
        const QByteArray subscribe = payload(hex("01000000") + littleEndian(client.localPort()));

        client.SendSubscribe();
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        QNetworkDatagram datagram = receiver.next();
        QCOMPARE(datagram.data().toHex(' '), subscribe.toHex(' '));
        QCOMPARE(datagram.senderPort(), int(client.localPort()));
        for (int repeat = 1; repeat <= 2; ++repeat) {
            datagram = receiver.next();
            // Counted from the first one's sending, so that a late look at the socket can't shorten
            // it; with room for a timer that wakes a little early.
            QVERIFY2(sinceFirst.elapsed() >= repeat * 900, "a subscribe much less than a second after the last");
            QCOMPARE(datagram.data(), subscribe);
        }
        QCOMPARE(client.ClientResubscribeTime, 300);

        client.SendUnsubscribe();
        QVERIFY(!timerOf(client).isActive());
        // A subscribe of the timer may have gone out since the last one was read.
        do {
            datagram = receiver.next();
        } while (datagram.data() == subscribe);
        QCOMPARE(datagram.data().toHex(' '), payload(hex("0200000000000000")).toHex(' '));
        client.StopListening();
        QTest::qWait(2 * KITEProtocol::MinResubscribeMs);
        QVERIFY(receiver.nothingReceived());
    }

    // The period used is ClientResubscribeTime, but never less than a second; the setting itself
    // is left as stored.
    void resubscribePeriod_data()
    {
        QTest::addColumn<qint32>("stored");
        QTest::addColumn<int>("used");

        QTest::newRow("300 (default)") << 300 << 1000;
        QTest::newRow("0") << 0 << 1000;
        QTest::newRow("negative") << -5 << 1000;
        QTest::newRow("999") << 999 << 1000;
        QTest::newRow("1000") << 1000 << 1000;
        QTest::newRow("2500") << 2500 << 2500;
        QTest::newRow("300 seconds") << 300000 << 300000;
    }

    void resubscribePeriod()
    {
        QFETCH(qint32, stored);
        QFETCH(int, used);
        Peer receiver;
        KITEProtocol &client = clientOf(receiver);
        client.ClientResubscribeTime = stored;
        client.SendSubscribe();
        QVERIFY(timerOf(client).isActive());
        QVERIFY(timerOf(client).isSingleShot());
        QCOMPARE(timerOf(client).interval(), used);
        QCOMPARE(client.ClientResubscribeTime, stored);
    }

    // A closed socket sends nothing, SendSubscribe arms no timer on it, SendUnsubscribe stops the
    // timer all the same, a timer that fires on it ends the cycle, and SendCallToClients doesn't
    // quietly bind it to a port of the system's choosing.
    void closedSocket_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("armedBefore");

        QTest::newRow("SendSubscribe, never bound") << u"subscribe, new"_s << false;
        QTest::newRow("SendSubscribe, stopped") << u"subscribe"_s << false;
        QTest::newRow("SendUnsubscribe, timer armed") << u"unsubscribe"_s << true;
        QTest::newRow("timer fires") << u"wait"_s << true;
        QTest::newRow("SendCallToClients") << u"call"_s << false;
    }

    void closedSocket()
    {
        QFETCH(QString, operation);
        QFETCH(bool, armedBefore);

        Peer receiver;
        QVERIFY(subscribe(receiver));
        KITEProtocol *kite = server;
        if (operation == u"subscribe, new"_s) {
            kite = &objects.emplace_back(*peers);
        } else {
            kite->ClientServerIP = u"127.0.0.1"_s;
            kite->ClientServerPort = receiver.port();
            if (armedBefore) {
                kite->SendSubscribe();
                QVERIFY(receiver.next().isValid());
            }
            kite->StopListening();
        }
        kite->ClientServerIP = u"127.0.0.1"_s;
        kite->ClientServerPort = receiver.port();
        QCOMPARE(timerOf(*kite).isActive(), armedBefore);

        if (operation.startsWith(u"subscribe"_s))
            kite->SendSubscribe();
        else if (operation == u"unsubscribe"_s)
            kite->SendUnsubscribe();
        else if (operation == u"wait"_s)
            QTRY_VERIFY_WITH_TIMEOUT(!timerOf(*kite).isActive(), WaitMs);
        else
            kite->SendCallToClients(call());

        QVERIFY(!timerOf(*kite).isActive());
        QVERIFY(!kite->isBound());
        QCOMPARE(kite->localPort(), quint16(0));
        QVERIFY(receiver.nothingReceived());
    }

    // An incoming call goes through the pipeline as "KITE", dated when it arrives: it is stored
    // only when KITE client calls are, which tells its tag from every other. Names arrive decoded
    // and clean.
    void incomingCall_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<bool>("logCalls");
        QTest::addColumn<QString>("listedName");
        QTest::addColumn<QString>("listedNumber");

        QTest::newRow("logged") << "SMITH JOHN"_ba
                                << "5551212"_ba << true << u"SMITH JOHN"_s << u"5551212"_s;
        QTest::newRow("not logged") << "SMITH JOHN"_ba
                                    << "5551212"_ba << false << u"SMITH JOHN"_s << u"5551212"_s;
        QTest::newRow("UTF-8") << "Zo\xc3\xab \xc3\x86r\xc3\xb8"_ba
                               << "+45 1234"_ba << true << u"Zoë Ærø"_s << u"+45 1234"_s;
        QTest::newRow("Latin-1, controls") << "\x1bZo\xeb\r\nX"_ba
                                           << " 555\t1212 "_ba << false << u"Zoë  X"_s << u"555 1212"_s;
    }

    void incomingCall()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, number);
        QFETCH(bool, logCalls);
        QFETCH(QString, listedName);
        QFETCH(QString, listedNumber);

        Globals::State &s = Globals::state();
        s.CallLogFI = fixture->filePath(u"RingmarkX Call Log.sdb"_s);
        Globals::PrepareDB();
        QVERIFY(s.CallLogDB);
        s.KITEClientLogCalls = logCalls;
        list.emplace();
        Globals::SetCallPipeline({nullptr, &*list, nullptr, nullptr, nullptr});
        KITEProtocol &client = bound();

        const QDateTime arrival(QDate(2026, 7, 4), QTime(9, 15, 30));
        fixture->clock.current = arrival;
        sendTo(client, u"127.0.0.8"_s, callBytes(name, number));
        QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), 1, WaitMs);
        QCOMPARE(list->cell(0, CallListModel::DateCodeColumn), u"2026-07-04 09:15:30"_s);
        QCOMPARE(list->cell(0, CallListModel::ReceivedNameColumn), listedName);
        QCOMPARE(list->cell(0, CallListModel::ReceivedNumberColumn), listedNumber);
        QCOMPARE(s.LastCall.CIDDate, arrival);
        QCOMPARE(storedRows(), logCalls ? 1 : 0);
    }

    // At most MaxClients rows: a further address is refused with one log line however many come;
    // known addresses still update their rows, and a freed place is taken again.
    void subscriberCap()
    {
        const auto from = [](int i) {
            return QHostAddress(QHostAddress(u"127.1.0.0"_s).toIPv4Address() + i).toString();
        };
        for (int sent = 0; sent < KITEProtocol::MaxClients; ++sent) {
            sendTo(*server, from(sent), subscribeBytes(4551));
            // In batches, so that the socket's receive buffer never overflows.
            if (sent % 32 == 31)
                QTRY_COMPARE_WITH_TIMEOUT(server->ClientList.size(), qsizetype(sent + 1), WaitMs);
        }
        QCOMPARE(server->ClientList.size(), KITEProtocol::MaxClients);
        const QStringList logBefore = fixture->appLogLines();
        QSignalSpy changed(server, &KITEProtocol::clientsChanged);

        sendTo(*server, from(int(KITEProtocol::MaxClients)), subscribeBytes(4551));
        sendTo(*server, from(int(KITEProtocol::MaxClients) + 1), subscribeBytes(4551));
        sendTo(*server, from(0), subscribeBytes(4600));
        QTRY_COMPARE_WITH_TIMEOUT(server->ClientList.first(), from(0) + u"|4600"_s, WaitMs);
        QCOMPARE(server->ClientList.size(), KITEProtocol::MaxClients);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(fixture->appLogLines(),
                 logBefore
                     + QStringList{u"Refused KITE subscriber "_s + from(int(KITEProtocol::MaxClients))
                                   + u": already 256 subscribers"_s});

        sendTo(*server, from(5), KITEDatagram::MakeUnsubscribe());
        sendTo(*server, from(int(KITEProtocol::MaxClients) + 1), subscribeBytes(4551));
        QTRY_COMPARE_WITH_TIMEOUT(server->ClientList.last(), from(int(KITEProtocol::MaxClients) + 1) + u"|4551"_s,
                                  WaitMs);
        QCOMPARE(server->ClientList.size(), KITEProtocol::MaxClients);
    }

    // A peer that floods the port doesn't hold the event loop: datagrams waiting together are read
    // a few at a time, with other events in between, and every one is read.
    void floodSharesTheLoop()
    {
        constexpr int Flood = 100;
        int turns = 0;
        QTimer tick;
        tick.setInterval(0);
        connect(&tick, &QTimer::timeout, this, [&] { ++turns; });
        QList<int> turnOf;
        connect(server, &KITEProtocol::clientsChanged, this, [&] { turnOf.append(turns); });

        Peer flooder(u"127.0.0.2"_s);
        for (int i = 0; i < Flood; ++i)
            flooder.send(KITEDatagram::MakeUnsubscribe(), server->localPort());
        tick.start();
        QTRY_COMPARE_WITH_TIMEOUT(turnOf.size(), Flood, WaitMs);

        qsizetype largest = 0;
        for (qsizetype at = 0; at < turnOf.size();) {
            const qsizetype group = turnOf.count(turnOf.at(at));
            largest = std::max(largest, group);
            at += group;
        }
        QVERIFY2(largest <= KITEProtocol::DatagramsPerTurn, qPrintable(QString::number(largest)));
    }

    // A port that can't be bound leaves the socket closed and says why in the log; the client
    // then sends nothing and arms no timer. A bound socket gets a hop limit of 32 and doesn't hear
    // its own group datagrams.
    void listening_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("reason");

        QTest::newRow("free") << u"free"_s << QString();
        QTest::newRow("in use") << u"held"_s << u"*"_s;
        QTest::newRow("negative") << u"-1"_s << u"not a port number"_s;
        QTest::newRow("above 65535") << u"70000"_s << u"not a port number"_s;
    }

    void listening()
    {
        QFETCH(QString, port);
        QFETCH(QString, reason);

        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
        Peer receiver;
        KITEProtocol &client = objects.emplace_back(*peers);
        client.ClientServerIP = u"127.0.0.1"_s;
        client.ClientServerPort = receiver.port();
        client.ListenPort = port == u"free"_s ? 0 : port == u"held"_s ? holder.localPort() : port.toInt();
        client.ListenOnPort();
        client.SendSubscribe();

        if (reason.isEmpty()) {
            QVERIFY(client.isBound());
            QUdpSocket &socket = *client.findChild<QUdpSocket *>();
            QCOMPARE(socket.socketOption(QAbstractSocket::MulticastTtlOption).toInt(), 32);
            QCOMPARE(socket.socketOption(QAbstractSocket::MulticastLoopbackOption).toInt(), 0);
            QVERIFY(receiver.next().isValid());
            return;
        }
        QVERIFY(!client.isBound());
        QVERIFY(!timerOf(client).isActive());
        QVERIFY(receiver.nothingReceived());
        const QString line = fixture->appLogLines().last();
        const QString start = u"KITE could not listen on UDP port "_s + QString::number(client.ListenPort) + u": "_s;
        QVERIFY2(line.startsWith(start), qPrintable(line));
        if (reason != u"*"_s)
            QCOMPARE(line, start + reason);
    }

    // The client's own server is heard wherever it is (a VPN, a carrier-grade NAT, another site);
    // anyone else outside the local network is refused, and a broadcast address names no server.
    void configuredServerIsHeard_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("heard");

        QTest::newRow("carrier-grade NAT address") << u"100.64.1.2"_s << u"100.64.1.2"_s << true;
        QTest::newRow("public address, IPv4-mapped sender") << u"203.0.113.9"_s << u"::ffff:203.0.113.9"_s << true;
        QTest::newRow("blanks around the setting") << u" 100.64.1.2 "_s << u"100.64.1.2"_s << true;
        QTest::newRow("another host of that network") << u"100.64.1.2"_s << u"100.64.1.3"_s << false;
        QTest::newRow("broadcast") << u"255.255.255.255"_s << u"100.64.1.2"_s << false;
        QTest::newRow("a name that is not found") << u"no-such-host.invalid"_s << u"100.64.1.2"_s << false;
    }

    void configuredServerIsHeard()
    {
        QFETCH(QString, server);
        QFETCH(QString, sender);
        QFETCH(bool, heard);

        list.emplace();
        Globals::SetCallPipeline({nullptr, &*list, nullptr, nullptr, nullptr});
        KITEProtocol &client = bound();
        client.ClientServerIP = server;
        client.ClientServerPort = 4550;
        client.ParseData(callBytes("FAR AWAY", "5550100"), QHostAddress(sender));
        QCOMPARE(list->rowCount(), heard ? 1 : 0);
        QCOMPARE(fixture->appLogLines().filter(u"Refused KITE peer"_s).size(), heard ? 0 : 1);
    }

    // The server setting may be a host name: it is looked up without waiting, and the subscribes
    // and the unsubscribe go to what it was found to be; a server sending from there is heard.
    void serverByName()
    {
        Peer receiver;
        KITEProtocol &client = bound();
        client.ClientServerIP = u"localhost"_s;
        client.ClientServerPort = receiver.port();
        client.SendSubscribe();
        // Looked up on the side: when the call returns, the name is not found yet (a lookup that
        // waited would have found it).
        QVERIFY(client.serverAddress().isNull());
        QVERIFY(timerOf(client).isActive());
        const QNetworkDatagram datagram = receiver.next();
        QCOMPARE(datagram.data(), subscribeBytes(client.localPort()));
        QCOMPARE(datagram.destinationAddress(), QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(client.serverAddress(), QHostAddress(QHostAddress::LocalHost));

        client.SendUnsubscribe();
        QNetworkDatagram last;
        do {
            last = receiver.next();
        } while (last.data() == subscribeBytes(client.localPort()));
        QCOMPARE(last.data(), KITEDatagram::MakeUnsubscribe());
        QVERIFY(fixture->appLogLines().isEmpty());
    }

    // A name that can't be found is logged once, however often the client tries; the client goes
    // on subscribing, and a name that is found (after a Save) is used at once.
    void serverNameNotFound()
    {
        Peer receiver;
        KITEProtocol &client = bound();
        client.ClientServerIP = u"no-such-host.invalid"_s;
        client.ClientServerPort = receiver.port();
        client.SendSubscribe();
        QTRY_COMPARE_WITH_TIMEOUT(fixture->appLogLines().size(), 1, WaitMs);
        QVERIFY2(fixture->appLogLines().front().startsWith(
                     u"KITE client could not find its server no-such-host.invalid: "_s),
                 qPrintable(fixture->appLogLines().front()));
        // Three more subscribe periods.
        QTest::qWait(3 * KITEProtocol::MinResubscribeMs + 200);
        QCOMPARE(fixture->appLogLines().size(), 1);
        QVERIFY(timerOf(client).isActive());
        QVERIFY(client.serverAddress().isNull());

        client.ClientServerIP = u"localhost"_s;
        QCOMPARE(receiver.next().data(), subscribeBytes(client.localPort()));
        QCOMPARE(fixture->appLogLines().size(), 1);
    }

    // With the program's echo memory: a call the server handed to its subscribers is dropped and
    // logged when a subscriber sends it back, and when a server sends it to our own client role;
    // another call is processed, and so is that call from a host that is no subscriber (any more)
    // at a socket that does not subscribe.
    void ownCallComingBack()
    {
        EchoMemory echoes;
        echoes.setRecipients([this] {
            QList<QHostAddress> hosts;
            for (const QString &row : std::as_const(server->ClientList))
                hosts.append(QHostAddress(row.section(u'|', 0, 0)));
            return hosts;
        });
        peers->setEchoMemory(&echoes);
        list.emplace();
        Globals::SetCallPipeline({nullptr, &*list, nullptr, nullptr, nullptr});
        Peer receiver(u"127.0.0.3"_s);
        QVERIFY(subscribe(receiver));
        server->SendCallToClients(call());
        QCOMPARE(receiver.next().data(), callBytes());

        KITEProtocol &listener = bound();
        receiver.send(callBytes(), listener.localPort());
        receiver.send(callBytes("Smith John", "555-1212"), listener.localPort());
        receiver.send(callBytes("DOE JANE", "5551212"), listener.localPort());
        QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), 1, WaitMs);
        QTest::qWait(200);
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->cell(0, CallListModel::ReceivedNameColumn), u"DOE JANE"_s);

        QSignalSpy changed(server, &KITEProtocol::clientsChanged);
        receiver.send(KITEDatagram::MakeUnsubscribe(), server->localPort());
        QVERIFY(changed.wait(WaitMs));
        receiver.send(callBytes(), listener.localPort());
        QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), 2, WaitMs);

        KITEProtocol &client = bound();
        client.isOwnClient = true;
        receiver.send(callBytes(), client.localPort());
        receiver.send(callBytes("PROBE", "1"), client.localPort());
        QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), 3, WaitMs);
        QCOMPARE(list->cell(2, CallListModel::ReceivedNameColumn), u"PROBE"_s);
        QCOMPARE(fixture->appLogLines(),
                 QStringList{u"Network call dropped, our own coming back from 127.0.0.3: KITE 5551212"_s});
        peers->setEchoMemory(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestKITEProtocol)
#include "tst_kiteprotocol.moc"
