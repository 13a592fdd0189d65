// The real program's YAC listener while one host of the local network floods it with slow
// connections: a YAC server on another address is heard within seconds all the same. The flood
// and the servers are a second host, in a network namespace joined to the program's by a virtual
// link. And one host's servers that send one after another while the machine is busy: none is
// refused.

#include "FreePorts.h"
#include "PeerNamespace.h"
#include "ProgramRun.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>
#include <QtDBus>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Connections from one address at the far end that each send a byte every 2 seconds and never
// finish; one that is dropped connects again at once. All on the test's event loop.
class SlowFlood
{
public:
    SlowFlood(const PeerNamespace &far, const QHostAddress &from, const QHostAddress &to, quint16 port, int count)
        : mFar(far)
        , mFrom(from)
        , mTo(to)
        , mPort(port)
    {
        for (int i = 0; i < count; ++i)
            open();
        QObject::connect(&mTick, &QTimer::timeout, &mTick, [this] {
            const QList<QTcpSocket *> sockets = mTick.findChildren<QTcpSocket *>();
            for (QTcpSocket *socket : sockets) {
                if (socket->state() == QAbstractSocket::ConnectedState)
                    socket->write("X");
            }
        });
        mTick.start(2000);
    }

    SlowFlood(const SlowFlood &) = delete;
    SlowFlood &operator=(const SlowFlood &) = delete;

    // How many connections the listener has taken, counted as they came.
    qint64 connects = 0;

private:
    // A connection of its own socket, which goes when the connection ends.
    void open()
    {
        auto *socket = new QTcpSocket(&mTick);
        QObject::connect(socket, &QAbstractSocket::connected, &mTick, [this, socket] {
            ++connects;
            socket->write("@");
        });
        // Dropped, refused or never connected: another in its place.
        QObject::connect(socket, &QAbstractSocket::stateChanged, &mTick,
                         [this, socket](QAbstractSocket::SocketState state) {
                             if (state != QAbstractSocket::UnconnectedState)
                                 return;
                             socket->disconnect(&mTick);
                             socket->deleteLater();
                             QMetaObject::invokeMethod(
                                 &mTick, [this] { open(); }, Qt::QueuedConnection);
                         });
        mFar.inside([&] {
            socket->bind(mFrom, 0);
            socket->connectToHost(mTo, mPort);
        });
    }

    const PeerNamespace &mFar;
    QHostAddress mFrom;
    QHostAddress mTo;
    quint16 mPort;
    // The clock of the flood, and the parent of its sockets.
    QTimer mTick;
};

// Processes that keep every processor busy while they live.
class BusyProcessors
{
public:
    explicit BusyProcessors(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto &process = mProcesses.emplace_back(std::make_unique<QProcess>());
            process->start(u"/bin/sh"_s, {u"-c"_s, u"while :; do :; done"_s});
            process->waitForStarted();
        }
    }
    ~BusyProcessors()
    {
        for (const auto &process : mProcesses) {
            process->kill();
            process->waitForFinished();
        }
    }
    BusyProcessors(const BusyProcessors &) = delete;
    BusyProcessors &operator=(const BusyProcessors &) = delete;

    bool allRunning() const
    {
        return std::all_of(mProcesses.cbegin(), mProcesses.cend(),
                           [](const auto &process) { return process->state() == QProcess::Running; });
    }

private:
    std::vector<std::unique_ptr<QProcess>> mProcesses;
};

// A YAC server on 127.0.0.1 that connects, sends `message` a moment later (as a server does once
// it has put its message together) and closes, on a blocking socket of its own: the next one can
// follow at once, whatever the test's event loop does. False when the connection failed or was
// closed before the message went.
bool sendAndClose(quint16 port, const QByteArray &message)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool sent = ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
    if (sent) {
        ::usleep(2000);
        sent = ::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL) == message.size();
    }
    ::close(fd);
    return sent;
}

}  // namespace

