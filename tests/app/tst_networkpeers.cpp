// Copies of the real program that serve each other. Two on 127.0.0.1: each a KITE client of the
// other's KITE server (what the default broadcast set-up gives on two hosts), or one a KITE client
// and the other an NCID client, naming their servers by host name; each is given a thousand calls
// of its own at once. Copies on one machine (two, or three in a ring) with a YAC sender there,
// whose calls and redials every copy processes once each. Two on two hosts (a network namespace for
// the second), each reaching the other at another address than the one the other hands calls to.
// One copy that hands calls on to 255 subscribers, one of which sends calls of its own. And a
// host with two sources of its own, a YAC sender and an NCID or KITE server, that one caller comes
// by one after the other, by one address family or one by each, while the copy hands calls on to a
// client on its own machine. A host with IPv4 and IPv6 whose copy takes our calls by one family
// and hands them back by the other (or by IPv4 alone), and its YAC sender, also at another address
// of one family, through a tunnel, or with our neighbour entry for it gone. Each copy's NCID server
// tells the test about every call the copy processes: every call is processed at most twice on
// each copy (its own calls once), no genuine call is dropped, and the copies fall quiet within
// seconds.

#include "FreePorts.h"
#include "KITEWire.h"
#include "PeerNamespace.h"
#include "ProgramRun.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtDBus>
#include <QtTest>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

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
            socket.waitForConnected(HangMs);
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

QByteArray ncidServer(const Ports &own)
{
    return "NCIDServer=TRUE\nNCIDServer.ServerPort=" + QByteArray::number(own.ncidServer) + "\n";
}

