// The real program against one peer that floods it for 20 seconds, by NCID (a server that greets
// again and again, each time with a line it can't date), by KITE (one call a thousand times a
// second) and by YAC (one call on new connections as fast as they go): the application log grows
// by a few lines, whatever the peer does. And one IPv6 host, on a second host's network namespace,
// that takes many addresses of its /64 to fill the NCID server's and the YAC listener's places: it
// holds one host's share, and another host is greeted and its call stored at once.

#include "FreePorts.h"
#include "KITEWire.h"
#include "PeerNamespace.h"
#include "ProgramRun.h"
#include "TestNCIDServer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int FloodMs = 20000;
// What the flood may add to the application log at the most.
constexpr int MostLines = 30;

qsizetype logLines(const ProgramHome &home)
{
    return home.log().count(u'\n');
}

qint64 rowCount(const QString &database)
{
    return sqliteShell(database, u"select count(*) from CALLLOG"_s).value(0).toLongLong();
}

// Runs `step` again and again for FloodMs, the event loop turning between.
template <typename Step>
void flood(Step step)
{
    QElapsedTimer since;
    since.start();
    while (since.elapsed() < FloodMs) {
        step();
        QCoreApplication::processEvents();
    }
}

}  // namespace

class TestPeerFloods : public QObject
{
    Q_OBJECT

private slots:
    // An NCID server that greets and replays one undated line, again and again: each replay's
    // summary is the server's doing, a few lines a minute.
    void ncidServerGreetingAgainAndAgain()
    {
        ProgramCopy copy(u"rmx-flood-ncid"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        TestServer server;
        server.replay = [](int) { return QByteArray(); };
        copy.start(clientSettings(server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 1, HangMs);
        QTest::qWait(1000);
        const qsizetype before = logLines(copy.home);
        const QByteArray round =
            lines({"200 Server: ncidd (NCID) 1.6", "CIDLOG: *DATE*02302024*TIME*0907*NMBR*1*MESG*NONE*NAME*A*"});
        flood([&] {
            if (server.peers[0]->bytesToWrite() < 64 * 1024)
                server.peers[0]->write(round.repeated(50));
        });
        QTest::qWait(2000);
        const qsizetype added = logLines(copy.home) - before;
        QVERIFY2(added <= MostLines, qPrintable(copy.home.log().right(3000)));
        QVERIFY(copy.home.log().contains(u"NCID Client: replayed calls without a valid date and time, skipped: 1"_s));
    }

    // A KITE peer that sends the same call a thousand times a second: the call log's lines about it
    // (stored already) are the peer's doing, a few a minute.
    void kitePeerSendingOneCallAgain()
    {
        ProgramCopy copy(u"rmx-flood-kite"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        const quint16 kitePort = freeUdpPort();
        copy.start("KITEClient=TRUE\nKITEClient.ClientServerIP=127.0.0.1\nKITEClient.ClientServerPort="
                   + QByteArray::number(freeUdpPort()) + "\nKITEClient.ListenPort=" + QByteArray::number(kitePort)
                   + "\nKITEClientLogCalls=TRUE\nCallShow=FALSE\n");
        QTest::qWait(1000);
        const qsizetype before = logLines(copy.home);
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress::LocalHost, 0));
        const QByteArray datagram = kiteDatagram(3, 0, "AGAIN AND AGAIN", "3135550777");
        QElapsedTimer pace;
        pace.start();
        qint64 sent = 0;
        flood([&] {
            for (; sent < pace.elapsed(); ++sent)
                sender.writeDatagram(datagram, QHostAddress::LocalHost, kitePort);
        });
        QTest::qWait(2000);
        const qsizetype added = logLines(copy.home) - before;
        QVERIFY2(added <= MostLines, qPrintable(copy.home.log().right(3000)));
        QVERIFY(rowCount(copy.home.callLog()) > 0);
    }

    // A YAC sender that sends the same call on new connections, one after the other.
    void yacSenderSendingOneCallAgain()
    {
        ProgramCopy copy(u"rmx-flood-yac"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        const quint16 yacPort = freeTcpPort();
        copy.start("YACClient=TRUE\nYACClient.ClientListenPort=" + QByteArray::number(yacPort)
                   + "\nYACClientLogCalls=TRUE\nCallShow=FALSE\n");
        QTest::qWait(1000);
        const qsizetype before = logLines(copy.home);
        int sent = 0;
        flood([&] {
            QTcpSocket sender;
            sender.connectToHost(QHostAddress::LocalHost, yacPort);
            if (!sender.waitForConnected(5000))
                return;
            sender.write(QByteArray("@CALLAGAIN AND AGAIN~3135550888\0", 32));
            sender.disconnectFromHost();
            if (sender.state() != QAbstractSocket::UnconnectedState)
                sender.waitForDisconnected(5000);
            ++sent;
        });
        QTest::qWait(2000);
        const qsizetype added = logLines(copy.home) - before;
        QVERIFY2(added <= MostLines, qPrintable(copy.home.log().right(3000)));
        QVERIFY2(sent > 100, qPrintable(QString::number(sent)));
        QVERIFY(rowCount(copy.home.callLog()) > 0);
    }

    // One IPv6 host with many addresses of its /64 tries to take every place of the NCID server
    // and of the YAC listener: it holds one host's share, and another host is greeted and its YAC
    // call stored within seconds.
    void oneNetworkIsOneHost()
    {
        PeerNamespace ns;
        if (!ns.ok())
            QSKIP(qPrintable(ns.why()));
        const QList<QHostAddress> addresses = ns.addPeerAddresses6(20);
        QCOMPARE(addresses.size(), 20);
        ProgramCopy copy(u"rmx-flood-64"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        const quint16 ncidPort = freeTcpPort();
        const quint16 yacPort = freeTcpPort();
        copy.start("NCIDServer=TRUE\nNCIDServer.ServerPort=" + QByteArray::number(ncidPort)
                   + "\nYACClient=TRUE\nYACClient.ClientListenPort=" + QByteArray::number(yacPort)
                   + "\nYACClientLogCalls=TRUE\nCallShow=FALSE\n");

        // Six addresses ask for ten NCID places each, more than the server has; each address
        // holds four YAC connections that never finish their message.
        std::vector<std::unique_ptr<QTcpSocket>> ncid;
        std::vector<std::unique_ptr<QTcpSocket>> yac;
        QVERIFY(ns.inside([&] {
            for (int a = 0; a < 20; ++a) {
                for (int i = 0; a < 6 && i < 10; ++i) {
                    ncid.push_back(std::make_unique<QTcpSocket>());
                    if (!ncid.back()->bind(addresses[a], 0))
                        return false;
                    ncid.back()->connectToHost(ns.hostV6(), ncidPort);
                }
                for (int i = 0; i < 4; ++i) {
                    yac.push_back(std::make_unique<QTcpSocket>());
                    if (!yac.back()->bind(addresses[a], 0))
                        return false;
                    yac.back()->connectToHost(ns.hostV6(), yacPort);
                }
            }
            return true;
        }));
        for (const auto &socket : yac)
            QTRY_VERIFY_WITH_TIMEOUT(socket->state() != QAbstractSocket::ConnectingState, HangMs);
        for (const auto &socket : yac) {
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write("@CALLSLOW");
        }
        const auto greeted = [](QTcpSocket &socket) {
            return socket.bytesAvailable() > 0 || socket.state() == QAbstractSocket::UnconnectedState;
        };
        for (const auto &socket : ncid)
            QTRY_VERIFY_WITH_TIMEOUT(greeted(*socket), HangMs);
        const auto held = std::count_if(ncid.cbegin(), ncid.cend(), [](const auto &socket) {
            return socket->state() == QAbstractSocket::ConnectedState && socket->peek(4) == "200 ";
        });
        QCOMPARE(held, 10);

        // Another host: the far end's IPv4 address.
        QElapsedTimer other;
        other.start();
        std::unique_ptr<QTcpSocket> client;
        std::unique_ptr<QTcpSocket> sender;
        QVERIFY(ns.inside([&] {
            client = std::make_unique<QTcpSocket>();
            sender = std::make_unique<QTcpSocket>();
            if (!client->bind(ns.peerV4(), 0) || !sender->bind(ns.peerV4(), 0))
                return false;
            client->connectToHost(ns.hostV4(), ncidPort);
            sender->connectToHost(ns.hostV4(), yacPort);
            return true;
        }));
        QTRY_VERIFY_WITH_TIMEOUT(client->bytesAvailable() > 0, HangMs);
        QVERIFY(client->peek(4) == "200 ");
        QTRY_COMPARE_WITH_TIMEOUT(sender->state(), QAbstractSocket::ConnectedState, HangMs);
        sender->write(QByteArray("@CALLOTHER HOST~3135559999\0", 27));
        sender->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(
            sqliteShell(copy.home.callLog(), u"select CIDNAME from CALLLOG where CIDNUMBER = '3135559999'"_s),
            QStringList{u"OTHER HOST"_s}, HangMs);
        qInfo("the other host was greeted and its call stored within %lld ms", other.elapsed());
        QVERIFY(other.elapsed() < 15000);
    }

    // 300 addresses of one IPv6 /64 each send a YAC call that the call log refuses for good (its
    // CALLLOG has other columns), then another host sends three: the other host's calls are named,
    // not crowded out by one network's many addresses; and after the program quits, the log
    // accounts for every call.
    void lostCallsOfOneNetworkAndAnotherHost()
    {
        PeerNamespace ns;
        if (!ns.ok())
            QSKIP(qPrintable(ns.why()));
        const QList<QHostAddress> addresses = ns.addPeerAddresses6(300);
        QCOMPARE(addresses.size(), 300);
        ProgramCopy copy(u"rmx-flood-lost"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        QDir().mkpath(copy.home.dataFolder());
        QCOMPARE(
            sqliteShell(copy.home.callLog(), u"create table CALLLOG (ID integer primary key, NOTE text not null);"_s),
            QStringList());
        const quint16 yacPort = freeTcpPort();
        copy.start("YACClient=TRUE\nYACClient.ClientListenPort=" + QByteArray::number(yacPort)
                   + "\nYACClientLogCalls=TRUE\nCallShow=FALSE\n");

        // One call from `from`, sent whole; returns once the program has shown it.
        const auto send = [&](const QHostAddress &from, const QHostAddress &to, const QByteArray &name,
                              const QByteArray &number) {
            std::unique_ptr<QTcpSocket> sender;
            QVERIFY(ns.inside([&] {
                sender = std::make_unique<QTcpSocket>();
                if (!sender->bind(from, 0))
                    return false;
                sender->connectToHost(to, yacPort);
                return true;
            }));
            QVERIFY(sender->waitForConnected(HangMs));
            sender->write("@CALL" + name + '~' + number);
            sender->disconnectFromHost();
            QTRY_COMPARE_WITH_TIMEOUT(copy.lastCall().value(0), QString::fromLatin1(name), HangMs);
        };
        for (int i = 0; i < addresses.size(); ++i)
            send(addresses[i], ns.hostV6(), "NETWORK " + QByteArray::number(i),
                 "31355" + QByteArray::number(10000 + i));
        for (int i = 0; i < 3; ++i)
            send(ns.peerV4(), ns.hostV4(), "OTHER HOST " + QByteArray::number(i), "3135529999");
        for (int i = 0; i < 3; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(
                copy.home.log().contains(u"CIDNAME=OTHER HOST "_s + QString::number(i) + u" CIDNUMBER=3135529999 ("_s),
                HangMs);
        stopProgram(copy.program);

        // Each call is named, or counted in a line that names the last of them.
        static const QRegularExpression counted(u" \\((\\d+) times since the last such line\\)$"_s);
        qint64 accounted = 0;
        const QStringList lines = copy.home.log().split(u'\n').filter(u"Error, call record not written: "_s);
        for (const QString &line : lines) {
            const QRegularExpressionMatch times = counted.match(line);
            accounted += times.hasMatch() ? times.captured(1).toLongLong() : 1;
        }
        QCOMPARE(accounted, 303);
        QVERIFY2(lines.size() <= 20, qPrintable(lines.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestPeerFloods)
#include "tst_peerfloods.moc"
