// The YAC listener with YAC servers played by the test on 127.0.0.1: calls through the real
// pipeline as "YAC", text messages into the history and the window, the real servers' two ways of
// sending, several servers at once and one during the handling of another, the time a message
// has, the places for servers (those beyond them wait; slow servers leave room for real ones; one
// host holds only its share, which servers that have closed don't use; many servers back to back),
// the cap on a message's bytes, stop and listen again, a port that can't be had, and a peer from
// outside the local network.

#include "TestState.h"
#include "processing/CallListModel.h"
#include "processing/Pipeline.h"
#include "records/CallLog.h"
#include "records/Globals.h"
#include "sources/PeerFilter.h"
#include "sources/YACClientProtocol.h"
#include "sources/YACMessage.h"

#include <QHostAddress>
#include <QLocale>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int WaitMs = 10000;

// A YAC server of the tests: it connects from its own address and writes what it is told.
class Sender
{
public:
    explicit Sender(quint16 port, const QString &from = u"127.0.0.1"_s, const QString &to = u"127.0.0.1"_s)
    {
        socket.bind(QHostAddress(from), 0);
        socket.connectToHost(QHostAddress(to), port);
    }

    void write(const QByteArray &bytes) { socket.write(bytes); }
    // Connected, and everything written has left the socket.
    bool flushed()
    {
        return QTest::qWaitFor(
            [this] { return socket.state() == QAbstractSocket::ConnectedState && socket.bytesToWrite() == 0; }, WaitMs);
    }
    // What a YAC server does when its text is written: it closes the connection.
    void close() { socket.disconnectFromHost(); }
    // Ends its side of the stream yet goes on reading, and waits for the listener to close the
    // connection: then the listener is done with it.
    bool finish()
    {
        if (!flushed())
            return false;
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
        return closedByListener();
    }
    bool closedByListener()
    {
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, WaitMs);
    }

    QTcpSocket socket;
};

// A YAC server of the tests on a blocking socket of its own, from 127.0.0.1: it connects, writes
// and closes without running the test's event loop, so the listener sees none of it meanwhile.
class BlockingSender
{
public:
    explicit BlockingSender(quint16 port)
        : mFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        mConnected = mFd >= 0 && ::connect(mFd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
    }
    ~BlockingSender() { close(); }
    BlockingSender(const BlockingSender &) = delete;
    BlockingSender &operator=(const BlockingSender &) = delete;

    bool connected() const { return mConnected; }
    bool write(const QByteArray &bytes)
    {
        return ::send(mFd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    void close()
    {
        if (mFd >= 0)
            ::close(mFd);
        mFd = -1;
    }

private:
    int mFd;
    bool mConnected = false;
};

// A history entry made at the test clock's moment.
QString entry(const QString &text)
{
    const QDateTime now = FakeClock().current;
    const QLocale locale = QLocale::system();
    return u"Received: "_s + locale.toString(now.date(), QLocale::ShortFormat) + u' '
           + locale.toString(now.time(), QLocale::ShortFormat) + u'\n' + text;
}

// "@CALL" + name + "~" + number, as a sender puts it.
QByteArray call(const QString &name, const QString &number)
{
    return (u"@CALL"_s + name + u'~' + number).toUtf8();
}

}  // namespace

class TestYACListener : public QObject
{
    Q_OBJECT

    std::optional<TestState> fixture;
    std::optional<CallListModel> list;
    std::optional<PeerFilter> peers;
    std::optional<YACClientProtocol> listener;
    std::list<Sender> senders;
    quint16 port = 0;

    Sender &connectSender(const QString &from = u"127.0.0.1"_s) { return senders.emplace_back(port, from); }
    // One server's whole text, sent as a real server sends it: written, then closed at once.
    void deliver(const QByteArray &bytes, const QString &from = u"127.0.0.1"_s)
    {
        Sender &sender = connectSender(from);
        sender.write(bytes);
        sender.close();
    }

