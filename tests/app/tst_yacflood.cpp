// The real program's YAC listener while one host of the local network floods it with slow
// connections: a YAC server on another address is heard within seconds all the same. The flood
// and the servers are a second host, in a network namespace joined to the program's by a virtual
// link.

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
        QTRY_VERIFY_WITH_TIMEOUT(copy.home.log().contains(u": Starting YAC Client\n"_s), 30000);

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
        QTRY_COMPARE_WITH_TIMEOUT(heard(), u"FIRST SERVER|5550101"_s, 15000);
        const qint64 firstMs = sent.elapsed();

        // The listener drops the flood's first connections after 10 seconds; others take their places.
        QTest::qWait(int(std::max<qint64>(0, 12000 - flooding.elapsed())));
        sent.restart();
        const auto second = sendCall("SECOND SERVER", "5550202");
        QTRY_COMPARE_WITH_TIMEOUT(heard(), u"SECOND SERVER|5550202"_s, 15000);
        qInfo("calls heard %lld ms and %lld ms after they were sent; the flood connected %lld times", firstMs,
              sent.elapsed(), flood.connects);

        // One line for the refused connections of the minute.
        const QString flooder = far.peerV4().toString();
        const QStringList refused = copy.home.log().split(u'\n').filter(u"YAC listener refused "_s + flooder + u':');
        QCOMPARE(refused.size(), 1);
        QVERIFY2(refused.front().endsWith(u": it has 4 connections open already, as many as one host may"_s),
                 qPrintable(refused.front()));
    }
};

QTEST_GUILESS_MAIN(TestYACFlood)
#include "tst_yacflood.moc"
