// The rule that tells our own calls coming back from new ones: which host, which forms of the name
// and number, for how long, what a host's own call handed back to it does, and what a flood that
// fills the memory does.

#include "TestCalls.h"
#include "TestState.h"
#include "sources/EchoMemory.h"

#include <QtTest>

#include <optional>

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

}  // namespace

class TestEchoMemory : public QObject
{
    Q_OBJECT

    std::optional<TestState> fixture;
    qint64 monotonic = 0;

    EchoMemory memory()
    {
        return EchoMemory([this] { return monotonic; },
                          [] {
                              return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost), ThisHost};
                          });
    }

private slots:
    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        monotonic = 1'000'000;
    }
    void cleanup() { fixture.reset(); }

    // A call our servers sent to one host; a call received later from some host.
    void rule_data()
    {
        QTest::addColumn<QString>("origin");  // where the sent call came from; empty: not the network
        QTest::addColumn<QString>("sentTo");
        QTest::addColumn<qint64>("laterMs");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("echo");

        const QString name = u"SMITH JOHN"_s;
        const QString number = u"3135551234"_s;
        const qint64 minute = EchoMemory::RememberMs;
        QTest::newRow("back from the host it went to")
            << QString() << u"10.0.0.2"_s << 50LL << u"10.0.0.2"_s << name << number << true;
        QTest::newRow("as shown") << QString() << u"10.0.0.2"_s << 50LL << u"10.0.0.2"_s << u"Smith John"_s
                                  << u"(313) 555-1234"_s << true;
        QTest::newRow("name as received, number as shown")
            << QString() << u"10.0.0.2"_s << 50LL << u"10.0.0.2"_s << name << u"(313) 555-1234"_s << true;
        QTest::newRow("blanks around") << QString() << u"10.0.0.2"_s << 50LL << u"10.0.0.2"_s << u" SMITH JOHN "_s
                                       << u"3135551234 "_s << true;
        QTest::newRow("from another host")
            << QString() << u"10.0.0.2"_s << 50LL << u"10.0.0.3"_s << name << number << false;
        QTest::newRow("another number") << QString() << u"10.0.0.2"_s << 50LL << u"10.0.0.2"_s << name
                                        << u"3135551235"_s << false;
        QTest::newRow("another name") << QString() << u"10.0.0.2"_s << 50LL << u"10.0.0.2"_s << u"DOE JANE"_s << number
                                      << false;
        QTest::newRow("shown name, another number")
            << QString() << u"10.0.0.2"_s << 50LL << u"10.0.0.2"_s << u"Smith John"_s << u"555-1234"_s << false;
        QTest::newRow("just within the time")
            << QString() << u"10.0.0.2"_s << minute - 1 << u"10.0.0.2"_s << name << number << true;
        QTest::newRow("after the time") << QString() << u"10.0.0.2"_s << minute << u"10.0.0.2"_s << name << number
                                        << false;
        QTest::newRow("sent to IPv4, back IPv4-mapped")
            << QString() << u"10.0.0.2"_s << 50LL << u"::ffff:10.0.0.2"_s << name << number << true;
        QTest::newRow("sent IPv4-mapped, back IPv4")
            << QString() << u"::ffff:10.0.0.2"_s << 50LL << u"10.0.0.2"_s << name << number << true;
        QTest::newRow("IPv6 with and without its scope")
            << QString() << u"fe80::2%eth0"_s << 50LL << u"fe80::2"_s << name << number << true;
        QTest::newRow("loopback and this host's network address")
            << QString() << u"127.0.0.1"_s << 50LL << ThisHost.toString() << name << number << true;
        QTest::newRow("IPv6 and IPv4 loopback")
            << QString() << u"::1"_s << 50LL << u"127.0.0.1"_s << name << number << true;
        QTest::newRow("another loopback address")
            << QString() << u"127.0.0.1"_s << 50LL << u"127.0.0.9"_s << name << number << true;
        QTest::newRow("handed back to the host it came from")
            << u"10.0.0.2"_s << u"10.0.0.2"_s << 50LL << u"10.0.0.2"_s << name << number << false;
        QTest::newRow("came from one host, sent to another")
            << u"10.0.0.9"_s << u"10.0.0.2"_s << 50LL << u"10.0.0.2"_s << name << number << true;
    }

    void rule()
    {
        QFETCH(QString, origin);
        QFETCH(QString, sentTo);
        QFETCH(qint64, laterMs);
        QFETCH(QString, from);
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(bool, echo);

        EchoMemory echoes = memory();
        {
            std::optional<EchoMemory::Origin> scope;
            if (!origin.isEmpty())
                scope.emplace(echoes, QHostAddress(origin));
            echoes.sent(QHostAddress(sentTo), call());
        }
        monotonic += laterMs;
        QCOMPARE(echoes.isEcho(QHostAddress(from), call(name, number, QString(), QString())), echo);
        QVERIFY(fixture->appLogLines().isEmpty());
    }

    // What goes back out to the host it came from is that host's to know. The host sending it
    // once more may be a redial and is processed; once more again, and it is ours: a peer that
    // misses its own calls can't keep one circling.
    void handedBackToItsHost()
    {
        EchoMemory echoes = memory();
        const QHostAddress peer(u"10.0.0.2"_s);
        const auto roundTrip = [&] {
            const EchoMemory::Origin origin(echoes, peer);
            echoes.sent(peer, call());
        };
        roundTrip();
        QVERIFY(!echoes.isEcho(peer, call()));
        roundTrip();
        QVERIFY(echoes.isEcho(peer, call()));
        QVERIFY(echoes.isEcho(peer, call()));

        // A call that went out on its own stays ours when it is also handed back.
        const CIDEntry other = call(u"DOE JANE"_s, u"5550001"_s, u"Doe Jane"_s, u"555-0001"_s);
        echoes.sent(peer, other);
        {
            const EchoMemory::Origin origin(echoes, peer);
            echoes.sent(peer, other);
        }
        QVERIFY(echoes.isEcho(peer, other));
    }

    // Nested origins (a call processed while another one is) give the outer one back.
    void originsNest()
    {
        EchoMemory echoes = memory();
        const QHostAddress outer(u"10.0.0.2"_s);
        const QHostAddress inner(u"10.0.0.3"_s);
        {
            const EchoMemory::Origin first(echoes, outer);
            {
                const EchoMemory::Origin second(echoes, inner);
            }
            echoes.sent(outer, call());
        }
        echoes.sent(inner, call(u"DOE JANE"_s));
        QVERIFY(!echoes.isEcho(outer, call()));
        QVERIFY(echoes.isEcho(inner, call(u"DOE JANE"_s)));
    }

    // A call comes back as often as it is sent on: each time is an echo, within the time.
    void everyReturnIsAnEcho()
    {
        EchoMemory echoes = memory();
        const QHostAddress peer(u"10.0.0.2"_s);
        echoes.sent(peer, call());
        for (int i = 0; i < 5; ++i) {
            monotonic += 1000;
            QVERIFY(echoes.isEcho(peer, call()));
        }
        // Sent again, remembered again from then on.
        monotonic += EchoMemory::RememberMs - 10;
        echoes.sent(peer, call());
        monotonic += 20;
        QVERIFY(echoes.isEcho(peer, call()));
    }

    // A flood fills the memory: no call is forgotten within its time. A host whose calls can't
    // all be remembered has everything it sends taken as ours until a minute after the last such
    // call; other hosts are heard as before. One log line says so.
    void floodFillsTheMemory()
    {
        EchoMemory echoes = memory();
        const QHostAddress flooded(u"10.0.0.2"_s);
        const QHostAddress other(u"10.0.0.3"_s);
        const auto numbered = [](int i) {
            return call(u"FLOOD"_s, QString::number(i), u"FLOOD"_s, QString::number(i));
        };
        int sent = 0;
        while (echoes.size() < EchoMemory::MaxMarks)
            echoes.sent(flooded, numbered(sent++));
        echoes.sent(other, call());
        QCOMPARE(echoes.size(), EchoMemory::MaxMarks);
        QVERIFY(fixture->appLogLines().size() == 1);
        QCOMPARE(fixture->appLogLines().front(),
                 u"Too many calls handed on to 10.0.0.3 to remember: its calls are taken for ours coming back for the "
                 "next minute"_s);

        // Remembered or not, every call sent comes back as an echo; an unrelated call from the
        // host that was not remembered is taken as one too, one from another host is not.
        monotonic += 1000;
        echoes.sent(flooded, numbered(sent++));
        QCOMPARE(echoes.size(), EchoMemory::MaxMarks);
        QVERIFY(echoes.isEcho(flooded, numbered(0)));
        QVERIFY(echoes.isEcho(flooded, numbered(sent - 1)));
        QVERIFY(echoes.isEcho(other, call()));
        QVERIFY(echoes.isEcho(other, call(u"NEW CALLER"_s)));
        QVERIFY(!echoes.isEcho(QHostAddress(u"10.0.0.4"_s), call()));
        QCOMPARE(fixture->appLogLines().size(), 2);

        // A minute after the last call it could not remember, the memory has room again.
        monotonic += EchoMemory::RememberMs;
        QVERIFY(!echoes.isEcho(flooded, numbered(sent - 1)));
        QVERIFY(!echoes.isEcho(other, call(u"NEW CALLER"_s)));
        echoes.sent(other, call());
        QVERIFY(echoes.size() <= 4);
        QVERIFY(echoes.isEcho(other, call()));
        QCOMPARE(fixture->appLogLines().size(), 2);
    }

    // More hosts than the memory can mark: then every network call is taken as ours for a minute.
    void floodOfHosts()
    {
        EchoMemory echoes = memory();
        const auto host = [](int i) { return QHostAddress(QHostAddress(u"10.1.0.0"_s).toIPv4Address() + quint32(i)); };
        for (int sent = 0; echoes.size() < EchoMemory::MaxMarks; ++sent)
            echoes.sent(host(0), call(u"FLOOD"_s, QString::number(sent), u"FLOOD"_s, QString::number(sent)));
        for (int i = 1; i <= EchoMemory::MaxFullHosts + 1; ++i)
            echoes.sent(host(i), call());
        QCOMPARE(fixture->appLogLines().size(), EchoMemory::MaxFullHosts + 1);
        QCOMPARE(fixture->appLogLines().last(),
                 u"Too many calls handed on to too many hosts to remember: every network call is taken for one of "
                 "ours coming back for the next minute"_s);
        QVERIFY(echoes.isEcho(QHostAddress(u"172.16.0.1"_s), call(u"ANYONE"_s)));
        monotonic += EchoMemory::RememberMs;
        QVERIFY(!echoes.isEcho(QHostAddress(u"172.16.0.1"_s), call(u"ANYONE"_s)));
    }
};

QTEST_GUILESS_MAIN(TestEchoMemory)
#include "tst_echomemory.moc"
