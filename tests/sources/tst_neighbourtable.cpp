// The neighbour tables read by an rtnetlink dump: what a chunk of the dump's messages gives, that
// no malformed or cut chunk is read past its end, the bound on addresses, and the kernel's own
// tables, where a host at the far end of a virtual link has one link-layer address for its IPv4
// and its IPv6 address.

#include "PeerNamespace.h"
#include "sources/NeighbourTable.h"

#include <QNetworkInterface>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 Request = 7;

template <typename T>
QByteArray bytesOf(const T &value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof(T));
}

QByteArray attribute(quint16 type, const QByteArray &payload)
{
    rtattr header{};
    header.rta_len = quint16(RTA_LENGTH(payload.size()));
    header.rta_type = type;
    QByteArray bytes = bytesOf(header) + payload;
    return bytes.leftJustified(RTA_ALIGN(bytes.size()), '\0');
}

// One netlink message of `type` with `body`, its length `length` when given.
QByteArray message(quint16 type, const QByteArray &body, quint32 sequence = Request, qsizetype length = -1)
{
    nlmsghdr header{};
    header.nlmsg_len = quint32(length >= 0 ? length : NLMSG_LENGTH(body.size()));
    header.nlmsg_type = type;
    header.nlmsg_seq = sequence;
    QByteArray bytes = bytesOf(header) + body;
    return bytes.leftJustified(NLMSG_ALIGN(bytes.size()), '\0');
}

QByteArray addressBytes(const QString &text)
{
    const QHostAddress address(text);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 big = qToBigEndian(address.toIPv4Address());
        return bytesOf(big);
    }
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    return QByteArray(reinterpret_cast<const char *>(v6.c), 16);
}

// A neighbour entry: its family, its IP address's bytes and its link-layer address (none: null).
QByteArray entry(int family, const QByteArray &destination, const QByteArray &link, const QByteArray &more = {})
{
    ndmsg body{};
    body.ndm_family = quint8(family);
    body.ndm_state = link.isNull() ? NUD_INCOMPLETE : NUD_REACHABLE;
    QByteArray bytes = bytesOf(body).leftJustified(NLMSG_ALIGN(sizeof(ndmsg)), '\0') + attribute(NDA_DST, destination);
    if (!link.isNull())
        bytes += attribute(NDA_LLADDR, link);
    return message(RTM_NEWNEIGH, bytes + more);
}

QByteArray entry(const QString &address, const QByteArray &link)
{
    return entry(QHostAddress(address).protocol() == QAbstractSocket::IPv4Protocol ? AF_INET : AF_INET6,
                 addressBytes(address), link);
}

// An entry of a link without link-layer addresses (a tunnel, a link with ARP off): the kernel sends
// there without resolving, and gives the link's own address, or none.
QByteArray unresolvedEntry(const QString &address, const QByteArray &link)
{
    QByteArray bytes = entry(address, link);
    ndmsg body{};
    std::memcpy(&body, bytes.constData() + NLMSG_HDRLEN, sizeof(ndmsg));
    body.ndm_state = NUD_NOARP;
    std::memcpy(bytes.data() + NLMSG_HDRLEN, &body, sizeof(ndmsg));
    return bytes;
}

QByteArray done(quint32 sequence = Request)
{
    return message(NLMSG_DONE, QByteArray(4, '\0'), sequence);
}

const QByteArray LinkA = QByteArray::fromHex("020000000001");
const QByteArray LinkB = QByteArray::fromHex("020000000002");

using Table = QHash<QString, QByteArray>;

Table textTable(const NeighbourTable::LinkAddresses &table)
{
    Table texts;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        texts.insert(it.key().toString(), it.value());
    return texts;
}

}  // namespace

Q_DECLARE_METATYPE(NeighbourTable::Chunk)