    // The calls in the list, "number|name" as received, sorted.
    QStringList listed() const
    {
        QStringList rows;
        for (int r = 0; r < list->rowCount(); ++r)
            rows.append(list->cell(r, CallListModel::ReceivedNumberColumn) + u'|'
                        + list->cell(r, CallListModel::ReceivedNameColumn));
        rows.sort();
        return rows;
    }
    bool waitForCalls(int count)
    {
        return QTest::qWaitFor([&] { return list->rowCount() >= count; }, WaitMs);
    }
    QStringList history() const { return listener->YacMessages.messages(); }
    bool waitForMessages(int count)
    {
        return QTest::qWaitFor([&] { return history().size() >= count; }, WaitMs);
    }
    // The application log's lines that name the listener.
    QStringList listenerLog() const { return fixture->appLogLines().filter(u"YAC"_s); }

private slots:
    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        list.emplace();
        Globals::SetCallPipeline({nullptr, &*list, nullptr, nullptr, nullptr});
        peers.emplace(QList<PeerFilter::Subnet>{});
        listener.emplace(*peers);
        listener->ClientListenPort = 0;
        listener->ListenOnPort();
        QVERIFY(listener->isListening());
        port = listener->listeningPort();
        QVERIFY(port != 0);
    }

    void cleanup()
    {
        senders.clear();
        listener.reset();
        peers.reset();
        Globals::SetCallPipeline({});
        list.reset();
        fixture.reset();
    }

    // "@CALL" in any letter case: the name up to the first "~" as sent, the digits up to the
    // second; a sender's NUL or line end is no part of either.
    void calls_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("row");

