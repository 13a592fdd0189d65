// Which peers the network listeners take, how what peers do wrong reaches the application log
// (a line per peer, then one a minute with a count), and which calls from peers are processed.

#include "TestCalls.h"
#include "TestState.h"
#include "processing/Pipeline.h"
#include "records/CallLog.h"
#include "records/Globals.h"
#include "sources/EchoMemory.h"
#include "sources/PeerFilter.h"

#include <QNetworkInterface>
#include <QRegularExpression>
#include <QtTest>

#include <optional>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// Our servers as the pipeline reaches them: each call is handed to every host of `clients`.
class ServersOf final : public CallServers
{
public:
    explicit ServersOf(PeerFilter &peers)
        : mPeers(peers)
    {
    }
    void KITEServerSendCallToClients(const CIDEntry &entry) override
    {
        processed.append(entry.CIDName + u'|' + entry.CIDNumber);
        mPeers.sentCall(entry);
    }
    void NCIDServerSendCallToClients(const CIDEntry &) override {}

    QStringList processed;

private:
    PeerFilter &mPeers;
};

}  // namespace

class TestPeerFilter : public QObject
{
    Q_OBJECT

    std::optional<TestState> fixture;
    qint64 monotonic = 0;

    PeerFilter filter(QList<PeerFilter::Subnet> subnets = {})
    {
        return PeerFilter(std::move(subnets), [this] { return monotonic; });
    }

private slots:
    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        monotonic = 1'000'000;
    }
    void cleanup()
    {
        Globals::SetCallPipeline({});
        fixture.reset();
    }

    void accepts_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("accepted");

        const QList<std::pair<const char *, bool>> rows{
            {"127.0.0.1", true},
            {"127.200.1.1", true},
            {"::1", true},
            {"169.254.10.20", true},
            {"fe80::1", true},
            {"fe80::1%lo", true},
            {"febf::1", true},
            {"10.255.0.1", true},
            {"172.16.0.1", true},
            {"172.31.255.254", true},
            {"172.15.255.254", false},
            {"172.32.0.1", false},
            {"192.168.1.20", true},
            {"192.169.0.1", false},
            {"11.0.0.1", false},
            {"fc00::1", true},
            {"fdab:1234::1", true},
            {"fe00::1", false},
            {"fec0::1", false},
            {"::ffff:10.1.2.3", true},
            {"::ffff:127.0.0.1", true},
            {"::ffff:169.254.1.1", true},
            {"::ffff:8.8.8.8", false},
            {"::ffff:203.0.113.99", true},
            {"203.0.113.200", true},
            {"203.0.114.1", false},
            {"2001:db8:1::99", true},
            {"2001:db8:2::1", false},
            {"8.8.8.8", false},
            {"2606:4700::1111", false},
            {"0.0.0.0", false},
            {"::", false},
            {"255.255.255.255", false},
            {"224.0.0.1", false},
            {"ff02::1", false},
            {"::10.0.0.1", false},
            {"", false},
        };
        for (const auto &[peer, accepted] : rows)
            QTest::newRow(*peer ? peer : "null address") << QString::fromLatin1(peer) << accepted;
    }

    // A host on 203.0.113.0/24 and 2001:db8:1::/64, public subnets that only their own
    // interfaces make local.
    void accepts()
    {
        QFETCH(QString, peer);
        QFETCH(bool, accepted);
        const PeerFilter f =
            filter({QHostAddress::parseSubnet(u"203.0.113.7/24"_s), QHostAddress::parseSubnet(u"2001:db8:1::5/64"_s)});
        QCOMPARE(f.accepts(QHostAddress(peer)), accepted);
    }

    // A subnet without a prefix would make the whole internet local.
    void subnetWithoutPrefixIsIgnored()
    {
        const PeerFilter f = filter(
            {{QHostAddress(u"0.0.0.0"_s), 0}, {QHostAddress(u"::"_s), 0}, {QHostAddress(u"198.51.100.1"_s), -1}});
        QVERIFY(f.localSubnets().isEmpty());
        QVERIFY(!f.accepts(QHostAddress(u"8.8.8.8"_s)));
        QVERIFY(!f.accepts(QHostAddress(u"2606:4700::1111"_s)));
    }

    void thisHostsOwnAddressesAreLocal()
    {
        const PeerFilter f = PeerFilter::ForThisHost();
        const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
        QVERIFY(!addresses.isEmpty());
        for (const QHostAddress &address : addresses)
            QVERIFY2(f.accepts(address), qPrintable(address.toString()));
    }

    // A peer's first refusal is logged; the next within the interval are counted, and the line
    // after the interval says how many there were. Each address has its own count.
    void refusedPeersAreLoggedOncePerInterval()
    {
        PeerFilter f = filter();
        QVERIFY(!f.admit(QHostAddress(u"8.8.8.8"_s), u"NCID server"));
        monotonic += 1000;
        QVERIFY(!f.admit(QHostAddress(u"8.8.8.8"_s), u"NCID server"));
        QVERIFY(!f.admit(QHostAddress(u"9.9.9.9"_s), u"YAC listener"));
        QVERIFY(f.admit(QHostAddress(u"10.0.0.2"_s), u"YAC listener"));
        monotonic += PeerFilter::LogIntervalMs - 1001;
        QVERIFY(!f.admit(QHostAddress(u"8.8.8.8"_s), u"NCID server"));
        monotonic += 1;
        QVERIFY(!f.admit(QHostAddress(u"8.8.8.8"_s), u"KITE"));
        QCOMPARE(
            fixture->appLogLines(),
            (QStringList{u"Refused NCID server peer 8.8.8.8: not on the local network"_s,
                         u"Refused YAC listener peer 9.9.9.9: not on the local network"_s,
                         u"Refused KITE peer 8.8.8.8: not on the local network (3 times since the last such line)"_s}));
        // A quiet minute later the next refusal is a line of its own again.
        monotonic += PeerFilter::LogIntervalMs;
        QVERIFY(!f.admit(QHostAddress(u"8.8.8.8"_s), u"KITE"));
        QCOMPARE(fixture->appLogLines().last(), u"Refused KITE peer 8.8.8.8: not on the local network"_s);
    }

    // An IPv4 peer is one peer whether a dual-stack listener (NCID, YAC) or an IPv4 one (KITE) sees
    // it, and the log names it by its IPv4 address.
    void oneAddressIsOnePeer()
    {
        PeerFilter f = filter();
        QVERIFY(!f.admit(QHostAddress(u"::ffff:8.8.4.4"_s), u"NCID server"));
        QVERIFY(!f.admit(QHostAddress(u"8.8.4.4"_s), u"KITE"));
        QVERIFY(!f.admit(QHostAddress(u"::ffff:8.8.4.4"_s), u"YAC listener"));
        QCOMPARE(fixture->appLogLines(), QStringList{u"Refused NCID server peer 8.8.4.4: not on the local network"_s});
    }

    // The count of a peer that went quiet is written once the interval is over, not before; a kind
    // of line of its own (a drop, an echo) has a count of its own.
    void countsOfQuietPeers()
    {
        PeerFilter f = filter();
        const QHostAddress peer(u"10.0.0.7"_s);
        f.note(peer, u"dropped", u"dropped line 1"_s);
        f.note(peer, u"dropped", u"dropped line 2"_s);
        f.note(peer, u"echo", u"echo line 1"_s);
        f.note(QHostAddress(u"::ffff:10.0.0.7"_s), u"dropped", u"dropped line 3"_s);
        monotonic += PeerFilter::LogIntervalMs - 1;
        f.writeCounts();
        QCOMPARE(fixture->appLogLines(), (QStringList{u"dropped line 1"_s, u"echo line 1"_s}));
        monotonic += 1;
        f.writeCounts();
        f.writeCounts();
        QCOMPARE(fixture->appLogLines(), (QStringList{u"dropped line 1"_s, u"echo line 1"_s,
                                                      u"dropped line 3 (2 times since the last such line)"_s}));
        // The count line starts the next interval.
        f.note(peer, u"dropped", u"dropped line 4"_s);
        QCOMPARE(fixture->appLogLines().size(), 3);
    }

    // The log's timer writes each count when it falls due, also a count that falls due before the
    // one the timer was waiting for; a count not yet due waits for its minute.
    void aCountIsWrittenWhenItFallsDue()
    {
        PeerFilter f = filter();
        const QHostAddress first(u"10.0.0.7"_s);
        const QHostAddress second(u"10.0.0.8"_s);
        f.note(first, u"echo", u"first 1"_s);
        monotonic += PeerFilter::LogIntervalMs / 2;
        f.note(second, u"echo", u"second 1"_s);
        // The timer waits for the second peer's count, a minute from now.
        f.note(second, u"echo", u"second 2"_s);
        // The first peer's count falls due a millisecond after it is noted.
        monotonic += PeerFilter::LogIntervalMs / 2 - 1;
        f.note(first, u"echo", u"first 2"_s);
        monotonic += 1;
        QTRY_COMPARE_WITH_TIMEOUT(
            fixture->appLogLines(),
            (QStringList{u"first 1"_s, u"second 1"_s, u"first 2 (1 times since the last such line)"_s}), 10000);
    }

    // Peers beyond the ones the log keeps count of are counted together.
    void peersBeyondTheTableAreCountedTogether()
    {
        PeerFilter f = filter();
        const auto address = [](int i) { return QHostAddress(quint32(0x0A000000 + i)); };
        for (int i = 0; i < PeerFilter::MaxRemembered + 3; ++i)
            f.note(address(i), u"dropped", u"dropped "_s + address(i).toString());
        QCOMPARE(fixture->appLogLines().size(), PeerFilter::MaxRemembered);
        f.writeCounts();
        QCOMPARE(fixture->appLogLines().last(),
                 u"3 more lines about other peers left out: at most 256 peers are logged in a minute"_s);
        f.note(address(PeerFilter::MaxRemembered + 4), u"dropped", u"one more"_s);
        f.writeCounts();
        QCOMPARE(fixture->appLogLines().size(), PeerFilter::MaxRemembered + 1);
    }

    // Calls from peers, with the echo memory: a call our servers sent a moment ago is dropped when
    // a host that can hand it back sends it (one line per peer, counted): a host our servers hand
    // calls to, or a server one of our clients takes calls from. Every other call is processed,
    // also when it repeats a recent one. A host's own call that went back to it is new when the
    // host sends it again (a redial).
    void callsFromPeers()
    {
        using C = PeerFilter::Channel;
        PeerFilter f = filter();
        const QHostAddress client(u"10.0.0.2"_s);
        const QHostAddress server(u"10.0.0.4"_s);
        EchoMemory echoes([this] { return monotonic; }, [] { return QList<QHostAddress>(); });
        echoes.setRecipients([client] { return QList<QHostAddress>{client}; });
        f.setEchoMemory(&echoes);
        ServersOf servers(f);
        Globals::state().KITEServer = true;
        Globals::SetCallPipeline({nullptr, nullptr, nullptr, &servers, nullptr});

        const CIDEntry own = receivedCall(u"OWN CALL"_s, u"5550001"_s);
        Globals::TestCall(own.CIDName, own.CIDNumber, true);
        f.takeCall(client, own, Globals::SourceKITE, C::Listener);
        f.takeCall(QHostAddress(u"::ffff:10.0.0.2"_s), own, Globals::SourceYAC, C::Listener);
        f.takeCall(server, own, Globals::SourceNCID, C::OwnClient);
        // Another source, which takes no call from us.
        f.takeCall(QHostAddress(u"10.0.0.3"_s), own, Globals::SourceYAC, C::Listener);
        f.takeCall(server, own, Globals::SourceKITE, C::Listener);
        QCOMPARE(servers.processed, (QStringList{u"OWN CALL|5550001"_s, u"OWN CALL|5550001"_s, u"OWN CALL|5550001"_s}));
        QCOMPARE(fixture->appLogLines(),
                 (QStringList{u"Network call dropped, our own coming back from 10.0.0.2: KITE 5550001"_s,
                              u"Network call dropped, our own coming back from 10.0.0.4: NCID 5550001"_s}));

        // The other host's call: processed, handed back to it, and processed again when the host
        // sends it once more (a redial).
        servers.processed.clear();
        for (int i = 0; i < 3; ++i)
            f.takeCall(server, receivedCall(u"THEIR CALL"_s, u"5550002"_s), Globals::SourceNCID, C::OwnClient);
        QCOMPARE(servers.processed.size(), 3);

        // Without an echo memory every call is processed.
        f.setEchoMemory(nullptr);
        servers.processed.clear();
        f.takeCall(client, own, Globals::SourceKITE, C::OwnClient);
        QCOMPARE(servers.processed.size(), 1);
    }

    // What a peer causes a few of in the ordinary course (a call stored already, a replay's
    // summary) is written a few times a minute per peer and kind, then counted; the count line
    // starts the next minute.
    void aFewLinesAMinute()
    {
        PeerFilter f = filter();
        const QHostAddress peer(u"10.0.0.7"_s);
        for (int i = 1; i <= 10; ++i)
            f.note(peer, u"duplicate", u"duplicate "_s + QString::number(i), PeerFilter::FewLinesPerMinute);
        f.note(QHostAddress(u"10.0.0.8"_s), u"duplicate", u"another peer"_s, PeerFilter::FewLinesPerMinute);
        QCOMPARE(fixture->appLogLines(),
                 (QStringList{u"duplicate 1"_s, u"duplicate 2"_s, u"duplicate 3"_s, u"another peer"_s}));
        monotonic += PeerFilter::LogIntervalMs;
        f.writeCounts();
        QCOMPARE(fixture->appLogLines().last(), u"duplicate 10 (7 times since the last such line)"_s);
        f.note(peer, u"duplicate", u"duplicate 11"_s, PeerFilter::FewLinesPerMinute);
        f.note(peer, u"duplicate", u"duplicate 12"_s, PeerFilter::FewLinesPerMinute);
        f.note(peer, u"duplicate", u"duplicate 13"_s, PeerFilter::FewLinesPerMinute);
        QCOMPARE(fixture->appLogLines().mid(5), (QStringList{u"duplicate 11"_s, u"duplicate 12"_s}));
    }

    // A peer that sends one call again and again: what the call log says of it (stored already)
    // goes through the peer's log, a few lines a minute.
    void callLogLinesOfAPeer()
    {
        Globals::State &s = Globals::state();
        s.KITEClientLogCalls = true;
        s.CallLogFI = fixture->filePath(u"RingmarkX Call Log.sdb"_s);
        Globals::PrepareDB();
        QVERIFY(s.CallLogDB);
        const qsizetype before = fixture->appLogLines().size();
        PeerFilter f = filter();
        for (int i = 0; i < 1000; ++i)
            f.takeCall(QHostAddress(u"10.0.0.9"_s), receivedCall(u"AGAIN"_s, u"5550009"_s), Globals::SourceKITE,
                       PeerFilter::Channel::Listener);
        const QStringList added = fixture->appLogLines().mid(before);
        QCOMPARE(added.size(), PeerFilter::FewLinesPerMinute);
        QVERIFY2(added.value(0).startsWith(u"Error, inserting dup call record: CIDDATE="_s),
                 qPrintable(added.value(0)));
    }

    // Calls that peers send and the call log refuses for good (a table CALLLOG of another shape) are
    // each accounted for: a few a minute of each host named, the rest counted in a line that is
    // written at the latest when the program quits. The addresses of one IPv6 /64 are one host, so
    // that hundreds of them can't crowd another host's lines out; and peers beyond the table still
    // have their lost calls named or counted.
    void lostCallsAccountedFor_data()
    {
        QTest::addColumn<int>("addresses");
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<QStringList>("otherHostsLines");
        const QString lost =
            u"Error, call record not written: CIDDATE=2026-03-21 14:05:07 CIDNAME=OTHER HOST CIDNUMBER="_s;
        QTest::newRow("one peer") << 1 << false << QStringList{lost + u"0"_s, lost + u"1"_s, lost + u"2"_s};
        QTest::newRow("300 addresses of one /64")
            << 300 << true << QStringList{lost + u"0"_s, lost + u"1"_s, lost + u"2"_s};
        // The others' entry has named its few lines already: the host's calls are counted.
        QTest::newRow("300 IPv4 hosts") << 300 << false << QStringList();
    }
    void lostCallsAccountedFor()
    {
        QFETCH(int, addresses);
        QFETCH(bool, ipv6);
        QFETCH(QStringList, otherHostsLines);
        Globals::State &s = Globals::state();
        s.KITEClientLogCalls = true;
        s.CallLogFI = fixture->filePath(u"RingmarkX Call Log.sdb"_s);
        {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(s.CallLogFI).constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "create table CALLLOG (ID integer primary key, NOTE text not null)", nullptr,
                                  nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }
        Globals::PrepareDB();
        QVERIFY(s.CallLogDB);
        fixture->clock.current = QDateTime(QDate(2026, 3, 21), QTime(14, 5, 7));
        PeerFilter f = filter();
        const auto address = [ipv6](int i) {
            return ipv6 ? QHostAddress(u"fd00:1:2:3::"_s + QString::number(i + 1, 16))
                        : QHostAddress(quint32(0x0A000000 + i));
        };
        const qsizetype before = fixture->appLogLines().size();
        const auto lostLines = [&] {
            return fixture->appLogLines().mid(before).filter(u"Error, call record not written"_s);
        };
        for (int i = 0; i < addresses; ++i)
            f.takeCall(address(i), receivedCall(u"PEER"_s, QString::number(i)), Globals::SourceKITE,
                       PeerFilter::Channel::Listener);
        const qsizetype peersLines = lostLines().size();
        const QHostAddress other(u"192.168.7.7"_s);
        for (int i = 0; i < 3; ++i)
            f.takeCall(other, receivedCall(u"OTHER HOST"_s, QString::number(i)), Globals::SourceKITE,
                       PeerFilter::Channel::Listener);
        QCOMPARE(lostLines().mid(peersLines).filter(u"CIDNAME=OTHER HOST"_s).size(), otherHostsLines.size());
        for (const QString &line : std::as_const(otherHostsLines))
            QVERIFY2(lostLines().filter(line + u" ("_s).size() == 1, qPrintable(line));

        // The program quits within the minute: whatever was only counted is written now.
        f.writeAllCounts();
        static const QRegularExpression times(u" \\((\\d+) times since the last such line\\)$"_s);
        qint64 accounted = 0;
        for (const QString &line : lostLines()) {
            const QRegularExpressionMatch counted = times.match(line);
            accounted += counted.hasMatch() ? counted.captured(1).toLongLong() : 1;
        }
        QCOMPARE(accounted, addresses + 3);
        // Bounded still: a few lines per host and kind, and a few for the hosts beyond the table.
        QVERIFY2(lostLines().size() <= PeerFilter::MaxRemembered + 2 * PeerFilter::FewLinesPerMinute + 2,
                 qPrintable(QString::number(lostLines().size())));
    }

    // The host a peer is, for the shares of places: an IPv4 address, or an IPv6 address's /64.
    void hostKey_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::newRow("IPv4") << u"192.168.1.20"_s << u"192.168.1.20"_s;
        QTest::newRow("IPv4-mapped") << u"::ffff:192.168.1.20"_s << u"192.168.1.20"_s;
        QTest::newRow("IPv6") << u"fd00:1:2:3:aaaa:bbbb:cccc:dddd"_s << u"fd00:1:2:3::/64"_s;
        QTest::newRow("IPv6, another address of the /64") << u"fd00:1:2:3::9"_s << u"fd00:1:2:3::/64"_s;
        QTest::newRow("IPv6, another /64") << u"fd00:1:2:4::9"_s << u"fd00:1:2:4::/64"_s;
        QTest::newRow("loopback") << u"::1"_s << u"::/64"_s;
    }

    void hostKey()
    {
        QFETCH(QString, address);
        QFETCH(QString, host);
        QCOMPARE(PeerFilter::hostKey(QHostAddress(address)), host);
    }

    // A flood of addresses cannot make the filter remember, or log, without bound.
    void rememberedAddressesAreBounded()
    {
        PeerFilter f = filter();
        const auto address = [](int i) { return QHostAddress(quint32(0x08000000 + i)); };
        for (int i = 0; i < PeerFilter::MaxRemembered; ++i)
            QVERIFY(!f.admit(address(i), u"KITE"));
        QVERIFY(!f.admit(address(PeerFilter::MaxRemembered), u"KITE"));
        QCOMPARE(fixture->appLogLines().size(), PeerFilter::MaxRemembered);
        QVERIFY(!fixture->appLogLines().contains(u"Refused KITE peer 8.0.1.0: not on the local network"_s));

        monotonic += PeerFilter::LogIntervalMs;
        QVERIFY(!f.admit(address(PeerFilter::MaxRemembered), u"KITE"));
        QCOMPARE(fixture->appLogLines().size(), PeerFilter::MaxRemembered + 1);
        QCOMPARE(fixture->appLogLines().last(), u"Refused KITE peer 8.0.1.0: not on the local network"_s);
    }
};

QTEST_GUILESS_MAIN(TestPeerFilter)
#include "tst_peerfilter.moc"
