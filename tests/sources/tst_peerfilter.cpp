// Which peers the network listeners take, and how refused ones reach the application log.

#include "TestState.h"
#include "records/Globals.h"
#include "sources/PeerFilter.h"

#include <QNetworkInterface>
#include <QtTest>

#include <optional>

using namespace Qt::StringLiterals;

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
    void cleanup() { fixture.reset(); }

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
        QCOMPARE(fixture->appLogLines(), (QStringList{u"Refused NCID server peer 8.8.8.8: not on the local network"_s,
                                                      u"Refused YAC listener peer 9.9.9.9: not on the local network"_s,
                                                      u"Refused KITE peer 8.8.8.8: not on the local network"_s}));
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
