// Two copies of the real program on 127.0.0.1 that serve each other: each a KITE client of the
// other's KITE server (what the default broadcast set-up gives on two hosts), or one a KITE client
// and the other an NCID client, naming their servers by host name. Each is given a thousand calls
// of its own at once, and each copy's NCID server tells the test about every call the copy
// processes: every call is processed at most twice on each copy (its own calls once), and the two
// fall quiet within seconds.

#include "FreePorts.h"
#include "ProgramRun.h"

#include <QTcpSocket>
#include <QtDBus>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int CallsEach = 1000;
// The bus of a test of its own answers at most 128 calls waiting for their replies per connection.
constexpr int CallsInFlight = 100;

// An NCID client of the test: it counts the live call lines of one copy by their number.
class CallCounter
{
public:
    bool connectTo(quint16 port)
    {
        for (int attempt = 0; attempt < 40 && socket.state() != QAbstractSocket::ConnectedState; ++attempt) {
            if (attempt > 0)
                QTest::qWait(250);
            socket.abort();
            socket.connectToHost(QHostAddress::LocalHost, port);
            socket.waitForConnected(5000);
        }
        return socket.state() == QAbstractSocket::ConnectedState;
    }

    // Takes every complete line received so far.
    void read()
    {
        buffer += socket.readAll();
        for (qsizetype end; (end = buffer.indexOf("\r\n")) >= 0;) {
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 2);
            if (!line.startsWith("CID: "))
                continue;
            const QList<QByteArray> fields = line.split('*');
            const qsizetype at = fields.indexOf("NMBR");
            if (at >= 0 && at + 1 < fields.size()) {
                ++counts[QString::fromUtf8(fields.at(at + 1))];
                ++lines;
            }
        }
    }

    QTcpSocket socket;
    QByteArray buffer;
    QHash<QString, int> counts;  // number -> how many times the copy processed it
    qint64 lines = 0;
};

QString numberOf(int copy, int call)
{
    return QString::number(2'000'000'000LL + qint64(copy) * 100'000'000LL + call);
}

// The ports of one copy.
struct Ports
{
    quint16 kiteServer = freeUdpPort();
    quint16 kiteClient = freeUdpPort();
    quint16 ncidServer = freeTcpPort();
};

// Every copy serves NCID (to the test, at least); it shows no window for a call and stores none.
QByteArray common(const Ports &own)
{
    const QByteArray quiet = "CallShow=FALSE\nKITEClientLogCalls=FALSE\nNCIDClientLogCalls=FALSE\n";
    return quiet + "NCIDServer=TRUE\nNCIDServer.ServerPort=" + QByteArray::number(own.ncidServer) + "\n";
}

QByteArray kiteServer(const Ports &own)
{
    return "KITEServer=TRUE\nKITEServer.ListenPort=" + QByteArray::number(own.kiteServer) + "\n";
}

QByteArray kiteClientOf(const Ports &own, const Ports &server, const QByteArray &address)
{
    return "KITEClient=TRUE\nKITEClient.ClientServerIP=" + address + "\nKITEClient.ClientServerPort="
           + QByteArray::number(server.kiteServer) + "\nKITEClient.ListenPort=" + QByteArray::number(own.kiteClient)
           + "\nKITEClient.ClientResubscribeTime=300\n";
}

QByteArray ncidClientOf(const Ports &server, const QByteArray &address)
{
    return "NCIDClient=TRUE\nNCIDClient.ClientServerIP=" + address
           + "\nNCIDClient.ClientServerPort=" + QByteArray::number(server.ncidServer) + "\n";
}

}  // namespace

class TestNetworkPeers : public QObject
{
    Q_OBJECT

private slots:
    void twoCopiesServingEachOtherFallQuiet_data()
    {
        QTest::addColumn<QString>("wiring");
        QTest::newRow("KITE both ways") << u"KITE"_s;
        QTest::newRow("KITE one way, NCID the other, by host name") << u"KITE and NCID"_s;
    }

