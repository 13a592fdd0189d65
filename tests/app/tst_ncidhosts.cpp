// The real program's NCID server with clients on a second host, a network namespace joined to the
// test's by a veth pair: one far-end address that opens many idle connections holds only its share
// of the places, so a client from another address is greeted; and clients that never read, dropped
// for their backlog, leave no connection of the program behind.

#include "FreePorts.h"
#include "PeerNamespace.h"
#include "ProgramRun.h"
#include "TcpTable.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QtDBus>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// How many places one address may hold, as the README gives it.
constexpr int PlacesPerAddress = 10;

// An NCID client at the far end: a plain socket made in the namespace, bound to `from` and
// connected to the program. With `receiveBuffer` set, the system keeps that little for it, so
// that what the program sends soon waits at the program's end.
class FarClient
{
public:
    FarClient(const PeerNamespace &far, const QHostAddress &from, const QHostAddress &to, quint16 port,
              int receiveBuffer = 0)
    {
        mFd = far.inside([] { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); });
        if (mFd < 0)
            return;
        if (receiveBuffer > 0)
            ::setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        const sockaddr_in local = address(from, 0);
        const sockaddr_in remote = address(to, port);
        mConnected = ::bind(mFd, reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0
                     && ::connect(mFd, reinterpret_cast<const sockaddr *>(&remote), sizeof remote) == 0;
    }
    ~FarClient()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    FarClient(const FarClient &) = delete;
    FarClient &operator=(const FarClient &) = delete;

    bool connected() const { return mConnected; }

    // Reads until a whole first line has come or the program has closed the connection, at most
    // `ms`; true when a line came.
    bool firstLine(int ms)
    {
        const QDeadlineTimer deadline(ms);
        while (!received.contains("\r\n") && !mClosed && !deadline.hasExpired()) {
            pollfd ready{mFd, POLLIN, 0};
            if (::poll(&ready, 1, int(qMax<qint64>(deadline.remainingTime(), 0))) <= 0)
                continue;
            char chunk[1024];
            const ssize_t got = ::recv(mFd, chunk, sizeof chunk, 0);
            if (got > 0)
                received.append(chunk, got);
            else if (got == 0 || errno != EINTR)
                mClosed = true;
        }
        return received.contains("\r\n");
    }
    bool closed() const { return mClosed; }

    QByteArray received;

private:
    static sockaddr_in address(const QHostAddress &host, quint16 port)
    {
        sockaddr_in result{};
        result.sin_family = AF_INET;
        result.sin_port = htons(port);
        result.sin_addr.s_addr = htonl(host.toIPv4Address());
        return result;
    }

    int mFd = -1;
    bool mConnected = false;
    bool mClosed = false;
};

// The states of this host's TCP connections from local port `port` to an address of `subnet`, as
// the system lists them: what the program keeps of those clients' connections.
QStringList connectionsOnPort(quint16 port, const QPair<QHostAddress, int> &subnet)
{
    return tcpStates([&](const TcpConnection &c) { return c.localPort == port && c.remoteAddress.isInSubnet(subnet); });
}

QByteArray serverSettings(quint16 port)
{
    return "NCIDServer=TRUE\nNCIDServer.ServerPort=" + QByteArray::number(port) + "\nCallShow=FALSE\n";
}

}  // namespace