        QTest::newRow("name and formatted number")
            << QByteArray("@CALLJOHN SMITH~(555) 555-1212") << u"5555551212|JOHN SMITH"_s;
        QTest::newRow("small letters") << QByteArray("@callJohn Smith~5551212") << u"5551212|John Smith"_s;
        QTest::newRow("no tilde: all of the rest is the name") << QByteArray("@CALLJOHN SMITH") << u"|JOHN SMITH"_s;
        QTest::newRow("a third field is ignored") << QByteArray("@CALLA B~555-1212~999 x") << u"5551212|A B"_s;
        QTest::newRow("ends with a NUL") << QByteArray("@CALLJANE DOE~(212) 555-9384\0", 29)
                                         << u"2125559384|JANE DOE"_s;
        QTest::newRow("ends with CR LF") << QByteArray("@CALLJANE DOE~2125559384\r\n") << u"2125559384|JANE DOE"_s;
        QTest::newRow("name alone, CR LF") << QByteArray("@CALLJANE DOE\r\n") << u"|JANE DOE"_s;
        QTest::newRow("line break and tab in the name") << QByteArray("@CALLJANE\r\nDOE\tJR~1") << u"1|JANEDOE JR"_s;
    }
    void calls()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QString, row);
        QSignalSpy windows(&*listener, &YACClientProtocol::messageWindowWanted);
        deliver(sent);
        QVERIFY(waitForCalls(1));
        QCOMPARE(listed(), QStringList{row});
        QCOMPARE(history(), QStringList());
        QCOMPARE(windows.size(), 0);
    }

    // A YAC call is stored exactly when the YAC switch says so: the pipeline has it as "YAC".
    void taggedYAC_data()
    {
        QTest::addColumn<bool>("logCalls");
        QTest::newRow("YAC calls logged") << true;
        QTest::newRow("YAC calls not logged") << false;
    }
    void taggedYAC()
    {
        QFETCH(bool, logCalls);
        Globals::State &s = Globals::state();
        s.CallLogFI = fixture->filePath(u"RingmarkX Call Log.sdb"_s);
        Globals::PrepareDB();
        QVERIFY(s.CallLogDB);
        s.YACClientLogCalls = logCalls;
        s.KITEClientLogCalls = s.NCIDClientLogCalls = !logCalls;

        deliver("@CALLJOHN SMITH~(555) 555-1212");
        QVERIFY(waitForCalls(1));
        QStringList stored;
        QVERIFY(s.CallLogDB->readCalls([&](const CallLogDatabase::Row &row) {
            stored.append(QString::fromUtf8(row.number) + u'|' + QString::fromUtf8(row.name));
        }));
        QCOMPARE(stored, logCalls ? QStringList{u"5555551212|JOHN SMITH"_s} : QStringList());
    }

    // A text message: NUL and LF go, CR stays; the entry carries the short date and time and a
    // line end; every message asks for the window, titled with the address of its sender.
    void messages()
    {
        QSignalSpy windows(&*listener, &YACClientProtocol::messageWindowWanted);
        listener->DisplayMessageWindow();
        QCOMPARE(windows.first().at(1).toBool(), true);  // from the menu: the window comes forward
        QCOMPARE(windows.takeFirst().at(0).toString(), u"Messages from YAC Server"_s);

        deliver("HELLO\r\n");
        QVERIFY(waitForMessages(1));
        QCOMPARE(history(), QStringList{entry(u"HELLO\r"_s)});
        QCOMPARE(windows.size(), 1);
        QCOMPARE(windows.first().at(1).toBool(), false);  // a message: an open window stays where it is
        QCOMPARE(windows.takeFirst().at(0).toString(), u"Messages from YAC Server at 127.0.0.1"_s);

        deliver(QByteArray("LINE 1\nLINE 2\0", 14), u"127.0.0.2"_s);
        QVERIFY(waitForMessages(2));
        QCOMPARE(history(), (QStringList{entry(u"HELLO\r"_s), entry(u"LINE 1LINE 2"_s)}));
        QCOMPARE(windows.size(), 1);
        QCOMPARE(windows.takeFirst().at(0).toString(), u"Messages from YAC Server at 127.0.0.2"_s);

        // The menu command names the last sender too.
        listener->DisplayMessageWindow();
        QCOMPARE(windows.takeFirst().at(0).toString(), u"Messages from YAC Server at 127.0.0.2"_s);
        QCOMPARE(list->rowCount(), 0);
    }

    // The real servers: one writes its text with a NUL and closes at once, the other writes it in
    // pieces without one and keeps the connection open about a second before it closes; a text
    // message has at most 300 characters and may end with a NUL or CR LF.
    void realSenders_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<int>("closeAfterMs");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("message");

        const QByteArray longest = QByteArray("\xc3\xbc").repeated(300);  // 300 characters, 600 bytes
        QTest::newRow("NUL, closed at once") << QList<QByteArray>{QByteArray("@CALLJANE DOE~(212) 555-9384\0", 29)} << 0
                                             << u"2125559384|JANE DOE"_s << QString();
        QTest::newRow("no NUL, open a second after") << QList<QByteArray>{"@CALLJANE", " DOE~(212) ", "555-9384"}
                                                     << 1000 << u"2125559384|JANE DOE"_s << QString();
        QTest::newRow("longest message, NUL")
            << QList<QByteArray>{longest + '\0'} << 0 << QString() << QString::fromUtf8(longest);
        QTest::newRow("message, CR LF, open a second after")
            << QList<QByteArray>{"Line one\r\n", "Line two\r\n"} << 1000 << QString() << u"Line one\rLine two\r"_s;
    }
    void realSenders()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(int, closeAfterMs);
        QFETCH(QString, row);
        QFETCH(QString, message);
        Sender &sender = connectSender();
        for (const QByteArray &bytes : writes) {
            sender.write(bytes);
            QVERIFY(sender.flushed());
        }
        QTest::qWait(closeAfterMs);
        sender.close();
        if (row.isEmpty()) {
            QVERIFY(waitForMessages(1));
            QCOMPARE(history(), QStringList{entry(message)});
            QCOMPARE(list->rowCount(), 0);
        } else {
            QVERIFY(waitForCalls(1));
            QCOMPARE(listed(), QStringList{row});
            QCOMPARE(history(), QStringList());
        }
    }

    // Servers with connections open at the same time are all heard: the listener listens on
    // while it holds a connection. Each writes half its text, then all finish.
    void sendersAtOnce_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("two") << 2;
        QTest::newRow("as many as may be open") << YACClientProtocol::MaxConnections;
    }
    void sendersAtOnce()
    {
        QFETCH(int, count);
        QStringList rows;
        for (int i = 1; i <= count; ++i) {
            connectSender(u"127.0.0.%1"_s.arg(i)).write(call(u"CALLER %1"_s.arg(i), QString()));
            rows.append(u"55500%1|CALLER %2"_s.arg(i, 2, 10, QChar(u'0')).arg(i));
        }
        QVERIFY(QTest::qWaitFor([&] { return listener->connectionCount() == count; }, WaitMs));
        QVERIFY(listener->isListening());
        int i = 0;
        for (Sender &sender : senders) {
            ++i;
            sender.write(u"55500%1"_s.arg(i, 2, 10, QChar(u'0')).toUtf8());
            sender.close();
        }
        QVERIFY(waitForCalls(count));
        rows.sort();
        QCOMPARE(listed(), rows);
        QCOMPARE(listener->connectionCount(), 0);
    }

    // A server that connects while another's message is being handled gets through.
    void senderDuringHandling()
    {
        bool listeningMeanwhile = false;
        const QObject scope;
        connect(&*listener, &YACClientProtocol::messageWindowWanted, &scope, [&] {
            listeningMeanwhile = listener->isListening();
            deliver(call(u"SECOND"_s, u"5552222"_s));
        });
        deliver("FIRST");
        QVERIFY(waitForCalls(1));
        QVERIFY(listeningMeanwhile);
        QCOMPARE(history(), QStringList{entry(u"FIRST"_s)});
        QCOMPARE(listed(), QStringList{u"5552222|SECOND"_s});
    }

    // A message must be complete (its server closed) within the time from its connection's start:
    // a server that goes silent, or one that trickles bytes past that time, is dropped and its
    // text not used; one that sends in pieces and closes in time is heard.
    void messageDeadline_data()
    {
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<bool>("closes");

        QTest::newRow("silent after its text") << 300 << 1 << 0 << false;
        QTest::newRow("a byte every 100 ms past the time") << 600 << 40 << 100 << false;
        QTest::newRow("pieces, closed in time") << 5000 << 5 << 100 << true;
    }
    void messageDeadline()
    {
        QFETCH(int, deadlineMs);
        QFETCH(int, pieces);
        QFETCH(int, gapMs);
        QFETCH(bool, closes);
        listener->MessageTimeoutMs = deadlineMs;
        const QStringList logBefore = listenerLog();
        Sender &sender = connectSender();
        sender.write("@CALLSLOW");
        QVERIFY(sender.flushed());
        // Until the listener closes the connection.
        int sent = 0;
        for (; sent < pieces && sender.socket.state() == QAbstractSocket::ConnectedState; ++sent) {
            QTest::qWait(gapMs);
            sender.write(sent == 0 ? "~" : "1");
        }
        // A server that is still sending is dropped all the same.
        if (!closes && pieces > 1)
            QVERIFY2(sent < pieces, "the listener let the server send all its pieces");
        if (closes) {
            sender.close();
            QVERIFY(waitForCalls(1));
            QCOMPARE(listed(), QStringList{u"1111|SLOW"_s});
            QCOMPARE(listenerLog(), logBefore);
        } else {
            QVERIFY(sender.closedByListener());
            QCOMPARE(listenerLog(),
                     logBefore
                         + QStringList{u"YAC listener dropped 127.0.0.1: its message was not complete "
                                       "within "_s
                                       + QString::number(deadlineMs) + u" ms, what it sent is not used"_s});
            QCOMPARE(list->rowCount(), 0);
        }
        QCOMPARE(listener->connectionCount(), 0);
    }

    // 1 MiB on one connection: the start is kept up to the cap and handled when the server closes,
    // the rest is read and dropped with one log line; the socket holds no more than a chunk.
    void oversized_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("message");

        const qsizetype kept = YACMessage::MaxBytes;
        QTest::newRow("message") << QByteArray("HUGE ") << QString() << (u"HUGE "_s + QString(kept - 5, u'x'));
        QTest::newRow("call: the tilde is past the cap")
            << QByteArray("@CALL") << (u'|' + QString(kept - 5, u'x')) << QString();
    }
    void oversized()
    {
        QFETCH(QByteArray, start);
        QFETCH(QString, row);
        QFETCH(QString, message);
        Sender &sender = connectSender();
        sender.write(start + QByteArray(1024 * 1024, 'x') + "~5551212");
        QVERIFY(sender.flushed());
        QVERIFY(QTest::qWaitFor([&] { return listener->connectionCount() == 1; }, WaitMs));
        const QList<QTcpSocket *> sockets = listener->findChildren<QTcpSocket *>();
        QCOMPARE(sockets.size(), 1);
        QCOMPARE(sockets.front()->readBufferSize(), YACClientProtocol::ReadChunkBytes);
        sender.close();
        if (row.isEmpty()) {
            QVERIFY(waitForMessages(1));
            QCOMPARE(history(), QStringList{entry(message)});
        } else {
            QVERIFY(waitForCalls(1));
            QCOMPARE(listed(), QStringList{row});
        }
        QCOMPARE(listenerLog(), QStringList{u"YAC listener dropped what 127.0.0.1 sent past 4096 bytes"_s});

        deliver(call(u"NEXT"_s, u"1"_s));
        QVERIFY(waitForCalls(row.isEmpty() ? 1 : 2));
        QVERIFY(listed().contains(u"1|NEXT"_s));
    }

    // One peer that sends too much again and again gets one line, not one a message.
    void oversizedAgainLoggedOnce()
    {
        for (int i = 0; i < 3; ++i) {
            Sender &sender = connectSender();
            sender.write("HUGE " + QByteArray(64 * 1024, 'x'));
            QVERIFY(sender.flushed());
            sender.close();
            QVERIFY(waitForMessages(i + 1));
        }
        QCOMPARE(listenerLog(), QStringList{u"YAC listener dropped what 127.0.0.1 sent past 4096 bytes"_s});
    }

    // At most MaxConnections open: further servers are not refused but wait, without a log line,
    // and are heard once a place is free.
    void connectionCap()
    {
        const int max = YACClientProtocol::MaxConnections;
        for (int i = 1; i <= max; ++i)
            connectSender(u"127.0.0.%1"_s.arg(i)).write("@CALLWAITING");
        QVERIFY(QTest::qWaitFor([&] { return listener->connectionCount() == max; }, WaitMs));
        const QStringList logBefore = listenerLog();

        // One of them still sending when it gets its place, one whole.
        Sender &late = connectSender(u"127.0.0.99"_s);
        late.write("@CALLLATE~");
        QVERIFY(late.flushed());
        deliver(call(u"QUEUED"_s, u"2"_s), u"127.0.0.98"_s);
        QTest::qWait(300);
        QCOMPARE(listener->connectionCount(), max);
        QCOMPARE(late.socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(listenerLog(), logBefore);

        senders.front().write("~1");
        senders.front().close();
        late.write("3");
        late.close();
        QVERIFY(waitForCalls(3));
        QCOMPARE(listed(), (QStringList{u"1|WAITING"_s, u"2|QUEUED"_s, u"3|LATE"_s}));
        QCOMPARE(listener->connectionCount(), max - 1);
        QCOMPARE(listenerLog(), logBefore);
    }

    // Servers that trickle a byte now and then hold every place; a real server that sends its
    // call whole and closes is heard all the same, at once, and the trickling ones are dropped in
    // their time.
    void slowSendersLeaveRoom()
    {
        const int max = YACClientProtocol::MaxConnections;
        listener->MessageTimeoutMs = 4000;
        for (int i = 1; i <= max; ++i)
            connectSender(u"127.0.0.%1"_s.arg(i)).write("@CALL");
        QVERIFY(QTest::qWaitFor([&] { return listener->connectionCount() == max; }, WaitMs));
        QTimer trickle;
        connect(&trickle, &QTimer::timeout, this, [&] {
            for (Sender &sender : senders) {
                if (sender.socket.state() == QAbstractSocket::ConnectedState)
                    sender.write("X");
            }
        });
        trickle.start(200);

        deliver(call(u"REAL SERVER"_s, u"5551212"_s), u"127.0.0.50"_s);
        QVERIFY(waitForCalls(1));
        QCOMPARE(listed(), QStringList{u"5551212|REAL SERVER"_s});
        // Heard while every place was still taken.
        QCOMPARE(listener->connectionCount(), max);

        QVERIFY(QTest::qWaitFor([&] { return listener->connectionCount() == 0; }, WaitMs));
        QCOMPARE(listenerLog().filter(u"its message was not complete within 4000 ms"_s).size(), max);
        deliver(call(u"AFTER"_s, u"1"_s));
        QVERIFY(waitForCalls(2));
    }

    // One host that opens connection after connection and trickles into them holds no more than
    // its share of the places: its other connections are refused with one log line, not left in
    // the listen queue, where they would keep every other host out. A server of another host is
    // heard at once, and one of the same host that has finished its message needs no place.
    void oneHostHoldsItsShare()
    {
        const int share = YACClientProtocol::MaxConnectionsPerHost;
        // More than the places and the listen queue hold; the places stay taken for the whole test.
        const int flood = YACClientProtocol::MaxConnections + YACClientProtocol::ListenBacklog + 20;
        listener->MessageTimeoutMs = 60000;
        for (int i = 0; i < flood; ++i)
            connectSender(u"127.0.0.7"_s).write("@CALLFLOOD");
        QVERIFY(QTest::qWaitFor([&] { return listener->connectionCount() >= share; }, WaitMs));

        deliver(call(u"OTHER HOST"_s, u"5551212"_s), u"127.0.0.8"_s);
        QVERIFY(waitForCalls(1));
        const auto open = [&] {
            return std::count_if(senders.begin(), senders.end(), [](const Sender &sender) {
                return sender.socket.state() == QAbstractSocket::ConnectedState;
            });
        };
        QVERIFY(QTest::qWaitFor([&] { return open() == share; }, WaitMs));
        QCOMPARE(listener->connectionCount(), share);

        // Connected, sent and closed before the listener takes it.
        QTcpSocket finished;
        finished.bind(QHostAddress(u"127.0.0.7"_s), 0);
        finished.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(finished.waitForConnected(WaitMs));
        finished.write(call(u"SAME HOST"_s, u"2"_s));
        QVERIFY(finished.waitForBytesWritten(WaitMs));
        finished.disconnectFromHost();
        QVERIFY(waitForCalls(2));
        QCOMPARE(listed(), (QStringList{u"2|SAME HOST"_s, u"5551212|OTHER HOST"_s}));
        QCOMPARE(listenerLog(), QStringList{u"YAC listener refused 127.0.0.7: it has 4 connections open already, as "
                                            "many as one host may"_s});
        QCOMPARE(open(), share);
        QCOMPARE(listener->connectionCount(), share);
    }

    // While the listener's event loop is held up, servers of one host connect, send their call and
    // close, and then one more connects that has not sent yet. The listener takes them all at once
    // when its loop runs again, before it has read any of their closes: the servers that closed hold
    // no place, so the last one is taken, not refused for its host's share, and every call is heard.
    void closedSendersHoldNoPlace_data()
    {
        QTest::addColumn<int>("closed");
        QTest::addColumn<bool>("lastStillSending");
        QTest::newRow("as many closed as the share, the last still sending")
            << YACClientProtocol::MaxConnectionsPerHost << true;
        QTest::newRow("20 closed, the last still sending") << 20 << true;
        QTest::newRow("all closed") << YACClientProtocol::MaxConnectionsPerHost + 1 << false;
    }
    void closedSendersHoldNoPlace()
    {
        QFETCH(int, closed);
        QFETCH(bool, lastStillSending);
        QStringList rows;
        for (int i = 1; i <= closed; ++i) {
            BlockingSender sender(port);
            QVERIFY(sender.connected());
            QVERIFY(sender.write(call(u"CLOSED %1"_s.arg(i), QString::number(5550000 + i))));
            sender.close();
            rows.append(QString::number(5550000 + i) + u"|CLOSED "_s + QString::number(i));
        }
        std::optional<BlockingSender> last;
        if (lastStillSending) {
            last.emplace(port);
            QVERIFY(last->connected());
        }

        QVERIFY(waitForCalls(closed));
        if (last) {
            QVERIFY(
                QTest::qWaitFor([&] { return listener->connectionCount() == 1 || !listenerLog().isEmpty(); }, WaitMs));
            QCOMPARE(listenerLog(), QStringList());
            QCOMPARE(listener->connectionCount(), 1);
            QVERIFY(last->write(call(u"LAST"_s, u"5559999"_s)));
            last->close();
            rows.append(u"5559999|LAST"_s);
            QVERIFY(waitForCalls(closed + 1));
        }
        rows.sort();
        QCOMPARE(listed(), rows);
        QCOMPARE(listenerLog(), QStringList());
        QVERIFY(QTest::qWaitFor([&] { return listener->connectionCount() == 0; }, WaitMs));
    }

    // Servers that connect, send and close one after another faster than the listener takes them:
    // every call is heard.
    void sendersBackToBack_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("30") << 30;
        QTest::newRow("100") << 100;
    }
    void sendersBackToBack()
    {
        QFETCH(int, count);
        QStringList rows;
        for (int i = 1; i <= count; ++i) {
            deliver(call(u"CALLER %1"_s.arg(i), QString::number(5550000 + i)), u"127.0.1.%1"_s.arg(i));
            rows.append(QString::number(5550000 + i) + u"|CALLER "_s + QString::number(i));
        }
        QVERIFY(QTest::qWaitFor([&] { return list->rowCount() >= count; }, 30000));
        rows.sort();
        QCOMPARE(listed(), rows);
        QVERIFY(QTest::qWaitFor([&] { return listener->connectionCount() == 0; }, WaitMs));
    }

    // A connection that ends without a byte (a port probe) is no message.
    void emptyConnection()
    {
        QSignalSpy windows(&*listener, &YACClientProtocol::messageWindowWanted);
        QVERIFY(connectSender().finish());
        QCOMPARE(history(), QStringList());
        QCOMPARE(windows.size(), 0);
        QCOMPARE(listener->connectionCount(), 0);
    }

    // Listening again (a Save) keeps an open connection, whose text is heard when it ends;
    // stopping drops it unheard.
    void restart_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("listen again") << false;
        QTest::newRow("stop") << true;
    }
    void restart()
    {
        QFETCH(bool, stop);
        Sender &sender = connectSender();
        sender.write("@CALLOPEN");
        QVERIFY(QTest::qWaitFor([&] { return listener->connectionCount() == 1; }, WaitMs));
        listener->ClientListenPort = port;
        if (stop) {
            listener->StopListening();
            QVERIFY(!listener->isListening());
            QVERIFY(sender.closedByListener());
            QCOMPARE(listener->connectionCount(), 0);
        } else {
            listener->ListenOnPort();
            QVERIFY(listener->isListening());
            sender.write("~5551212");
            sender.close();
            QVERIFY(waitForCalls(1));
            QCOMPARE(listed(), QStringList{u"5551212|OPEN"_s});
        }
        listener->ListenOnPort();
        QCOMPARE(listener->listeningPort(), port);
        deliver(call(u"AFTER"_s, u"1"_s));
        QVERIFY(waitForCalls(stop ? 1 : 2));
        QVERIFY(listed().contains(u"1|AFTER"_s));
    }

    // A port that can't be had: one log line with the port, however often the sources start
    // while it lasts; no attempt of its own until the next start, which listens.
    void listenFailure_data()
    {
        QTest::addColumn<bool>("taken");
        QTest::newRow("taken by another program") << true;
        QTest::newRow("no TCP port") << false;
    }
    void listenFailure()
    {
        QFETCH(bool, taken);
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::Any, 0));
        const qint32 badPort = taken ? qint32(holder.serverPort()) : 70000;
        const QString failed = u"YAC listener could not listen on port "_s + QString::number(badPort) + u": "_s;
        listener->ClientListenPort = badPort;
        for (int start = 0; start < 3; ++start)
            listener->ListenOnPort();
        QVERIFY(!listener->isListening());
        QStringList log = listenerLog();
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.front().startsWith(failed), qPrintable(log.front()));
        if (!taken)
            QCOMPARE(log.front(), failed + u"not a TCP port"_s);

        holder.close();
        QTest::qWait(500);
        QVERIFY(!listener->isListening());

        listener->ClientListenPort = taken ? badPort : 0;
        listener->ListenOnPort();
        QVERIFY(listener->isListening());
        port = listener->listeningPort();
        deliver(call(u"HEARD"_s, u"1"_s));
        QVERIFY(waitForCalls(1));

        // A failure after a good start is news again.
        listener->ClientListenPort = 70000;
        listener->ListenOnPort();
        QCOMPARE(listenerLog().size(), 2);
    }

    // A peer outside the local network is closed unheard and logged by the shared filter. Only
    // a host with such an address of its own can play one.
    void peerOutsideRefused()
    {
        QString outside;
        for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !peers->accepts(address))
                outside = address.toString();
        }
        if (outside.isEmpty())
            QSKIP("this host has no address outside the local ranges");
        Sender &sender = senders.emplace_back(port, outside, outside);
        sender.write(call(u"OUTSIDER"_s, u"1"_s));
        QVERIFY(sender.closedByListener());
        deliver(call(u"INSIDER"_s, u"2"_s));
        QVERIFY(waitForCalls(1));
        QCOMPARE(listed(), QStringList{u"2|INSIDER"_s});
        const QStringList log = listenerLog();
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.front().startsWith(u"Refused YAC listener peer "_s)
                     && log.front().endsWith(outside + u": not on the local network"_s),
                 qPrintable(log.front()));
    }
};

QTEST_GUILESS_MAIN(TestYACListener)
#include "tst_yaclistener.moc"