    void twoCopiesServingEachOtherFallQuiet()
    {
        QFETCH(QString, wiring);
        ProgramCopy first(u"rmx-loop-first"_s);
        ProgramCopy second(u"rmx-loop-second"_s);
        const Ports ports[2];
        if (wiring == u"KITE"_s) {
            first.start(common(ports[0]) + kiteServer(ports[0]) + kiteClientOf(ports[0], ports[1], "127.0.0.1"));
            second.start(common(ports[1]) + kiteServer(ports[1]) + kiteClientOf(ports[1], ports[0], "127.0.0.1"));
        } else {
            // The NCID server is up before its client connects; the KITE client subscribes again
            // every second until its server is there.
            second.start(common(ports[1]) + kiteClientOf(ports[1], ports[0], "localhost"));
            first.start(common(ports[0]) + kiteServer(ports[0]) + ncidClientOf(ports[1], "localhost"));
        }
        ProgramCopy *copies[2] = {&first, &second};
        CallCounter counters[2];
        for (int copy = 0; copy < 2; ++copy)
            QVERIFY(counters[copy].connectTo(ports[copy].ncidServer));
        const auto readAll = [&] {
            for (CallCounter &counter : counters)
                counter.read();
        };
        // Both clients have subscribed to the other's server (a subscribe goes out every second).
        QTest::qWait(2500);

        // A thousand distinct calls to each copy, as fast as its remote control takes them.
        QList<QDBusPendingCall> pending[2];
        int sent[2] = {0, 0};
        const auto inFlight = [&](int copy) {
            pending[copy].removeIf([](const QDBusPendingCall &call) { return call.isFinished(); });
            return int(pending[copy].size());
        };
        while (sent[0] < CallsEach || sent[1] < CallsEach) {
            for (int copy = 0; copy < 2; ++copy) {
                QDBusConnection bus = copies[copy]->connection();
                while (sent[copy] < CallsEach && inFlight(copy) < CallsInFlight) {
                    const QString number = numberOf(copy, sent[copy]++);
                    pending[copy].append(
                        bus.asyncCall(remoteCall(u"SendTestCall"_s, {u"Caller "_s + number, number}), 120000));
                }
            }
            QTest::qWait(10);
            readAll();
        }
        QTRY_VERIFY_WITH_TIMEOUT(inFlight(0) == 0 && inFlight(1) == 0, 120000);

        // Quiet: no call for three seconds, within a minute; and still none five seconds later.
        QElapsedTimer since;
        since.start();
        qint64 lastLines = -1;
        QElapsedTimer still;
        while (since.elapsed() < 60000) {
            QTest::qWait(100);
            readAll();
            const qint64 lines = counters[0].lines + counters[1].lines;
            if (lines != lastLines) {
                lastLines = lines;
                still.start();
            } else if (still.elapsed() >= 3000) {
                break;
            }
        }
        const qint64 quietAfter = since.elapsed();
        QTest::qWait(5000);
        readAll();
        QCOMPARE(counters[0].lines + counters[1].lines, lastLines);
        qInfo("quiet %lld ms after the last test call was answered; calls processed: %lld and %lld", quietAfter,
              counters[0].lines, counters[1].lines);

        for (int copy = 0; copy < 2; ++copy) {
            const CallCounter &counter = counters[copy];
            for (auto it = counter.counts.cbegin(); it != counter.counts.cend(); ++it)
                QVERIFY2(it.value() <= 2,
                         qPrintable(u"copy %1 processed %2 %3 times"_s.arg(copy).arg(it.key()).arg(it.value())));
            // Its own calls, each exactly once: the other copy's copy of it is known when it comes back.
            for (int call = 0; call < CallsEach; ++call)
                QVERIFY2(counter.counts.value(numberOf(copy, call)) == 1, qPrintable(numberOf(copy, call)));
        }
        // The copies did pass calls to each other.
        QVERIFY(counters[0].lines > CallsEach && counters[1].lines > CallsEach);

        // The calls that came back are dropped with a line for the other copy, the rest counted.
        for (ProgramCopy *copy : copies) {
            const QString log = copy->home.log();
            qInfo("log: %lld bytes", qint64(log.toUtf8().size()));
            QVERIFY2(log.count(u": Network call dropped, our own coming back from 127.0.0.1: "_s) <= 1,
                     qPrintable(log));
            QVERIFY2(log.size() < 16 * 1024, qPrintable(log.right(3000)));
        }
    }

    // A server name that can't be found leaves one line for each client in the log, however
    // often the client tries again.
    void serverNamesNotFound()
    {
        ProgramCopy copy(u"rmx-names"_s);
        const Ports own;
        Ports other;
        copy.start(common(own) + kiteClientOf(own, other, "no-such-host.invalid")
                   + ncidClientOf(other, "no-such-host.invalid"));
        const auto lines = [&](const QString &text) { return copy.home.log().count(text); };
        const QString kite = u": KITE client could not find its server no-such-host.invalid: "_s;
        const QString ncid = u": NCID Client could not find its server no-such-host.invalid: "_s;
        QTRY_VERIFY_WITH_TIMEOUT(lines(kite) == 1 && lines(ncid) == 1, 30000);
        QVERIFY(copy.home.log().contains(u": NCID Client Disconncted from server (2)\n"_s));
        // The KITE client tries every second.
        QTest::qWait(3000);
        QCOMPARE(lines(kite), 1);
        QCOMPARE(lines(ncid), 1);
        QCOMPARE(copy.lastCall().size(), 5);
    }
};

QTEST_GUILESS_MAIN(TestNetworkPeers)
#include "tst_networkpeers.moc"