class TestNCIDHosts : public QObject
{
    Q_OBJECT

private slots:
    // Fifty idle connections from one far-end address: that address holds its share of the
    // places and the rest of its connections are closed unheard, with one line in the log; a
    // client from another far-end address is greeted.
    void oneAddressCannotHoldEveryPlace()
    {
        PeerNamespace far;
        if (!far.ok())
            QSKIP(qPrintable(far.why()));
        const QList<QHostAddress> other = far.addPeerAddresses(1);
        QCOMPARE(other.size(), 1);
        ProgramCopy copy(u"rmx-ncid-hosts-share"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        const quint16 port = freeTcpPort();
        copy.start(serverSettings(port));

        std::list<FarClient> idle;
        for (int i = 0; i < 50; ++i)
            QVERIFY(idle.emplace_back(far, far.peerV4(), far.hostV4(), port).connected());
        int greeted = 0;
        int closed = 0;
        for (FarClient &client : idle) {
            if (client.firstLine(30000))
                ++greeted;
            else if (client.closed())
                ++closed;
        }
        FarClient newcomer(far, other.front(), far.hostV4(), port);
        QVERIFY(newcomer.connected());
        QVERIFY2(newcomer.firstLine(30000), newcomer.received.constData());
        QVERIFY2(newcomer.received.startsWith("200 RingmarkX v"), newcomer.received.constData());

        QCOMPARE(greeted, PlacesPerAddress);
        QCOMPARE(closed, 50 - PlacesPerAddress);
        for (FarClient &client : idle) {
            if (!client.received.isEmpty())
                QVERIFY2(client.received.startsWith("200 RingmarkX v"), client.received.constData());
        }

        const QString refused = u": Refused NCID client "_s + far.peerV4().toString() + u": already "_s
                                + QString::number(PlacesPerAddress) + u" clients connected from that address\n"_s;
        QCOMPARE(copy.home.log().count(refused), 1);
        QVERIFY(!copy.home.log().contains(u": already 50 clients connected\n"_s));
    }

    // Far-end clients that connect and never read are dropped once their backlog is too long,
    // and the program keeps nothing of their connections: an orderly close would leave each in
    // FIN_WAIT1 holding what waited for it, for as long as the client keeps its end open.
    void droppedClientsLeaveNothingBehind()
    {
        PeerNamespace far;
        if (!far.ok())
            QSKIP(qPrintable(far.why()));
        const QList<QHostAddress> more = far.addPeerAddresses(2);
        QCOMPARE(more.size(), 2);
        const QList<QHostAddress> addresses = QList<QHostAddress>{far.peerV4()} + more;
        const QPair<QHostAddress, int> farEnd{far.peerV4(), 22};
        ProgramCopy copy(u"rmx-ncid-hosts-reset"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        const quint16 port = freeTcpPort();
        copy.start(serverSettings(port));

        constexpr int perAddress = 8;
        static_assert(perAddress <= PlacesPerAddress);
        const int clients = int(addresses.size()) * perAddress;
        std::list<FarClient> stalled;
        for (const QHostAddress &from : addresses) {
            for (int i = 0; i < perAddress; ++i)
                QVERIFY(stalled.emplace_back(far, from, far.hostV4(), port, 4096).connected());
        }
        QTRY_COMPARE_WITH_TIMEOUT(connectionsOnPort(port, farEnd).count(u"ESTABLISHED"_s), clients, HangMs);

        // Calls with long names until every client has been dropped.
        const QString name(100 * 1024, u'N');
        for (int call = 0; call < 200 && connectionsOnPort(port, farEnd).contains(u"ESTABLISHED"_s); ++call)
            copy.testCall(name, u"3135550100"_s);
        QVERIFY2(!connectionsOnPort(port, farEnd).contains(u"ESTABLISHED"_s),
                 qPrintable(connectionsOnPort(port, farEnd).join(u' ')));
        QTRY_VERIFY2_WITH_TIMEOUT(connectionsOnPort(port, farEnd).isEmpty(),
                                  qPrintable(connectionsOnPort(port, farEnd).join(u' ')), HangMs);

        // One line for each address, not for each client.
        QCOMPARE(copy.home.log().count(u" dropped: more than 1048576 bytes wait to be sent\n"_s),
                 qsizetype(addresses.size()));
        QCOMPARE(copy.lastCall().value(2), u"3135550100"_s);
    }
};

QTEST_GUILESS_MAIN(TestNCIDHosts)
#include "tst_ncidhosts.moc"
