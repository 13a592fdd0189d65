// The rule that tells our own calls coming back from new ones: which spellings of a call, from
// which hosts, for how long, what a host's own call sent again does, and that what other peers do
// never makes a genuine call be dropped. Copies of the program that serve each other are played by
// a small network of echo memories that pass calls through the real NCID and KITE codecs.

#include "TestCalls.h"
#include "TestState.h"
#include "processing/NameConversion.h"
#include "sources/EchoMemory.h"
#include "sources/KITEDatagram.h"
#include "sources/NCIDLines.h"
#include "sources/NeighbourTable.h"

#include <QtTest>

#include <deque>
#include <memory>
#include <optional>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// This host's addresses as the tests give them: loopback and one network address.
const QHostAddress ThisHost(u"192.168.7.5"_s);

CIDEntry call(const QString &name = u"SMITH JOHN"_s, const QString &number = u"3135551234"_s,
              const QString &shownName = u"Smith John"_s, const QString &shownNumber = u"(313) 555-1234"_s)
{
    CIDEntry entry = receivedCall(name, number);
    entry.CIDConvertedName = shownName;
    entry.CIDConvertedNumber = shownNumber;
    return entry;
}

// A call of a flood, numbered.
CIDEntry numbered(int i)
{
    const QString number = QString::number(5'550'000'000LL + i);
    return call(u"FLOOD"_s, number, u"Flood"_s, number);
}

QHostAddress hostNumber(int i)
{
    return QHostAddress(QHostAddress(u"10.1.0.0"_s).toIPv4Address() + quint32(i));
}

// How a server hands a call to a client of another copy.
enum class Wire { NCID, KITE };

struct Copy;

struct Link
{
    Copy *to = nullptr;
    Wire wire = Wire::KITE;
    QHostAddress recipient;  // the client's host as the server sees it
    QHostAddress sender;     // the server's host as the client sees it
    quint16 senderPort = 0;  // the server's port as the client sees it; 0: none
};

// A copy of the program: its echo memory, its servers' links to the clients of other copies, how
// it shows a call, and how many calls it processed.
struct Copy
{
    Copy(const qint64 &monotonic, const NeighbourTable::LinkAddresses &neighbours)
        : memory([&monotonic] { return monotonic; }, [] { return QList<QHostAddress>{ThisHost}; },
                 [&neighbours] { return neighbours; })
    {
        memory.setRecipients([this] {
            QList<QHostAddress> hosts;
            for (const Link &link : std::as_const(links))
                hosts.append(link.recipient);
            return hosts;
        });
    }

    EchoMemory memory;
    QList<Link> links;
    bool titleCase = false;  // it shows names title-cased
    bool sendShown = false;  // its KITE server sends the name and number as shown
    bool relay = false;      // not a copy of the program: it passes every call on, its own ones too
    int processed = 0;
};

// What the client of a link reads of the call that the server sends.
std::pair<QString, QString> overWire(Wire wire, const QString &name, const QString &number)
{
    if (wire == Wire::NCID) {
        const QByteArray line = NCIDLines::CallLine(QDateTime::currentDateTime(), number, name);
        const NCIDLines::Fields fields =
            NCIDLines::ReadFields(NCIDLines::DecodeLine(QByteArrayView(line).chopped(2)), NCIDLines::Kind::Call);
        return {fields.name.value_or(QString()), fields.number.value_or(QString())};
    }
    const KITEDatagram::Datagram read = KITEDatagram::Read(KITEDatagram::MakeKITEIncomingCall(name, number));
    return {read.name, read.number};
}

// Ten digits are shown as (###) ###-####.
QString shownNumber(const QString &number)
{
    static const QRegularExpression tenDigits(u"^\\d{10}$"_s);
    if (!tenDigits.match(number).hasMatch())
        return number;
    return u'(' + number.left(3) + u") "_s + number.mid(3, 3) + u'-' + number.right(4);
}

class Network
{
public:
    qint64 monotonic = 1'000'000;
    // What every copy's neighbour tables hold: the link-layer addresses of the hosts on its links.
    NeighbourTable::LinkAddresses links;
    // Entries the tables lack (an idle one the kernel let go) until a copy hands a call on: its
    // server's writes to those hosts bring them back.
    NeighbourTable::LinkAddresses onceWritten;

    Copy &add()
    {
        m_copies.push_back(std::make_unique<Copy>(monotonic, links));
        return *m_copies.back();
    }
    Copy &copy(int index) { return *m_copies.at(size_t(index)); }
    size_t size() const { return m_copies.size(); }

    // `server` hands its calls by `wire` to a client of `client`; each sees the other at the
    // address given.
    static void link(Copy &server, Copy &client, Wire wire, const QString &clientAt, const QString &serverAt,
                     quint16 serverPort = 0)
    {
        server.links.append(Link{&client, wire, QHostAddress(clientAt), QHostAddress(serverAt), serverPort});
    }

    // A call that a copy takes from a source of its own (its modem, a test call).
    void makeCall(Copy &copy, const QString &name, const QString &number) { process(copy, receivedCall(name, number)); }

    // A call that a copy takes from a sender that is no copy, at `from`, `port` (0: none, as for a
    // YAC sender), by one of its clients or at one of its listeners.
    void takeFrom(Copy &copy, const QHostAddress &from, quint16 port, const QString &name, const QString &number,
                  bool ownClient = true)
    {
        const CIDEntry entry = receivedCall(name, number);
        if (copy.memory.isEcho(from, ownClient, entry, port))
            return;
        const EchoMemory::Origin origin(copy.memory, from, port);
        process(copy, entry);
    }

    // Delivers what is on its way, in order; false when it did not fall quiet.
    bool settle(int maxDeliveries = 10'000)
    {
        for (int delivered = 0; !m_wire.empty(); ++delivered) {
            if (delivered == maxDeliveries)
                return false;
            const Delivery delivery = m_wire.front();
            m_wire.pop_front();
            Copy &to = *delivery.to;
            // Every call reaches a client of the copy, from a server it takes calls from.
            const CIDEntry entry = receivedCall(delivery.name, delivery.number);
            if (!to.relay && to.memory.isEcho(delivery.sender, true, entry, delivery.senderPort))
                continue;
            const EchoMemory::Origin origin(to.memory, delivery.sender, delivery.senderPort);
            process(to, entry);
        }
        return true;
    }

private:
    struct Delivery
    {
        Copy *to;
        QHostAddress sender;
        quint16 senderPort;
        QString name;
        QString number;
    };

    void process(Copy &copy, const CIDEntry &entry)
    {
        ++copy.processed;
        CIDEntry converted = entry;
        converted.CIDConvertedName = copy.titleCase ? Globals::TitleCase(entry.CIDName) : entry.CIDName;
        converted.CIDConvertedNumber = shownNumber(entry.CIDNumber);
        if (copy.links.isEmpty())
            return;
        copy.memory.sent(converted);
        links.insert(onceWritten);
        for (const Link &link : std::as_const(copy.links)) {
            // The NCID server sends the name and number as received, the KITE server as its
            // settings say.
            const bool shown = link.wire == Wire::KITE && copy.sendShown;
            const auto [name, number] = overWire(link.wire, shown ? converted.CIDConvertedName : converted.CIDName,
                                                 shown ? converted.CIDConvertedNumber : converted.CIDNumber);
            m_wire.push_back({link.to, link.sender, link.senderPort, name, number});
        }
    }

    std::vector<std::unique_ptr<Copy>> m_copies;
    std::deque<Delivery> m_wire;
};

// A call that a copy makes, `afterMs` after the one before.
struct Made
{
    int copy = 0;
    QString name;
    QString number;
    qint64 afterMs = 0;
};

// A server of one copy that hands its calls to a client of another.
struct Hop
{
    int server = 0;
    int client = 0;
    Wire wire = Wire::KITE;
    QString clientAt;        // the client's address as the server sees it
    QString serverAt;        // the server's address as the client sees it
    quint16 serverPort = 0;  // the server's fixed port
};

// A sender that is no copy of the program hands the first copy the caller: a YAC sender (no
// port), or an NCID or KITE server that a client of the first copy takes calls from.
struct Source
{
    QString from;
    quint16 port = 0;
};

// Copies of the program on hosts, the hops between them, the sources that hand the first copy one
// caller (a second apart), what every copy's neighbour tables hold, and what they hold besides once
// a copy has handed a call on.
struct Topology
{
    int copies = 2;
    QList<Hop> hops;
    QList<Source> sources;
    NeighbourTable::LinkAddresses links;
    NeighbourTable::LinkAddresses onceWritten = {};
};

}  // namespace

Q_DECLARE_METATYPE(Made)
Q_DECLARE_METATYPE(Topology)

class TestEchoMemory : public QObject
{
    Q_OBJECT

    std::optional<TestState> fixture;
    qint64 monotonic = 0;

    EchoMemory memory(QList<QHostAddress> recipients = {})
    {
        EchoMemory echoes([this] { return monotonic; },
                          [] {
                              return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost), ThisHost};
                          });
        echoes.setRecipients([recipients] { return recipients; });
        return echoes;
    }

