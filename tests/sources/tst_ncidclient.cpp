// The NCID client against servers played by the test on 127.0.0.1: call history accepted or not,
// live calls, the message history and its window, lines cut anywhere between reads, real servers'
// extra lines, reconnecting (nothing listening, a silent server, a lost connection that replays
// its log again), over-long lines and the socket's settings. Calls go through the real pipeline
// into a call list and a call log.

#include "TestState.h"
#include "processing/CallListModel.h"
#include "processing/Pipeline.h"
#include "records/CallLog.h"
#include "records/Globals.h"
#include "sources/NCIDClientProtocol.h"
#include "sources/NCIDLines.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <ctime>
#include <functional>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Runs the event loop until `done` holds, at most `ms`; false when it never did.
template <typename Done>
bool waitUntil(Done done, int ms = 5000)
{
    const QDeadlineTimer deadline(ms);
    // Wakes the wait below when nothing else happens.
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Waits `ms` with the event loop running.
void runFor(int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    waitUntil([&] { return elapsed.elapsed() >= ms; }, ms + 1000);
}

// An NCID server on 127.0.0.1 on a port the system hands out. Each connection it accepts is
// handed to `onConnect` with its index (0 for the first); by default it is written `writes`.
class TestServer
{
public:
    explicit TestServer(const QList<QByteArray> &writes = {})
    {
        onConnect = [writes](QTcpSocket &peer, int) { write(peer, writes); };
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *peer = server.nextPendingConnection()) {
                peers.append(peer);
                if (onConnect)
                    onConnect(*peer, int(peers.size() - 1));
            }
        });
    }

    quint16 port() const { return server.serverPort(); }
    int connections() const { return int(peers.size()); }
    QTcpSocket &peer(int index) const { return *peers.at(index); }

    // Writes every chunk in a write of its own.
    static void write(QTcpSocket &peer, const QList<QByteArray> &chunks)
    {
        for (const QByteArray &chunk : chunks) {
            peer.write(chunk);
            peer.flush();
        }
    }

    std::function<void(QTcpSocket &, int)> onConnect;
    QTcpServer server;
    QList<QPointer<QTcpSocket>> peers;
};

// The program's own servers: the live calls that the pipeline hands on.
class RecordingServers final : public CallServers
{
public:
    void KITEServerSendCallToClients(const CIDEntry &) override {}
    void NCIDServerSendCallToClients(const CIDEntry &entry) override
    {
        calls.append(Globals::SQLDateTime(entry.CIDDate) + u'|' + entry.CIDNumber + u'|' + entry.CIDName);
    }
    QStringList calls;
};

// A display whose window does nothing but show the calls the way a test says.
class TestDisplay : public CallDisplay
{
public:
    void setMiniLabels(const QString &, const QString &, const QString &) override {}
    bool applicationIsFront() const override { return true; }
    bool mainWindowVisible() const override { return true; }
    void bringMainForward() override {}
    void showMini() override {}
    void RestartAutoHideTimer() override {}
};

// A display that takes its time over every call it is shown: a slow pipeline.
class SlowDisplay final : public TestDisplay
{
public:
    explicit SlowDisplay(int ms)
        : mMs(ms)
    {
    }
    void DisplayNameNumber(const QString &, const QString &) override
    {
        ++shown;
        QThread::msleep(mMs);
    }
    int shown = 0;

private:
    int mMs;
};

// A display that runs the test's `onCall` at every call it is shown, in the middle of a slice.
class ProbeDisplay final : public TestDisplay
{
public:
    void DisplayNameNumber(const QString &, const QString &) override
    {
        if (onCall)
            onCall(shown);
        ++shown;
    }
    std::function<void(int)> onCall;  // with the number of calls shown before
    int shown = 0;
};

// The bytes the system holds of a socket: received and not read (SIOCINQ), or written and not yet
// taken by the other end (SIOCOUTQ).
int queued(const QTcpSocket &socket, unsigned long request)
{
    int bytes = -1;
    if (::ioctl(int(socket.socketDescriptor()), request, &bytes) != 0)
        return -1;
    return bytes;
}

// A byte of the line sent twice.
QByteArray twice(const QByteArray &line, qsizetype at)
{
    return line.first(at + 1) + line.sliced(at);
}

QList<QByteArray> linesOf(const QByteArrayList &lines)
{
    QList<QByteArray> chunks;
    for (const QByteArray &line : lines)
        chunks.append(line + "\r\n");
    return chunks;
}

QByteArray streamOf(const QByteArrayList &lines)
{
    return linesOf(lines).join();
}

// A history entry made at the test clock's moment.
QString entry(const QString &text)
{
    const QDateTime now = FakeClock().current;
    const QLocale locale = QLocale::system();
    return locale.toString(now.date(), QLocale::ShortFormat) + u' ' + locale.toString(now.time(), QLocale::ShortFormat)
           + u": "_s + text;
}

QStringList entries(const QStringList &texts)
{
    QStringList result;
    for (const QString &text : texts)
        result.append(entry(text));
    return result;
}

// Three logged calls of a server and what the call list makes of them.
const QByteArrayList LogLines{
    "CIDLOG: *DATE*03052024*TIME*0907*NMBR*5551212*MESG*NONE*NAME*SMITH JOHN*",
    "CIDLOG: *DATE*03052024*TIME*1130*NMBR*5550001*MESG*NONE*NAME*DOE JANE*",
    "cidlog: *date*12012024*time*2359*nmbr*5550002*mesg*none*name*ROE RICHARD*",
};
const QStringList LoggedCalls{
    u"2024-03-05 09:07:00|5551212|SMITH JOHN"_s,
    u"2024-03-05 11:30:00|5550001|DOE JANE"_s,
    u"2024-12-01 23:59:00|5550002|ROE RICHARD"_s,
};

// The client's lines at the end of a replay.
const QString DuplicatesLine = u"NCID Client: replayed calls already in the call log, not stored again: %1"_s;
const QString UndatedLine = u"NCID Client: replayed calls without a valid date and time, skipped: %1"_s;
const QString UnreadableLine = u"NCID Client: replayed lines that could not be read, skipped: %1"_s;

// The call log's rows, "date|name|number", oldest first, through a connection of the test's own.
QStringList storedCalls()
{
    QStringList rows;
    const std::shared_ptr<CallLogDatabase> db = CallLogDatabase::open(Globals::state().CallLogFI, false);
    if (!db)
        return {u"<not open>"_s};
    db->readCalls([&](const CallLogDatabase::Row &row) {
        rows.append(QString::fromUtf8(row.date) + u'|' + QString::fromUtf8(row.name) + u'|'
                    + QString::fromUtf8(row.number));
    });
    rows.sort();
    return rows;
}

// The rows committed to the call log, read through a connection of the test's own.
int storedRows()
{
    int rows = 0;
    const std::shared_ptr<CallLogDatabase> db = CallLogDatabase::open(Globals::state().CallLogFI, false);
    if (!db || !db->readCalls([&](const CallLogDatabase::Row &) { ++rows; }))
        return -1;
    return rows;
}

}  // namespace

class TestNCIDClient : public QObject
{
    Q_OBJECT

    std::optional<TestState> fixture;
    std::optional<CallListModel> list;
    RecordingServers servers;
    std::optional<NCIDClientProtocol> client;

    // The calls in the list, "date code|number|name" as received, sorted.
    QStringList listedCalls() const
    {
        QStringList rows;
        for (int r = 0; r < list->rowCount(); ++r)
            rows.append(list->cell(r, CallListModel::DateCodeColumn) + u'|'
                        + list->cell(r, CallListModel::ReceivedNumberColumn) + u'|'
                        + list->cell(r, CallListModel::ReceivedNameColumn));
        rows.sort();
        return rows;
    }

    QStringList history() const { return client->NCIDMessages.messages(); }

    // The application log's lines of the client.
    // A server's greeting and replay of LogLines, with one more line whose date is no day.
    static QByteArray replayWithAnUndatedLine()
    {
        return streamOf(QByteArrayList{"200 Server ready"} + LogLines
                        + QByteArrayList{"CIDLOG: *DATE*02302024*TIME*0907*NMBR*5551212*MESG*NONE*NAME*NO SUCH DAY*"});
    }

    QStringList clientLog() const { return fixture->appLogLines().filter(u"NCID Client"_s); }

    // Connects the client to the server and waits until the server has the connection.
    bool connectTo(const TestServer &server)
    {
        client->ClientServerPort = server.port();
        client->ConnectToServer();
        return waitUntil([&] { return server.connections() == 1; });
    }

    QTcpSocket &clientSocket() { return *client->findChild<QTcpSocket *>(); }

    // The program starts again: a new client on the call log as it was left connects to the
    // server.
    void restartWith(const TestServer &server)
    {
        client.reset();
        Globals::state().CallLogDB.reset();
        Globals::PrepareDB();
        client.emplace();
        client->ClientServerIP = u"127.0.0.1"_s;
        client->ClientServerPort = server.port();
        client->ConnectToServer();
    }

