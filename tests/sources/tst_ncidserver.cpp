// The NCID server with real clients on 127.0.0.1: the greeting, the replay of the newest logged
// calls and the end of the start-up, the live call lines, clients that come and go, the limit of
// connected clients, a long replay to a client that reads slowly, a client that declines the
// replay with its HELLO, a client that stops reading, one that sends, and names that try to add a
// field or a line. The ports it takes, how many places one address (one IPv6 /64) may hold, and
// what the system keeps of a connection it dropped.

#include "FakeAddressBook.h"
#include "FreePorts.h"
#include "PeerNamespace.h"
#include "TcpTable.h"
#include "TestState.h"
#include "processing/NameConversion.h"
#include "records/CallLog.h"
#include "records/Globals.h"
#include "records/KeptCalls.h"
#include "sources/NCIDServerConnection.h"
#include "sources/NCIDServerProtocol.h"
#include "sources/PeerFilter.h"

#include "ringmarkx_version.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <sys/socket.h>

#include <algorithm>
#include <limits>
#include <list>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int WaitMs = 10000;

// An NCID client of the tests: it connects from its own loopback address and keeps every byte it
// receives; one that doesn't read lets at most 1 KiB into its buffer, and the system holds little
// more for it.
class TestClient
{
public:
    explicit TestClient(quint16 port, const QString &from = u"127.0.0.1"_s, bool reading = true)
    {
        if (reading)
            startReading();
        else
            socket.setReadBufferSize(1024);
        socket.bind(QHostAddress(from), 0);
        if (!reading)
            socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    void startReading()
    {
        socket.setReadBufferSize(0);
        socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1024 * 1024);
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        if (socket.isOpen())
            received += socket.readAll();
    }

    bool waitFor(const std::function<bool()> &done) { return QTest::qWaitFor(done, WaitMs); }
    bool waitForStartup()
    {
        return waitFor([this] { return received.endsWith("300 End of connection startup\r\n"); });
    }
    bool waitForBytes(qsizetype size)
    {
        return waitFor([&] { return received.size() >= size; });
    }
    bool waitForClose()
    {
        return waitFor([this] { return socket.state() == QAbstractSocket::UnconnectedState; });
    }

    QTcpSocket socket;
    QByteArray received;
};

QByteArray greeting()
{
    return "200 RingmarkX v" RINGMARKX_VERSION " Network CallerID (NCID) Server\r\n";
}

QByteArray startupEnd()
{
    return "250 End of call log\r\n300 End of connection startup\r\n";
}

// A line as the server should write it, put together here on its own.
QByteArray line(QLatin1StringView word, const QDateTime &when, const QString &number, const QString &name)
{
    return (word + u"*DATE*"_s + when.toString(u"MMddyyyy"_s) + u"*TIME*"_s + when.toString(u"hhmm"_s) + u"*NMBR*"_s
            + number + u"*MESG*NONE*NAME*"_s + name + u"*\r\n"_s)
        .toUtf8();
}

QByteArray logLine(const QDateTime &when, const QString &number, const QString &name)
{
    return line("CIDLOG: "_L1, when, number, name);
}

QByteArray callLine(const QDateTime &when, const QString &number, const QString &name)
{
    return line("CID: "_L1, when, number, name);
}

// Logged call i of the replay tests, i from 1: one a day in January 2026, a minute later each day.
QDateTime loggedAt(int i)
{
    return QDateTime(QDate(2026, 1, 1).addDays(i - 1), QTime(8, i));
}

QString loggedName(int i)
{
    return u"CALLER %1"_s.arg(i, 2, 10, QChar(u'0'));
}

QString loggedNumber(int i)
{
    return u"55500%1"_s.arg(i, 2, 10, QChar(u'0'));
}

// The states of this host's TCP connections from local port `local` to remote port `remote`, as
// the system lists them ("FIN_WAIT1" for one that still holds what waits to be sent): what the
// system keeps of the server's end of one client's connection.
QStringList serverEndStates(quint16 local, quint16 remote)
{
    return tcpStates([&](const TcpConnection &c) { return c.localPort == local && c.remotePort == remote; });
}

}  // namespace

class TestNCIDServer : public QObject
{
    Q_OBJECT

    std::optional<TestState> fixture;
    qint64 monotonicMs = 0;  // the peer filter's clock
    std::optional<PeerFilter> peers;
    std::optional<NCIDServerProtocol> server;
    std::list<TestClient> clients;
    quint16 port = 0;