private slots:
    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        monotonic = 1'000'000;
    }
    void cleanup() { fixture.reset(); }

    // A call our servers sent to a recipient; a call received later from some host, by one of
    // our clients or at a listener.
    void rule_data()
    {
        QTest::addColumn<QString>("origin");  // where the sent call came from; empty: not the network
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<qint64>("laterMs");
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("ownClient");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("echo");

        const QString name = u"SMITH JOHN"_s;
        const QString number = u"3135551234"_s;
        const QString peer = u"10.0.0.2"_s;
        const qint64 minute = EchoMemory::RememberMs;
        QTest::newRow("back from the recipient")
            << QString() << peer << 50LL << peer << false << name << number << true;
        QTest::newRow("as shown") << QString() << peer << 50LL << peer << false << u"Smith John"_s
                                  << u"(313) 555-1234"_s << true;
        QTest::newRow("name as received, number as shown")
            << QString() << peer << 50LL << peer << false << name << u"(313) 555-1234"_s << true;
        QTest::newRow("blanks around") << QString() << peer << 50LL << peer << false << u" SMITH JOHN "_s
                                       << u"3135551234 "_s << true;
        QTest::newRow("another number") << QString() << peer << 50LL << peer << false << name << u"3135551235"_s
                                        << false;
        QTest::newRow("another name") << QString() << peer << 50LL << peer << false << u"DOE JANE"_s << number << false;
        QTest::newRow("shown name, another number")
            << QString() << peer << 50LL << peer << false << u"Smith John"_s << u"555-1234"_s << false;
        QTest::newRow("just within the time")
            << QString() << peer << minute - 1 << peer << false << name << number << true;
        QTest::newRow("after the time") << QString() << peer << minute << peer << false << name << number << false;
        // The same host at another address, or another source: only a host we hand calls to, or
        // a server one of our clients takes calls from, can hand ours back.
        QTest::newRow("from a host we hand no calls to")
            << QString() << peer << 50LL << u"10.0.0.3"_s << false << name << number << false;
        QTest::newRow("from a server our client takes calls from")
            << QString() << peer << 50LL << u"10.0.0.3"_s << true << name << number << true;
        QTest::newRow("from a server our client takes calls from, at IPv6")
            << QString() << peer << 50LL << u"fd00::3"_s << true << name << number << true;
        QTest::newRow("recipient IPv4, from IPv4-mapped")
            << QString() << peer << 50LL << u"::ffff:10.0.0.2"_s << false << name << number << true;
        QTest::newRow("recipient IPv4-mapped, from IPv4")
            << QString() << u"::ffff:10.0.0.2"_s << 50LL << peer << false << name << number << true;
        QTest::newRow("IPv6 with and without its scope")
            << QString() << u"fe80::2%eth0"_s << 50LL << u"fe80::2"_s << false << name << number << true;
        QTest::newRow("loopback and this host's network address")
            << QString() << u"127.0.0.1"_s << 50LL << ThisHost.toString() << false << name << number << true;
        QTest::newRow("IPv6 and IPv4 loopback")
            << QString() << u"::1"_s << 50LL << u"127.0.0.1"_s << false << name << number << true;
        QTest::newRow("another loopback address")
            << QString() << u"127.0.0.1"_s << 50LL << u"127.0.0.9"_s << false << name << number << true;
        // A host's own call that we handed back to it: a copy drops it, so the host sending it
        // again as before is a new call, a redial.
        QTest::newRow("sent again by the host it came from")
            << peer << peer << 50LL << peer << false << name << number << false;
        QTest::newRow("sent again by the host it came from, by our client")
            << peer << peer << 50LL << peer << true << name << number << false;
        QTest::newRow("sent again by the host it came from, IPv4-mapped")
            << peer << peer << 50LL << u"::ffff:10.0.0.2"_s << false << name << number << false;
        QTest::newRow("the host it came from sends it as we show it")
            << peer << peer << 50LL << peer << false << u"Smith John"_s << u"(313) 555-1234"_s << true;
        QTest::newRow("came from one host, back from another")
            << u"10.0.0.9"_s << peer << 50LL << peer << false << name << number << true;
    }

    void rule()
    {
        QFETCH(QString, origin);
        QFETCH(QString, recipient);
        QFETCH(qint64, laterMs);
        QFETCH(QString, from);
        QFETCH(bool, ownClient);
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(bool, echo);

        EchoMemory echoes = memory({QHostAddress(recipient)});
        {
            std::optional<EchoMemory::Origin> scope;
            if (!origin.isEmpty())
                scope.emplace(echoes, QHostAddress(origin));
            echoes.sent(call());
        }
        monotonic += laterMs;
        QCOMPARE(echoes.isEcho(QHostAddress(from), ownClient, receivedCall(name, number)), echo);
        QVERIFY(fixture->appLogLines().isEmpty());
    }

    // Copies of the program that serve each other, over NCID and KITE, at one address each or at
    // several: each call is processed at each copy a bounded number of times (mostly once) and the
    // copies fall quiet; a redial is processed again.
    void copies_data()
    {
        QTest::addColumn<QString>("wiring");
        QTest::addColumn<QList<Made>>("calls");
        QTest::addColumn<QList<int>>("processed");  // by each copy

        const auto made = [](int copy, const QString &name, const QString &number, qint64 afterMs = 0) {
            return Made{copy, name, number, afterMs};
        };
        const QList<Made> oneEach{made(0, u"CALLER A"_s, u"3135550001"_s), made(1, u"CALLER B"_s, u"3135550002"_s)};
        const QList<Made> threeEach{made(0, u"CALLER A"_s, u"3135550001"_s), made(1, u"CALLER B"_s, u"3135550002"_s),
                                    made(2, u"CALLER C"_s, u"3135550003"_s)};
        const QString star = u"Star*Name"_s;
        const QString accents = QString(34, QChar(0xE9));
        const QString eighty = u"An eighty character name: "_s.leftJustified(80, u'x');

        QTest::newRow("KITE both ways") << u"KITE both ways"_s << oneEach << QList<int>{2, 2};
        QTest::newRow("NCID one way, KITE back") << u"NCID and KITE"_s << oneEach << QList<int>{2, 2};
        QTest::newRow("NCID to IPv6, KITE back to IPv4") << u"NCID IPv6, KITE IPv4"_s << oneEach << QList<int>{2, 2};
        QTest::newRow("KITE both ways, each sending from another address")
            << u"KITE, other addresses"_s << oneEach << QList<int>{2, 2};
        QTest::newRow("three in a ring") << u"ring of three"_s << threeEach << QList<int>{3, 3, 3};
        QTest::newRow("three, each serving both others")
            << u"three serving each other"_s << threeEach << QList<int>{3, 3, 3};
        // The wire changes the name: NCID blanks "*", KITE cuts at 64 bytes, and a call that went
        // out by NCID and comes back by KITE has had both.
        QTest::newRow("Star*Name") << u"NCID IPv6, KITE IPv4"_s
                                   << QList<Made>{made(0, star, u"3135550001"_s), made(1, star, u"3135550002"_s)}
                                   << QList<int>{2, 2};
        QTest::newRow("34 e-acute, 68 bytes")
            << u"NCID IPv6, KITE IPv4"_s
            << QList<Made>{made(0, accents, u"3135550001"_s), made(1, accents, u"3135550002"_s)} << QList<int>{2, 2};
        QTest::newRow("80 characters") << u"NCID IPv6, KITE IPv4"_s
                                       << QList<Made>{made(0, eighty, u"3135550001"_s),
                                                      made(1, eighty, u"3135550002"_s)}
                                       << QList<int>{2, 2};
        QTest::newRow("80 characters with a star")
            << u"NCID IPv6, KITE IPv4"_s
            << QList<Made>{made(0, star.leftJustified(80, u'x'), u"3135550001"_s),
                           made(1, star.leftJustified(80, u'x'), u"3135550002"_s)}
            << QList<int>{2, 2};
        // What a copy shows and sends by KITE: the same as ours, or another spelling (a copy that
        // title-cases names when we don't), which we take as a new call once.
        QTest::newRow("both send what they show")
            << u"KITE both ways, both send the shown forms"_s << oneEach << QList<int>{2, 2};
        QTest::newRow("the other shows another name and sends it")
            << u"KITE both ways, the other sends its shown forms"_s
            << QList<Made>{made(0, u"SMITH JOHN"_s, u"3135550001"_s)} << QList<int>{2, 1};
        // A host's own call again: by two protocols at one address, or at its IPv4 and its IPv6
        // address (one host, as far as the neighbour tables tell), or a redial. Without fixed ports
        // each arrival is a call given; from its servers' fixed ports the second is ours coming
        // back, handed to that host.
        QTest::newRow("one call by NCID and KITE from one address")
            << u"NCID and KITE from one address"_s << QList<Made>{made(1, u"CALLER B"_s, u"3135550002"_s)}
            << QList<int>{2, 1};
        QTest::newRow("one call by NCID and KITE from two addresses")
            << u"NCID and KITE from two addresses"_s << QList<Made>{made(1, u"CALLER B"_s, u"3135550002"_s)}
            << QList<int>{2, 1};
        QTest::newRow("one call by NCID and KITE from one address, from the servers' ports")
            << u"NCID and KITE from one address, servers' ports"_s
            << QList<Made>{made(1, u"CALLER B"_s, u"3135550002"_s)} << QList<int>{1, 1};
        QTest::newRow("one call by NCID and KITE from two addresses, from the servers' ports")
            << u"NCID and KITE from two addresses, servers' ports"_s
            << QList<Made>{made(1, u"CALLER B"_s, u"3135550002"_s)} << QList<int>{1, 1};
        QTest::newRow("a redial at the other copy")
            << u"NCID IPv6, KITE IPv4"_s
            << QList<Made>{made(1, u"CALLER B"_s, u"3135550002"_s), made(1, u"CALLER B"_s, u"3135550002"_s, 20'000),
                           made(1, u"CALLER B"_s, u"3135550002"_s, 20'000)}
            << QList<int>{3, 3};
        QTest::newRow("a redial at each copy")
            << u"KITE both ways"_s
            << QList<Made>{made(0, u"CALLER"_s, u"3135550001"_s), made(1, u"CALLER"_s, u"3135550001"_s, 70'000),
                           made(0, u"CALLER"_s, u"3135550001"_s, 70'000)}
            << QList<int>{3, 3};
    }

    void copies()
    {
        QFETCH(QString, wiring);
        QFETCH(QList<Made>, calls);
        QFETCH(QList<int>, processed);

        Network net;
        Copy &a = net.add();
        Copy &b = net.add();
        using W = Wire;
        if (wiring == u"KITE both ways"_s) {
            Network::link(a, b, W::KITE, u"10.0.0.2"_s, u"10.0.0.1"_s);
            Network::link(b, a, W::KITE, u"10.0.0.1"_s, u"10.0.0.2"_s);
        } else if (wiring == u"NCID and KITE"_s) {
            Network::link(a, b, W::NCID, u"10.0.0.2"_s, u"10.0.0.1"_s);
            Network::link(b, a, W::KITE, u"10.0.0.1"_s, u"10.0.0.2"_s);
        } else if (wiring == u"NCID IPv6, KITE IPv4"_s) {
            // A's NCID server has B's NCID client at B's IPv6 address; B's KITE server has A's KITE
            // client at A's IPv4 address.
            Network::link(a, b, W::NCID, u"fd00::2"_s, u"fd00::1"_s);
            Network::link(b, a, W::KITE, u"10.0.0.1"_s, u"10.0.0.2"_s);
        } else if (wiring == u"KITE, other addresses"_s) {
            Network::link(a, b, W::KITE, u"10.0.0.2"_s, u"10.0.1.1"_s);
            Network::link(b, a, W::KITE, u"10.0.0.1"_s, u"10.0.1.2"_s);
        } else if (wiring == u"ring of three"_s) {
            Copy &c = net.add();
            Network::link(a, b, W::KITE, u"10.0.0.2"_s, u"10.0.0.1"_s);
            Network::link(b, c, W::NCID, u"10.0.0.3"_s, u"10.0.0.2"_s);
            Network::link(c, a, W::KITE, u"10.0.0.1"_s, u"10.0.0.3"_s);
        } else if (wiring == u"three serving each other"_s) {
            Copy &c = net.add();
            Copy *copies[] = {&a, &b, &c};
            for (int from = 0; from < 3; ++from) {
                for (int to = 0; to < 3; ++to) {
                    if (from != to)
                        Network::link(*copies[from], *copies[to], from < to ? W::NCID : W::KITE,
                                      u"10.0.0.%1"_s.arg(to + 1), u"10.0.0.%1"_s.arg(from + 1));
                }
            }
        } else if (wiring == u"KITE both ways, both send the shown forms"_s) {
            Network::link(a, b, W::KITE, u"10.0.0.2"_s, u"10.0.0.1"_s);
            Network::link(b, a, W::KITE, u"10.0.0.1"_s, u"10.0.0.2"_s);
            a.titleCase = a.sendShown = b.titleCase = b.sendShown = true;
        } else if (wiring == u"KITE both ways, the other sends its shown forms"_s) {
            Network::link(a, b, W::KITE, u"10.0.0.2"_s, u"10.0.0.1"_s);
            Network::link(b, a, W::KITE, u"10.0.0.1"_s, u"10.0.0.2"_s);
            b.titleCase = b.sendShown = true;
        } else if (wiring.startsWith(u"NCID and KITE from "_s)) {
            const bool ports = wiring.endsWith(u"servers' ports"_s);
            const QString ncidFrom = wiring.contains(u"two addresses"_s) ? u"fd00::2"_s : u"10.0.0.2"_s;
            const QString usForNCID = ncidFrom.contains(u':') ? u"fd00::1"_s : u"10.0.0.1"_s;
            Network::link(b, a, W::NCID, usForNCID, ncidFrom, ports ? 3333 : 0);
            Network::link(b, a, W::KITE, u"10.0.0.1"_s, u"10.0.0.2"_s, ports ? 4560 : 0);
            Network::link(a, b, W::KITE, u"10.0.0.2"_s, u"10.0.0.1"_s, ports ? 4550 : 0);
        } else {
            QFAIL(qPrintable(u"no such wiring: "_s + wiring));
        }

        for (const Made &made : std::as_const(calls)) {
            net.monotonic += made.afterMs;
            net.makeCall(net.copy(made.copy), made.name, made.number);
            QVERIFY(net.settle());
        }
        QList<int> counts;
        for (int i = 0; i < processed.size(); ++i)
            counts.append(net.copy(i).processed);
        QCOMPARE(counts, processed);
        QVERIFY(fixture->appLogLines().isEmpty());
    }

    // A peer that passes every call on, ours too, gets its own calls processed again and again:
    // each could be a redial, until MaxRepeats in a minute. Ours it gets back are ours at once.
    void aRelayThatPassesEverythingOn()
    {
        Network net;
        Copy &copy = net.add();
        Copy &relay = net.add();
        relay.relay = true;
        Network::link(copy, relay, Wire::KITE, u"10.0.0.2"_s, u"10.0.0.1"_s);
        Network::link(relay, copy, Wire::NCID, u"10.0.0.1"_s, u"10.0.0.2"_s);

        net.makeCall(copy, u"OURS"_s, u"3135550001"_s);
        QVERIFY(net.settle());
        QCOMPARE(copy.processed, 1);

        net.makeCall(relay, u"THEIRS"_s, u"3135550002"_s);
        QVERIFY(net.settle());
        QCOMPARE(copy.processed, 1 + 1 + EchoMemory::MaxRepeats);

        // A minute on, the relay's next call of that caller is one again.
        net.monotonic += EchoMemory::RememberMs;
        copy.processed = 0;
        net.makeCall(relay, u"THEIRS"_s, u"3135550002"_s);
        QVERIFY(net.settle());
        QCOMPARE(copy.processed, 1 + EchoMemory::MaxRepeats);
    }

    // A copy whose memory a flood made forget a call of its own takes it for the other copy's
    // when it comes back, and the other copy takes it again for a redial: the two pass it back and
    // forth, but no more than MaxRepeats times, and fall quiet.
    void copiesThatForgetFallQuiet()
    {
        Network net;
        Copy &a = net.add();
        Copy &b = net.add();
        Network::link(a, b, Wire::KITE, u"10.0.0.2"_s, u"10.0.0.1"_s);
        Network::link(b, a, Wire::NCID, u"10.0.0.1"_s, u"10.0.0.2"_s);
        net.makeCall(a, u"FORGOTTEN"_s, u"3135550001"_s);
        for (int i = 0; i < EchoMemory::MaxCalls; ++i)
            a.memory.sent(numbered(i));
        QVERIFY(net.settle());
        QVERIFY2(a.processed >= 2 && a.processed <= 2 + EchoMemory::MaxRepeats,
                 qPrintable(QString::number(a.processed)));
        QVERIFY2(b.processed >= 1 && b.processed <= 2 + EchoMemory::MaxRepeats,
                 qPrintable(QString::number(b.processed)));
    }

    // A host's own call that we handed on: sent again as it sent it, it is a new call, again and
    // again, up to MaxRepeats in a minute; then it is ours, until a minute after the first repeat.
    void repeatsFromTheOrigin()
    {
        const QHostAddress peer(u"10.0.0.2"_s);
        EchoMemory echoes = memory({peer});
        const auto takeFromPeer = [&] {
            if (echoes.isEcho(peer, false, receivedCall(u"SMITH JOHN"_s, u"3135551234"_s)))
                return false;
            const EchoMemory::Origin origin(echoes, peer);
            echoes.sent(call());
            return true;
        };
        QVERIFY(takeFromPeer());
        for (int i = 0; i < EchoMemory::MaxRepeats; ++i) {
            monotonic += 1000;
            QVERIFY(takeFromPeer());
        }
        QVERIFY(!takeFromPeer());
        monotonic += EchoMemory::RememberMs - EchoMemory::MaxRepeats * 1000;
        QVERIFY(takeFromPeer());
    }

    // Two programs on one host are told apart by their fixed ports: a call that came from a local
    // sender's port and comes back from another copy's server port on that host is ours coming
    // back; the sender sending it again from its port is a redial. A peer without a fixed port is
    // told by its host, as before.
    void anotherProgramOfTheOriginsHost()
    {
        const QHostAddress local(QHostAddress::LocalHost);
        EchoMemory echoes = memory({local});
        constexpr quint16 Sender = 40001;
        constexpr quint16 OtherCopysServer = 4550;
        {
            const EchoMemory::Origin origin(echoes, local, Sender);
            echoes.sent(call());
        }
        QVERIFY(echoes.isEcho(local, true, call(), OtherCopysServer));
        QVERIFY(echoes.isEcho(ThisHost, true, call(), OtherCopysServer));
        QVERIFY(!echoes.isEcho(local, true, call(), Sender));
        QVERIFY(!echoes.isEcho(local, false, call()));
    }

    // Two copies on one host that serve each other by KITE, and a local sender: each call the
    // sender sends is processed once by each copy, however many it sends.
    void twoCopiesOnOneHost()
    {
        Network net;
        Copy &a = net.add();
        Copy &b = net.add();
        // Each sees the other at 127.0.0.1: its KITE client's port as a recipient, its KITE
        // server's port as a sender.
        Network::link(a, b, Wire::KITE, u"127.0.0.1"_s, u"127.0.0.1"_s, 4550);
        Network::link(b, a, Wire::KITE, u"127.0.0.1"_s, u"127.0.0.1"_s, 4560);
        for (int i = 0; i < 200; ++i) {
            net.takeFrom(a, QHostAddress(QHostAddress::LocalHost), 40001, u"CALLER"_s, QString::number(5550000 + i));
            QVERIFY(net.settle(100));
            net.monotonic += 50;
        }
        QCOMPARE(a.processed, 200);
        QCOMPARE(b.processed, 200);
    }

    // A YAC sender connects from a new port each time: its calls have no fixed port. Such a call
    // coming back from a fixed port of its host (another copy's KITE or NCID server, or its KITE
    // client subscribed to us) is not the sender sending it again; from no port, it is.
    void aPortlessOrigin_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<quint16>("fromPort");
        QTest::addColumn<bool>("ownClient");
        QTest::addColumn<bool>("echo");

        const QString local = u"127.0.0.1"_s;
        QTest::newRow("from another copy's KITE server") << local << quint16(4550) << true << true;
        QTest::newRow("from another copy's NCID server") << local << quint16(3333) << true << true;
        QTest::newRow("from another copy's KITE server, at the host's network address")
            << ThisHost.toString() << quint16(4550) << true << true;
        QTest::newRow("from another copy's KITE client, at our server") << local << quint16(4551) << false << true;
        QTest::newRow("from the YAC sender again") << local << quint16(0) << false << false;
        QTest::newRow("from the YAC sender again, at the host's network address")
            << ThisHost.toString() << quint16(0) << false << false;
    }

    void aPortlessOrigin()
    {
        QFETCH(QString, from);
        QFETCH(quint16, fromPort);
        QFETCH(bool, ownClient);
        QFETCH(bool, echo);

        const QHostAddress local(QHostAddress::LocalHost);
        EchoMemory echoes = memory({local});
        {
            const EchoMemory::Origin origin(echoes, local);
            echoes.sent(call());
        }
        monotonic += 50;
        QCOMPARE(echoes.isEcho(QHostAddress(from), ownClient, receivedCall(u"SMITH JOHN"_s, u"3135551234"_s), fromPort),
                 echo);
    }

    // A host H with two sources of its own (a YAC sender, and an NCID or a KITE server our client
    // takes calls from: two lines, or a router in front of several callers) sends one caller by
    // both. We hand the call on to a client of ours at 127.0.0.1, and to H at the sendings given.
    // The call from H's other port is ours coming back only when we handed it to H (a copy there
    // may have it from us); otherwise it is H's other source.
    void aHostWithTwoSources_data()
    {
        QTest::addColumn<quint16>("originPort");  // 0: a YAC sender
        QTest::addColumn<QList<bool>>("toH");     // at each sending, whether H is among the recipients
        QTest::addColumn<quint16>("fromPort");
        QTest::addColumn<bool>("echo");

        constexpr quint16 YAC = 0;
        constexpr quint16 NCIDServer = 3333;
        constexpr quint16 KITEServer = 4550;
        QTest::newRow("YAC, then H's NCID server, not handed to H") << YAC << QList{false} << NCIDServer << false;
        QTest::newRow("YAC, then H's KITE server, not handed to H") << YAC << QList{false} << KITEServer << false;
        QTest::newRow("YAC, then H's NCID server, handed to H") << YAC << QList{true} << NCIDServer << true;
        QTest::newRow("YAC, then H's KITE server, handed to H") << YAC << QList{true} << KITEServer << true;
        QTest::newRow("KITE server, then NCID server, not handed to H")
            << KITEServer << QList{false} << NCIDServer << false;
        QTest::newRow("KITE server, then NCID server, handed to H") << KITEServer << QList{true} << NCIDServer << true;
        // A call sent again (to each NCID client, or taken again) was handed to H once H is among
        // the recipients at any sending, also when H left since.
        QTest::newRow("YAC, handed to H at the second sending") << YAC << QList{false, true} << NCIDServer << true;
        QTest::newRow("YAC, handed to H at the first sending only") << YAC << QList{true, false} << KITEServer << true;
        QTest::newRow("YAC, sent twice, never to H") << YAC << QList{false, false} << KITEServer << false;
    }

    void aHostWithTwoSources()
    {
        QFETCH(quint16, originPort);
        QFETCH(QList<bool>, toH);
        QFETCH(quint16, fromPort);
        QFETCH(bool, echo);

        const QHostAddress h(u"10.0.0.2"_s);
        QList<QHostAddress> recipients;
        EchoMemory echoes([this] { return monotonic; }, [] { return QList<QHostAddress>{ThisHost}; });
        echoes.setRecipients([&recipients] { return recipients; });
        {
            const EchoMemory::Origin origin(echoes, h, originPort);
            for (const bool handedToH : std::as_const(toH)) {
                recipients = {QHostAddress(QHostAddress::LocalHost)};
                if (handedToH)
                    recipients.append(h);
                echoes.sent(call());
            }
        }
        monotonic += 4000;
        QCOMPARE(echoes.isEcho(h, true, receivedCall(u"SMITH JOHN"_s, u"3135551234"_s), fromPort), echo);
    }

    // A sender on host H and a copy C there; we take the sender's call and hand it only to a copy
    // R on another host, which hands it to C, which hands it back to us from H's other port. We
    // never handed it to H, so that is taken as H's repeat: the three pass it round, but no more
    // than MaxRepeats times, and fall quiet.
    void aCopyOnTheOriginsHostBehindAnotherCopy_data()
    {
        QTest::addColumn<quint16>("senderPort");
        QTest::newRow("a YAC sender") << quint16(0);
        QTest::newRow("a KITE server") << quint16(4550);
    }

    void aCopyOnTheOriginsHostBehindAnotherCopy()
    {
        QFETCH(quint16, senderPort);
        Network net;
        Copy &us = net.add();
        Copy &r = net.add();
        Copy &c = net.add();
        Network::link(us, r, Wire::KITE, u"10.0.0.3"_s, u"10.0.0.1"_s);
        Network::link(r, c, Wire::KITE, u"10.0.0.2"_s, u"10.0.0.3"_s);
        Network::link(c, us, Wire::NCID, u"10.0.0.1"_s, u"10.0.0.2"_s, 3333);
        net.takeFrom(us, QHostAddress(u"10.0.0.2"_s), senderPort, u"CALLER"_s, u"3135550001"_s, senderPort != 0);
        QVERIFY(net.settle());
        for (int i = 0; i < int(net.size()); ++i)
            QVERIFY2(net.copy(i).processed >= 1 && net.copy(i).processed <= 1 + EchoMemory::MaxRepeats,
                     qPrintable(u"copy %1: %2"_s.arg(i).arg(net.copy(i).processed)));
    }

    // One caller's call from another copy on this host (its server's port), then from a YAC sender
    // of the host (the same call by two protocols): the copy calling again is a redial, another
    // program's port is ours coming back, and the sender calling again is a redial.
    void theOriginsHostByTwoRoutes()
    {
        const QHostAddress local(QHostAddress::LocalHost);
        EchoMemory echoes = memory({local});
        constexpr quint16 OtherCopysServer = 4560;
        const auto take = [&](quint16 port, bool ownClient) {
            if (echoes.isEcho(local, ownClient, call(), port))
                return false;
            const EchoMemory::Origin origin(echoes, local, port);
            echoes.sent(call());
            return true;
        };
        QVERIFY(take(OtherCopysServer, true));
        monotonic += 1000;
        QVERIFY(take(0, false));
        monotonic += 1000;
        QVERIFY(take(OtherCopysServer, true));
        QVERIFY(echoes.isEcho(local, true, call(), 4550));
        QVERIFY(echoes.isEcho(local, false, call(), 4551));
        monotonic += 1000;
        QVERIFY(take(0, false));
    }

    // Copies on one host that serve each other (two, or three in a ring), and a YAC sender on that
    // host sending calls to the first one, with names that the copies show as they are, then
    // calling again three times, two seconds apart: every copy processes each call once and each
    // redial once.
    void copiesOnOneHostAndAYACSender_data()
    {
        QTest::addColumn<QString>("wiring");
        QTest::addColumn<QString>("name");

        for (const QString &name : {u"CALLER"_s, QString()}) {
            const char *what = name.isEmpty() ? "no name" : "a name";
            for (const char *wiring : {"two, KITE both ways", "two, NCID one way, KITE back",
                                       "three, each a client of the next", "three, each serving the next"})
                QTest::addRow("%s, %s", wiring, what) << QString::fromLatin1(wiring) << name;
        }
    }

    void copiesOnOneHostAndAYACSender()
    {
        QFETCH(QString, wiring);
        QFETCH(QString, name);

        Network net;
        Copy &a = net.add();
        Copy &b = net.add();
        // Every copy sees the others at 127.0.0.1; a server sends from its fixed port.
        const QString local = u"127.0.0.1"_s;
        constexpr quint16 KITEServer[] = {4550, 4560, 4570};
        constexpr quint16 NCIDServer = 3333;
        if (wiring == u"two, KITE both ways"_s) {
            Network::link(a, b, Wire::KITE, local, local, KITEServer[0]);
            Network::link(b, a, Wire::KITE, local, local, KITEServer[1]);
        } else if (wiring == u"two, NCID one way, KITE back"_s) {
            Network::link(b, a, Wire::NCID, local, local, NCIDServer);
            Network::link(a, b, Wire::KITE, local, local, KITEServer[0]);
        } else {
            Copy &c = net.add();
            Copy *copies[] = {&a, &b, &c};
            const bool clientOfNext = wiring == u"three, each a client of the next"_s;
            for (int i = 0; i < 3; ++i) {
                const int server = clientOfNext ? (i + 1) % 3 : i;
                const int client = clientOfNext ? i : (i + 1) % 3;
                Network::link(*copies[server], *copies[client], Wire::KITE, local, local, KITEServer[server]);
            }
        }
        const auto fromTheSender = [&](const QString &number) {
            net.takeFrom(a, QHostAddress(QHostAddress::LocalHost), 0, name, number, false);
            return net.settle(1000);
        };
        for (int i = 0; i < 10; ++i) {
            QVERIFY(fromTheSender(QString::number(3135550100LL + i)));
            net.monotonic += 50;
        }
        for (int i = 0; i < 3; ++i) {
            net.monotonic += 2000;
            QVERIFY(fromTheSender(u"3135550200"_s));
        }
        for (int i = 0; i < int(net.size()); ++i)
            QVERIFY2(net.copy(i).processed == 13, qPrintable(u"copy %1: %2"_s.arg(i).arg(net.copy(i).processed)));
        QVERIFY(fixture->appLogLines().isEmpty());
    }

    // Hosts with IPv4, IPv6 or both, and what comes back to us (copy 0) of one caller's call: by
    // another copy on the host the call came from (H), on our machine, in a ring, or from H's
    // other source; how often each copy processes the call. H's copy is a client of our NCID
    // server and the KITE server our KITE client takes calls from, each by either family. A remote
    // recipient, or a remote host the call comes back from, of the other family than the call's
    // origin is taken for H unless the neighbour tables give it and H link-layer addresses that
    // differ.
    void topologies_data()
    {
        QTest::addColumn<Topology>("topology");
        QTest::addColumn<QList<int>>("processed");  // by each copy

        const QString us4 = u"10.0.0.1"_s, us6 = u"fd00::1"_s;
        const QString h4 = u"10.0.0.2"_s, h6 = u"fd00::2"_s;
        const QString j4 = u"10.0.0.3"_s, j6 = u"fd00::3"_s;
        const QString k4 = u"10.0.0.4"_s, k6 = u"fd00::4"_s;
        const QString sender = u"10.0.0.9"_s;
        const QString local = u"127.0.0.1"_s;
        constexpr quint16 OurNCIDServer = 3333;
        constexpr quint16 HNCIDServer = 3334;
        constexpr quint16 KITEServer[] = {4550, 4560, 4570};
        const Source yac{h4}, yac6{h6};
        const auto link = [](char host) { return QByteArray("\x02\0\0\0\0", 5) + host; };
        // The neighbour tables of a LAN of dual-stack hosts: each host's two addresses share its
        // link-layer address.
        NeighbourTable::LinkAddresses lan;
        for (const auto &[v4, v6, host] : {std::tuple{us4, us6, 'u'}, {h4, h6, 'h'}, {j4, j6, 'j'}, {k4, k6, 'k'}}) {
            lan.insert(QHostAddress(v4), link(host));
            lan.insert(QHostAddress(v6), link(host));
        }
        // Our NCID server hands the call to H's copy at `hAt` (our address there `usAt`); H's KITE
        // server hands calls to our KITE client at `usBackAt` from `hBackAt`.
        const auto hsCopy = [&](const QString &hAt, const QString &usAt, const QString &usBackAt,
                                const QString &hBackAt) {
            return QList<Hop>{{0, 1, Wire::NCID, hAt, usAt, OurNCIDServer},
                              {1, 0, Wire::KITE, usBackAt, hBackAt, KITEServer[1]}};
        };
        const QList<Hop> dualStack = hsCopy(h6, us6, us4, h4);
        const QList<Hop> dualStackTheOtherWay = hsCopy(h4, us4, us6, h6);

        QTest::newRow("IPv4: H's YAC sender; H's copy our NCID client and our KITE server")
            << Topology{2, hsCopy(h4, us4, us4, h4), {yac}, lan} << QList{1, 1};
        QTest::newRow("IPv6: H's YAC sender; H's copy our NCID client and our KITE server")
            << Topology{2, hsCopy(h6, us6, us6, h6), {yac6}, lan} << QList{1, 1};
        QTest::newRow("dual-stack: YAC and KITE by IPv4, NCID by IPv6")
            << Topology{2, dualStack, {yac}, lan} << QList{1, 1};
        QTest::newRow("dual-stack: YAC and KITE by IPv6, NCID by IPv4")
            << Topology{2, dualStackTheOtherWay, {yac6}, lan} << QList{1, 1};
        QTest::newRow("dual-stack, routed: no link-layer addresses")
            << Topology{2, dualStack, {yac}, {}} << QList{1, 1};
        QTest::newRow("dual-stack, routed, the other way: no link-layer addresses")
            << Topology{2, dualStackTheOtherWay, {yac6}, {}} << QList{1, 1};
        QTest::newRow("dual-stack, the YAC sender calls again")
            << Topology{2, dualStack, {yac, yac}, lan} << QList{2, 2};
        QTest::newRow("dual-stack, the other way, the YAC sender calls again")
            << Topology{2, dualStackTheOtherWay, {yac6, yac6}, lan} << QList{2, 2};

        // H has two sources of its own, a YAC sender and an NCID or KITE server, and sends one
        // caller by both; a copy that is not on H is our recipient.
        const QList<Source> yacThenKITE{yac, {h4, KITEServer[1]}};
        const QList<Source> yacThenNCID{yac, {h4, HNCIDServer}};
        const QList<Hop> toOurMachine{{0, 1, Wire::NCID, local, local, OurNCIDServer}};
        QTest::newRow("two sources on H, our recipient on our machine: YAC, then KITE")
            << Topology{2, toOurMachine, yacThenKITE, lan} << QList{2, 2};
        QTest::newRow("two sources on H, our recipient on our machine: YAC, then NCID")
            << Topology{2, toOurMachine, yacThenNCID, lan} << QList{2, 2};
        QTest::newRow("two sources on H, our recipient on our machine: KITE, then NCID")
            << Topology{2, toOurMachine, {{h4, KITEServer[1]}, {h4, HNCIDServer}}, lan} << QList{2, 2};
        QTest::newRow("two sources on H, our recipient J's copy by IPv4")
            << Topology{2, {{0, 1, Wire::NCID, j4, us4, OurNCIDServer}}, yacThenKITE, {}} << QList{2, 2};
        QTest::newRow("two sources on H, our recipient J's copy by IPv6, another link-layer address")
            << Topology{2, {{0, 1, Wire::NCID, j6, us6, OurNCIDServer}}, yacThenKITE, lan} << QList{2, 2};
        QTest::newRow("two sources on H, our recipient J's copy by IPv6, another link-layer address, NCID")
            << Topology{2, {{0, 1, Wire::NCID, j6, us6, OurNCIDServer}}, yacThenNCID, lan} << QList{2, 2};
        // J's copy beyond a router, H on our link: two hosts.
        QTest::newRow("two sources on H, our recipient J's copy by IPv6, J's link-layer address not known")
            << Topology{2, {{0, 1, Wire::NCID, j6, us6, OurNCIDServer}}, yacThenKITE, {{QHostAddress(h4), link('h')}}}
            << QList{2, 2};
        // What the rule costs: H and J's copy both beyond a router can't be told apart, and H's other
        // source is taken for ours.
        QTest::newRow("two sources on H, our recipient J's copy by IPv6, all beyond a router")
            << Topology{2, {{0, 1, Wire::NCID, j6, us6, OurNCIDServer}}, yacThenKITE, {}} << QList{1, 1};

        // H's two sources by the two families: its YAC sender by one, its NCID server (the one our
        // NCID client takes calls from) by the other. H is one host unless the neighbour tables
        // show two; a server shown to be another host, which takes no call from us, can have the
        // call only from us, through some copy: that is ours.
        const Source hNCID4{h4, HNCIDServer}, hNCID6{h6, HNCIDServer};
        const Source jNCID4{j4, HNCIDServer}, jNCID6{j6, HNCIDServer};
        for (const auto &[sources, how] : {std::pair{QList{yac, hNCID6}, "YAC by IPv4, then NCID by IPv6"},
                                           {QList{yac6, hNCID4}, "YAC by IPv6, then NCID by IPv4"}}) {
            QTest::addRow("dual-stack two sources on H, our recipient on our machine: %s", how)
                << Topology{2, toOurMachine, sources, lan} << QList{2, 2};
            QTest::addRow("dual-stack two sources on H, routed, our recipient on our machine: %s", how)
                << Topology{2, toOurMachine, sources, {}} << QList{2, 2};
            QTest::addRow("dual-stack two sources on H, no recipient: %s", how)
                << Topology{1, {}, sources, lan} << QList{2};
        }
        QTest::newRow("H's YAC sender by IPv4, then J's NCID server by IPv6, J shown to be another host")
            << Topology{2, toOurMachine, {yac, jNCID6}, lan} << QList{1, 1};
        QTest::newRow("H's YAC sender by IPv6, then J's NCID server by IPv4, J shown to be another host")
            << Topology{2, toOurMachine, {yac6, jNCID4}, lan} << QList{1, 1};

        // Ours through a recipient of the other family than the call's origin, which hands it back
        // by that family: H's copy, or R's copy on another host whether or not the neighbour
        // tables tell R from H.
        constexpr quint16 RNCIDServer = 3335;
        const auto through = [&](const QString &at, const QString &usAt) {
            return QList<Hop>{{0, 1, Wire::NCID, at, usAt, OurNCIDServer}, {1, 0, Wire::NCID, usAt, at, RNCIDServer}};
        };
        const NeighbourTable::LinkAddresses onlyH{{QHostAddress(h4), link('h')}, {QHostAddress(h6), link('h')}};
        QTest::newRow("YAC by IPv4, H's copy takes it and hands it back by IPv6")
            << Topology{2, through(h6, us6), {yac}, lan} << QList{1, 1};
        QTest::newRow("YAC by IPv6, H's copy takes it and hands it back by IPv4")
            << Topology{2, through(h4, us4), {yac6}, lan} << QList{1, 1};
        QTest::newRow("YAC by IPv4, H's copy takes it and hands it back by IPv6, routed")
            << Topology{2, through(h6, us6), {yac}, {}} << QList{1, 1};
        for (const auto &[tables, what] : {std::pair{lan, "R shown to be another host"},
                                           {onlyH, "R's link-layer address not known"},
                                           {NeighbourTable::LinkAddresses(), "routed"}}) {
            QTest::addRow("YAC on H by IPv4, R's copy takes it and hands it back by IPv6, %s", what)
                << Topology{2, through(j6, us6), {yac}, tables} << QList{1, 1};
            QTest::addRow("YAC on H by IPv6, R's copy takes it and hands it back by IPv4, %s", what)
                << Topology{2, through(j4, us4), {yac6}, tables} << QList{1, 1};
        }

        // Copies on our machine with a YAC sender there, and copies on hosts of their own in a ring.
        QTest::newRow("two copies on one machine, a YAC sender there") << Topology{
            2,
            {{0, 1, Wire::KITE, local, local, KITEServer[0]}, {1, 0, Wire::KITE, local, local, KITEServer[1]}},
            {{local}},
            lan} << QList{1, 1};
        QTest::newRow("three copies on one machine in a ring, a YAC sender there calling twice")
            << Topology{3,
                        {{0, 1, Wire::NCID, local, local, OurNCIDServer},
                         {1, 2, Wire::KITE, local, local, KITEServer[1]},
                         {2, 0, Wire::KITE, local, local, KITEServer[2]}},
                        {{local}, {local}},
                        lan}
            << QList{2, 2, 2};
        QTest::newRow("a ring of three dual-stack hosts, a YAC sender on a fourth")
            << Topology{3,
                        {{0, 1, Wire::NCID, j6, us6, OurNCIDServer},
                         {1, 2, Wire::KITE, k4, j4, KITEServer[1]},
                         {2, 0, Wire::KITE, us4, k4, KITEServer[2]}},
                        {{sender}},
                        lan}
            << QList{1, 1, 1};
        // The ring's way back to us by the other family than the sender's: a sender on the
        // network shown to be another host than K, or beyond a router while K is on our link.
        // With the ring beyond a router too, K can't be told from the sender, and ours coming back
        // is taken once for K's other source, then for K's redial, and goes round until MaxRepeats.
        const QList<Hop> ringBackByIPv6{{0, 1, Wire::NCID, j4, us4, OurNCIDServer},
                                        {1, 2, Wire::KITE, k4, j4, KITEServer[1]},
                                        {2, 0, Wire::NCID, us6, k6, HNCIDServer}};
        NeighbourTable::LinkAddresses lanAndSender = lan;
        lanAndSender.insert(QHostAddress(sender), link('s'));
        QTest::newRow("a ring of three dual-stack hosts back by IPv6, a YAC sender by IPv4 on a fourth")
            << Topology{3, ringBackByIPv6, {{sender}}, lanAndSender} << QList{1, 1, 1};
        QTest::newRow("a ring of three dual-stack hosts back by IPv6, a YAC sender by IPv4 beyond a router")
            << Topology{3, ringBackByIPv6, {{sender}}, lan} << QList{1, 1, 1};
        QTest::newRow("a ring of three dual-stack hosts back by IPv6, all beyond a router from us")
            << Topology{3, ringBackByIPv6, {{sender}}, {}}
            << QList{2 + EchoMemory::MaxRepeats, 1 + EchoMemory::MaxRepeats, 1 + EchoMemory::MaxRepeats};

        // H at two addresses of one family, which the neighbour tables give H's link-layer address:
        // its YAC sender at today's temporary IPv6 address while its copy's connection keeps
        // yesterday's, or a laptop's other IPv4 address.
        const QString h6Today = u"fd00::a2"_s, h4Other = u"10.0.0.12"_s;
        NeighbourTable::LinkAddresses lanAndH = lan;
        lanAndH.insert(QHostAddress(h6Today), link('h'));
        lanAndH.insert(QHostAddress(h4Other), link('h'));
        const Source yacToday{h6Today}, yacOther{h4Other};
        QTest::newRow("H's YAC sender at today's IPv6 address, its copy our NCID client at yesterday's, KITE back")
            << Topology{2, dualStack, {yacToday}, lanAndH} << QList{1, 1};
        QTest::newRow("H's YAC sender at today's IPv6 address, its copy our NCID client at yesterday's, NCID back")
            << Topology{2, through(h6, us6), {yacToday}, lanAndH} << QList{1, 1};
        QTest::newRow("H's YAC sender at today's IPv6 address calls again")
            << Topology{2, dualStack, {yacToday, yacToday}, lanAndH} << QList{2, 2};
        QTest::newRow("H's YAC sender at its other IPv4 address, its copy our NCID client and KITE back at the first")
            << Topology{2, hsCopy(h4, us4, us4, h4), {yacOther}, lanAndH} << QList{1, 1};
        QTest::newRow("H's YAC sender at its other IPv4 address, its copy our NCID client at the first, KITE back "
                      "at the other")
            << Topology{2, hsCopy(h4, us4, us4, h4Other), {yacOther}, lanAndH} << QList{1, 1};
        // Beyond a router, two addresses of one family are two hosts': ours coming back from the
        // YAC sender's address is taken for its other source, then for its redials.
        QTest::newRow("H's YAC sender at its other IPv4 address, beyond a router, KITE back at the first")
            << Topology{2, hsCopy(h4, us4, us4, h4), {yacOther}, {}} << QList{1, 1};
        QTest::newRow("H's YAC sender at its other IPv4 address, beyond a router, KITE back at the other")
            << Topology{2, hsCopy(h4, us4, us4, h4Other), {yacOther}, {}}
            << QList{1 + EchoMemory::MaxRepeats, 1 + EchoMemory::MaxRepeats};

        // Our neighbour entry for the address we hand the call to was let go while it was idle: our
        // server's writes to H bring it back before the call comes back.
        for (const auto &[tables, sources, what] :
             {std::tuple{lan, QList{yac}, "dual-stack"},
              {lanAndH, QList{yacToday}, "H's YAC sender at today's IPv6 address"}}) {
            NeighbourTable::LinkAddresses without = tables;
            without.remove(QHostAddress(h6));
            QTest::addRow("%s, our entry for H's copy's address gone until our server writes to it", what)
                << Topology{2, dualStack, sources, without, {{QHostAddress(h6), link('h')}}} << QList{1, 1};
        }
        NeighbourTable::LinkAddresses withoutH4 = lan;
        withoutH4.remove(QHostAddress(h4));
        QTest::newRow("dual-stack, the other way, our entry for H's copy's address gone until our server writes to it")
            << Topology{2, dualStackTheOtherWay, {yac6}, withoutH4, {{QHostAddress(h4), link('h')}}} << QList{1, 1};

        // H's IPv6 through a tunnel, a link without link-layer addresses, and its IPv4 on our link.
        NeighbourTable::LinkAddresses tunnelled = lan;
        tunnelled.insert(QHostAddress(h6), NeighbourTable::Unaddressed);
        QTest::newRow("dual-stack, H's IPv6 through a tunnel: YAC and KITE by IPv4, NCID by IPv6")
            << Topology{2, dualStack, {yac}, tunnelled} << QList{1, 1};
        QTest::newRow("dual-stack, H's IPv6 through a tunnel: YAC and KITE by IPv6, NCID by IPv4")
            << Topology{2, dualStackTheOtherWay, {yac6}, tunnelled} << QList{1, 1};
        QTest::newRow("dual-stack, H's IPv6 through a tunnel, the YAC sender calls again")
            << Topology{2, dualStack, {yac, yac}, tunnelled} << QList{2, 2};
        QTest::newRow("dual-stack two sources on H, H's IPv6 through a tunnel: YAC by IPv4, then NCID by IPv6")
            << Topology{2, toOurMachine, {yac, hNCID6}, tunnelled} << QList{2, 2};
        QTest::newRow("dual-stack two sources on H, H's IPv6 through a tunnel: YAC by IPv6, then NCID by IPv4")
            << Topology{2, toOurMachine, {yac6, hNCID4}, tunnelled} << QList{2, 2};
        // What it costs: a host through a tunnel can't be told from any of the other family, and
        // H's other source is taken for ours while we hand calls to T's copy there.
        const QString t6 = u"fd01::7"_s;
        NeighbourTable::LinkAddresses lanAndT = lan;
        lanAndT.insert(QHostAddress(t6), NeighbourTable::Unaddressed);
        QTest::newRow("two sources on H, our recipient T's copy by IPv6 through a tunnel")
            << Topology{2, {{0, 1, Wire::NCID, t6, us6, OurNCIDServer}}, yacThenKITE, lanAndT} << QList{1, 1};
        QTest::newRow("two sources on H, our recipient T's copy by IPv4 through a tunnel") << Topology{
            2, {{0, 1, Wire::NCID, u"10.7.0.7"_s, us4, OurNCIDServer}}, yacThenKITE, [&] {
                NeighbourTable::LinkAddresses tables = lan;
                tables.insert(QHostAddress(u"10.7.0.7"_s), NeighbourTable::Unaddressed);
                return tables;
            }()} << QList{2, 2};

        // H's YAC sender and H's NCID server at two addresses of one family send one caller, while
        // we hand calls to a client on our machine, or to none: both are processed.
        QTest::newRow("H's YAC sender at its other IPv4 address, then its NCID server")
            << Topology{2, toOurMachine, {yacOther, hNCID4}, lanAndH} << QList{2, 2};
        QTest::newRow("H's YAC sender at today's IPv6 address, then its NCID server by IPv6")
            << Topology{2, toOurMachine, {yacToday, hNCID6}, lanAndH} << QList{2, 2};
        QTest::newRow("H's YAC sender at its other IPv4 address, then its NCID server, no recipient")
            << Topology{1, {}, {yacOther, hNCID4}, lanAndH} << QList{2};
        QTest::newRow("H's YAC sender by IPv4, then J's NCID server by IPv4, J shown to be another host")
            << Topology{2, toOurMachine, {yac, jNCID4}, lan} << QList{1, 1};
        // Beyond a router, two addresses of one family are two hosts': the second is taken for ours.
        QTest::newRow("H's YAC sender at its other IPv4 address, then its NCID server, beyond a router")
            << Topology{2, toOurMachine, {yacOther, hNCID4}, {}} << QList{1, 1};
    }

    void topologies()
    {
        QFETCH(Topology, topology);
        QFETCH(QList<int>, processed);

        Network net;
        net.links = topology.links;
        net.onceWritten = topology.onceWritten;
        for (int i = 0; i < topology.copies; ++i)
            net.add();
        for (const Hop &hop : std::as_const(topology.hops))
            Network::link(net.copy(hop.server), net.copy(hop.client), hop.wire, hop.clientAt, hop.serverAt,
                          hop.serverPort);
        for (const Source &source : std::as_const(topology.sources)) {
            net.takeFrom(net.copy(0), QHostAddress(source.from), source.port, u"CALLER"_s, u"3135550001"_s,
                         source.port != 0);
            QVERIFY(net.settle());
            net.monotonic += 1000;
        }
        QList<int> counts;
        for (int i = 0; i < topology.copies; ++i)
            counts.append(net.copy(i).processed);
        QCOMPARE(counts, processed);
    }

    // Handing calls on never reads the neighbour tables. A call from another host coming back from
    // another port of that host has them read only when we handed it to a remote recipient at
    // another address, and then at most once in LinkAddressesMs, or in LinkRereadMs for an address
    // they lack.
    void linkAddressesReadWhenNeeded()
    {
        const QHostAddress local(QHostAddress::LocalHost);
        const QHostAddress h4(u"10.0.0.2"_s);
        const QHostAddress h6(u"fd00::2"_s);
        const QHostAddress j4(u"10.0.0.3"_s);
        QList<QHostAddress> recipients;
        int reads = 0;
        const QByteArray link("\x02\0\0\0\0\x02", 6);
        EchoMemory echoes([this] { return monotonic; }, [] { return QList<QHostAddress>{ThisHost}; },
                          [&] {
                              ++reads;
                              return NeighbourTable::LinkAddresses{{h4, link}, {h6, link}};
                          });
        echoes.setRecipients([&recipients] { return recipients; });
        int calls = 0;
        const auto send = [&](const std::optional<QHostAddress> &from, const QList<QHostAddress> &to) {
            recipients = to;
            std::optional<EchoMemory::Origin> origin;
            if (from)
                origin.emplace(echoes, *from);
            echoes.sent(numbered(calls++));
        };
        send(h4, {h6, h4});
        send(h4, {local, QHostAddress(u"::1"_s), ThisHost, j4});
        send(local, {h6});
        send(ThisHost, {h6});
        send(std::nullopt, {h6});
        send(h4, {h6});
        send(h6, {h4, j4});
        QCOMPARE(reads, 0);
        constexpr quint16 Back = 4560;
        QVERIFY(!echoes.isEcho(h4, true, numbered(5)));
        QVERIFY(echoes.isEcho(h4, true, numbered(0), Back));
        QVERIFY(!echoes.isEcho(local, true, numbered(2), Back));
        QVERIFY(echoes.isEcho(local, true, numbered(4), Back));
        QCOMPARE(reads, 0);
        QVERIFY(echoes.isEcho(h4, true, numbered(5), Back));
        QVERIFY(!echoes.isEcho(h4, true, numbered(1), Back));
        QVERIFY(echoes.isEcho(h6, true, numbered(6), Back));
        QCOMPARE(reads, 1);
        monotonic += EchoMemory::LinkAddressesMs - 1;
        send(h4, {h6});
        QVERIFY(echoes.isEcho(h4, true, numbered(7), Back));
        QCOMPARE(reads, 1);
        monotonic += 1;
        send(h4, {h6});
        QVERIFY(echoes.isEcho(h4, true, numbered(8), Back));
        QCOMPARE(reads, 2);
        // An address they lack, for a call handed on before they were read: read again once
        // LinkRereadMs has passed since they were read.
        monotonic += EchoMemory::LinkRereadMs - 1;
        QVERIFY(!echoes.isEcho(h4, true, numbered(1), Back));
        QCOMPARE(reads, 2);
        monotonic += 1;
        QVERIFY(!echoes.isEcho(h4, true, numbered(1), Back));
        QCOMPARE(reads, 3);
        QVERIFY(!echoes.isEcho(h4, true, numbered(1), Back));
        QCOMPARE(reads, 3);
    }

    // A call that comes back from a remote host with no call of its own among those sent has the
    // neighbour tables read only when one was sent from another remote address, and then at most
    // once in LinkAddressesMs.
    void linkAddressesReadForACallComingBack()
    {
        const QHostAddress local(QHostAddress::LocalHost);
        const QHostAddress h4(u"10.0.0.2"_s);
        int reads = 0;
        EchoMemory echoes([this] { return monotonic; }, [] { return QList<QHostAddress>{ThisHost}; },
                          [&reads] {
                              ++reads;
                              return NeighbourTable::LinkAddresses();
                          });
        echoes.setRecipients([local] { return QList<QHostAddress>{local}; });
        {
            const EchoMemory::Origin origin(echoes, h4);
            echoes.sent(call());
        }
        echoes.sent(call(u"OURS"_s, u"3135550002"_s, u"Ours"_s, u"3135550002"_s));
        constexpr quint16 Server = 3334;
        QVERIFY(!echoes.isEcho(h4, true, call(), Server));
        QVERIFY(echoes.isEcho(local, true, call(), Server));
        QVERIFY(echoes.isEcho(QHostAddress(u"fd00::2"_s), true, receivedCall(u"OURS"_s, u"3135550002"_s), Server));
        QVERIFY(!echoes.isEcho(QHostAddress(u"fd00::2"_s), true, receivedCall(u"NEW"_s, u"3135550003"_s), Server));
        QCOMPARE(reads, 0);
        QVERIFY(echoes.isEcho(QHostAddress(u"10.0.0.3"_s), true, call(), Server));
        QVERIFY(!echoes.isEcho(QHostAddress(u"fd00::2"_s), true, call(), Server));
        QVERIFY(!echoes.isEcho(QHostAddress(u"fd00::3"_s), true, call(), Server));
        QCOMPARE(reads, 1);
        monotonic += EchoMemory::LinkAddressesMs;
        QVERIFY(!echoes.isEcho(QHostAddress(u"fd00::2"_s), true, call(), Server));
        QCOMPARE(reads, 2);
    }

    // The neighbour tables may lack the host we hand a call to (an idle entry the kernel let go,
    // which our server's writes bring back): a call coming back has them read again, once, when
    // they were read before it was handed on, after LinkRereadSoonMs rather than LinkRereadMs;
    // reading them takes at most one part in LinkReadShare of the time.
    void linkAddressesReadAgainForACallComingBack()
    {
        const QHostAddress h4(u"10.0.0.2"_s);
        const QHostAddress h6(u"fd00::2"_s);
        const QByteArray hLink("\x02\0\0\0\0h", 6);
        NeighbourTable::LinkAddresses tables{{h4, hLink}};
        int reads = 0;
        qint64 readMs = 0;
        EchoMemory echoes([this] { return monotonic; }, [] { return QList<QHostAddress>{ThisHost}; },
                          [&] {
                              ++reads;
                              monotonic += readMs;
                              return tables;
                          });
        echoes.setRecipients([h6] { return QList<QHostAddress>{h6}; });
        int calls = 0;
        // A call of H's YAC sender that we hand to H's copy at H's IPv6 address: whether it is ours
        // when it comes back from H's KITE server.
        const auto handedOnAndBack = [&] {
            const CIDEntry sent = numbered(calls++);
            {
                const EchoMemory::Origin origin(echoes, h4);
                echoes.sent(sent);
            }
            return echoes.isEcho(h4, true, sent, 4560);
        };
        QVERIFY(!handedOnAndBack());
        QCOMPARE(reads, 1);
        tables.insert(h6, hLink);
        monotonic += EchoMemory::LinkRereadSoonMs - 1;
        QVERIFY(!handedOnAndBack());
        QCOMPARE(reads, 1);
        monotonic += 1;
        QVERIFY(handedOnAndBack());
        QCOMPARE(reads, 2);
        QVERIFY(handedOnAndBack());
        QCOMPARE(reads, 2);

        // Reading them takes 2 ms, then 20 ms: for a call handed on since, they are read again
        // LinkReadShare times as long after the last read began, sooner than LinkRereadMs, then
        // later.
        QVERIFY(EchoMemory::LinkReadShare * 2 < EchoMemory::LinkRereadMs);
        QVERIFY(EchoMemory::LinkReadShare * 20 > EchoMemory::LinkRereadMs);
        for (const qint64 took : {2, 20}) {
            monotonic += EchoMemory::LinkAddressesMs;
            tables.remove(h6);
            readMs = took;
            const int before = reads;
            QVERIFY(!handedOnAndBack());
            QCOMPARE(reads, before + 1);
            tables.insert(h6, hLink);
            monotonic += EchoMemory::LinkReadShare * readMs - readMs - 1;
            QVERIFY(!handedOnAndBack());
            QCOMPARE(reads, before + 1);
            monotonic += 1;
            QVERIFY(handedOnAndBack());
            QCOMPARE(reads, before + 2);
        }
    }

    // One caller from two hosts' YAC senders by IPv4: H's, which we handed to no host that may be
    // H, and J's beyond a router, which we handed to a recipient R by IPv6 that can't be told
    // from J. The caller by H's NCID server at H's IPv6 address may be ours back from J's host,
    // but is H's other source: it is processed. From R, shown to be another host than H, it is
    // ours.
    void aCallThatMayHaveComeFromEitherOfTwoHosts()
    {
        const QHostAddress h4(u"10.0.0.2"_s), h6(u"fd00::2"_s);
        const QHostAddress j4(u"10.9.0.2"_s), r6(u"fd00::3"_s);
        const QByteArray hLink("\x02\0\0\0\0h", 6), rLink("\x02\0\0\0\0r", 6);
        QList<QHostAddress> recipients;
        EchoMemory echoes([this] { return monotonic; }, [] { return QList<QHostAddress>{ThisHost}; },
                          [&] {
                              return NeighbourTable::LinkAddresses{{h4, hLink}, {h6, hLink}, {r6, rLink}};
                          });
        echoes.setRecipients([&recipients] { return recipients; });
        const auto take = [&](const QHostAddress &from, const QList<QHostAddress> &to) {
            recipients = to;
            const EchoMemory::Origin origin(echoes, from);
            echoes.sent(call());
        };
        take(h4, {QHostAddress(QHostAddress::LocalHost)});
        monotonic += 1000;
        take(j4, {QHostAddress(QHostAddress::LocalHost), r6});
        monotonic += 1000;
        constexpr quint16 Server = 3334;
        QVERIFY(!echoes.isEcho(h6, true, call(), Server));
        QVERIFY(echoes.isEcho(r6, true, call(), Server));
    }

    // Nested origins (a call processed while another one is) give the outer one back.
    void originsNest()
    {
        const QHostAddress outer(u"10.0.0.2"_s);
        const QHostAddress inner(u"10.0.0.3"_s);
        EchoMemory echoes = memory({outer, inner});
        {
            const EchoMemory::Origin first(echoes, outer);
            {
                const EchoMemory::Origin second(echoes, inner);
            }
            echoes.sent(call());
        }
        QVERIFY(!echoes.isEcho(outer, false, call()));
        QVERIFY(echoes.isEcho(inner, false, call()));
    }

    // A call comes back as often as it is sent on: each time is an echo, within the time from the
    // last sending.
    void everyReturnIsAnEcho()
    {
        const QHostAddress peer(u"10.0.0.2"_s);
        EchoMemory echoes = memory({peer});
        echoes.sent(call());
        for (int i = 0; i < 5; ++i) {
            monotonic += 1000;
            QVERIFY(echoes.isEcho(peer, false, call()));
        }
        monotonic += EchoMemory::RememberMs - 10;
        echoes.sent(call());
        monotonic += 20;
        QVERIFY(echoes.isEcho(peer, false, call()));
        monotonic += EchoMemory::RememberMs;
        QVERIFY(!echoes.isEcho(peer, false, call()));
        QCOMPARE(echoes.size(), 0);
    }

    // Our KITE server hands calls on to 255 subscribers, among them a host G of its own: however
    // many calls go out, G's own calls are new calls, and so is the second of two that G sends.
    void manySubscribersAndOneRealHost()
    {
        QList<QHostAddress> subscribers;
        for (int i = 0; i < 255; ++i)
            subscribers.append(hostNumber(i));
        const QHostAddress g = subscribers.at(100);
        EchoMemory echoes = memory(subscribers);
        for (int i = 0; i < 500; ++i) {
            echoes.sent(numbered(i));
            if (i % 10 != 9)
                continue;
            const CIDEntry own = receivedCall(u"G CALLER"_s, QString::number(7'000'000'000LL + i));
            QVERIFY2(!echoes.isEcho(g, false, own), qPrintable(own.CIDNumber));
            const EchoMemory::Origin origin(echoes, g);
            echoes.sent(own);
        }
        QVERIFY(!echoes.isEcho(g, false, receivedCall(u"G CALLER"_s, QString::number(7'000'000'009LL))));
        QVERIFY(echoes.isEcho(g, false, numbered(499)));
        QVERIFY(fixture->appLogLines().isEmpty());
    }

    // Subscribers come and go, each host with a call: nothing of theirs stays with a host, and a
    // call from a host that never subscribed, or a new call of a subscriber, is new.
    void rotatingSubscribers()
    {
        QList<QHostAddress> subscribers;
        EchoMemory echoes([this] { return monotonic; }, [] { return QList<QHostAddress>(); });
        echoes.setRecipients([&subscribers] { return subscribers; });
        int sent = 0;
        for (int round = 0; round < 5; ++round) {
            subscribers.clear();
            for (int i = 0; i < 254; ++i)
                subscribers.append(hostNumber(round * 256 + i));
            for (int i = 0; i < 254; ++i) {
                const EchoMemory::Origin origin(echoes, subscribers.at(i));
                echoes.sent(numbered(sent++));
            }
        }
        QVERIFY(!echoes.isEcho(QHostAddress(u"192.168.50.1"_s), false, call()));
        QVERIFY(!echoes.isEcho(subscribers.front(), false, call()));
        QVERIFY(!echoes.isEcho(subscribers.front(), true, call()));
        QVERIFY(echoes.isEcho(subscribers.front(), false, numbered(sent - 1)));
        QVERIFY(fixture->appLogLines().isEmpty());
    }

    // A flood past the bound: the calls sent longest ago are forgotten, and come back as new calls
    // (processed twice rather than a genuine one dropped); the newest are known, and a genuine call
    // from anyone is new.
    void floodPastTheBound()
    {
        const QHostAddress peer(u"10.0.0.2"_s);
        EchoMemory echoes = memory({peer});
        const int calls = EchoMemory::MaxCalls + 500;
        for (int i = 0; i < calls; ++i)
            echoes.sent(numbered(i));
        QCOMPARE(echoes.size(), EchoMemory::MaxCalls);
        QVERIFY(!echoes.isEcho(peer, false, numbered(0)));
        QVERIFY(!echoes.isEcho(peer, false, numbered(499)));
        QVERIFY(echoes.isEcho(peer, false, numbered(500)));
        QVERIFY(echoes.isEcho(peer, true, numbered(calls - 1)));
        QVERIFY(!echoes.isEcho(peer, false, call()));
        QVERIFY(fixture->appLogLines().isEmpty());
        // A minute on, it is empty again.
        monotonic += EchoMemory::RememberMs;
        QVERIFY(!echoes.isEcho(peer, false, numbered(calls - 1)));
        QCOMPARE(echoes.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestEchoMemory)
#include "tst_echomemory.moc"