class TestNeighbourTable : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<NeighbourTable::Chunk>("outcome");
        QTest::addColumn<Table>("table");

        using C = NeighbourTable::Chunk;
        const QString v4 = u"10.0.0.2"_s;
        const QString v6 = u"fd00::2"_s;
        QTest::newRow("nothing") << QByteArray() << C::More << Table{};
        QTest::newRow("an IPv4 and an IPv6 entry, then the end")
            << entry(v4, LinkA) + entry(v6, LinkA) + done() << C::Done << Table{{v4, LinkA}, {v6, LinkA}};
        QTest::newRow("two hosts") << entry(v4, LinkA) + entry(u"10.0.0.3"_s, LinkB) << C::More
                                   << Table{{v4, LinkA}, {u"10.0.0.3"_s, LinkB}};
        QTest::newRow("one address on two links, the same link-layer address")
            << entry(v4, LinkA) + entry(v4, LinkA) << C::More << Table{{v4, LinkA}};
        QTest::newRow("one address, two link-layer addresses: none known")
            << entry(v6, LinkA) + entry(v6, LinkB) + entry(v6, LinkA) << C::More << Table{{v6, QByteArray()}};
        QTest::newRow("being resolved: no link-layer address") << entry(v4, QByteArray()) << C::More << Table{};
        QTest::newRow("an empty link-layer address") << entry(v4, QByteArray("")) << C::More << Table{};
        QTest::newRow("a link-layer address of zeros") << entry(v4, QByteArray(6, '\0')) << C::More << Table{};
        QTest::newRow("a link-layer address of 33 bytes") << entry(v4, QByteArray(33, 'x')) << C::More << Table{};
        QTest::newRow("a link-layer address of 32 bytes")
            << entry(v4, QByteArray(32, 'x')) << C::More << Table{{v4, QByteArray(32, 'x')}};
        const QByteArray unaddressed = NeighbourTable::Unaddressed;
        QTest::newRow("a tunnel's entry without a link-layer address")
            << unresolvedEntry(v6, QByteArray("")) << C::More << Table{{v6, unaddressed}};
        QTest::newRow("a tunnel's entry with the tunnel's own IPv4 address")
            << unresolvedEntry(v6, QByteArray::fromHex("0a000001")) << C::More << Table{{v6, unaddressed}};
        QTest::newRow("an entry of a link with ARP off, with the link's own address")
            << unresolvedEntry(v4, LinkA) + unresolvedEntry(v6, LinkA) << C::More
            << Table{{v4, unaddressed}, {v6, unaddressed}};
        QTest::newRow("a tunnel's entry without an address")
            << unresolvedEntry(v4, QByteArray()) << C::More << Table{{v4, unaddressed}};
        QTest::newRow("one address through a tunnel and on a link: none known")
            << unresolvedEntry(v6, QByteArray("")) + entry(v6, LinkA) << C::More << Table{{v6, QByteArray()}};
        QTest::newRow("a multicast address")
            << unresolvedEntry(u"ff02::16"_s, QByteArray::fromHex("333300000016")) << C::More << Table{};
        QTest::newRow("a point-to-point link's IPv4 entry, for no address")
            << unresolvedEntry(u"0.0.0.0"_s, QByteArray("")) << C::More << Table{};
        QTest::newRow("an IPv4 entry with 16 address bytes")
            << entry(AF_INET, addressBytes(v6), LinkA) << C::More << Table{};
        QTest::newRow("an IPv6 entry with 4 address bytes")
            << entry(AF_INET6, addressBytes(v4), LinkA) << C::More << Table{};
        QTest::newRow("a bridge's entry") << entry(AF_BRIDGE, addressBytes(v4), LinkA) << C::More << Table{};
        QTest::newRow("an attribute past its message's end, then an entry")
            << entry(AF_INET, addressBytes(v4), LinkA, attribute(NDA_PROBES, QByteArray(4, '\0')).chopped(2))
                   + entry(v6, LinkB)
            << C::More << Table{{v6, LinkB}};
        QTest::newRow("an attribute shorter than its header")
            << entry(AF_INET, addressBytes(v4), LinkA, QByteArray::fromHex("02000100")) << C::More << Table{};
        QTest::newRow("another request's entry and end")
            << message(RTM_NEWNEIGH, QByteArray(), Request + 1) + entry(v4, LinkA) + done(Request + 1) << C::More
            << Table{{v4, LinkA}};
        QTest::newRow("an error") << entry(v4, LinkA) + message(NLMSG_ERROR, QByteArray(20, '\0')) << C::Failed
                                  << Table{{v4, LinkA}};
        QTest::newRow("an entry with no body") << message(RTM_NEWNEIGH, QByteArray()) << C::More << Table{};
        QTest::newRow("a message longer than the chunk")
            << entry(v4, LinkA) + message(RTM_NEWNEIGH, QByteArray(8, '\0'), Request, 4096) << C::Failed
            << Table{{v4, LinkA}};
        QTest::newRow("a message shorter than its header")
            << message(RTM_NEWNEIGH, QByteArray(8, '\0'), Request, 8) + entry(v4, LinkA) << C::Failed << Table{};
        QTest::newRow("a chunk cut in a header")
            << entry(v4, LinkA) + done().left(6) << C::Failed << Table{{v4, LinkA}};
    }

    void parse()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(NeighbourTable::Chunk, outcome);
        QFETCH(Table, table);

        NeighbourTable::LinkAddresses read;
        qsizetype messages = 0;
        // A copy of just its size, so that the sanitizer sees any read past its end.
        const std::unique_ptr<char[]> exact(new char[size_t(chunk.size())]);
        std::memcpy(exact.get(), chunk.constData(), size_t(chunk.size()));
        QCOMPARE(NeighbourTable::Parse(QByteArrayView(exact.get(), chunk.size()), Request, read, messages), outcome);
        QCOMPARE(textTable(read), table);
    }

    // Every start of a sound chunk is read within its bounds, and gives no entry that the whole
    // chunk doesn't.
    void everyCutOfAChunk()
    {
        const QByteArray chunk = entry(u"10.0.0.2"_s, LinkA) + entry(u"fd00::2"_s, LinkA)
                                 + entry(u"10.0.0.3"_s, QByteArray()) + entry(u"fd00::3"_s, LinkB) + done();
        NeighbourTable::LinkAddresses whole;
        qsizetype messages = 0;
        QCOMPARE(NeighbourTable::Parse(chunk, Request, whole, messages), NeighbourTable::Chunk::Done);
        QCOMPARE(whole.size(), 3);
        for (qsizetype length = 0; length < chunk.size(); ++length) {
            const std::unique_ptr<char[]> cut(new char[size_t(std::max<qsizetype>(length, 1))]);
            std::memcpy(cut.get(), chunk.constData(), size_t(length));
            NeighbourTable::LinkAddresses read;
            messages = 0;
            QVERIFY(NeighbourTable::Parse(QByteArrayView(cut.get(), length), Request, read, messages)
                    != NeighbourTable::Chunk::Done);
            for (auto it = read.cbegin(); it != read.cend(); ++it)
                QCOMPARE(whole.value(it.key()), it.value());
        }
    }

    // A table larger than the bound is read in part; a dump of more messages than its bound fails.
    void bounds()
    {
        QByteArray chunk;
        const int more = 10;
        for (int i = 0; i < NeighbourTable::MaxAddresses + more; ++i)
            chunk += entry(QHostAddress(QHostAddress(u"10.64.0.0"_s).toIPv4Address() + quint32(i)).toString(), LinkA);
        NeighbourTable::LinkAddresses read;
        qsizetype messages = 0;
        QCOMPARE(NeighbourTable::Parse(chunk, Request, read, messages), NeighbourTable::Chunk::More);
        QCOMPARE(read.size(), NeighbourTable::MaxAddresses);
        QCOMPARE(messages, NeighbourTable::MaxAddresses + more);

        messages = NeighbourTable::MaxMessages - 1;
        QCOMPARE(NeighbourTable::Parse(entry(u"10.0.0.2"_s, LinkA), Request, read, messages),
                 NeighbourTable::Chunk::More);
        QCOMPARE(NeighbourTable::Parse(entry(u"10.0.0.2"_s, LinkA), Request, read, messages),
                 NeighbourTable::Chunk::Failed);
    }

    // A host at the far end of a virtual link, which we have sent to by IPv4 and by IPv6: the
    // kernel's tables give both its addresses its link's address, and none to this end's own.
    void theKernelsTables()
    {
        PeerNamespace ns;
        if (!ns.ok())
            QSKIP(qPrintable(ns.why()));
        QUdpSocket far4;
        QUdpSocket far6;
        QByteArray farLink;
        QVERIFY(ns.inside([&] {
            for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
                for (const QNetworkAddressEntry &address : interface.addressEntries()) {
                    if (address.ip() == ns.peerV4())
                        farLink = QByteArray::fromHex(interface.hardwareAddress().toLatin1());
                }
            }
            return far4.bind(ns.peerV4(), 0) && far6.bind(ns.peerV6(), 0);
        }));
        QCOMPARE(farLink.size(), 6);
        // A datagram that arrived was sent to a resolved link-layer address.
        QUdpSocket near;
        QCOMPARE(near.writeDatagram("4", ns.peerV4(), far4.localPort()), 1);
        QCOMPARE(near.writeDatagram("6", ns.peerV6(), far6.localPort()), 1);
        QTRY_VERIFY_WITH_TIMEOUT(far4.hasPendingDatagrams() && far6.hasPendingDatagrams(), 10000);

        const NeighbourTable::LinkAddresses table = NeighbourTable::Read();
        QCOMPARE(table.value(ns.peerV4()), farLink);
        QCOMPARE(table.value(ns.peerV6()), farLink);
        QVERIFY(!table.contains(ns.hostV4()));
        QVERIFY(!table.contains(ns.hostV6()));
        // The far end's tables hold this end the same way.
        QCOMPARE(ns.inside([&] { return NeighbourTable::Read(); }).value(ns.hostV4()).size(), 6);
    }

    // A host at the far end of a link without link-layer addresses, as a tunnel is: the kernel
    // holds its address with the link's own address, which tells no machine.
    void aLinkWithoutLinkLayerAddresses()
    {
        PeerNamespace ns;
        if (!ns.ok())
            QSKIP(qPrintable(ns.why()));
        QVERIFY2(ns.addLinkWithoutLinkLayerAddresses(), qPrintable(ns.why()));
        QUdpSocket far;
        QVERIFY(ns.inside([&] { return far.bind(ns.peerTunnelV6(), 0); }));
        QUdpSocket near;
        QCOMPARE(near.writeDatagram("t", ns.peerTunnelV6(), far.localPort()), 1);
        QTRY_VERIFY_WITH_TIMEOUT(far.hasPendingDatagrams(), 10000);
        QCOMPARE(NeighbourTable::Read().value(ns.peerTunnelV6()), NeighbourTable::Unaddressed);
        // Its IPv4 address on the other link keeps the link-layer address of that link's end.
        QUdpSocket far4;
        QVERIFY(ns.inside([&] { return far4.bind(ns.peerV4(), 0); }));
        QCOMPARE(near.writeDatagram("4", ns.peerV4(), far4.localPort()), 1);
        QTRY_VERIFY_WITH_TIMEOUT(far4.hasPendingDatagrams(), 10000);
        QCOMPARE(NeighbourTable::Read().value(ns.peerV4()).size(), 6);
    }
};

QTEST_GUILESS_MAIN(TestNeighbourTable)
#include "tst_neighbourtable.moc"