    CallLogDatabase &db() { return *Globals::state().CallLogDB; }
    void store(const QDateTime &when, const QString &name, const QString &number)
    {
        QCOMPARE(db().writeCall(Globals::SQLDateTime(when), name, number), CallLogDatabase::WriteResult::Written);
    }
    // The replay on, for the newest `count` calls.
    static void replay(int count)
    {
        Globals::State &s = Globals::state();
        s.NCIDServerSendCallsToClients = true;
        s.NCIDServerNumberCallsToSend = count;
    }
    TestClient &connectClient(const QString &from = u"127.0.0.1"_s, bool reading = true)
    {
        return clients.emplace_back(port, from, reading);
    }
    // Hands the server a live call of the given date; returns the line that a name and number
    // without "*" or line breaks make.
    QByteArray sendCall(const QString &name, const QString &number, const QDateTime &date = Globals::Now())
    {
        CIDEntry call;
        call.CIDName = name;
        call.CIDNumber = number;
        call.CIDDate = date;
        server->SendCallToClients(call);
        return callLine(Globals::Now(), number, name);
    }
    // A client that has been through the start-up exchange.
    TestClient &startedClient(const QString &from = u"127.0.0.1"_s)
    {
        TestClient &client = connectClient(from);
        if (!client.waitForStartup())
            qWarning("no end of the start-up; received: %s", client.received.constData());
        return client;
    }

private slots:
    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        Globals::State &s = Globals::state();
        s.CallLogFI = fixture->filePath(u"RingmarkX Call Log.sdb"_s);
        Globals::PrepareDB();
        QVERIFY(s.CallLogDB);
        peers.emplace(QList<PeerFilter::Subnet>{}, [this] { return monotonicMs; });
        server.emplace(*peers);
        server->ServerPort = freeTcpPort();
        server->ListenOnPort();
        QVERIFY(server->isListening());
        port = server->listeningPort();
        QVERIFY(port != 0);
    }

    void cleanup()
    {
        clients.clear();
        server.reset();
        peers.reset();
        fixture.reset();
    }

    // The greeting carries the short version straight after "v"; without a replay the client
    // gets it and the two lines that end the start-up, nothing else.
    void greetingBytes()
    {
        TestClient &client = startedClient();
        QCOMPARE(client.received, greeting() + startupEnd());
        QVERIFY(client.received.startsWith("200 RingmarkX v" RINGMARKX_VERSION " Network"));
    }

    void replay_data()
    {
        QTest::addColumn<int>("logged");
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("hasLog");
        QTest::addColumn<int>("first");  // the first call replayed; 0: none
        QTest::addColumn<int>("last");

        QTest::newRow("newest 10 of 25") << 25 << true << 10 << true << 16 << 25;
        QTest::newRow("all 4 of 4") << 4 << true << 10 << true << 1 << 4;
        QTest::newRow("as many as logged") << 25 << true << 25 << true << 1 << 25;
        QTest::newRow("empty log") << 0 << true << 10 << true << 0 << 0;
        QTest::newRow("newest 1") << 25 << true << 1 << true << 25 << 25;
        QTest::newRow("N 0") << 25 << true << 0 << true << 0 << 0;
        QTest::newRow("N negative") << 25 << true << -3 << true << 0 << 0;
        QTest::newRow("replay off") << 25 << false << 10 << true << 0 << 0;
        QTest::newRow("no call log") << 25 << true << 10 << false << 0 << 0;
    }
    void replay()
    {
        QFETCH(int, logged);
        QFETCH(bool, on);
        QFETCH(int, count);
        QFETCH(bool, hasLog);
        QFETCH(int, first);
        QFETCH(int, last);

        // Newest first, so that the order of the rows is not the order of their dates.
        for (int i = logged; i >= 1; --i)
            store(loggedAt(i), loggedName(i), loggedNumber(i));
        Globals::State &s = Globals::state();
        s.NCIDServerSendCallsToClients = on;
        s.NCIDServerNumberCallsToSend = count;
        if (!hasLog)
            s.CallLogDB.reset();

        QByteArray expected = greeting();
        for (int i = first; first > 0 && i <= last; ++i)
            expected += logLine(loggedAt(i), loggedNumber(i), loggedName(i));
        expected += startupEnd();
        QCOMPARE(startedClient().received, expected);
    }

    // Stored numbers go as their digits, texts without digits as they are; the log line carries the
    // stored date and time to the minute.
    void loggedNumbers_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("sent");

        QTest::newRow("punctuated") << u"(555) 123-4567"_s << u"5551234567"_s;
        QTest::newRow("international") << u"+1 555-0100"_s << u"15550100"_s;
        QTest::newRow("Private") << u"Private"_s << u"Private"_s;
        QTest::newRow("Out of Area") << u"Out of Area"_s << u"Out of Area"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void loggedNumbers()
    {
        QFETCH(QString, stored);
        QFETCH(QString, sent);
        const QDateTime when(QDate(2026, 3, 5), QTime(9, 7, 42));
        store(when, u"ANN"_s, stored);
        replay(10);
        QCOMPARE(startedClient().received, greeting() + logLine(when, sent, u"ANN"_s) + startupEnd());
    }

    // Log lines carry the converted name when the setting says so (the contact's name, not the
    // label the call list adds); live lines always carry the name and number as received.
    void convertedNames_data()
    {
        QTest::addColumn<bool>("converted");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("logName");

        QTest::newRow("title case on") << true << u"SMITH JOHN"_s << u"5550001"_s << u"Smith John"_s;
        QTest::newRow("title case off") << false << u"SMITH JOHN"_s << u"5550001"_s << u"SMITH JOHN"_s;
        QTest::newRow("contact on") << true << u"BJ"_s << u"5555551213"_s << u"Bob Jones"_s;
        QTest::newRow("contact off") << false << u"BJ"_s << u"5555551213"_s << u"BJ"_s;
    }
    void convertedNames()
    {
        QFETCH(bool, converted);
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(QString, logName);

        FakeAddressBook book;
        book.persons = {
            FakeAddressBook::person(u"bob"_s, u"Bob"_s, u"Jones"_s, {u"home=555-555-1213"_s, u"work=555-555-1214"_s})};
        Globals::services().addressBook = &book;
        Globals::State &s = Globals::state();
        s.ReformatName = true;
        s.SendConvertedToClient = converted;
        s.SendFormattedNumberToClient = true;
        s.NumberFormats = {u"###-####"_s, u"(###) ###-####"_s};
        const QDateTime when(QDate(2026, 2, 1), QTime(10, 30));
        store(when, name, number);
        replay(10);

        TestClient &client = startedClient();
        CIDEntry call;
        call.CIDName = name;
        call.CIDNumber = number;
        call.CIDDate = when;
        const CIDEntry shown = Globals::ConvertName(call);
        QVERIFY(shown.CIDConvertedNumber != number);
        server->SendCallToClients(shown);
        const QByteArray live = callLine(Globals::Now(), number, name);
        QVERIFY(client.waitForBytes(client.received.size() + live.size()));
        QCOMPARE(client.received, greeting() + logLine(when, number, logName) + startupEnd() + live);
    }

    // A live line carries the moment of sending, not the call's date.
    void liveLineMoment_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QByteArray>("fields");

        QTest::newRow("midnight, 1 December")
            << QDateTime(QDate(2026, 12, 1), QTime(0, 0, 30)) << "*DATE*12012026*TIME*0000*"_ba;
        QTest::newRow("a minute before midnight")
            << QDateTime(QDate(2026, 3, 5), QTime(23, 59, 59)) << "*DATE*03052026*TIME*2359*"_ba;
    }
    void liveLineMoment()
    {
        QFETCH(QDateTime, now);
        QFETCH(QByteArray, fields);
        TestClient &client = startedClient();
        fixture->clock.current = now;
        sendCall(u"ANN"_s, u"5551234"_s, QDateTime(QDate(2001, 2, 3), QTime(4, 5)));
        const QByteArray expected = "CID: "_ba + fields + "NMBR*5551234*MESG*NONE*NAME*ANN*\r\n"_ba;
        QVERIFY(client.waitForBytes(client.received.size() + expected.size()));
        QVERIFY(client.received.endsWith(expected));
    }

    // Two clients, the first goes away: the list shows the change, and the next call reaches the
    // other one only. The list is announced after each greeting and after each departure.
    void clientGoneBetweenCalls()
    {
        QList<QStringList> announced;
        connect(&*server, &NCIDServerProtocol::clientsChanged, this,
                [&] { announced.append(server->clientAddresses()); });
        TestClient &first = startedClient(u"127.0.0.1"_s);
        TestClient &second = startedClient(u"127.0.0.2"_s);
        QCOMPARE(server->clientAddresses(), (QStringList{u"127.0.0.1"_s, u"127.0.0.2"_s}));

        first.socket.disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&] { return server->clientAddresses().size() == 1; }, WaitMs));
        QCOMPARE(announced, (QList<QStringList>{{u"127.0.0.1"_s}, {u"127.0.0.1"_s, u"127.0.0.2"_s}, {u"127.0.0.2"_s}}));

        const QByteArray before = first.received;
        const QByteArray live = sendCall(u"ANN"_s, u"5551234"_s);
        QVERIFY(second.waitForBytes(second.received.size() + live.size()));
        QVERIFY(second.received.endsWith(live));
        QCOMPARE(first.received, before);
    }

    // Listening again keeps the clients; stopping disconnects them all; a client after the next
    // start is greeted and replayed again.
    void stopAndListenAgain()
    {
        store(loggedAt(1), loggedName(1), loggedNumber(1));
        replay(10);
        const QByteArray startup = greeting() + logLine(loggedAt(1), loggedNumber(1), loggedName(1)) + startupEnd();
        TestClient &first = startedClient(u"127.0.0.1"_s);
        TestClient &second = startedClient(u"127.0.0.2"_s);

        server->ServerPort = port;
        server->ListenOnPort();
        QVERIFY(server->isListening());
        const QByteArray live = sendCall(u"ANN"_s, u"5551234"_s);
        QVERIFY(second.waitForBytes(startup.size() + live.size()));
        QCOMPARE(second.received, startup + live);
        QCOMPARE(server->clientAddresses().size(), 2);

        QSignalSpy changed(&*server, &NCIDServerProtocol::clientsChanged);
        server->StopListeningToPort();
        QVERIFY(!server->isListening());
        QCOMPARE(server->clientAddresses(), QStringList());
        QVERIFY(!changed.isEmpty());
        QVERIFY(first.waitForClose());
        QVERIFY(second.waitForClose());
        QCOMPARE(first.received, startup + live);

        server->ListenOnPort();
        QVERIFY(server->isListening());
        QCOMPARE(server->listeningPort(), port);
        QCOMPARE(startedClient(u"127.0.0.3"_s).received, startup);
        QCOMPARE(server->clientAddresses(), QStringList{u"127.0.0.3"_s});
    }

    // As many clients as a stock NCID server takes: 50 are greeted and all get the next call.
    void fiftyClients()
    {
        for (int i = 1; i <= 50; ++i)
            connectClient(u"127.0.1.%1"_s.arg(i));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::all_of(clients.cbegin(), clients.cend(), [](const TestClient &client) {
                    return client.received.endsWith("300 End of connection startup\r\n");
                });
            },
            WaitMs));
        QCOMPARE(server->clientAddresses().size(), 50);
        const QByteArray live = sendCall(u"ANN"_s, u"5551234"_s);
        for (TestClient &client : clients) {
            QVERIFY(client.waitForBytes(greeting().size() + startupEnd().size() + live.size()));
            QCOMPARE(client.received, greeting() + startupEnd() + live);
        }
    }

    // At most MaxClients: a further client is closed without a greeting, with one log line however
    // many are refused; once a place is free a new client is served again.
    void clientBeyondTheLimitRefused()
    {
        const int max = NCIDServerProtocol::MaxClients;
        for (int i = 0; i < max; ++i)
            startedClient(u"127.0.0.%1"_s.arg(i + 1));
        QCOMPARE(server->clientAddresses().size(), max);
        const QStringList logBefore = fixture->appLogLines();

        for (int extra = 0; extra < 2; ++extra) {
            TestClient &refused = connectClient(u"127.0.0.99"_s);
            QVERIFY(refused.waitForClose());
            QCOMPARE(refused.received, QByteArray());
        }
        QCOMPARE(server->clientAddresses().size(), max);
        QCOMPARE(fixture->appLogLines(), logBefore
                                             + QStringList{u"Refused NCID client 127.0.0.99: already "_s
                                                           + QString::number(max) + u" clients connected"_s});

        clients.front().socket.disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&] { return server->clientAddresses().size() == max - 1; }, WaitMs));
        QCOMPARE(startedClient(u"127.0.0.250"_s).received, greeting() + startupEnd());
        QCOMPARE(server->clientAddresses().last(), u"127.0.0.250"_s);
    }

    // One address holds at most its share of the places: its further clients are closed without a
    // greeting, with one line however many knock, while a client from another address is greeted.
    // Once one of its clients has gone, the address has a place again.
    void oneAddressHoldsItsShare()
    {
        const int share = NCIDServerProtocol::MaxClientsPerHost;
        QVERIFY(share < NCIDServerProtocol::MaxClients);
        for (int i = 0; i < share; ++i)
            startedClient(u"127.0.0.5"_s);
        QCOMPARE(server->clientAddresses().size(), share);

        for (int extra = 0; extra < 3; ++extra) {
            TestClient &refused = connectClient(u"127.0.0.5"_s);
            QVERIFY(refused.waitForClose());
            QCOMPARE(refused.received, QByteArray());
        }
        QCOMPARE(server->clientAddresses().size(), share);
        QCOMPARE(fixture->appLogLines().filter(u"Refused"_s),
                 QStringList{u"Refused NCID client 127.0.0.5: already "_s + QString::number(share)
                             + u" clients connected from that address"_s});

        QCOMPARE(startedClient(u"127.0.0.6"_s).received, greeting() + startupEnd());
        clients.front().socket.disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&] { return server->clientAddresses().size() == share; }, WaitMs));
        QCOMPARE(startedClient(u"127.0.0.5"_s).received, greeting() + startupEnd());
        QCOMPARE(server->clientAddresses().count(u"127.0.0.5"_s), share);
    }

    // One IPv6 host holds its share with one address of its /64; a client from another address of
    // that network is refused, and the line names the network whose clients hold the places, not
    // only the address, which holds none. The far end is a second host in a network namespace.
    void ipv6HostNamedByItsNetwork()
    {
        PeerNamespace far;
        if (!far.ok())
            QSKIP(qPrintable(far.why()));
        const QList<QHostAddress> other = far.addPeerAddresses6(1);
        QCOMPARE(other.size(), 1);
        const int share = NCIDServerProtocol::MaxClientsPerHost;
        std::list<QTcpSocket> sockets;
        const auto connectFrom = [&](const QHostAddress &from) -> QTcpSocket & {
            QTcpSocket &socket = sockets.emplace_back();
            far.inside([&] {
                socket.bind(from, 0);
                socket.connectToHost(far.hostV6(), port);
            });
            return socket;
        };
        for (int i = 0; i < share; ++i)
            connectFrom(far.peerV6());
        QVERIFY(QTest::qWaitFor([&] { return server->clientAddresses().size() == share; }, WaitMs));
        QCOMPARE(server->clientAddresses().count(far.peerV6().toString()), share);

        QTcpSocket &refused = connectFrom(other.front());
        QVERIFY(QTest::qWaitFor([&] { return refused.state() == QAbstractSocket::UnconnectedState; }, WaitMs));
        QCOMPARE(refused.readAll(), QByteArray());
        QCOMPARE(server->clientAddresses().size(), share);
        // The far end's addresses are <prefix>::2 and <prefix>::1000 of one /64.
        const QString network = far.peerV6().toString().chopped(1) + u"/64"_s;
        QCOMPARE(fixture->appLogLines().filter(u"Refused"_s),
                 QStringList{u"Refused NCID client "_s + other.front().toString() + u": already "_s
                             + QString::number(share) + u" clients connected from that host ("_s + network + u')'});
    }

    // A long replay goes out as the client takes it: while the client doesn't read, the server
    // holds no more than a little of it. A call that comes meanwhile reaches the client once,
    // after the end of the start-up, and is not among the replayed calls.
    void longReplayFollowsTheClient_data()
    {
        QTest::addColumn<bool>("converted");
        QTest::newRow("names as received") << false;
        QTest::newRow("converted names") << true;
    }
    void longReplayFollowsTheClient()
    {
        QFETCH(bool, converted);
        constexpr int logged = 20000;
        const QDateTime first(QDate(2020, 1, 1), QTime(0, 0));
        const auto nameOf = [](int i) { return u"SMITH JOHN *%1"_s.arg(i % 97); };
        {
            const CallLogBatch batch;
            for (int i = logged - 1; i >= 0; --i)
                store(first.addSecs(60LL * i), nameOf(i), u"(313) 555-%1"_s.arg(i % 10000, 4, 10, QChar(u'0')));
        }
        replay(logged);
        Globals::State &s = Globals::state();
        s.ReformatName = true;
        s.SendConvertedToClient = converted;

        // The system would take megabytes of a replay off the server for a client that doesn't read;
        // a small send buffer (which accepted connections take from the listening socket) leaves in
        // sight what the server holds itself.
        const int sendBuffer = 16 * 1024;
        QTcpServer *listening = server->findChild<QTcpServer *>();
        QVERIFY(listening);
        QCOMPARE(
            ::setsockopt(int(listening->socketDescriptor()), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer), 0);
        TestClient &client = connectClient(u"127.0.0.1"_s, false);
        QVERIFY(QTest::qWaitFor([&] { return server->clientAddresses().size() == 1; }, WaitMs));
        QTest::qWait(500);
        const QList<QTcpSocket *> sockets = server->findChildren<QTcpSocket *>();
        QCOMPARE(sockets.size(), 1);
        QVERIFY2(sockets.front()->bytesToWrite()
                     <= NCIDServerConnection::ReplayBufferBytes + NCIDServerConnection::ReplaySliceBytes + 1024,
                 qPrintable(QString::number(sockets.front()->bytesToWrite())));

        // What the pipeline does with a new call: it goes to the clients, then into the call log.
        const QByteArray live = sendCall(u"NEW CALLER"_s, u"5550000"_s);
        store(first.addSecs(60LL * (logged + 1)), u"NEW CALLER"_s, u"5550000"_s);

        QByteArray expected = greeting();
        for (int i = 0; i < logged; ++i) {
            const QString name = converted ? u"Smith John  %1"_s.arg(i % 97) : u"SMITH JOHN  %1"_s.arg(i % 97);
            expected +=
                logLine(first.addSecs(60LL * i), u"313555"_s + u"%1"_s.arg(i % 10000, 4, 10, QChar(u'0')), name);
        }
        expected += startupEnd() + live;
        client.startReading();
        QVERIFY(QTest::qWaitFor([&] { return client.received.size() >= expected.size(); }, 60000));
        QCOMPARE(client.received.size(), expected.size());
        QVERIFY(client.received == expected);
        QCOMPARE(server->clientAddresses(), QStringList{u"127.0.0.1"_s});
    }

    // A client that says "HELLO: CMD: no_log" as it connects gets "251 Call log not sent" and no
    // replay, then the new calls; other HELLO lines, and a command line too long to be one, leave
    // the replay as it is. Whatever the client sends besides is passed over.
    void hello_data()
    {
        QTest::addColumn<QByteArray>("said");
        QTest::addColumn<bool>("replayed");

        const QByteArray longLine = "HELLO: CMD: no_log" + QByteArray(300, ' ') + "\n";
        QTest::newRow("no_log") << "HELLO: IDENT: client ncid 1.6\nHELLO: CMD: no_log\n"_ba << false;
        QTest::newRow("no_log, CR LF, small letters") << "hello: ident: client\r\nhello: cmd: NO_LOG\r\n"_ba << false;
        QTest::newRow("no_log after other lines and a line too long")
            << "GARBAGE\n"_ba + QByteArray(2000, 'x') + "\nHELLO: IDENT: client\nHELLO: CMD: no_log\n"
            << false;
        QTest::newRow("IDENT alone") << "HELLO: IDENT: client ncid 1.6\n"_ba << true;
        QTest::newRow("another command") << "HELLO: IDENT: client\nHELLO: CMD: log\n"_ba << true;
        QTest::newRow("no line end") << "HELLO: CMD: no_log"_ba << true;
        QTest::newRow("a line too long") << longLine << true;
        QTest::newRow("not a HELLO") << "CMD: no_log\n"_ba << true;
    }
    void hello()
    {
        QFETCH(QByteArray, said);
        QFETCH(bool, replayed);
        store(loggedAt(1), loggedName(1), loggedNumber(1));
        replay(10);

        // Connected and said before the server takes the client: its HELLO comes with the connection.
        TestClient &client = connectClient();
        QVERIFY(client.socket.waitForConnected(WaitMs));
        client.socket.write(said);
        while (client.socket.bytesToWrite() > 0)
            QVERIFY(client.socket.waitForBytesWritten(WaitMs));
        QVERIFY(client.waitForStartup());
        const QByteArray log = replayed ? logLine(loggedAt(1), loggedNumber(1), loggedName(1)) + startupEnd()
                                        : "251 Call log not sent\r\n300 End of connection startup\r\n"_ba;
        QCOMPARE(client.received, greeting() + log);

        const QByteArray live = sendCall(u"ANN"_s, u"5551234"_s);
        QVERIFY(client.waitForBytes(greeting().size() + log.size() + live.size()));
        QCOMPARE(client.received, greeting() + log + live);
    }

    // A client that stops reading is dropped once more than the cap waits for it; one that reads
    // gets every line and stays.
    void stalledClientDropped()
    {
        TestClient &reader = startedClient(u"127.0.0.1"_s);
        const quint16 stalled = connectClient(u"127.0.0.2"_s, false).socket.localPort();
        QVERIFY(QTest::qWaitFor([&] { return server->clientAddresses().size() == 2; }, WaitMs));
        QSignalSpy changed(&*server, &NCIDServerProtocol::clientsChanged);

        const QString longName(60000, u'N');
        qsizetype lineSize = 0;
        int sent = 0;
        while (server->clientAddresses().size() == 2 && sent < 2000) {
            lineSize = sendCall(longName, u"5551234"_s).size();
            ++sent;
            QVERIFY(reader.waitForBytes(greeting().size() + startupEnd().size() + sent * lineSize));
        }
        QCOMPARE(server->clientAddresses(), QStringList{u"127.0.0.1"_s});
        QCOMPARE(changed.size(), 1);
        // Not before more than the cap had been written to it.
        QVERIFY(qint64(sent) * lineSize > NCIDServerConnection::MaxBacklogBytes);
        QVERIFY(fixture->appLogLines().contains(u"NCID client 127.0.0.2 dropped: more than 1048576 bytes wait "
                                                "to be sent"_s));
        // Reset: the system keeps nothing of what waited for it (an orderly close would leave the
        // connection in FIN_WAIT1 with all of it, for as long as the client keeps its end open).
        QCOMPARE(serverEndStates(port, stalled), QStringList());

        sendCall(longName, u"5551234"_s);
        QVERIFY(reader.waitForBytes(greeting().size() + startupEnd().size() + (sent + 1) * lineSize));
    }

    // A client stops reading in the middle of a long replay, and the call log is moved to another
    // folder and linked back. The program goes on in the file through the link only once nothing
    // reads the one it let go of, and the replay reads it: the client is dropped, with a line in the
    // log, well within 30 s, and the call that waited meanwhile is written. A client that connects
    // then gets the whole replay, that call with it.
    void stalledReplayHoldsNoCallsOut()
    {
        constexpr int logged = 20000;
        const QDateTime first(QDate(2020, 1, 1), QTime(0, 0));
        {
            const CallLogBatch batch;
            for (int i = 0; i < logged; ++i)
                store(first.addSecs(60LL * i), u"CALLER %1"_s.arg(i % 97), u"31355%1"_s.arg(i, 5, 10, QChar(u'0')));
        }
        replay(logged);
        // A small send buffer, which accepted connections take from the listening socket, keeps
        // the replay from going whole into the system's buffers.
        const int sendBuffer = 16 * 1024;
        QTcpServer *listening = server->findChild<QTcpServer *>();
        QVERIFY(listening);
        QCOMPARE(
            ::setsockopt(int(listening->socketDescriptor()), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer), 0);
        TestClient &stalled = connectClient(u"127.0.0.1"_s, false);
        // Its greeting is there: its replay has begun.
        QVERIFY(QTest::qWaitFor([&] { return stalled.socket.bytesAvailable() > 0; }, WaitMs));
        QCOMPARE(server->clientAddresses(), QStringList{u"127.0.0.1"_s});

        const QString path = Globals::state().CallLogFI;
        const QString moved = fixture->filePath(u"elsewhere/"_s + QFileInfo(path).fileName());
        QVERIFY(QDir().mkpath(QFileInfo(moved).path()));
        QVERIFY(QFile::rename(path, moved));
        QVERIFY(QFile::link(moved, path));
        QElapsedTimer held;
        held.start();
        CIDEntry live;
        live.CIDName = u"LIVE"_s;
        live.CIDNumber = u"5550000"_s;
        live.CIDDate = first.addSecs(60LL * logged);
        Globals::WriteCallToDB(live);
        QCOMPARE(Globals::KeptCallCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(Globals::KeptCallCount(), 0, 60000);
        qInfo("the call waited %lld ms", held.elapsed());
        QVERIFY2(held.elapsed() <= 30000, qPrintable(QString::number(held.elapsed())));
        QCOMPARE(server->clientAddresses(), QStringList());
        QVERIFY2(fixture->appLogLines().filter(u"NCID client 127.0.0.1 dropped: "_s).size() == 1,
                 qPrintable(fixture->appLogLines().join(u'\n')));

        TestClient &later = startedClient();
        QCOMPARE(later.received.count("CIDLOG: "), qsizetype(logged));
        QVERIFY(later.received.endsWith(logLine(live.CIDDate, live.CIDNumber, live.CIDName) + startupEnd()));
    }

    // What a client sends is read and thrown away: the client can send without end, the server
    // holds no more than one chunk of it, and nothing of it is used.
    void clientInputDrained()
    {
        TestClient &talker = startedClient();
        const QStringList logBefore = fixture->appLogLines();
        QSignalSpy changed(&*server, &NCIDServerProtocol::clientsChanged);

        QByteArray chunk = "CID: *DATE*01012026*TIME*0101*NMBR*666*MESG*NONE*NAME*INJECTED*\r\n"_ba;
        while (chunk.size() < 64 * 1024)
            chunk += chunk;
        chunk += QByteArray(64 * 1024, 'x');  // and a long line without an end
        // More than the system's buffers of both ends can hold.
        for (int i = 0; i < 256; ++i)
            talker.socket.write(chunk);
        // QTRY keeps the event loop running while it waits; the server takes one chunk per event.
        QTRY_COMPARE_WITH_TIMEOUT(talker.socket.bytesToWrite(), qint64(0), 60000);
        const QList<QTcpSocket *> sockets = server->findChildren<QTcpSocket *>();
        QCOMPARE(sockets.size(), 1);
        QVERIFY(sockets.front()->bytesAvailable() <= NCIDServerConnection::ReadChunkBytes);

        const QByteArray live = sendCall(u"ANN"_s, u"5551234"_s);
        QVERIFY(talker.waitForBytes(greeting().size() + startupEnd().size() + live.size()));
        QCOMPARE(talker.received, greeting() + startupEnd() + live);
        QCOMPARE(server->clientAddresses(), QStringList{u"127.0.0.1"_s});
        QCOMPARE(changed.size(), 0);
        QCOMPARE(fixture->appLogLines(), logBefore);
    }

    // A "*", CR, LF or NUL in a name or number can't add a field or a line, in a log line or a
    // live line.
    void fieldsCannotBreakOut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("sentName");
        QTest::addColumn<QString>("liveNumber");
        QTest::addColumn<QString>("logNumber");

        QTest::newRow("asterisks") << u"A*NMBR*999"_s << u"5*5"_s << u"A NMBR 999"_s << u"5 5"_s << u"55"_s;
        QTest::newRow("line break") << u"EVIL\r\nCID: *NMBR*666*"_s << u"Private\r\n"_s << u"EVIL  CID:  NMBR 666 "_s
                                    << u"Private  "_s << u"Private  "_s;
        QTest::newRow("NUL") << u"NUL\0X"_s << u"1\n2"_s << u"NUL X"_s << u"1 2"_s << u"12"_s;
    }
    void fieldsCannotBreakOut()
    {
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(QString, sentName);
        QFETCH(QString, liveNumber);
        QFETCH(QString, logNumber);
        const QDateTime when(QDate(2026, 3, 5), QTime(9, 7));
        store(when, name, number);
        replay(1);
        TestClient &client = startedClient();

        sendCall(name, number);
        const QByteArray expected = greeting() + logLine(when, logNumber, sentName) + startupEnd()
                                    + callLine(Globals::Now(), liveNumber, sentName);
        QVERIFY(client.waitForBytes(expected.size()));
        QCOMPARE(client.received, expected);
        QCOMPARE(client.received.count("\r\n"), qsizetype(5));
        QCOMPARE(client.received.count('*'), qsizetype(2 * 11));
    }

    // A call log that can't be read, and rows without a date and time, leave the client with what
    // can be sent, and a log line says why.
    void unreadableCallLog()
    {
        replay(10);
        QVERIFY(db().execute("drop table CALLLOG"));
        QCOMPARE(startedClient().received, greeting() + startupEnd());
        QCOMPARE(fixture->appLogLines().last(),
                 u"NCID server: the call log could not be read: no such table: CALLLOG"_s);
    }
    void undatedRowsSkipped()
    {
        store(loggedAt(1), loggedName(1), loggedNumber(1));
        store(loggedAt(2), loggedName(2), loggedNumber(2));
        QCOMPARE(db().writeCall(u"not a date"_s, u"JUNK"_s, u"1"_s), CallLogDatabase::WriteResult::Written);
        replay(2);
        QCOMPARE(startedClient().received,
                 greeting() + logLine(loggedAt(2), loggedNumber(2), loggedName(2)) + startupEnd());
        QCOMPARE(fixture->appLogLines().last(),
                 u"NCID server: logged calls without a valid date and time not sent to 127.0.0.1: 1"_s);
    }

    // The line about rows without a date is one of the lines a client causes: a client that
    // connects again and again adds one line, then one a minute with a count; another client has
    // its own line.
    void undatedRowsLoggedPerClient()
    {
        store(loggedAt(1), loggedName(1), loggedNumber(1));
        QCOMPARE(db().writeCall(u"not a date"_s, u"JUNK"_s, u"1"_s), CallLogDatabase::WriteResult::Written);
        replay(2);
        const QString line = u"NCID server: logged calls without a valid date and time not sent to %1: 1"_s;
        const auto lines = [&] { return fixture->appLogLines().filter(u"without a valid date"_s); };
        for (int i = 0; i < 5; ++i) {
            TestClient &client = startedClient(u"127.0.0.1"_s);
            QCOMPARE(client.received, greeting() + logLine(loggedAt(1), loggedNumber(1), loggedName(1)) + startupEnd());
            client.socket.disconnectFromHost();
        }
        const QString first = line.arg(u"127.0.0.1"_s);
        QCOMPARE(lines(), QStringList{first});
        startedClient(u"127.0.0.2"_s);
        QCOMPARE(lines(), (QStringList{first, line.arg(u"127.0.0.2"_s)}));

        monotonicMs += PeerFilter::LogIntervalMs;
        peers->writeCounts();
        QCOMPARE(lines(),
                 (QStringList{first, line.arg(u"127.0.0.2"_s), first + u" (4 times since the last such line)"_s}));
    }

    // A number that is no TCP port is not listened on, not even on the port it would wrap round to
    // (the system would pick one for 0): one line says so, once while it stays; a good port
    // listens again, and the bad one is logged again after it.
    void portOutOfRange_data()
    {
        QTest::addColumn<qint64>("value");  // above 65535: that much above a port free to listen on

        QTest::newRow("0") << qint64(0);
        QTest::newRow("negative") << qint64(-1);
        QTest::newRow("a free port + 65536") << qint64(65536);
        QTest::newRow("a free port + 131072") << qint64(131072);
        QTest::newRow("largest") << qint64(std::numeric_limits<qint32>::max());
    }
    void portOutOfRange()
    {
        QFETCH(qint64, value);
        const qint32 bad = value > 0xFFFF && value < std::numeric_limits<qint32>::max() ? qint32(value + freeTcpPort())
                                                                                        : qint32(value);
        const auto lines = [&] { return fixture->appLogLines().filter(u"NCID server could not listen"_s); };
        const QString line = u"NCID server could not listen on port "_s + QString::number(bad) + u": not a TCP port"_s;

        server->ServerPort = bad;
        server->ListenOnPort();
        QVERIFY(!server->isListening());
        QCOMPARE(server->listeningPort(), quint16(0));
        QCOMPARE(lines(), QStringList{line});
        server->ListenOnPort();
        QVERIFY(!server->isListening());
        QCOMPARE(lines(), QStringList{line});

        server->ServerPort = port;
        server->ListenOnPort();
        QVERIFY(server->isListening());
        server->ServerPort = bad;
        server->ListenOnPort();
        QVERIFY(!server->isListening());
        QCOMPARE(lines(), (QStringList{line, line}));
    }

    // A port that another program holds: not listening, and the log says so.
    void portInUse()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::Any, 0));
        server->ServerPort = holder.serverPort();
        server->ListenOnPort();
        QVERIFY(!server->isListening());
        QVERIFY(fixture->appLogLines().last().startsWith(u"NCID server could not listen on port "_s
                                                         + QString::number(holder.serverPort()) + u": "_s));
    }
};

QTEST_GUILESS_MAIN(TestNCIDServer)
#include "tst_ncidserver.moc"