// Every copy serves NCID (to the test, at least); it shows no window for a call and stores none.
QByteArray common(const Ports &own)
{
    return "CallShow=FALSE\nKITEClientLogCalls=FALSE\nNCIDClientLogCalls=FALSE\n" + ncidServer(own);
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

// The number of a call that shows that a copy's calls reach the other copy.
QString probeNumber(int copy, int attempt)
{
    return QString::number(3'135'590'000LL + copy * 100 + attempt);
}

// Whether a test call of each of two copies reaches the other, whose calls `counters` count (the
// other's NCID server's lines): each copy tries again, a second apart, up to thirty times. A call
// made before is not sent again, so each try is a call of its own.
bool reachEachOther(std::array<ProgramCopy *, 2> copies, CallCounter (&counters)[2])
{
    for (int from = 0; from < 2; ++from) {
        CallCounter &other = counters[1 - from];
        const auto reached = [&](const QString &number) {
            return QTest::qWaitFor(
                [&] {
                    other.read();
                    return other.counts.contains(number);
                },
                1000);
        };
        int tries = 0;
        do
            copies[size_t(from)]->testCall(u"PROBE"_s, probeNumber(from, ++tries));
        while (!reached(probeNumber(from, tries)) && tries < 30);
        if (!other.counts.contains(probeNumber(from, tries)))
            return false;
    }
    return true;
}

// How many times each number is in the copy's call log.
QHash<QString, int> storedNumbers(const ProgramHome &home)
{
    QHash<QString, int> numbers;
    if (!QFile::exists(home.callLog()))
        return numbers;
    const QStringList rows =
        sqliteShell(home.callLog(), u"select CIDNUMBER || '|' || count(*) from CALLLOG group by CIDNUMBER"_s);
    for (const QString &row : rows)
        numbers.insert(row.section(u'|', 0, 0), row.section(u'|', 1).toInt());
    return numbers;
}

// Waits until no counter has received a call line for `stillMs`, at most `withinMs`; true when
// they fell quiet.
bool fallQuiet(QList<CallCounter *> counters, qint64 withinMs, qint64 stillMs = 3000)
{
    QElapsedTimer since;
    since.start();
    QElapsedTimer still;
    still.start();
    qint64 last = -1;
    while (since.elapsed() < withinMs) {
        QTest::qWait(100);
        qint64 lines = 0;
        for (CallCounter *counter : counters) {
            counter->read();
            lines += counter->lines;
        }
        if (lines != last) {
            last = lines;
            still.start();
        } else if (still.elapsed() >= stillMs) {
            return true;
        }
    }
    return false;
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
        QTRY_VERIFY_WITH_TIMEOUT(inFlight(0) == 0 && inFlight(1) == 0, HangMs);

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

    // Two copies on one machine, each a KITE client of the other's KITE server, and a sender of
    // calls on the same machine: each sees the other, and the sender, at 127.0.0.1, and tells them
    // apart by their ports. Two hundred calls of the sender to the first copy are processed at most
    // twice by each copy, and the copies fall quiet.
    void twoCopiesOnOneMachineAndALocalSender()
    {
        ProgramCopy first(u"rmx-onehost-first"_s);
        ProgramCopy second(u"rmx-onehost-second"_s);
        const Ports ports[2];
        // The copies hand calls on as they received them: a call comes back as it went.
        const QByteArray asReceived = "SendConvertedToClient=FALSE\nSendFormattedNumberToClient=FALSE\n";
        first.start(common(ports[0]) + asReceived + kiteServer(ports[0])
                    + kiteClientOf(ports[0], ports[1], "127.0.0.1"));
        second.start(common(ports[1]) + asReceived + kiteServer(ports[1])
                     + kiteClientOf(ports[1], ports[0], "127.0.0.1"));
        CallCounter counters[2];
        for (int copy = 0; copy < 2; ++copy)
            QVERIFY(counters[copy].connectTo(ports[copy].ncidServer));
        QTest::qWait(2500);

        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress::LocalHost, 0));
        constexpr int Calls = 200;
        for (int i = 0; i < Calls; ++i) {
            sender.writeDatagram(kiteDatagram(3, 0, "LOCAL SENDER", QByteArray::number(3135580000LL + i)),
                                 QHostAddress::LocalHost, ports[0].kiteClient);
            if (i % 20 == 19)
                QTest::qWait(50);
        }
        QVERIFY(fallQuiet({&counters[0], &counters[1]}, 60000));
        const qint64 settled = counters[0].lines + counters[1].lines;
        QTest::qWait(3000);
        for (CallCounter &counter : counters)
            counter.read();
        QCOMPARE(counters[0].lines + counters[1].lines, settled);
        qInfo("calls processed: %lld and %lld", counters[0].lines, counters[1].lines);
        for (int copy = 0; copy < 2; ++copy) {
            QVERIFY2(counters[copy].lines <= 2 * Calls, qPrintable(QString::number(counters[copy].lines)));
            for (int i = 0; i < Calls; ++i)
                QVERIFY(counters[copy].counts.value(QString::number(3135580000LL + i)) >= 1);
        }
    }

    // Copies on one machine that serve each other (two, each a server and a client of the other, by
    // KITE or by NCID one way; three in a ring by KITE), and a YAC sender on that machine sending ten calls to the
    // first one, with names that the copies show and send on as they are or with no name, then one caller three times,
    // two seconds apart. A YAC sender connects from a new port each time, so its calls have no fixed port; a call
    // coming back from another copy's KITE server is not the sender sending it again. Every copy processes and stores
    // each call once, and the caller three times, and runs the number's script as often; then they fall quiet.
    void copiesOnOneMachineAndAYACSender_data()
    {
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("serverOffset");  // copy i is a client of copy i + serverOffset
        QTest::addColumn<bool>("firstByNCID");  // the first copy is an NCID client, not a KITE one
        QTest::newRow("two, each a KITE client of the other") << 2 << 1 << false;
        QTest::newRow("two, an NCID client one way, a KITE client the other") << 2 << 1 << true;
        QTest::newRow("three in a ring, each a KITE client of the next") << 3 << 1 << false;
        QTest::newRow("three in a ring, each serving the next") << 3 << 2 << false;
    }

    void copiesOnOneMachineAndAYACSender()
    {
        QFETCH(int, copies);
        QFETCH(int, serverOffset);
        QFETCH(bool, firstByNCID);
        struct Call
        {
            QByteArray name;
            QString number;
        };
        QList<Call> calls;
        for (int i = 0; i < 10; ++i)
            calls.append(
                {i % 2 == 0 ? "Caller " + QByteArray::number(i) : QByteArray(), QString::number(3135540000LL + i)});
        const QString redialed = u"3135540100"_s;

        const std::vector<Ports> ports(static_cast<size_t>(copies));  // each made on its own, with ports of its own
        const quint16 yacPort = freeTcpPort();
        QByteArray substitutions;
        for (const Call &call : std::as_const(calls))
            substitutions += call.number.toLatin1() + "||record.sh\n";
        substitutions += redialed.toLatin1() + "||record.sh\nDefault||None\n";
        std::vector<std::unique_ptr<ProgramCopy>> programs;
        for (int i = 0; i < copies; ++i) {
            programs.push_back(std::make_unique<ProgramCopy>(u"rmx-yac-ring-%1"_s.arg(i)));
            const ProgramHome &home = programs.back()->home;
            home.write(u"data/RingmarkX/RingmarkX Substitution List"_s, substitutions);
            home.write(u"data/RingmarkX/Scripts/record.sh"_s,
                       "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$2\" >> \"$HOME/script-calls\"\n");
            QFile::setPermissions(home.path(u"data/RingmarkX/Scripts/record.sh"_s),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // The last first: the first copy's NCID client finds its server up when it starts.
        for (int i = copies - 1; i >= 0; --i) {
            const Ports &own = ports[size_t(i)];
            const Ports &server = ports[size_t((i + serverOffset) % copies)];
            const QByteArray yac =
                i == 0 ? "YACClient=TRUE\nYACClient.ClientListenPort=" + QByteArray::number(yacPort) + "\n" : "";
            const QByteArray client =
                i == 0 && firstByNCID ? ncidClientOf(server, "127.0.0.1") : kiteClientOf(own, server, "127.0.0.1");
            programs[size_t(i)]->start("CallShow=FALSE\nKITEClientLogCalls=TRUE\nNCIDClientLogCalls=TRUE\n"
                                       "YACClientLogCalls=TRUE\n"
                                       + ncidServer(own) + kiteServer(own) + client + yac);
        }
        std::vector<std::unique_ptr<CallCounter>> counters;
        QList<CallCounter *> all;
        for (int i = 0; i < copies; ++i) {
            counters.push_back(std::make_unique<CallCounter>());
            QVERIFY(counters.back()->connectTo(ports[size_t(i)].ncidServer));
            all.append(counters.back().get());
        }
        const auto linesOfAll = [&] {
            qint64 lines = 0;
            for (CallCounter *counter : std::as_const(all)) {
                counter->read();
                lines += counter->lines;
            }
            return lines;
        };
        // Every client has subscribed: a call made at each copy reaches every copy (a subscribe
        // goes out every second). Each try is a call of its own.
        for (int from = 0; from < copies; ++from) {
            const auto reachedAll = [&](const QString &number) {
                return QTest::qWaitFor(
                    [&] {
                        linesOfAll();
                        return std::all_of(all.cbegin(), all.cend(), [&](const CallCounter *counter) {
                            return counter->counts.contains(number);
                        });
                    },
                    1000);
            };
            int tries = 0;
            do
                programs[size_t(from)]->testCall(u"PROBE"_s, probeNumber(from, ++tries));
            while (!reachedAll(probeNumber(from, tries)) && tries < 30);
            QVERIFY2(tries < 30, "the copies don't reach each other");
        }

        const auto sendByYAC = [&](const QByteArray &name, const QString &number) {
            QTcpSocket sender;
            sender.connectToHost(QHostAddress::LocalHost, yacPort);
            if (!sender.waitForConnected(HangMs))
                return false;
            sender.write("@CALL" + name + '~' + number.toLatin1());
            sender.disconnectFromHost();
            return sender.state() == QAbstractSocket::UnconnectedState || sender.waitForDisconnected(HangMs);
        };
        for (const Call &call : std::as_const(calls)) {
            QVERIFY(sendByYAC(call.name, call.number));
            QTest::qWait(100);
        }
        for (int i = 0; i < 3; ++i) {
            // A redial comes in a later second than the call before it at every copy, however late
            // a busy copy hands it on: a row of the same second would be that call stored already.
            if (i > 0) {
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        linesOfAll();
                        return std::all_of(all.cbegin(), all.cend(), [&](const CallCounter *counter) {
                            return counter->counts.value(redialed) >= i;
                        });
                    },
                    60000));
                QTest::qWait(1000);
            }
            QVERIFY(sendByYAC("Caller Again", redialed));
        }
        QVERIFY(fallQuiet(all, 60000));
        const qint64 settled = linesOfAll();
        QTest::qWait(3000);
        QCOMPARE(linesOfAll(), settled);

        QStringList wrong;
        for (int i = 0; i < copies; ++i) {
            const ProgramHome &home = programs[size_t(i)]->home;
            const QHash<QString, int> stored = storedNumbers(home);
            QHash<QString, int> scripts;
            QFile scriptCalls(home.path(u"script-calls"_s));
            if (scriptCalls.open(QIODevice::ReadOnly)) {
                for (const QString &line : QString::fromUtf8(scriptCalls.readAll()).split(u'\n', Qt::SkipEmptyParts))
                    ++scripts[line.section(u'|', -1)];
            }
            const auto check = [&](const QString &number, int times) {
                const int processed = counters[size_t(i)]->counts.value(number);
                if (processed != times || stored.value(number) != times || scripts.value(number) != times)
                    wrong.append(u"copy %1, %2: processed %3, stored %4, script run %5 times"_s.arg(i)
                                     .arg(number)
                                     .arg(processed)
                                     .arg(stored.value(number))
                                     .arg(scripts.value(number)));
            };
            for (const Call &call : std::as_const(calls))
                check(call.number, 1);
            check(redialed, 3);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }

    // Two copies on two hosts, A here and B in a network namespace: A's NCID server has B's NCID
    // client, B's KITE server has A's KITE client. B reaches A at A's IPv6 address (or IPv4), A
    // reaches B at B's IPv4 address, so A hands calls to B's IPv6 address and gets them from B's
    // IPv4 one. A call made at either copy is processed once by each and stored only by the other,
    // also one whose name the wire changes (NCID blanks a "*", KITE cuts a name at 64 bytes, and
    // the way back by KITE does both); the copies fall quiet within seconds.
    void twoHosts_data()
    {
        QTest::addColumn<bool>("byIPv6");
        QTest::newRow("B reaches A by IPv6, A reaches B by IPv4") << true;
        QTest::newRow("each reaches the other by IPv4") << false;
    }

    void twoHosts()
    {
        QFETCH(bool, byIPv6);
        PeerNamespace ns;
        if (!ns.ok())
            QSKIP(qPrintable(ns.why()));
        ProgramCopy a(u"rmx-hosts-a"_s);
        ProgramCopy b(u"rmx-hosts-b"_s);
        const Ports ports[2];
        const QByteArray logged = "CallShow=FALSE\nKITEClientLogCalls=TRUE\nNCIDClientLogCalls=TRUE\n";
        const QHostAddress aAddress = byIPv6 ? ns.hostV6() : ns.hostV4();
        a.start(logged + ncidServer(ports[0]) + kiteClientOf(ports[0], ports[1], ns.peerV4().toString().toLatin1()));
        ns.runInside(b.program);
        b.start(logged + ncidServer(ports[1]) + kiteServer(ports[1])
                + ncidClientOf(ports[0], aAddress.toString().toLatin1()));
        CallCounter counters[2];
        QVERIFY(counters[0].connectTo(ports[0].ncidServer));
        QVERIFY(ns.inside([&] { return counters[1].connectTo(ports[1].ncidServer); }));
        ProgramCopy *copies[2] = {&a, &b};
        // A call of each copy reaches the other: B's NCID client is connected, and A's KITE client
        // has subscribed (once a second).
        QVERIFY2(reachEachOther({&a, &b}, counters), "the copies don't reach each other");

        struct Call
        {
            int copy;
            QString name;
            QString number;
        };
        const QList<Call> calls{
            {0, u"CALLER A"_s, u"3135550001"_s},
            {0, u"Star*Name"_s, u"3135550003"_s},
            {0, u"Eighty: "_s + QString(72, u'x'), u"3135550004"_s},
            {0, u"Star*"_s + QString(75, QChar(0xE9)), u"3135550005"_s},
            {1, u"CALLER B"_s, u"3135550002"_s},
        };
        for (const Call &call : calls)
            copies[call.copy]->testCall(call.name, call.number);
        QVERIFY2(fallQuiet({&counters[0], &counters[1]}, 15000),
                 qPrintable(u"calls processed: %1 and %2"_s.arg(counters[0].lines).arg(counters[1].lines)));

        const QHash<QString, int> stored[2] = {storedNumbers(a.home), storedNumbers(b.home)};
        for (const Call &call : calls) {
            const int other = 1 - call.copy;
            const QString what = u"%1 made at copy %2"_s.arg(call.number).arg(call.copy);
            QVERIFY2(counters[call.copy].counts.value(call.number) == 1, qPrintable(what));
            QVERIFY2(counters[other].counts.value(call.number) == 1, qPrintable(what));
            QVERIFY2(stored[call.copy].value(call.number) == 0, qPrintable(what));
            QVERIFY2(stored[other].value(call.number) == 1, qPrintable(what));
        }
    }

    // A copy hands calls on to 255 subscribers, from as many addresses of another host; one of
    // them, G, sends calls of its own to the copy's KITE server and its YAC listener meanwhile.
    // Every call of G's is processed: what other peers are sent never makes G's calls look ours.
    void manySubscribersAndOneRealHost()
    {
        PeerNamespace ns;
        if (!ns.ok())
            QSKIP(qPrintable(ns.why()));
        const QList<QHostAddress> addresses = ns.addPeerAddresses(255);
        QCOMPARE(addresses.size(), 255);
        ProgramCopy copy(u"rmx-subscribers"_s);
        const Ports own;
        const quint16 yacPort = freeTcpPort();
        copy.start(common(own) + kiteServer(own)
                   + "YACClient=TRUE\nYACClient.ClientListenPort=" + QByteArray::number(yacPort) + "\n");
        CallCounter counter;
        QVERIFY(counter.connectTo(own.ncidServer));

        std::vector<std::unique_ptr<QUdpSocket>> subscribers;
        QVERIFY(ns.inside([&] {
            for (const QHostAddress &address : addresses) {
                subscribers.push_back(std::make_unique<QUdpSocket>());
                if (!subscribers.back()->bind(address, 0))
                    return false;
            }
            return true;
        }));
        // In small batches: the copy's socket buffer takes a burst of some hundred datagrams.
        for (size_t i = 0; i < subscribers.size(); ++i) {
            QUdpSocket &subscriber = *subscribers[i];
            subscriber.writeDatagram(kiteDatagram(1, subscriber.localPort()), ns.hostV4(), own.kiteServer);
            if (i % 32 == 31)
                QTest::qWait(50);
        }
        QTest::qWait(500);
        copy.testCall(u"HANDED ON"_s, u"3135560000"_s);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(subscribers.cbegin(), subscribers.cend(),
                                             [](const auto &subscriber) { return subscriber->hasPendingDatagrams(); }),
                                 HangMs);

        QUdpSocket &g = *subscribers.front();
        const QHostAddress gAddress = addresses.front();
        QStringList gNumbers;
        const auto sendByYAC = [&](const QHostAddress &from, const QByteArray &text) {
            return ns.inside([&] {
                QTcpSocket sender;
                if (!sender.bind(from, 0))
                    return false;
                sender.connectToHost(ns.hostV4(), yacPort);
                if (!sender.waitForConnected(HangMs))
                    return false;
                sender.write(text);
                sender.disconnectFromHost();
                return sender.state() == QAbstractSocket::UnconnectedState || sender.waitForDisconnected(HangMs);
            });
        };
        for (int i = 1; i <= 100; ++i) {
            copy.testCall(u"HANDED ON"_s, QString::number(3135560000LL + i));
            if (i % 3 != 0)
                continue;
            const QString number = QString::number(3135570000LL + i);
            gNumbers.append(number);
            if (i % 2 == 0)
                g.writeDatagram(kiteDatagram(3, 0, "G CALLER", number.toLatin1()), ns.hostV4(), own.kiteServer);
            else
                QVERIFY(sendByYAC(gAddress, "@CALL G CALLER~" + number.toLatin1()));
        }
        // A last call by YAC from a host that subscribed to nothing: G's calls went before it.
        QVERIFY(sendByYAC(ns.peerV4(), "@CALL LAST~3135579999"));
        QTRY_VERIFY_WITH_TIMEOUT((counter.read(), counter.counts.contains(u"3135579999"_s)), HangMs);
        QTest::qWait(500);
        counter.read();
        for (const QString &number : std::as_const(gNumbers))
            QVERIFY2(counter.counts.value(number) == 1, qPrintable(number));
        for (int i = 0; i <= 100; ++i)
            QCOMPARE(counter.counts.value(QString::number(3135560000LL + i)), 1);
        const QString log = copy.home.log();
        QVERIFY2(!log.contains(u"Network call dropped"_s) && !log.contains(u"Too many calls"_s),
                 qPrintable(log.right(3000)));
    }

    // A host H (a network namespace) with two sources of its own: a YAC sender, and an NCID server
    // or a KITE server the program is a client of (two lines, or a router in front of several
    // callers). H sends one caller by YAC, then, once the program has stored it, by its server.
    // H has an IPv4 and an IPv6 address; the YAC sender and the server may reach us by either
    // (KITE by IPv4 alone), or the YAC sender at another address of the server's family (a laptop's
    // other IPv4 address, a temporary IPv6 one). The program hands its calls to an NCID client of its own on this
    // machine, not to H: it processes and stores both calls.
    void aHostWithTwoSources_data()
    {
        QTest::addColumn<bool>("byNCID");  // the second by H's NCID server's live line, else by a KITE datagram
        QTest::addColumn<bool>("yacByIPv6");
        QTest::addColumn<bool>("serverByIPv6");
        QTest::addColumn<bool>("yacAtAnotherAddress");  // of its family: a laptop's other one, a temporary IPv6 one
        QTest::newRow("YAC, then H's NCID server") << true << false << false << false;
        QTest::newRow("YAC, then H's KITE server") << false << false << false << false;
        QTest::newRow("YAC by IPv4, then H's NCID server by IPv6") << true << false << true << false;
        QTest::newRow("YAC by IPv6, then H's NCID server by IPv4") << true << true << false << false;
        QTest::newRow("YAC at H's other IPv4 address, then H's NCID server") << true << false << false << true;
        QTest::newRow("YAC at a temporary IPv6 address of H's, then H's NCID server by IPv6")
            << true << true << true << true;
    }

    void aHostWithTwoSources()
    {
        QFETCH(bool, byNCID);
        QFETCH(bool, yacByIPv6);
        QFETCH(bool, serverByIPv6);
        QFETCH(bool, yacAtAnotherAddress);
        PeerNamespace ns;
        if (!ns.ok())
            QSKIP(qPrintable(ns.why()));
        const QHostAddress h = serverByIPv6 ? ns.peerV6() : ns.peerV4();
        QHostAddress hYAC = yacByIPv6 ? ns.peerV6() : ns.peerV4();
        if (yacAtAnotherAddress) {
            hYAC = (yacByIPv6 ? ns.addPeerAddresses6(1) : ns.addPeerAddresses(1)).value(0);
            QVERIFY(!hYAC.isNull());
        }
        const QHostAddress usForYAC = yacByIPv6 ? ns.hostV6() : ns.hostV4();
        QTcpServer hNCIDServer;
        QUdpSocket hKITEServer;
        QVERIFY(ns.inside([&] { return hNCIDServer.listen(h, 0) && hKITEServer.bind(h, 0); }));
        Ports hPorts;
        hPorts.ncidServer = hNCIDServer.serverPort();
        hPorts.kiteServer = hKITEServer.localPort();

        ProgramCopy copy(u"rmx-two-sources"_s);
        const Ports own;
        const quint16 yacPort = freeTcpPort();
        // Our client is given H's address as it is written, an IPv6 one too.
        const QByteArray hAddress = h.toString().toLatin1();
        copy.start("CallShow=FALSE\nYACClient=TRUE\nYACClient.ClientListenPort=" + QByteArray::number(yacPort)
                   + "\nYACClientLogCalls=TRUE\nNCIDClientLogCalls=TRUE\nKITEClientLogCalls=TRUE\n" + ncidServer(own)
                   + (byNCID ? ncidClientOf(hPorts, hAddress) : kiteClientOf(own, hPorts, hAddress)));
        // Our servers' one recipient: greeted, it is among the NCID server's clients.
        CallCounter counter;
        QVERIFY(counter.connectTo(own.ncidServer));
        QTRY_VERIFY_WITH_TIMEOUT(counter.socket.bytesAvailable() > 0, HangMs);

        // The program is H's client: its NCID client is greeted and has H's (empty) call log, or its
        // KITE client has subscribed.
        QTcpSocket *hNCIDClient = nullptr;
        QHostAddress subscriber;
        quint16 subscriberPort = 0;
        if (byNCID) {
            QTRY_VERIFY_WITH_TIMEOUT(hNCIDServer.hasPendingConnections(), HangMs);
            hNCIDClient = hNCIDServer.nextPendingConnection();
            hNCIDClient->write("200 Server: ncidd (NCID) 1.6\r\n250 End of call log\r\n"
                               "300 End of connection startup\r\n");
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(hKITEServer.hasPendingDatagrams(), HangMs);
            const QNetworkDatagram subscribe = hKITEServer.receiveDatagram();
            subscriber = subscribe.senderAddress();
            subscriberPort = quint16(subscribe.senderPort());
        }

        const QByteArray name = "TWO SOURCES";
        const QString number = u"3135551212"_s;
        QVERIFY(ns.inside([&] {
            QTcpSocket sender;
            if (!sender.bind(hYAC, 0))
                return false;
            sender.connectToHost(usForYAC, yacPort);
            if (!sender.waitForConnected(HangMs))
                return false;
            sender.write("@CALL" + name + '~' + number.toLatin1());
            sender.disconnectFromHost();
            return sender.state() == QAbstractSocket::UnconnectedState || sender.waitForDisconnected(HangMs);
        }));
        QTRY_COMPARE_WITH_TIMEOUT(storedNumbers(copy.home).value(number), 1, HangMs);
        // A later second, as a caller's call on H's other line would be: a row of the same second
        // would be the same call stored already.
        QTest::qWait(1000);
        if (byNCID) {
            const QDateTime now = QDateTime::currentDateTime();
            hNCIDClient->write("CID: *DATE*" + now.toString(u"MMddyyyy"_s).toLatin1() + "*TIME*"
                               + now.toString(u"hhmm"_s).toLatin1() + "*LINE*POTS*NMBR*" + number.toLatin1()
                               + "*MESG*NONE*NAME*" + name + "*\r\n");
        } else {
            hKITEServer.writeDatagram(kiteDatagram(3, 0, name, number.toLatin1()), subscriber, subscriberPort);
        }
        QTRY_COMPARE_WITH_TIMEOUT(storedNumbers(copy.home).value(number), 2, HangMs);
        QTRY_COMPARE_WITH_TIMEOUT((counter.read(), counter.counts.value(number)), 2, HangMs);
        QVERIFY2(!copy.home.log().contains(u"Network call dropped"_s), qPrintable(copy.home.log().right(3000)));
    }

    // A host H (a network namespace) with an IPv4 and an IPv6 address runs a YAC sender and a copy
    // of the program. H's copy is a client of one of our servers (our NCID server's, by IPv6 or
    // IPv4, or our KITE server's subscriber) and the server of one of our clients (its KITE server,
    // or its NCID server by IPv6); KITE is IPv4 only. H's YAC sender sends us a call by the family
    // of the way back. We hand it to H's copy, which hands it back: ours, dropped. The call is
    // processed and stored once here and processed once by H's copy, and so is the sender's
    // redial. H's copy takes what we hand it again as a redial (the same caller from where it came
    // from), so a call of ours taken for a new one here would go round between the two.
    //
    // H may also reach us at two addresses of one family: its YAC sender at today's temporary IPv6
    // address while its copy's connection keeps yesterday's, or at a laptop's other IPv4 address.
    // Our neighbour entry for the address we hand calls to may be gone (the kernel lets an idle one
    // go; our server's writes to H bring it back), or H's IPv6 may come through a tunnel, a link
    // without link-layer addresses, while its IPv4 is on our link. Each is the same host.
    void aDualStackHostsCopyAndYACSender_data()
    {
        QTest::addColumn<bool>("toHByNCID");   // else by our KITE server, by IPv4
        QTest::addColumn<bool>("toHByIPv6");   // our NCID server's client connects by IPv6
        QTest::addColumn<bool>("backByNCID");  // else by H's KITE server, by IPv4
        QTest::addColumn<QString>("how");      // empty: H at one IPv4 and one IPv6 address on our link
        QTest::newRow("YAC and KITE back by IPv4; H's copy our NCID client by IPv6")
            << true << true << false << QString();
        QTest::newRow("YAC and NCID back by IPv6; H's copy our KITE subscriber by IPv4")
            << false << false << true << QString();
        QTest::newRow("IPv4 alone: H's copy our NCID client, KITE back") << true << false << false << QString();
        QTest::newRow("YAC at today's IPv6 address; H's copy our NCID client at yesterday's, KITE back by IPv4")
            << true << true << false << u"YAC at another IPv6 address"_s;
        QTest::newRow("YAC at a laptop's other IPv4 address; H's copy our NCID client at the first, KITE back")
            << true << false << false << u"YAC at another IPv4 address"_s;
        QTest::newRow("YAC and KITE back by IPv4; H's copy our NCID client by IPv6, our entry for it gone")
            << true << true << false << u"entry gone"_s;
        QTest::newRow("YAC and KITE back by IPv4; H's copy our NCID client by IPv6 through a tunnel")
            << true << true << false << u"tunnel"_s;
    }

    void aDualStackHostsCopyAndYACSender()
    {
        QFETCH(bool, toHByNCID);
        QFETCH(bool, toHByIPv6);
        QFETCH(bool, backByNCID);
        QFETCH(QString, how);
        PeerNamespace ns;
        if (!ns.ok())
            QSKIP(qPrintable(ns.why()));
        const bool tunnel = how == u"tunnel"_s;
        if (tunnel)
            QVERIFY2(ns.addLinkWithoutLinkLayerAddresses(), qPrintable(ns.why()));
        // The YAC sender and the way back share a family: a call coming back from the host it came
        // from, at another port.
        const QHostAddress hBack = backByNCID ? ns.peerV6() : ns.peerV4();
        const QHostAddress usForH = hBack.protocol() == QAbstractSocket::IPv6Protocol ? ns.hostV6() : ns.hostV4();
        ProgramCopy us(u"rmx-dual-us"_s);
        ProgramCopy h(u"rmx-dual-h"_s);
        const Ports own;
        Ports hPorts;
        const quint16 yacPort = freeTcpPort();
        // The copies hand calls on as they received them: a call comes back as it went.
        const QByteArray logged = "CallShow=FALSE\nKITEClientLogCalls=TRUE\nNCIDClientLogCalls=TRUE\n"
                                  "SendConvertedToClient=FALSE\nSendFormattedNumberToClient=FALSE\n";
        const QByteArray ourSettings =
            logged + "YACClient=TRUE\nYACClientLogCalls=TRUE\nYACClient.ClientListenPort=" + QByteArray::number(yacPort)
            + "\n" + ncidServer(own) + (toHByNCID ? QByteArray() : kiteServer(own))
            + (backByNCID ? ncidClientOf(hPorts, hBack.toString().toLatin1())
                          : kiteClientOf(own, hPorts, hBack.toString().toLatin1()));
        const QHostAddress usForHsCopy = tunnel ? ns.hostTunnelV6() : toHByIPv6 ? ns.hostV6() : ns.hostV4();
        const QByteArray usAddress = usForHsCopy.toString().toLatin1();
        const QByteArray hSettings =
            logged + ncidServer(hPorts) + (backByNCID ? QByteArray() : kiteServer(hPorts))
            + (toHByNCID ? ncidClientOf(own, usAddress) : kiteClientOf(hPorts, own, usAddress));
        // An NCID client finds its server up: it tries again only after half a minute. A KITE
        // client subscribes every second until its server is there.
        ns.runInside(h.program);
        if (backByNCID) {
            h.start(hSettings);
            us.start(ourSettings);
        } else {
            us.start(ourSettings);
            h.start(hSettings);
        }
        CallCounter counters[2];
        QVERIFY(counters[0].connectTo(own.ncidServer));
        QVERIFY(ns.inside([&] { return counters[1].connectTo(hPorts.ncidServer); }));
        QVERIFY2(reachEachOther({&us, &h}, counters), "the copies don't reach each other");

        // The sender's address, given H once its copy is connected: a new address is what new
        // connections take.
        QHostAddress yacFrom = hBack;
        QHostAddress yacTo = usForH;
        if (how == u"YAC at another IPv6 address"_s) {
            yacFrom = ns.addPeerAddresses6(1).value(0);
            yacTo = ns.hostV6();
        } else if (how == u"YAC at another IPv4 address"_s) {
            // The laptop's new address is the one it sends from, its KITE server's datagrams too;
            // its copy's connection keeps the first.
            yacFrom = ns.addPeerAddresses(1).value(0);
            yacTo = ns.hostV4();
            QVERIFY2(!yacFrom.isNull() && ns.preferPeerAddress(yacFrom), qPrintable(ns.why()));
        } else if (how == u"entry gone"_s) {
            // H's copy idle for longer than the program takes the neighbour tables as read (10 s),
            // and the kernel lets its entry go.
            QTest::qWait(11000);
            QVERIFY2(ns.forgetNeighbour(ns.peerV6()), qPrintable(ns.why()));
        }
        QVERIFY(!yacFrom.isNull());

        const QString number = u"3135552323"_s;
        const auto sendByYAC = [&] {
            return ns.inside([&] {
                QTcpSocket sender;
                if (!sender.bind(yacFrom, 0))
                    return false;
                sender.connectToHost(yacTo, yacPort);
                if (!sender.waitForConnected(HangMs))
                    return false;
                sender.write("@CALLDUAL STACK~" + number.toLatin1());
                sender.disconnectFromHost();
                return sender.state() == QAbstractSocket::UnconnectedState || sender.waitForDisconnected(HangMs);
            });
        };
        // Waits until H's copy has processed the call `calls` times and both copies fell quiet;
        // empty when each processed it `calls` times and we stored it as often, else the figures.
        const auto settle = [&](int calls) {
            const bool reachedH = QTest::qWaitFor(
                [&] {
                    counters[1].read();
                    return counters[1].counts.value(number) >= calls;
                },
                15000);
            const bool quiet = reachedH && fallQuiet({&counters[0], &counters[1]}, 15000);
            const int processed = counters[0].counts.value(number);
            const int stored = storedNumbers(us.home).value(number);
            const int processedByH = counters[1].counts.value(number);
            qInfo("%d call(s): processed here %d times, stored %d times; processed by H's copy %d times", calls,
                  processed, stored, processedByH);
            if (quiet && processed == calls && stored == calls && processedByH == calls)
                return QString();
            return u"%1 call(s): processed here %2 times, stored %3 times; processed by H's copy %4 times%5"_s
                .arg(calls)
                .arg(processed)
                .arg(stored)
                .arg(processedByH)
                .arg(quiet ? QString() : u"; not quiet"_s);
        };
        QVERIFY(sendByYAC());
        const QString first = settle(1);
        QVERIFY2(first.isEmpty(), qPrintable(first));
        const QHostAddress backFrom = how == u"YAC at another IPv4 address"_s ? yacFrom : hBack;
        QVERIFY2(us.home.log().contains(u"Network call dropped, our own coming back from "_s + backFrom.toString()),
                 qPrintable(us.home.log().right(3000)));
        // The sender's redial, in a later second: a row of the same second would be the call stored
        // already.
        QTest::qWait(1000);
        QVERIFY(sendByYAC());
        const QString second = settle(2);
        QVERIFY2(second.isEmpty(), qPrintable(second));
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
        QTRY_VERIFY_WITH_TIMEOUT(lines(kite) == 1 && lines(ncid) == 1, HangMs);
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