class TestYACFlood : public QObject
{
    Q_OBJECT

private slots:
    // 200 slow connections from one address hold only that host's share of the listener's places;
    // the rest are refused with one log line, not left in the listen queue, where they would keep
    // everyone else out. A YAC server on another address that sends its call and closes is heard
    // within 15 seconds, at the flood's start and once the flood's first connections have been
    // dropped for being too slow.
    void slowHostLeavesRoomForOthers()
    {
        PeerNamespace far;
        if (!far.ok())
            QSKIP(qPrintable(far.why()));
        const QList<QHostAddress> servers = far.addPeerAddresses(1);
        QCOMPARE(servers.size(), 1);

        ProgramCopy copy(u"rmx-yac-flood"_s);
        const quint16 port = freeTcpPort();
        copy.start("YACClient=TRUE\nYACClient.ClientListenPort=" + QByteArray::number(port) + "\n");
        QTRY_VERIFY_WITH_TIMEOUT(copy.home.log().contains(u": Starting YAC Client\n"_s), HangMs);

        QElapsedTimer flooding;
        flooding.start();
        SlowFlood flood(far, far.peerV4(), far.hostV4(), port, 200);
        QTest::qWait(3000);

        const auto sendCall = [&](const QByteArray &name, const QByteArray &number) {
            auto server = std::make_shared<QTcpSocket>();
            far.inside([&] {
                server->bind(servers.front(), 0);
                server->connectToHost(far.hostV4(), port);
            });
            server->write("@CALL" + name + '~' + number + '\0');
            server->disconnectFromHost();
            return server;
        };
        const auto heard = [&] { return copy.lastCall().value(0) + u'|' + copy.lastCall().value(2); };

        QElapsedTimer sent;
        sent.start();
        const auto first = sendCall("FIRST SERVER", "5550101");
        QTRY_COMPARE_WITH_TIMEOUT(heard(), u"FIRST SERVER|5550101"_s, HangMs);
        const qint64 firstMs = sent.elapsed();

        // The listener drops the flood's first connections after 10 seconds; others take their places.
        QTest::qWait(int(std::max<qint64>(0, 12000 - flooding.elapsed())));
        sent.restart();
        const auto second = sendCall("SECOND SERVER", "5550202");
        QTRY_COMPARE_WITH_TIMEOUT(heard(), u"SECOND SERVER|5550202"_s, HangMs);
        qInfo("calls heard %lld ms and %lld ms after they were sent; the flood connected %lld times", firstMs,
              sent.elapsed(), flood.connects);

        // One line for the refused connections of the minute.
        const QString flooder = far.peerV4().toString();
        const QStringList refused = copy.home.log().split(u'\n').filter(u"YAC listener refused "_s + flooder + u':');
        QCOMPARE(refused.size(), 1);
        QVERIFY2(refused.front().endsWith(u": it has 4 connections open already, as many as one host may"_s),
                 qPrintable(refused.front()));
    }

    // One host's servers that connect, send their call and close one after another while the
    // machine is busy with more processes than it has processors: the program falls behind, and
    // several servers that have closed wait to be read when it takes one that is still sending.
    // Those hold no place, so none of the host's servers is refused: every call is stored. Three
    // times, a program each.
    void oneHostBackToBackUnderLoad_data()
    {
        QTest::addColumn<int>("run");
        for (int run = 1; run <= 3; ++run)
            QTest::addRow("run %d", run) << run;
    }
    void oneHostBackToBackUnderLoad()
    {
        QFETCH(int, run);
        constexpr int senders = 30;
        ProgramCopy copy(u"rmx-yac-busy-%1"_s.arg(run));
        const quint16 port = freeTcpPort();
        copy.start("YACClient=TRUE\nYACClient.ClientListenPort=" + QByteArray::number(port)
                   + "\nYACClientLogCalls=TRUE\nCallShow=FALSE\n");
        QTRY_VERIFY_WITH_TIMEOUT(copy.home.log().contains(u": Starting YAC Client\n"_s), HangMs);

        QStringList expected;
        int failed = 0;
        {
            const BusyProcessors busy(12);
            QVERIFY(busy.allRunning());
            QTest::qWait(500);
            for (int i = 1; i <= senders; ++i) {
                const QByteArray name = "RUN " + QByteArray::number(run) + " CALLER " + QByteArray::number(i);
                const QByteArray number = QByteArray::number(5550000 + 100 * run + i);
                if (!sendAndClose(port, "@CALL" + name + '~' + number + '\0'))
                    ++failed;
                expected.append(QString::fromLatin1(number + '|' + name));
            }
            // Under the load, until every call is stored or the listener has turned one away.
            const auto stored = [&] {
                return sqliteShell(copy.home.callLog(), u"select CIDNUMBER || '|' || CIDNAME from CALLLOG"_s);
            };
            const auto refusedOrDropped = [&] { return copy.home.log().split(u'\n').filter(u"YAC listener "_s); };
            QTRY_VERIFY_WITH_TIMEOUT(stored().size() >= senders || !refusedOrDropped().isEmpty(), HangMs);
            QVERIFY2(refusedOrDropped().isEmpty(), qPrintable(refusedOrDropped().join(u'\n')));
            QCOMPARE(failed, 0);
            QStringList rows = stored();
            rows.sort();
            expected.sort();
            QCOMPARE(rows, expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestYACFlood)
#include "tst_yacflood.moc"