    // A call that was in the list before the server's lines.
    void listEarlierCall()
    {
        CIDEntry call;
        call.CIDName = u"EARLIER CALL"_s;
        call.CIDNumber = u"5559999"_s;
        Globals::ProcessCall(call, u"MODEM"_s);
        servers.calls.clear();
    }

private slots:
    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        Globals::State &s = Globals::state();
        s.CallLogFI = fixture->filePath(u"RingmarkX Call Log.sdb"_s);
        Globals::PrepareDB();
        QVERIFY(s.CallLogDB);
        // Live calls are handed to the program's NCID server; logged calls are not.
        s.NCIDServer = true;
        s.NCIDClientAcceptCalls = true;
        list.emplace();
        servers = RecordingServers();
        Globals::SetCallPipeline({nullptr, &*list, nullptr, &servers, nullptr});
        client.emplace();
        client->ClientServerIP = u"127.0.0.1"_s;
    }

    void cleanup()
    {
        client.reset();
        Globals::SetCallPipeline({});
        list.reset();
        fixture.reset();
    }

    // A greeting, three log lines and a call line: with call history accepted the list holds
    // exactly the three logged calls, dated by their lines, and the live call; without, the list
    // keeps what it had and gains the live call. The greeting goes to the history either way.
    void callHistory_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QStringList>("listed");

        const QString live = u"2026-03-21 14:05:07|5553333|LIVE CALLER"_s;
        QTest::newRow("accepted") << true << (LoggedCalls + QStringList{live});
        QTest::newRow("not accepted") << false << QStringList{live, u"2026-03-21 14:05:07|5559999|EARLIER CALL"_s};
    }

    void callHistory()
    {
        QFETCH(bool, accept);
        QFETCH(QStringList, listed);

        Globals::state().NCIDClientAcceptCalls = accept;
        listEarlierCall();
        TestServer server({streamOf(QByteArrayList{"200 Server ready"} + LogLines
                                    + QByteArrayList{"CID: *NMBR*5553333*MESG*NONE*NAME*LIVE CALLER*"})});
        QVERIFY(connectTo(server));
        QVERIFY(waitUntil([&] { return !servers.calls.isEmpty(); }));

        listed.sort();
        QCOMPARE(listedCalls(), listed);
        QCOMPARE(servers.calls, QStringList{u"2026-03-21 14:05:07|5553333|LIVE CALLER"_s});
        QCOMPARE(history(), QStringList{entry(u"Server ready"_s)});
        // The call log is not touched by the greeting, and these calls are not logged.
        QCOMPARE(storedRows(), 1);
    }

    // A call line's name is the later of MESG and NAME, whatever the values read; its DATE and
    // TIME are not read: the call is stamped with the time it arrives.
    void callLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("call");

        const QString now = u"2026-03-21 14:05:07|"_s;
        QTest::newRow("NAME after MESG, an old date")
            << "CID: *DATE*01011999*TIME*0000*NMBR*5551212*MESG*A MESSAGE*NAME*SMITH JOHN*"_ba
            << now + u"5551212|SMITH JOHN"_s;
        QTest::newRow("MESG after NAME") << "CID: *NMBR*5551212*NAME*SMITH JOHN*MESG*THE MESSAGE*"_ba
                                         << now + u"5551212|THE MESSAGE"_s;
        QTest::newRow("small letters") << "cid: *nmbr*5551212*mesg*NONE*name*smith john*"_ba
                                       << now + u"5551212|smith john"_s;
        QTest::newRow("a 1.x server's pairs")
            << "CID: *DATE*03052024*TIME*0907*LINE*POTS*NMBR*5551212*MESG*NONE*FNMBR*1-555-1212*NTYPE*CELL*"
               "CTRY*US*LOCA*ANYTOWN*CARI*-*NAME*SMITH JOHN*"_ba
            << now + u"5551212|SMITH JOHN"_s;
        QTest::newRow("values as they are")
            << "CID: *NMBR* 555 1212 *NAME* Smith, John *"_ba << now + u" 555 1212 | Smith, John "_s;
        // A value is a value whatever it reads.
        for (const char *word : {"NMBR", "NAME", "MESG", "DATE", "TIME", "nmbr", "Jack: cell", "Info: Pharmacy"}) {
            QTest::addRow("a caller named %s", word)
                << "CID: *DATE*03212026*TIME*1404*LINE*POTS*NMBR*5551212*MESG*NONE*NAME*" + QByteArray(word) + "*"
                << now + u"5551212|"_s + QLatin1StringView(word);
        }
        // An asterisk sent twice puts the keys after it in value places: the call comes once and is
        // taken, each key word giving the element after it.
        QTest::newRow("an asterisk twice after the number, a caller named NMBR")
            << "CID: *DATE*03212026*TIME*1404*NMBR*5551212**MESG*NONE*NAME*NMBR*"_ba << now + u"5551212|NMBR"_s;
        QTest::newRow("an asterisk twice after NMBR: no number to be read")
            << "CID: *DATE*03212026*TIME*1404*NMBR**5551212*MESG*NONE*NAME*SMITH JOHN*"_ba << now + u"|SMITH JOHN"_s;
    }

    void callLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, call);

        TestServer server(linesOf({line}));
        QVERIFY(connectTo(server));
        QVERIFY(waitUntil([&] { return !servers.calls.isEmpty(); }));
        QCOMPARE(servers.calls, QStringList{call});
        QCOMPARE(listedCalls(), QStringList{call});
    }

    // A log line's DATE and TIME set the call's date and time, seconds 0. A line whose values form
    // no real date or time (a server that writes the day first) has no date of its own, and one
    // that lacks one, or has one of another width, is not a sound log line: either is skipped,
    // and the replay's skipped lines are counted in one log line when the replay ends.
    void logDates_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QString>("dateCode");  // empty: skipped
        QTest::addColumn<QString>("skipped");   // the log line that counts it

        const QString unreadable = UnreadableLine.arg(1);
        QTest::newRow("month first") << "*DATE*03052024*TIME*0907*"_ba << u"2024-03-05 09:07:00"_s << QString();
        QTest::newRow("day first, day above 12") << "*DATE*25122024*TIME*1830*"_ba << QString() << UndatedLine.arg(1);
        QTest::newRow("day first, day up to 12")
            << "*DATE*05032024*TIME*1830*"_ba << u"2024-05-03 18:30:00"_s << QString();
        QTest::newRow("no such day") << "*DATE*02302024*TIME*0907*"_ba << QString() << UndatedLine.arg(1);
        QTest::newRow("time out of range") << "*DATE*03052024*TIME*2561*"_ba << QString() << UndatedLine.arg(1);
        QTest::newRow("no date") << "*TIME*0907*"_ba << QString() << unreadable;
        QTest::newRow("no time") << "*DATE*03052024*"_ba << QString() << unreadable;
        QTest::newRow("neither") << "*"_ba << QString() << unreadable;
        QTest::newRow("a two-digit year") << "*DATE*030524*TIME*0907*"_ba << QString() << unreadable;
        QTest::newRow("seconds") << "*DATE*03052024*TIME*090733*"_ba << QString() << unreadable;
    }

    void logDates()
    {
        QFETCH(QByteArray, fields);
        QFETCH(QString, dateCode);
        QFETCH(QString, skipped);

        Globals::state().NCIDClientLogCalls = true;
        TestServer server(
            {streamOf({"200 ncidd", "CIDLOG: " + fields + "NMBR*5551212*NAME*SMITH JOHN*",
                       "CIDLOG: *DATE*03052024*TIME*0908*NMBR*5550001*NAME*DOE JANE*", "250 End of call log"})});
        QVERIFY(connectTo(server));
        QVERIFY(waitUntil([&] { return listedCalls().contains(u"2024-03-05 09:08:00|5550001|DOE JANE"_s); }));
        QStringList listed{u"2024-03-05 09:08:00|5550001|DOE JANE"_s};
        if (!dateCode.isEmpty())
            listed.append(dateCode + u"|5551212|SMITH JOHN"_s);
        listed.sort();
        QCOMPARE(listedCalls(), listed);
        QCOMPARE(storedRows(), listed.size());
        QVERIFY(servers.calls.isEmpty());
        QVERIFY(waitUntil([&] { return skipped.isEmpty() || !clientLog().isEmpty(); }));
        QCOMPARE(clientLog(), skipped.isEmpty() ? QStringList() : QStringList{skipped});
    }

    // A replay's dates in a time zone whose clock changes: the calls of a day the clock changes,
    // and of other days, keep their day and time of day; a time the clock skips is no time.
    void replayedDatesAcrossClockChanges()
    {
        const QByteArray zone = qgetenv("TZ");
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        const auto back = qScopeGuard([&] {
            if (hadZone)
                qputenv("TZ", zone);
            else
                qunsetenv("TZ");
            ::tzset();
        });
        if (QDateTime(QDate(2024, 3, 31), QTime(2, 30)).isValid())
            QSKIP("the system has no time zone Europe/Berlin");
        Globals::state().NCIDClientLogCalls = true;
        const auto line = [](const QByteArray &date, const QByteArray &time, const QByteArray &name) {
            return "CIDLOG: *DATE*" + date + "*TIME*" + time + "*NMBR*5551212*MESG*NONE*NAME*" + name + "*";
        };
        TestServer server({streamOf({"200 ncidd", line("03302024", "2330", "DAY BEFORE"),
                                     line("03312024", "0159", "BEFORE THE CHANGE"), line("03312024", "0230", "SKIPPED"),
                                     line("03312024", "0300", "AFTER THE CHANGE"), line("10272024", "0230", "TWICE"),
                                     line("06012024", "1200", "SUMMER"), "250 End of call log"})});
        QVERIFY(connectTo(server));
        QVERIFY(waitUntil([&] { return !clientLog().isEmpty(); }));
        QCOMPARE(clientLog(), QStringList{UndatedLine.arg(1)});
        QCOMPARE(storedCalls(),
                 (QStringList{u"2024-03-30 23:30:00|DAY BEFORE|5551212"_s,
                              u"2024-03-31 01:59:00|BEFORE THE CHANGE|5551212"_s,
                              u"2024-03-31 03:00:00|AFTER THE CHANGE|5551212"_s,
                              u"2024-06-01 12:00:00|SUMMER|5551212"_s, u"2024-10-27 02:30:00|TWICE|5551212"_s}));
        QCOMPARE(listedCalls().size(), 5);
        // The last call is dated in local time: summer time that day.
        QCOMPARE(Globals::state().LastCall.CIDDate.timeSpec(), Qt::LocalTime);
        QCOMPARE(Globals::state().LastCall.CIDDate, QDateTime(QDate(2024, 6, 1), QTime(12, 0)));
        QCOMPARE(Globals::state().LastCall.CIDDate.offsetFromUtc(), 7200);
    }

    // Greetings and messages become history entries of the short date, the short time, ": " and
    // their text, and ask for the message window each time; other lines add nothing.
    void messages_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("text");  // empty: no entry

        QTest::newRow("greeting") << "200 Server ready"_ba << u"Server ready"_s;
        QTest::newRow("greeting, its blanks kept") << "200  Server ready "_ba << u" Server ready "_s;
        QTest::newRow("message, trimmed") << "MSG:   Hello  "_ba << u"Hello"_s;
        QTest::newRow("message, small letters") << "msg:\tHi there"_ba << u"Hi there"_s;
        QTest::newRow("a 1.x server's message, its pairs kept")
            << "MSG: Hello ***DATE*03212026*TIME*1405*NAME*-*NMBR*-*LINE*-*MTYPE*USER*"_ba
            << u"Hello ***DATE*03212026*TIME*1405*NAME*-*NMBR*-*LINE*-*MTYPE*USER*"_s;
        QTest::newRow("UTF-8") << "MSG: Grüße"_ba << u"Grüße"_s;
        QTest::newRow("information") << "CIDINFO: *LINE*POTS*RING*1*"_ba << QString();
        QTest::newRow("another status number") << "201 Server ready"_ba << QString();
        QTest::newRow("message log") << "MSGLOG: Hello ***DATE*03212026*"_ba << QString();
        QTest::newRow("a message quoting a call line")
            << "MSG: CIDLOG: *DATE*12172026*TIME*1203*LINE*-*NMBR*5550009992*MESG*NONE*NAME*FAKE LOG* ***DATE*12182026*"
               "TIME*0009*NAME*NO NAME*NMBR*NO-NUMBER*LINE*NO-LINE*MTYPE*-*"_ba
            << u"CIDLOG: *DATE*12172026*TIME*1203*LINE*-*NMBR*5550009992*MESG*NONE*NAME*FAKE LOG* ***DATE*12182026*"
               "TIME*0009*NAME*NO NAME*NMBR*NO-NUMBER*LINE*NO-LINE*MTYPE*-*"_s;
        QTest::newRow("a relayed text") << "RLY: relayed text ***DATE*12172026*TIME*1211*"_ba << QString();
        QTest::newRow("a message with its pairs after ###")
            << "MSG: Hello ###DATE*03212026*TIME*1405*NAME*-*NMBR*-*LINE*-*MTYPE*USER*"_ba
            << u"Hello ###DATE*03212026*TIME*1405*NAME*-*NMBR*-*LINE*-*MTYPE*USER*"_s;
    }

    void messages()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, text);

        QSignalSpy windows(&*client, &NCIDClientProtocol::messageWindowWanted);
        QSignalSpy appended(&client->NCIDMessages, &MessageHistory::appended);
        TestServer server(linesOf({line, "MSG: end"}));
        QVERIFY(connectTo(server));
        QVERIFY(waitUntil([&] { return !history().isEmpty() && history().last() == entry(u"end"_s); }));

        const QStringList expected = text.isEmpty() ? QStringList{u"end"_s} : QStringList{text, u"end"_s};
        QCOMPARE(history(), entries(expected));
        QCOMPARE(appended.size(), expected.size());
        QCOMPARE(windows.size(), expected.size());
        // A new message asks for a window, not for the window to come forward.
        for (const QList<QVariant> &signal : windows) {
            QCOMPARE(signal.at(0).toString(), u"Messages from NCID Server at 127.0.0.1"_s);
            QCOMPARE(signal.at(1).toBool(), false);
        }
        QCOMPARE(list->rowCount(), 0);

        // From the menu: the title names the address of the moment.
        client->ClientServerIP = u"192.168.1.20"_s;
        client->DisplayMessageWindow();
        QCOMPARE(windows.size(), expected.size() + 1);
        QCOMPARE(windows.last().at(0).toString(), u"Messages from NCID Server at 192.168.1.20"_s);
        QCOMPARE(windows.last().at(1).toBool(), true);
        QCOMPARE(history().size(), expected.size());
    }

    // A replay cut into two reads at every byte, between CR and LF too: a line has its effect
    // once, when its CR LF has arrived, and not before. The replays follow each other on one
    // connection; each greeting empties the list again.
    void cutAtEveryByte()
    {
        const QByteArray replay = streamOf(QByteArrayList{"200 Server ready"} + LogLines + QByteArrayList{"MSG: end"});
        TestServer server;
        QVERIFY(connectTo(server));
        int reads = 0;
        connect(&clientSocket(), &QIODevice::readyRead, this, [&] { ++reads; });

        for (qsizetype cut = 1; cut < replay.size(); ++cut) {
            const QByteArray first = replay.first(cut);
            const qsizetype earlierEntries = 2 * (cut - 1);
            const int readsBefore = reads;
            TestServer::write(server.peer(0), {first});
            QVERIFY2(waitUntil([&] { return reads > readsBefore; }), qPrintable(QString::number(cut)));

            // What the complete lines of the first part did.
            const qsizetype complete = first.count("\r\n");
            const qsizetype callsBefore = cut == 1 ? 0 : 3;
            QCOMPARE(list->rowCount(), complete == 0 ? callsBefore : std::min<qsizetype>(complete - 1, 3));
            QCOMPARE(history().size(), earlierEntries + (complete >= 1) + (complete >= 5));

            TestServer::write(server.peer(0), {replay.sliced(cut)});
            QVERIFY2(waitUntil([&] { return history().size() == earlierEntries + 2; }),
                     qPrintable(QString::number(cut)));
            QCOMPARE(listedCalls(), LoggedCalls);
        }
        QVERIFY(servers.calls.isEmpty());
    }

    // Real servers' streams: a 1.x server with its status, option and other log lines, its call
    // log and live lines with more pairs; a 0.6x server that writes each line and its CR LF apart
    // and an empty line after each CIDINFO line. Only the greeting, the calls and the messages
    // have an effect.
    void realServers_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<QString>("greeting");

        const QByteArrayList v1{
            "200 Server: ncidd (NCID) 1.6",
            "210 API: 1.5 Feature Set 1 2 3 4 5",
            "CIDLOG: *DATE*03052024*TIME*0907*LINE*POTS*NMBR*5551212*MESG*NONE*NAME*SMITH JOHN*",
            "HUPLOG: *DATE*03052024*TIME*0908*LINE*POTS*NMBR*5554444*MESG*NONE*NAME*SOME SPAMMER*",
            "CIDLOG: *DATE*03052024*TIME*1130*LINE*POTS*NMBR*5550001*MESG*NONE*NAME*DOE JANE*",
            "MSGLOG: Server restarted ***DATE*03052024*TIME*1200*NAME*-*NMBR*-*LINE*-*MTYPE*SYS*",
            "OUTLOG: *DATE*03052024*TIME*1201*LINE*POTS*NMBR*5556666*MESG*NONE*NAME*OUTGOING*",
            "BLKLOG: *DATE*03052024*TIME*1202*LINE*POTS*NMBR*5557777*MESG*NONE*NAME*BLOCKED*",
            "cidlog: *DATE*12012024*TIME*2359*LINE*POTS*NMBR*5550002*MESG*NONE*NAME*ROE RICHARD*",
            "250 End of call log",
            "251 Call log not sent",
            "252 Call log empty",
            "253 No call log",
            "OPT: hangup",
            "OPT: ignore1",
            "300 End of connection startup",
            "CIDINFO: *LINE*POTS*RING*1*TIME*14:05:07*",
            "CID: *DATE*03212026*TIME*1405*LINE*POTS*NMBR*5553333*MESG*NONE*FNMBR*1-555-3333*NTYPE*CELL*CTRY*US*"
            "LOCA*ANYTOWN*CARI*-*NAME*LIVE CALLER*",
            "HUP: *DATE*03212026*TIME*1406*LINE*POTS*NMBR*5554444*MESG*NONE*NAME*SOME SPAMMER*",
            "OUT: *DATE*03212026*TIME*1407*LINE*POTS*NMBR*5556666*MESG*NONE*NAME*OUTGOING*",
            "BLK: *DATE*03212026*TIME*1408*LINE*POTS*NMBR*5557777*MESG*NONE*NAME*BLOCKED*",
            "+CID: *DATE*03212026*TIME*1409*LINE*CELL*NMBR*5558888*MESG*NONE*NAME*RELAYED*",
            "CIDINFO: *LINE*POTS*RING*0*TIME*14:10:00*",
            "MSG: end",
        };
        QTest::newRow("1.x") << QList<QByteArray>{streamOf(v1)} << u"Server: ncidd (NCID) 1.6"_s;

        QList<QByteArray> v06;
        for (const QByteArray &line : QByteArrayList{
                 "200 Network CallerID Server Version 0.69",
                 "CIDLOG: *DATE*03052024*TIME*0907*NMBR*5551212*MESG*NONE*NAME*SMITH JOHN*",
                 "CIDLOG: *DATE*03052024*TIME*1130*NMBR*5550001*MESG*NONE*NAME*DOE JANE*",
                 "CIDLOG: *DATE*12012024*TIME*2359*NMBR*5550002*MESG*NONE*NAME*ROE RICHARD*",
                 "CIDINFO: *RING*1*",
                 "",
                 "CID: *DATE*03212026*TIME*1405*NMBR*5553333*MESG*NONE*NAME*LIVE CALLER*",
                 "CIDINFO: *RING*0*",
                 "",
                 "MSG: end",
             })
            v06 << line << "\r\n";
        QTest::newRow("0.6x") << v06 << u"Network CallerID Server Version 0.69"_s;
    }

    void realServers()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(QString, greeting);

        TestServer server(writes);
        QVERIFY(connectTo(server));
        QVERIFY(waitUntil([&] { return history().size() == 2; }));

        const QString live = u"2026-03-21 14:05:07|5553333|LIVE CALLER"_s;
        QCOMPARE(history(), entries({greeting, u"end"_s}));
        QCOMPARE(listedCalls(), QStringList(LoggedCalls + QStringList{live}));
        QCOMPARE(servers.calls, QStringList{live});
        QVERIFY(clientLog().isEmpty());
    }

    // The server's status, option and other log lines are none of the kinds the client acts on.
    void extraLinesAreOther_data()
    {
        QTest::addColumn<QString>("line");
        for (const char *line :
             {"210 API: 1.5 Feature Set 1 2 3 4 5", "250 End of call log", "251 Call log not sent",
              "252 Call log empty", "253 No call log", "300 End of connection startup", "OPT: hangup",
              "HUPLOG: *DATE*03052024*", "MSGLOG: text", "RLYLOG: text", "RLY: text", "NOT: text", "NOTLOG: text",
              "HUP: *NMBR*1*", "OUT: *NMBR*1*", "BLK: *NMBR*1*", "+CID: *NMBR*1*", ""})
            QTest::newRow(*line ? line : "empty line") << QString::fromLatin1(line);
    }

    void extraLinesAreOther()
    {
        QFETCH(QString, line);
        QCOMPARE(NCIDLines::Classify(line), NCIDLines::Kind::Other);
    }

    // Nothing to reach: every attempt ends in one "Disconncted" line with the socket's error code,
    // and the next attempt follows a full period later. A disconnection asked for stops it all.
    void nothingListening_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("code");  // -1: whatever the system answers

        QTest::newRow("a closed port") << u"127.0.0.1"_s << int(QAbstractSocket::ConnectionRefusedError);
        // The address a new installation has; the connect fails at once.
        QTest::newRow("the broadcast address") << u"255.255.255.255"_s << -1;
    }

    void nothingListening()
    {
        QFETCH(QString, address);
        QFETCH(int, code);

        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        client->ReconnectPeriod = 200;
        client->ClientServerIP = address;
        client->ClientServerPort = port;
        QList<qint64> attempts;
        QElapsedTimer clock;
        clock.start();
        connect(&clientSocket(), &QAbstractSocket::stateChanged, this, [&](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::HostLookupState)
                attempts.append(clock.elapsed());
        });
        const auto failures = [&] { return clientLog().filter(u"Disconncted"_s).size(); };

        client->ConnectToServer();
        QVERIFY(client->reconnectArmed());
        QVERIFY(waitUntil([&] { return failures() == 3; }));
        client->DisconnectFromServer();
        QVERIFY(!client->reconnectArmed());

        const QStringList log = clientLog();
        const QRegularExpression failed(u"^NCID Client Disconncted from server \\(([0-9]+)\\)$"_s);
        const QRegularExpressionMatch first = failed.match(log.value(0));
        QVERIFY2(first.hasMatch(), qPrintable(log.value(0)));
        if (code >= 0)
            QCOMPARE(first.captured(1).toInt(), code);
        const QString again = u"NCID Client attempting server re-connect"_s;
        QCOMPARE(log, (QStringList{log[0], again, log[0], again, log[0]}));
        QCOMPARE(attempts.size(), 3);
        for (qsizetype i = 1; i < attempts.size(); ++i)
            QVERIFY2(attempts[i] - attempts[i - 1] >= 180, qPrintable(QString::number(attempts[i] - attempts[i - 1])));

        runFor(600);
        QCOMPARE(attempts.size(), 3);
        QCOMPARE(clientLog().size(), 5);
    }

    // A number that is no TCP port is not connected to, not even to the port it would wrap round
    // to: the connection there was is dropped, one line says so, once while it stays, and nothing
    // is tried again until the next connect. A good port connects again, and the bad one is logged
    // again after it.
    void portOutOfRange_data()
    {
        QTest::addColumn<qint64>("value");  // above 65535: that much above the server's port

        QTest::newRow("0") << qint64(0);
        QTest::newRow("negative") << qint64(-1);
        QTest::newRow("the server's port + 65536") << qint64(65536);
        QTest::newRow("the server's port + 131072") << qint64(131072);
        QTest::newRow("largest") << qint64(std::numeric_limits<qint32>::max());
    }

    void portOutOfRange()
    {
        QFETCH(qint64, value);
        client->ReconnectPeriod = 200;
        TestServer server({"200 Server ready\r\n"});
        QVERIFY(connectTo(server));
        const qint32 bad = value > 0xFFFF && value < std::numeric_limits<qint32>::max() ? qint32(value + server.port())
                                                                                        : qint32(value);
        const QString line = u"NCID Client could not connect to port "_s + QString::number(bad) + u": not a TCP port"_s;

        client->ClientServerPort = bad;
        client->ConnectToServer();
        QVERIFY(waitUntil([&] { return server.peer(0).state() == QAbstractSocket::UnconnectedState; }));
        client->ConnectToServer();
        runFor(600);
        QCOMPARE(server.connections(), 1);
        QCOMPARE(clientSocket().state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(clientLog(), QStringList{line});
        QVERIFY(!client->reconnectArmed());

        client->ClientServerPort = server.port();
        client->ConnectToServer();
        QVERIFY(waitUntil([&] { return server.connections() == 2; }));
        client->ClientServerPort = bad;
        client->ConnectToServer();
        QVERIFY(!client->reconnectArmed());
        QCOMPARE(clientLog(), (QStringList{line, line}));
    }

    // A server that stays silent is left after a period and connected to again; one that greets
    // stops the timer, and the connection stays until the client is told to disconnect.
    void silentServer_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<bool>("reconnects");
        QTest::newRow("silent") << QByteArray() << true;
        QTest::newRow("greets") << "200 Server ready\r\n"_ba << false;
        QTest::newRow("half a line") << "200 Ser"_ba << false;
    }

    void silentServer()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(bool, reconnects);

        client->ReconnectPeriod = 200;
        TestServer server({greeting});
        QVERIFY(connectTo(server));
        if (reconnects) {
            QVERIFY(waitUntil([&] { return server.connections() == 2; }));
            QVERIFY(waitUntil([&] { return server.peer(0).state() == QAbstractSocket::UnconnectedState; }));
            const QStringList log = clientLog();
            QVERIFY(!log.isEmpty());
            QCOMPARE(log.filter(u"NCID Client attempting server re-connect"_s), log);
            return;
        }
        QVERIFY(waitUntil([&] { return !client->reconnectArmed(); }));
        runFor(600);
        QCOMPARE(server.connections(), 1);
        QVERIFY(clientLog().isEmpty());

        client->DisconnectFromServer();
        QVERIFY(waitUntil([&] { return server.peer(0).state() == QAbstractSocket::UnconnectedState; }));
        runFor(600);
        QCOMPARE(server.connections(), 1);
        QVERIFY(clientLog().isEmpty());
    }

    // With NCID calls logged, a server that drops the connection and replays the same log on the
    // next one adds no row to the call log, and the replay's calls already stored make one log
    // line. The list holds the replayed calls once. A line that the lost connection left
    // unfinished is not completed by the next connection.
    void replayAfterLostConnection()
    {
        Globals::state().NCIDClientLogCalls = true;
        client->ReconnectPeriod = 100;
        const QByteArray replay = streamOf(QByteArrayList{"200 Server ready"} + LogLines + QByteArrayList{"MSG: end"});
        TestServer server;
        server.onConnect = [&](QTcpSocket &peer, int index) {
            TestServer::write(peer, {replay});
            if (index == 0) {
                TestServer::write(peer, {"CID: *NMBR*5554444*NAME*UNFINISHED*"});
                peer.disconnectFromHost();
            }
        };
        QVERIFY(connectTo(server));
        QVERIFY(waitUntil([&] { return history().size() == 4; }));
        // The second replay ends with the connection, or when the server has been quiet a while.
        client->DisconnectFromServer();

        QCOMPARE(server.connections(), 2);
        QCOMPARE(storedRows(), 3);
        QCOMPARE(listedCalls(), LoggedCalls);
        const QString lost = u"NCID Client Disconncted from server ("_s
                             + QString::number(int(QAbstractSocket::RemoteHostClosedError)) + u')';
        QCOMPARE(clientLog(),
                 (QStringList{lost, u"NCID Client attempting server re-connect"_s, DuplicatesLine.arg(3)}));
        QVERIFY(fixture->appLogLines().filter(u"Error, inserting dup call record"_s).isEmpty());
        QVERIFY(servers.calls.isEmpty());
    }

    // A live call is stored with its second; the server's replay of it after a reconnect has the
    // minute only, and is the same call: one row. Another caller replayed in that minute is stored
    // too. Through a real 1.x server's and a 0.69 server's streams.
    void liveCallAndItsReplay_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QByteArray>("replayEnd");  // after the log lines; empty: none

        QTest::newRow("1.x") << "200 Server: ncidd (NCID) 1.6"_ba
                             << "250 End of call log\r\nOPT: hangup\r\n300 End of connection startup\r\n"_ba;
        QTest::newRow("0.69") << "200 Network CallerID Server Version 0.69"_ba << QByteArray();
    }

    void liveCallAndItsReplay()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArray, replayEnd);

        Globals::state().NCIDClientLogCalls = true;
        client->ReconnectPeriod = 100;
        TestServer server;
        server.onConnect = [&](QTcpSocket &peer, int index) {
            if (index == 0) {
                TestServer::write(peer, {streamOf({greeting, "CID: *DATE*03212026*TIME*1405*NMBR*5551212*MESG*NONE*"
                                                             "NAME*SMITH JOHN*"})});
                peer.disconnectFromHost();
                return;
            }
            TestServer::write(peer,
                              {streamOf({greeting,
                                         "CIDLOG: *DATE*03212026*TIME*1405*NMBR*5551212*MESG*NONE*"
                                         "NAME*SMITH JOHN*",
                                         "CIDLOG: *DATE*03212026*TIME*1405*NMBR*5550001*MESG*NONE*NAME*DOE JANE*"})
                               + replayEnd});
        };
        QVERIFY(connectTo(server));
        QVERIFY(waitUntil([&] { return server.connections() == 2 && list->rowCount() == 2; }));
        // The replay is over (by the server's word, or at the latest with the connection).
        if (replayEnd.isEmpty())
            client->DisconnectFromServer();
        QVERIFY(waitUntil([&] { return clientLog().contains(DuplicatesLine.arg(1)); }));

        QCOMPARE(storedCalls(),
                 (QStringList{u"2026-03-21 14:05:00|DOE JANE|5550001"_s, u"2026-03-21 14:05:07|SMITH JOHN|5551212"_s}));
        QCOMPARE(servers.calls, QStringList{u"2026-03-21 14:05:07|5551212|SMITH JOHN"_s});
    }

    // A real server dates a live call with its own clock, to the minute, and its replay at every
    // later connection carries that date again, whatever our clock said when the live line came
    // (14:05:07 here). The replayed line is the live call's row, at a reconnect and after a restart
    // of the program; the same caller replayed in another minute is a call of its own, and so is
    // another caller.
    void liveCallStampedByTheServer_data()
    {
        QTest::addColumn<QByteArray>("live");        // the live call line
        QTest::addColumn<QByteArrayList>("replay");  // the log lines of the later connections
        QTest::addColumn<QStringList>("stored");

        const QByteArray smith = "*NMBR*5551212*MESG*NONE*NAME*SMITH JOHN*";
        const QString liveRow = u"2026-03-21 14:05:07|SMITH JOHN|5551212"_s;
        QTest::newRow("the server's minute before ours")
            << "CID: *DATE*03212026*TIME*1404" + smith << QByteArrayList{"CIDLOG: *DATE*03212026*TIME*1404" + smith}
            << QStringList{liveRow};
        QTest::newRow("the server's minute is ours")
            << "CID: *DATE*03212026*TIME*1405" + smith << QByteArrayList{"CIDLOG: *DATE*03212026*TIME*1405" + smith}
            << QStringList{liveRow};
        QTest::newRow("a modem without a date: 1 January")
            << "CID: *DATE*01012026*TIME*0003" + smith << QByteArrayList{"CIDLOG: *DATE*01012026*TIME*0003" + smith}
            << QStringList{liveRow};
        QTest::newRow("the same caller again in the next minute")
            << "CID: *DATE*03212026*TIME*1404" + smith
            << QByteArrayList{"CIDLOG: *DATE*03212026*TIME*1404" + smith, "CIDLOG: *DATE*03212026*TIME*1405" + smith}
            << QStringList{u"2026-03-21 14:05:00|SMITH JOHN|5551212"_s, liveRow};
        QTest::newRow("another caller in the live call's minute")
            << "CID: *DATE*03212026*TIME*1404" + smith
            << QByteArrayList{"CIDLOG: *DATE*03212026*TIME*1404" + smith,
                              "CIDLOG: *DATE*03212026*TIME*1404*NMBR*5550001*MESG*NONE*NAME*DOE JANE*"}
            << QStringList{u"2026-03-21 14:04:00|DOE JANE|5550001"_s, liveRow};
        // The caller rang again in that minute while we were away: the replay has the minute twice.
        QTest::newRow("the same caller again in that minute")
            << "CID: *DATE*03212026*TIME*1404" + smith
            << QByteArrayList{"CIDLOG: *DATE*03212026*TIME*1404" + smith, "CIDLOG: *DATE*03212026*TIME*1404" + smith}
            << QStringList{u"2026-03-21 14:04:00|SMITH JOHN|5551212"_s, liveRow};
        // A server that dates no live call: the replay is told by the minute of the live call's row.
        QTest::newRow("a live line without a date")
            << "CID: " + smith << QByteArrayList{"CIDLOG: *DATE*03212026*TIME*1405" + smith} << QStringList{liveRow};
    }

    void liveCallStampedByTheServer()
    {
        QFETCH(QByteArray, live);
        QFETCH(QByteArrayList, replay);
        QFETCH(QStringList, stored);

        Globals::state().NCIDClientLogCalls = true;
        client->ReconnectPeriod = 100;
        TestServer server;
        server.onConnect = [&](QTcpSocket &peer, int index) {
            const QByteArrayList lines = index == 0 ? QByteArrayList{live} : replay;
            TestServer::write(peer,
                              {streamOf(QByteArrayList{"200 Server: ncidd (NCID) 1.6"} + lines
                                        + QByteArrayList{"250 End of call log", "300 End of connection startup"})});
            if (index < 2)
                peer.disconnectFromHost();
        };
        QVERIFY(connectTo(server));
        const auto replayed = [&] { return clientLog().filter(u"already in the call log"_s).size(); };
        // The live call, then two replays: one on a connection the server ended, one on the last.
        QVERIFY(waitUntil([&] { return server.connections() == 3 && replayed() == 2; }));
        QCOMPARE(storedCalls(), stored);

        // The program starts again: a new client on the call log as it was left.
        restartWith(server);
        QVERIFY(waitUntil([&] { return server.connections() == 4 && replayed() == 3; }));
        QCOMPARE(storedCalls(), stored);
        QVERIFY(fixture->appLogLines().filter(u"inserting dup"_s).isEmpty());
    }

    // A server that repeats a byte of its stream (its send buffer was full) puts it before a line:
    // NULs and blanks there are dropped and the call kept; a line that still has no form the client
    // can read is counted when the replay ends, not passed over without a word.
    void strayBytesBeforeReplayedLines()
    {
        Globals::state().NCIDClientLogCalls = true;
        client->ReconnectPeriod = 600000;
        QByteArray stream = streamOf({"200 Server: ncidd (NCID) 1.6", "OPT: hangup"});
        stream += QByteArray(1, '\0') + "CIDLOG: *DATE*03052024*TIME*0907*NMBR*5551212*MESG*NONE*NAME*SMITH JOHN*\r\n";
        stream += " CIDLOG: *DATE*03052024*TIME*1130*NMBR*5550001*MESG*NONE*NAME*DOE JANE*\r\n";
        stream += "\nCIDLOG: *DATE*12012024*TIME*2359*NMBR*5550002*MESG*NONE*NAME*ROE RICHARD*\r\n";
        stream += "\x05CIDLOG: *DATE*12012024*TIME*2359*NMBR*5550003*MESG*NONE*NAME*LOST LINE*\r\n";
        stream += "HUPLOG: *DATE*12012024*TIME*2359*NMBR*5550004*MESG*NONE*NAME*HUNG UP*\r\n";
        stream += streamOf({"250 End of call log", "300 End of connection startup"});
        TestServer server({stream});
        QVERIFY(connectTo(server));
        const QString unreadable = u"NCID Client: replayed lines that could not be read, skipped: 1"_s;
        QVERIFY(waitUntil([&] { return clientLog().contains(unreadable); }));
        QCOMPARE(clientLog(), QStringList{unreadable});
        QCOMPARE(storedCalls(),
                 (QStringList{u"2024-03-05 09:07:00|SMITH JOHN|5551212"_s, u"2024-03-05 11:30:00|DOE JANE|5550001"_s,
                              u"2024-12-01 23:59:00|ROE RICHARD|5550002"_s}));
    }

    // A server that can't send as fast as it writes damages its stream: a byte sent twice (ncidd
    // 1.6), a line cut short and the next one glued to it (0.69). No damaged line is stored as
    // another call: it is stored exactly when the call it carries can be told (a line glued to a
    // cut one is read from its own type word), or counted as a line that could not be read; the
    // clean lines around it are stored. The next connection brings the intact lines, and the call
    // of a damaged one is stored then, once.
    void damagedReplayLines_data()
    {
        QTest::addColumn<QByteArrayList>("replay");  // the damaged replay's log lines
        QTest::addColumn<QStringList>("stored");     // the callers stored from it
        QTest::addColumn<int>("unreadable");         // lines counted as not read

        const QByteArray before = "CIDLOG: *DATE*12012025*TIME*1200*LINE*POTS*NMBR*3135550001*MESG*NONE*NAME*BEFORE*";
        const QByteArray smith = "CIDLOG: *DATE*12012025*TIME*1233*LINE*POTS*NMBR*3135550100*MESG*NONE*NAME*SMITH*";
        const QByteArray after = "CIDLOG: *DATE*12012025*TIME*1300*LINE*POTS*NMBR*3135550002*MESG*NONE*NAME*AFTER*";
        const QStringList all{u"BEFORE"_s, u"SMITH"_s, u"AFTER"_s};
        const QStringList around{u"BEFORE"_s, u"AFTER"_s};
        const auto in = [&](const QByteArray &damaged) { return QByteArrayList{before, damaged, after}; };
        const auto at = [&](const char *part) { return smith.indexOf(part); };

        QTest::newRow("intact") << in(smith) << all << 0;
        QTest::newRow("NAME's tag: MESG's NONE would be the name") << in(twice(smith, at("NAME*S") + 1)) << around << 1;
        QTest::newRow("NMBR's tag: the number would be empty") << in(twice(smith, at("NMBR") + 2)) << around << 1;
        QTest::newRow("DATE's tag") << in(twice(smith, at("DATE"))) << around << 1;
        QTest::newRow("TIME's tag") << in(twice(smith, at("TIME") + 3)) << around << 1;
        QTest::newRow("MESG's tag: NAME stands") << in(twice(smith, at("MESG") + 1)) << all << 0;
        QTest::newRow("LINE's tag") << in(twice(smith, at("LINE"))) << all << 0;
        QTest::newRow("the type word's first letter") << in(twice(smith, 0)) << all << 0;
        QTest::newRow("the type word's second letter") << in(twice(smith, 1)) << around << 1;
        QTest::newRow("the type word's last letter") << in(twice(smith, 5)) << around << 1;
        QTest::newRow("the type word's colon") << in(twice(smith, 6)) << around << 1;
        QTest::newRow("DATE 1201: not the year 1201")
            << in(QByteArray(smith).replace("*DATE*12012025*", "*DATE*1201*")) << around << 1;
        QTest::newRow("DATE 120125: not the year 0125")
            << in(QByteArray(smith).replace("*DATE*12012025*", "*DATE*120125*")) << around << 1;
        QTest::newRow("a digit of DATE") << in(twice(smith, at("12012025") + 3)) << around << 1;
        QTest::newRow("TIME of five digits: not 12:33") << in(twice(smith, at("1233*") + 2)) << around << 1;
        QTest::newRow("TIME 124: not 12:04")
            << in(QByteArray(smith).replace("*TIME*1233*", "*TIME*124*")) << around << 1;
        QTest::newRow("an asterisk after NMBR: the number would be empty")
            << in(twice(smith, at("NMBR") + 4)) << around << 1;
        QTest::newRow("an asterisk after the number") << in(twice(smith, at("*MESG"))) << around << 1;
        QTest::newRow("an asterisk after MESG") << in(twice(smith, at("MESG") + 4)) << around << 1;
        QTest::newRow("an asterisk before DATE") << in(twice(smith, at("*DATE"))) << all << 0;
        QTest::newRow("cut in its name, the next line glued to it")
            << QByteArrayList{before, smith.first(at("SMITH") + 2) + after} << around << 1;
        QTest::newRow("cut in its name that has a colon, the next line glued to it")
            << QByteArrayList{before, QByteArray(smith).replace("SMITH", "Jack: cell").first(at("SMITH") + 7) + after}
            << around << 1;
        QTest::newRow("cut in its date, the next line glued to it")
            << QByteArrayList{before.first(18) + smith, after} << QStringList{u"SMITH"_s, u"AFTER"_s} << 1;
        QTest::newRow("cut twice, glued thrice")
            << QByteArrayList{before.first(11) + smith.first(30) + after} << QStringList{u"AFTER"_s} << 2;
        QTest::newRow("a hang-up glued to it")
            << QByteArrayList{before, smith.first(18) + QByteArray(after).replace("CIDLOG", "HUPLOG"), after} << around
            << 1;
        // A message or notice glued to it, its text before its pairs: no call of the message's
        // date, nor one whose name is the message.
        const std::pair<const char *, const char *> cuts[]{{"DATE", "12012025"}, {"NMBR", "3135550"}, {"NAME", "SM"}};
        for (const auto &[key, value] : cuts) {
            for (const char *word : {"MSGLOG", "NOTLOG"}) {
                for (const char *run : {"***", "###"}) {
                    QTest::addRow("cut in %s, %s %s glued to it", key, word, run)
                        << in(smith.first(at(value) + 4) + word + ": Hello there " + run
                              + "DATE*12022025*TIME*0800*NAME*-*NMBR*-*LINE*-*MTYPE*SYS*")
                        << around << 1;
                }
            }
        }
        QTest::newRow("cut in a name that ends like a message word, a message glued to it")
            << in(QByteArray(smith).replace("SMITH", "SMS MSG: Hi").first(at("SMITH") + 9)
                  + "MSGLOG: hi ###DATE*12022025*TIME*0800*NAME*-*NMBR*-*LINE*-*MTYPE*SYS*")
            << around << 1;
        QTest::newRow("a message glued to it, a call glued to the message") << QByteArrayList{
            before, smith.first(at("SM") + 1) + "MSG: hi ###DATE*12022025*TIME*0800*NAME*-*NMBR*-*LINE*-*MTYPE*SYS*"
                        + after} << around << 2;
        QTest::newRow("cut, the end of the log glued to it")
            << QByteArrayList{before, after, smith.first(at("SMITH") + 2) + "250 End of call log"} << around << 1;

        // A message, notice or relayed text (its text before its pairs, or alone as an older server
        // writes it) is one line whatever its text quotes: sound, it brings no call and is not
        // counted; glued to a line cut short, it brings no call and the cut line is counted.
        const QByteArray quoted = "CIDLOG: *DATE*12172026*TIME*1203*LINE*-*NMBR*5550009992*MESG*NONE*NAME*FAKE LOG*";
        const QByteArray pairs = "DATE*12182026*TIME*0009*NAME*NO NAME*NMBR*NO-NUMBER*LINE*NO-LINE*MTYPE*-*";
        const std::pair<const char *, QByteArray> texts[]{{"a call line", quoted},
                                                          {"fwd and a call line", "fwd " + quoted}};
        const std::pair<const char *, QByteArray> forms[]{
            {"pairs after ***", " ***" + pairs}, {"pairs after ###", " ###" + pairs}, {"its text alone", {}}};
        const std::pair<const char *, qsizetype> cutsBefore[]{{"in DATE", at("12012025") + 4},
                                                              {"in NMBR", at("3135550") + 4},
                                                              {"in NAME", at("SMITH") + 2},
                                                              {"before its final asterisk", smith.size() - 1}};
        for (const auto &[textName, text] : texts) {
            for (const auto &[formName, form] : forms) {
                // A replayed message of an older server whose text ends in a call line may be one
                // cut short with the call glued to it: it is counted as well.
                const int endsInCall = form.isEmpty() ? 1 : 0;
                for (const char *word : {"MSGLOG", "NOTLOG", "RLYLOG", "MSG", "NOT", "RLY"}) {
                    QTest::addRow("%s quoting %s, %s", word, textName, formName)
                        << QByteArrayList{before, smith, word + QByteArray(": ") + text + form, after} << all
                        << (QByteArray(word).endsWith("LOG") ? endsInCall : 0);
                }
                for (const auto &[key, cut] : cutsBefore) {
                    QTest::addRow("cut %s, MSGLOG quoting %s, %s, glued to it", key, textName, formName)
                        << in(smith.first(cut) + "MSGLOG: " + text + form) << around << 1 + endsInCall;
                }
            }
        }
        QTest::newRow("a message quoting a call line, a call glued to it")
            << QByteArrayList{before, "MSGLOG: " + quoted + " ***" + pairs + smith, after} << all << 1;
        // An older server's message glued into a name cut short (or whole but for its final
        // asterisk), its asterisks after the caller's name.
        const QByteArray obrien =
            "CIDLOG: *DATE*11112012*TIME*1435*LINE*-*NMBR*5550064924*MESG*NONE*NAME*O'BRIEN PATRICK*";
        const std::pair<const char *, qsizetype> cutsInName[]{{"in its name", obrien.indexOf("O'BRIEN") + 9},
                                                              {"before its final asterisk", obrien.size() - 1}};
        for (const auto &[where, cut] : cutsInName) {
            for (const char *text : {"Dinner ready ***", "*** urgent ***"}) {
                QTest::addRow("cut %s, an older server's message \"%s\" glued to it", where, text)
                    << in(obrien.first(cut) + "MSGLOG: " + text) << around << 1;
            }
        }
        // An older server's message cut short anywhere after its word, the next call's line glued
        // to it: the call is counted, not taken as the message's text without a word.
        for (const char *message : {"MSGLOG: Hel", "MSGLOG: *** urg", "MSGLOG: Dinner ready **", "MSGLOG: "}) {
            QTest::addRow("\"%s\", the call glued to it", message) << in(message + smith) << around << 1;
        }
        QTest::newRow("cut in its name, a message cut short glued to it, the call glued to that")
            << QByteArrayList{before.first(before.indexOf("BEFORE") + 2) + "MSGLOG: Hel" + smith, after}
            << QStringList{u"AFTER"_s} << 2;
        QTest::newRow("a relayed text") << QByteArrayList{
            before, smith, "RLYLOG: relayed text ***DATE*12172026*TIME*1211*NAME*R*NMBR*5550002222*LINE*-*MTYPE*IN*",
            after} << all << 0;
    }

    void damagedReplayLines()
    {
        QFETCH(QByteArrayList, replay);
        QFETCH(QStringList, stored);
        QFETCH(int, unreadable);

        const QByteArrayList intact{"CIDLOG: *DATE*12012025*TIME*1200*LINE*POTS*NMBR*3135550001*MESG*NONE*NAME*BEFORE*",
                                    "CIDLOG: *DATE*12012025*TIME*1233*LINE*POTS*NMBR*3135550100*MESG*NONE*NAME*SMITH*",
                                    "CIDLOG: *DATE*12012025*TIME*1300*LINE*POTS*NMBR*3135550002*MESG*NONE*NAME*AFTER*"};
        const QStringList rows{u"2025-12-01 12:00:00|BEFORE|3135550001"_s, u"2025-12-01 12:33:00|SMITH|3135550100"_s,
                               u"2025-12-01 13:00:00|AFTER|3135550002"_s};
        Globals::state().NCIDClientLogCalls = true;
        client->ReconnectPeriod = 100;
        TestServer server;
        server.onConnect = [&](QTcpSocket &peer, int index) {
            TestServer::write(peer,
                              {streamOf(QByteArrayList{"200 Server: ncidd (NCID) 1.6"} + (index == 0 ? replay : intact)
                                        + QByteArrayList{"250 End of call log", "300 End of connection startup"})});
            if (index == 0)
                peer.disconnectFromHost();
        };
        QVERIFY(connectTo(server));
        // The damaged replay ends with its connection, the intact one at the server's word.
        QVERIFY(waitUntil([&] { return server.connections() == 2 && list->rowCount() == 3; }));
        QVERIFY(waitUntil([&] { return clientLog().filter(u"already in the call log"_s).size() == 1; }));
        QCOMPARE(storedCalls(), rows);
        // The damaged replay's count comes when its lines have been handled, before or after the
        // connection's end.
        QStringList expected{u"NCID Client Disconncted from server ("_s
                                 + QString::number(int(QAbstractSocket::RemoteHostClosedError)) + u')',
                             u"NCID Client attempting server re-connect"_s, DuplicatesLine.arg(stored.size())};
        if (unreadable > 0)
            expected.append(UnreadableLine.arg(unreadable));
        expected.sort();
        QStringList logged = clientLog();
        logged.sort();
        QCOMPARE(logged, expected);
    }

    // Callers' names as real servers write them into their log, as they got them (asterisks and
    // all, from a user's alias file): each replayed call is stored as its live call is, with the
    // same name (the text before the first asterisk) and number, and no replayed line is counted.
    void replayedNamesAsLive_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QByteArray>("pairs");         // between TIME's value and NMBR
        QTest::addColumn<QByteArrayList>("endOfLog");  // none: the replay ends with a quiet moment

        QTest::newRow("ncidd 1.6") << "200 Server: ncidd (NCID) 1.6"_ba
                                   << "LINE*POTS*"_ba
                                   << QByteArrayList{"250 End of call log", "300 End of connection startup"};
        QTest::newRow("ncidd 0.69") << "200 Network CallerID Server Version 0.69"_ba << QByteArray()
                                    << QByteArrayList();
    }

    void replayedNamesAsLive()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArray, pairs);
        QFETCH(QByteArrayList, endOfLog);

        const QByteArrayList names{"STAR**",           "A**B",        "***",           "*** PRIVATE ***",
                                   "PRIVATE ***",      "DATE**",      "Hi *** DATE",   "** SPAM **",
                                   "SCAM**",           "Inputlog: x", "Pidlog: x",     "Mr Endlog: x",
                                   "*** TELEMARKETER", "SMS MSG: Hi", "CONTROL CALLER"};
        const auto linesOfDay = [&](const QByteArray &type, const QByteArray &day) {
            QByteArrayList lines;
            for (qsizetype i = 0; i < names.size(); ++i) {
                lines.append(type + ": *DATE*" + day + "*TIME*14" + QByteArray::number(10 + i) + "*" + pairs
                             + "NMBR*31355501" + QByteArray::number(10 + i) + "*MESG*NONE*NAME*" + names[i] + "*");
            }
            return lines;
        };
        Globals::state().NCIDClientLogCalls = true;
        // The replay, and the live calls after it, which come once the replay's lines are handled.
        TestServer server({streamOf(QByteArrayList{greeting} + linesOfDay("CIDLOG", "12172026") + endOfLog
                                    + linesOfDay("CID", "12182026"))});
        QVERIFY(connectTo(server));
        QStringList replayed;
        QStringList live;
        QVERIFY(waitUntil(
            [&] {
                replayed.clear();
                live.clear();
                for (const QString &row : storedCalls())
                    (row.startsWith(u"2026-12-17 14:"_s) ? replayed : live).append(row.section(u'|', 1));
                return servers.calls.size() == names.size() && live.size() == names.size();
            },
            120000));
        QCOMPARE(replayed.size(), names.size());
        replayed.sort();
        live.sort();
        QCOMPARE(replayed, live);
        QVERIFY(replayed.contains(u"STAR|3135550110"_s));
        QVERIFY(replayed.contains(u"|3135550117"_s));
        QVERIFY(replayed.contains(u"Mr Endlog: x|3135550121"_s));
        QCOMPARE(clientLog().filter(u"could not be read"_s), QStringList());
    }

    // k identical lines of one minute in a replay are k calls (a caller who rang again at once):
    // after the replay the call log holds as many rows of that call as the larger of k and the
    // rows it held (m rows: live calls with the server's date of them, or rows of an earlier
    // replay). A reconnect that replays the same lines adds none, and a restart neither.
    void identicalCallsOfAMinute_data()
    {
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("m");
        QTest::addColumn<bool>("live");  // the m rows are live calls; otherwise replayed ones

        for (int k = 1; k <= 3; ++k) {
            for (int m = 0; m <= 2; ++m) {
                for (const bool live : {true, false}) {
                    if (m == 0 && !live)
                        continue;
                    QTest::addRow("k=%d m=%d%s", k, m, m == 0 ? "" : live ? " live" : " replayed") << k << m << live;
                }
            }
        }
    }

    void identicalCallsOfAMinute()
    {
        QFETCH(int, k);
        QFETCH(int, m);
        QFETCH(bool, live);

        Globals::state().NCIDClientLogCalls = true;
        for (int i = 0; i < m; ++i) {
            CIDEntry row;
            row.CIDName = u"SMITH JOHN"_s;
            row.CIDNumber = u"5551212"_s;
            if (live) {
                row.CIDDate = QDateTime(QDate(2026, 3, 21), QTime(14, 5, 10 + i));
                row.CIDServerDate = QDateTime(QDate(2026, 3, 21), QTime(14, 4));
                Globals::WriteCallToDB(row);
            } else {
                row.CIDDate = QDateTime(QDate(2026, 3, 21), QTime(14, 4));
                Globals::WriteCallToDB(row, CallDatePrecision::Minute, i + 1);
            }
        }
        QCOMPARE(storedRows(), m);

        // The k lines, with another caller of that minute among them.
        const QByteArray smith = "CIDLOG: *DATE*03212026*TIME*1404*NMBR*5551212*MESG*NONE*NAME*SMITH JOHN*";
        QByteArrayList replay{smith, "CIDLOG: *DATE*03212026*TIME*1404*NMBR*5550001*MESG*NONE*NAME*DOE JANE*"};
        for (int i = 1; i < k; ++i)
            replay.append(smith);
        client->ReconnectPeriod = 100;
        TestServer server;
        server.onConnect = [&](QTcpSocket &peer, int index) {
            TestServer::write(peer, {streamOf(QByteArrayList{"200 Server: ncidd (NCID) 1.6"} + replay
                                              + QByteArrayList{"250 End of call log"})});
            if (index == 0)
                peer.disconnectFromHost();
        };
        const auto smithRows = [&] { return storedCalls().filter(u"SMITH JOHN"_s).size(); };
        // The first replay finds fewer of its calls stored than the next ones, which find all.
        const auto replays = [&] { return clientLog().count(DuplicatesLine.arg(k + 1)); };
        QVERIFY(connectTo(server));
        QVERIFY(waitUntil([&] { return server.connections() == 2 && replays() == 1; }));
        QCOMPARE(smithRows(), std::max(k, m));
        QCOMPARE(list->rowCount(), k + 1);

        // The program starts again.
        restartWith(server);
        QVERIFY(waitUntil([&] { return server.connections() == 3 && replays() == 2; }));
        QCOMPARE(smithRows(), std::max(k, m));
        QCOMPARE(storedRows(), std::max(k, m) + 1);
        QCOMPARE(list->rowCount(), k + 1);
        QVERIFY(fixture->appLogLines().filter(u"inserting dup"_s).isEmpty());
    }

    // A server's replay is taken off the socket as fast as it comes, however long its calls take
    // to handle: the system holds none of it while most of its calls still wait.
    void replayTakenOffTheSocketAtOnce()
    {
        constexpr int Calls = 20000;
        SlowDisplay display(10);
        Globals::SetCallPipeline({&display, &*list, nullptr, &servers, nullptr});
        QByteArray replay = "200 Server: ncidd (NCID) 1.6\r\n";
        const QDateTime first(QDate(2024, 1, 1), QTime(0, 0));
        for (int i = 0; i < Calls; ++i)
            replay += NCIDLines::LogLine(first.addSecs(qint64(i) * 60), QString::number(5550000 + i),
                                         u"CALLER "_s + QString::number(i));
        TestServer server({replay});
        QVERIFY(connectTo(server));
        QTcpSocket &sent = server.peer(0);
        QVERIFY(waitUntil(
            [&] {
                return sent.bytesToWrite() == 0 && queued(sent, SIOCOUTQ) == 0 && queued(clientSocket(), SIOCINQ) == 0;
            },
            60000));
        QVERIFY2(list->rowCount() < Calls / 2, qPrintable(QString::number(list->rowCount())));
        QCOMPARE(client->waitingBytes() > 0, true);
        client.reset();
        Globals::SetCallPipeline({nullptr, &*list, nullptr, &servers, nullptr});
    }

    // While the lines it holds are at their bound, the client leaves the rest in the system and
    // reads on as it catches up: every line is handled, in order.
    void waitingLinesAtTheirBound()
    {
        constexpr int Calls = 3000;
        SlowDisplay display(2);
        Globals::SetCallPipeline({&display, &*list, nullptr, &servers, nullptr});
        Globals::state().NCIDClientLogCalls = true;
        client->MaxWaitingBytes = 32 * 1024;
        QByteArray replay = "200 Server: ncidd (NCID) 1.6\r\n";
        const QDateTime first(QDate(2024, 1, 1), QTime(0, 0));
        for (int i = 0; i < Calls; ++i)
            replay += NCIDLines::LogLine(first.addSecs(qint64(i) * 60), QString::number(5550000 + i),
                                         u"CALLER "_s + QString::number(i));
        replay += "CID: *NMBR*5553333*MESG*NONE*NAME*LIVE CALLER*\r\n";
        TestServer server({replay});
        QVERIFY(connectTo(server));
        qint64 most = 0;
        bool paused = false;
        QVERIFY(waitUntil(
            [&] {
                most = std::max(most, client->waitingBytes());
                paused = paused || clientSocket().readBufferSize() == NCIDClientProtocol::ReadChunkBytes;
                return !servers.calls.isEmpty();
            },
            120000));
        // At most one read beyond the bound: what the system held when it was reached.
        int receiveBuffer = 0;
        socklen_t size = sizeof receiveBuffer;
        QCOMPARE(::getsockopt(int(clientSocket().socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, &size), 0);
        QVERIFY2(most <= client->MaxWaitingBytes + receiveBuffer + NCIDClientProtocol::ReadChunkBytes,
                 qPrintable(QString::number(most)));
        QVERIFY(paused);
        QCOMPARE(clientSocket().readBufferSize(), 0);
        // The live call is stored too.
        QCOMPARE(storedRows(), Calls + 1);
        QCOMPARE(list->rowCount(), Calls + 1);
        QCOMPARE(servers.calls, QStringList{u"2026-03-21 14:05:07|5553333|LIVE CALLER"_s});
        QCOMPARE(client->waitingBytes(), 0);
        Globals::SetCallPipeline({nullptr, &*list, nullptr, &servers, nullptr});
    }

    // Waiting lines count by what they hold in memory, not by their bytes on the wire: many short
    // lines reach the bound with fewer bytes than it, and the rest of the stream waits in the system.
    void waitingLinesCountedByTheirCost_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("count");  // fewer bytes than MaxWaitingBytes, CR LF included

        QTest::newRow("empty lines") << QByteArray() << 24000;
        QTest::newRow("one-byte lines") << QByteArray("x") << 18000;
    }

    void waitingLinesCountedByTheirCost()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, count);

        ProbeDisplay display;
        Globals::SetCallPipeline({&display, &*list, nullptr, &servers, nullptr});
        client->MaxWaitingBytes = 64 * 1024;
        const auto call = [](const char *name) { return "CID: *NMBR*5553333*MESG*NONE*NAME*"_ba + name + "*\r\n"; };
        const auto lines = [&](int n) { return (line + "\r\n").repeated(n); };
        const QByteArray first = call("FIRST") + lines(300) + call("SECOND") + lines(count - 300);
        const QByteArray later = lines(count) + call("LAST");
        QVERIFY(first.size() < client->MaxWaitingBytes);

        TestServer server;
        QVERIFY(connectTo(server));
        QVERIFY(waitUntil([&] { return clientSocket().state() == QAbstractSocket::ConnectedState; }));
        QTcpSocket &peer = server.peer(0);
        // Everything the system holds when the client reads is one read: the whole stream arrives
        // before the event loop runs again.
        const auto sendWhole = [&](const QByteArray &bytes) {
            const int before = queued(clientSocket(), SIOCINQ);
            peer.write(bytes);
            const QDeadlineTimer deadline(10000);
            while (queued(clientSocket(), SIOCINQ) < before + bytes.size() && !deadline.hasExpired()) {
                peer.flush();
                QThread::msleep(1);
            }
            return queued(clientSocket(), SIOCINQ) == before + bytes.size();
        };
        qint64 waitingAtFirst = 0;
        qint64 readBufferAtFirst = -1;
        bool laterArrived = false;
        int heldAtSecond = -1;
        display.onCall = [&](int shown) {
            if (shown == 0) {
                // The first read is taken: the socket reads no further ahead than a chunk.
                waitingAtFirst = client->waitingBytes();
                readBufferAtFirst = clientSocket().readBufferSize();
                laterArrived = sendWhole(later);
            } else if (shown == 1) {
                heldAtSecond = queued(clientSocket(), SIOCINQ);
            }
        };
        QVERIFY(sendWhole(first));
        QVERIFY(waitUntil([&] { return display.shown == 3 && client->waitingBytes() == 0; }, 60000));
        QVERIFY2(waitingAtFirst >= client->MaxWaitingBytes, qPrintable(QString::number(waitingAtFirst)));
        QCOMPARE(readBufferAtFirst, NCIDClientProtocol::ReadChunkBytes);
        QVERIFY(laterArrived);
        QVERIFY2(heldAtSecond >= later.size() - NCIDClientProtocol::ReadChunkBytes,
                 qPrintable(QString::number(heldAtSecond)));

        // Every line is handled in order, and the client reads on once they are.
        const QString date = u"2026-03-21 14:05:07|5553333|"_s;
        QCOMPARE(servers.calls, (QStringList{date + u"FIRST"_s, date + u"SECOND"_s, date + u"LAST"_s}));
        QCOMPARE(clientSocket().readBufferSize(), 0);
        QCOMPARE(queued(clientSocket(), SIOCINQ), 0);
        Globals::SetCallPipeline({nullptr, &*list, nullptr, &servers, nullptr});
    }

    // The program quits while lines wait: a live call among them is not lost.
    void waitingLinesHandledAtQuit()
    {
        SlowDisplay display(50);
        Globals::SetCallPipeline({&display, &*list, nullptr, &servers, nullptr});
        Globals::state().NCIDClientLogCalls = true;
        QByteArray replay = "200 Server: ncidd (NCID) 1.6\r\n";
        for (int i = 0; i < 500; ++i)
            replay += NCIDLines::LogLine(QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(qint64(i) * 60),
                                         QString::number(5550000 + i), u"CALLER "_s + QString::number(i));
        replay += "CID: *NMBR*5553333*MESG*NONE*NAME*LIVE CALLER*\r\n";
        TestServer server({replay});
        QVERIFY(connectTo(server));
        QVERIFY(waitUntil([&] { return client->waitingBytes() > 0 && display.shown > 0; }));
        QVERIFY(waitUntil([&] { return queued(clientSocket(), SIOCINQ) == 0 && server.peer(0).bytesToWrite() == 0; }));
        QVERIFY(servers.calls.isEmpty());
        client->HandleWaitingLines();
        QCOMPARE(client->waitingBytes(), 0);
        QCOMPARE(servers.calls, QStringList{u"2026-03-21 14:05:07|5553333|LIVE CALLER"_s});
        QCOMPARE(storedRows(), 501);
        Globals::SetCallPipeline({nullptr, &*list, nullptr, &servers, nullptr});
    }

    // A replay ends, and its counts are logged, at a 1.x server's end of the call log or of the
    // connection's start, at the first live call (0.69 servers say nothing), with the connection,
    // at the next greeting, or after a quiet moment; not before.
    void replayEnds_data()
    {
        QTest::addColumn<QByteArray>("end");  // what the server sends after its log; empty: nothing
        QTest::addColumn<bool>("close");      // then closes the connection
        QTest::addColumn<bool>("quiet");      // the quiet moment is short

        QTest::newRow("250 End of call log") << "250 End of call log\r\n"_ba << false << false;
        QTest::newRow("300 End of connection startup")
            << "OPT: hangup\r\n300 End of connection startup\r\n"_ba << false << false;
        QTest::newRow("a live call") << "CID: *NMBR*5553333*MESG*NONE*NAME*LIVE CALLER*\r\n"_ba << false << false;
        QTest::newRow("another greeting") << "200 Server ready\r\n"_ba << false << false;
        QTest::newRow("the connection's end") << QByteArray() << true << false;
        QTest::newRow("a quiet moment") << QByteArray() << false << true;
    }

    void replayEnds()
    {
        QFETCH(QByteArray, end);
        QFETCH(bool, close);
        QFETCH(bool, quiet);

        Globals::State &s = Globals::state();
        s.NCIDClientLogCalls = true;
        // The log's calls are stored already.
        for (const QString &call : LoggedCalls) {
            const QStringList f = call.split(u'|');
            CIDEntry entry;
            entry.CIDDate = QDateTime::fromString(f[0], u"yyyy-MM-dd HH:mm:ss"_s);
            entry.CIDNumber = f[1];
            entry.CIDName = f[2];
            Globals::WriteCallToDB(entry);
        }
        client->ReplayQuietPeriod = quiet ? 300 : 600000;
        client->ReconnectPeriod = 600000;
        TestServer server({replayWithAnUndatedLine()});
        QVERIFY(connectTo(server));
        QVERIFY(waitUntil([&] { return list->rowCount() == 3; }));
        if (!quiet) {
            runFor(200);
            QVERIFY(clientLog().isEmpty());
            TestServer::write(server.peer(0), {end});
            if (close)
                server.peer(0).disconnectFromHost();
        }
        const QStringList counts{DuplicatesLine.arg(3), UndatedLine.arg(1)};
        QVERIFY(waitUntil([&] { return clientLog().contains(counts.last()); }));
        QCOMPARE(clientLog().filter(u"replayed"_s), counts);
        // The log's calls once; a live call is a new one.
        QCOMPARE(storedRows(), end.startsWith("CID:") ? 4 : 3);

        // Once.
        runFor(quiet ? 600 : 100);
        QCOMPARE(clientLog().filter(u"replayed"_s), counts);
    }

    // The quiet moment is one without log lines: messages that go on meanwhile don't hold the
    // replay open.
    void replayEndsWhileMessagesGoOn()
    {
        client->ReplayQuietPeriod = 300;
        client->ReconnectPeriod = 600000;
        TestServer server({replayWithAnUndatedLine()});
        QVERIFY(connectTo(server));
        QVERIFY(waitUntil([&] { return list->rowCount() == 3; }));
        QTimer messages;
        int sent = 0;
        connect(&messages, &QTimer::timeout, this, [&] {
            if (sent < 50)
                TestServer::write(server.peer(0), {"MSG: still here " + QByteArray::number(++sent) + "\r\n"});
        });
        messages.start(100);

        QVERIFY(waitUntil([&] { return !clientLog().isEmpty(); }));
        QCOMPARE(clientLog(), QStringList{UndatedLine.arg(1)});
        QVERIFY2(sent < 50, qPrintable(QString::number(sent)));
    }

    // A replay of a large log, again after a reconnect: every call stored once, and the log gains
    // a few lines, not a line a call.
    void largeReplayKeepsTheLogShort()
    {
        constexpr int Calls = 5000;
        Globals::state().NCIDClientLogCalls = true;
        client->ReconnectPeriod = 100;
        QByteArray replay = "200 Server: ncidd (NCID) 1.6\r\n";
        const QDateTime first(QDate(2024, 1, 1), QTime(0, 0));
        for (int i = 0; i < Calls; ++i) {
            const QDateTime when = first.addSecs(qint64(i / 2) * 60);  // two callers a minute
            replay += NCIDLines::LogLine(when, QString::number(5550000 + i), u"CALLER "_s + QString::number(i));
        }
        replay += "250 End of call log\r\n300 End of connection startup\r\n";
        TestServer server;
        server.onConnect = [&](QTcpSocket &peer, int index) {
            TestServer::write(peer, {replay});
            if (index == 0)
                peer.disconnectFromHost();
        };
        const qsizetype linesBefore = fixture->appLogLines().size();
        QVERIFY(connectTo(server));
        QVERIFY(waitUntil([&] { return clientLog().contains(DuplicatesLine.arg(Calls)); }, 120000));

        QCOMPARE(storedRows(), Calls);
        QCOMPARE(list->rowCount(), Calls);
        const QStringList added = fixture->appLogLines().mid(linesBefore);
        QVERIFY2(added.size() <= 5, qPrintable(added.mid(0, 10).join(u'\n')));
    }

    // A line longer than the cap is dropped whole and logged once; the lines around it are read.
    void overlongLines_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<int>("dropped");

        const QByteArray call = "CID: *NMBR*5553333*NAME*LIVE CALLER*\r\n";
        const QByteArray longLine = "CID: *NMBR*" + QByteArray(NCIDLines::MaxLineBytes, '1') + "*NAME*LONG*\r\n";
        const QByteArray justFits = "CID: *NMBR*1*NAME*" + QByteArray(NCIDLines::MaxLineBytes - 20, 'N') + "*\r\n";
        QTest::newRow("one long line") << QList<QByteArray>{longLine + call} << 1;
        QTest::newRow("two in one write") << QList<QByteArray>{longLine + longLine + call} << 2;
        QTest::newRow("a megabyte in pieces")
            << QList<QByteArray>{"CID: *NMBR*", QByteArray(512 * 1024, '2'), QByteArray(512 * 1024, '3'), "\r\n" + call}
            << 1;
        QTest::newRow("CR and LF of a long line apart") << QList<QByteArray>{longLine.chopped(1), "\n" + call} << 1;
        QTest::newRow("one that fits") << QList<QByteArray>{justFits.chopped(1), "\n" + call} << 0;
    }

    void overlongLines()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(int, dropped);

        TestServer server(writes);
        QVERIFY(connectTo(server));
        QVERIFY(waitUntil([&] { return servers.calls.contains(u"2026-03-21 14:05:07|5553333|LIVE CALLER"_s); }));
        QCOMPARE(servers.calls.size(), dropped == 0 ? 2 : 1);
        const QString droppedLine = u"NCID Client dropped a line from the server longer than "_s
                                    + QString::number(NCIDLines::MaxLineBytes) + u" bytes"_s;
        QCOMPARE(clientLog(), QStringList(dropped, droppedLine));
    }

    // The connection notices a server that vanished silently (TCP keep-alive, probing after a
    // minute of silence), and the socket takes everything the system holds at each read.
    void socketSettings()
    {
        TestServer server;
        QVERIFY(connectTo(server));
        QTcpSocket &socket = clientSocket();
        QVERIFY(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        const auto option = [&](int level, int name) {
            int value = -1;
            socklen_t size = sizeof value;
            if (::getsockopt(int(socket.socketDescriptor()), level, name, &value, &size) != 0)
                return -1;
            return value;
        };
        QCOMPARE(option(SOL_SOCKET, SO_KEEPALIVE), 1);
        QCOMPARE(option(IPPROTO_TCP, TCP_KEEPIDLE), 60);
        QCOMPARE(option(IPPROTO_TCP, TCP_KEEPINTVL), 10);
        QCOMPARE(option(IPPROTO_TCP, TCP_KEEPCNT), 6);
        QCOMPARE(socket.readBufferSize(), 0);

        // A new connection gets them again.
        client->ConnectToServer();
        QVERIFY(
            waitUntil([&] { return server.connections() == 2 && socket.state() == QAbstractSocket::ConnectedState; }));
        QCOMPARE(option(SOL_SOCKET, SO_KEEPALIVE), 1);
        QCOMPARE(option(IPPROTO_TCP, TCP_KEEPIDLE), 60);
    }
};

QTEST_GUILESS_MAIN(TestNCIDClient)
#include "tst_ncidclient.moc"
