// The real program as the client of an NCID server played by the test, with callers whose names
// read as the keys of the lines (DATE, TIME, NMBR, NAME, MESG) or as a line's type word and its
// colon ("Jack: cell": "ACK:", "SMS MSG: Hi": "MSG:"), and a control caller: each is stored with
// its name and number, from the server's replay and from its live lines. A replayed line with an
// asterisk sent twice after NMBR is counted as a line that could not be read, and not stored, and
// so are replayed lines cut short with a message glued to them; a message that quotes a call line
// brings no call.

#include "ProgramRun.h"
#include "TestNCIDServer.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

struct Caller
{
    QByteArray name;
    QByteArray number;
};

const QList<Caller> Callers{
    {"CONTROL CALLER", "3135550100"}, {"DATE", "3135550101"},
    {"TIME", "3135550102"},           {"NMBR", "3135550103"},
    {"NAME", "3135550104"},           {"MESG", "3135550105"},
    {"Jack: cell", "3135550106"},     {"Info: Pharmacy", "3135550107"},
    {"Weekend: Pizza", "3135550108"}, {"Checkout: Store", "3135550109"},
    {"Madrid: Office", "3135550110"}, {"Cannot: Call", "3135550111"},
    {"SMS MSG: Hi", "3135550112"},
};

// The line of a caller as ncidd 1.6 writes it, dated `at`.
QByteArray callLine(const QByteArray &type, const QDateTime &at, const Caller &caller)
{
    return type + ": *DATE*" + at.toString(u"MMddyyyy"_s).toLatin1() + "*TIME*" + at.toString(u"HHmm"_s).toLatin1()
           + "*LINE*POTS*NMBR*" + caller.number + "*MESG*NONE*NAME*" + caller.name + "*";
}

// The call log's rows, "name|number" each, sorted, through the sqlite3 shell.
QStringList storedCallers(const QString &database)
{
    QStringList rows = sqliteShell(database, u"select CIDNAME || '|' || CIDNUMBER from CALLLOG"_s);
    rows.sort();
    return rows;
}

QStringList callers()
{
    QStringList rows;
    for (const Caller &caller : Callers)
        rows.append(QString::fromLatin1(caller.name + '|' + caller.number));
    rows.sort();
    return rows;
}

// The lines of the log that sum a replay up, without their times.
QStringList replaySummary(const QString &log)
{
    QStringList lines;
    for (const QString &line : log.split(u'\n')) {
        if (const qsizetype at = line.indexOf(u"NCID Client: replayed"_s); at >= 0)
            lines.append(line.sliced(at));
    }
    return lines;
}

const QByteArray Greeting = "200 Server: ncidd (NCID) 1.6";
const QByteArrayList EndOfLog{"250 End of call log", "300 End of connection startup"};

// Starts the program as the client of a server that greets with `greeting`, replays `log` and
// ends it with `end`, and stops it once the replay's summary counts lines that could not be read.
void takeReplay(ProgramCopy &copy, const QByteArrayList &log, const QByteArray &greeting = Greeting,
                const QByteArrayList &end = EndOfLog)
{
    TestServer server;
    server.replay = [&](int) { return lines(QByteArrayList{greeting} + log + end); };
    copy.start(clientSettings(server.port()));
    QTRY_VERIFY_WITH_TIMEOUT(copy.home.log().contains(u"NCID Client: replayed lines that could not be read"_s), HangMs);
    stopProgram(copy.program);
}

// The callers' lines a minute apart from 14:00 on 17 December 2026 (their rows in `rows`), each
// followed by one of `others`, in turn, while they last.
QByteArrayList callersWith(const QByteArrayList &others, QStringList &rows)
{
    const QDateTime first(QDate(2026, 12, 17), QTime(14, 0));
    QByteArrayList log;
    for (qsizetype i = 0; i < Callers.size(); ++i) {
        const QDateTime at = first.addSecs(i * 60);
        log.append(callLine("CIDLOG", at, Callers[i]));
        rows.append(at.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u'|' + QString::fromLatin1(Callers[i].name) + u'|'
                    + QString::fromLatin1(Callers[i].number));
        if (i < others.size())
            log.append(others[i]);
    }
    rows.sort();
    return log;
}

// A caller's line cut short: in DATE, NMBR or NAME, or (`key` empty) just before its final asterisk.
QByteArray cutIn(const QByteArray &key)
{
    const QByteArray line =
        callLine("CIDLOG", QDateTime(QDate(2012, 11, 11), QTime(14, 35)), {"O'BRIEN PATRICK", "5550064924"});
    return key.isEmpty() ? line.chopped(1) : line.first(line.indexOf("*" + key + "*") + key.size() + 2 + 3);
}

// Callers whose names real servers write into their log as they got them (from a user's alias
// file), asterisks and all, and names with a word ending in "log" and a colon; each with the name
// the program takes of it live, the text before the first asterisk.
const QList<std::pair<Caller, QByteArray>> AsteriskCallers{
    {{"STAR**", "3135550201"}, "STAR"},
    {{"A**B", "3135550202"}, "A"},
    {{"***", "3135550203"}, ""},
    {{"*** PRIVATE ***", "3135550204"}, ""},
    {{"PRIVATE ***", "3135550205"}, "PRIVATE "},
    {{"DATE**", "3135550206"}, "DATE"},
    {{"Hi *** DATE", "3135550207"}, "Hi "},
    {{"** SPAM **", "3135550208"}, ""},
    {{"SCAM**", "3135550209"}, "SCAM"},
    {{"Inputlog: x", "3135550210"}, "Inputlog: x"},
    {{"Pidlog: x", "3135550211"}, "Pidlog: x"},
    {{"Mr Endlog: x", "3135550212"}, "Mr Endlog: x"},
    {{"*** TELEMARKETER", "3135550213"}, ""},
};

// The line of a caller as ncidd 0.69 writes it (no LINE pair), dated `at`.
QByteArray oldCallLine(const QByteArray &type, const QDateTime &at, const Caller &caller)
{
    return QByteArray(callLine(type, at, caller)).replace("*LINE*POTS*", "*");
}

// A call line that a message quotes, and the pairs that ncidd 1.6 writes after a message's text.
const QByteArray QuotedCall = "CIDLOG: *DATE*12172026*TIME*1203*LINE*-*NMBR*5550009992*MESG*NONE*NAME*FAKE LOG*";
const QByteArray MessagePairs = " ***DATE*12182026*TIME*0009*NAME*NO NAME*NMBR*NO-NUMBER*LINE*NO-LINE*MTYPE*-*";

}  // namespace

class TestNCIDNames : public QObject
{
    Q_OBJECT

private slots:
    // The server's replay: a call a minute, each caller's at the date its line gives, and a line
    // whose NMBR is followed by two asterisks (the number would be empty), counted once the
    // replay is over and not stored.
    void replayedCallers()
    {
        ProgramCopy copy(u"rmx-ncid-names-replay"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        const QDateTime first(QDate(2026, 12, 17), QTime(14, 0));
        QByteArrayList log;
        QStringList rows;
        for (qsizetype i = 0; i < Callers.size(); ++i) {
            const QDateTime at = first.addSecs(i * 60);
            log.append(callLine("CIDLOG", at, Callers[i]));
            rows.append(at.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u'|' + QString::fromLatin1(Callers[i].name) + u'|'
                        + QString::fromLatin1(Callers[i].number));
        }
        log.append("CIDLOG: *DATE*12172026*TIME*1412*LINE*POTS*NMBR**5553200013*MESG*NONE*NAME*JOHN SMITH*");
        rows.sort();
        takeReplay(copy, log);
        QCOMPARE(replaySummary(copy.home.log()),
                 QStringList{u"NCID Client: replayed lines that could not be read, skipped: 1"_s});
        QCOMPARE(storedRows(copy.home.callLog()), rows);
    }

    // A replay whose lines are cut short in their number or their name, a message or a notice
    // glued to each (its text before its pairs, which open with "***" or "###"), among the
    // callers' sound lines: the call log holds exactly the sound calls, none of the message's date
    // or with its text for a name, and the damaged lines are counted.
    void replayedMessagesGluedToCutLines()
    {
        ProgramCopy copy(u"rmx-ncid-names-glued"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        const QDateTime first(QDate(2026, 12, 17), QTime(14, 0));
        QByteArrayList log;
        QStringList rows;
        int damaged = 0;
        for (qsizetype i = 0; i < Callers.size(); ++i) {
            const QDateTime at = first.addSecs(i * 60);
            log.append(callLine("CIDLOG", at, Callers[i]));
            rows.append(at.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u'|' + QString::fromLatin1(Callers[i].name) + u'|'
                        + QString::fromLatin1(Callers[i].number));
            // After each of the first eight callers a line cut in one of four ways, a message or a
            // notice glued to it.
            if (damaged == 8)
                continue;
            const QByteArray cut = callLine("CIDLOG", at.addSecs(30), {"CUT CALLER", "3135550199"});
            const QByteArray word = damaged < 4 ? "MSGLOG" : "NOTLOG";
            const QByteArray run = damaged % 2 == 0 ? "***" : "###";
            const QByteArray key = (damaged / 2) % 2 == 0 ? "*NMBR*" : "*NAME*";
            log.append(cut.first(cut.indexOf(key) + key.size() + 3) + word + ": Hello there " + run
                       + "DATE*12182026*TIME*0800*NAME*-*NMBR*-*LINE*-*MTYPE*SYS*");
            ++damaged;
        }
        QCOMPARE(damaged, 8);
        rows.sort();
        takeReplay(copy, log);
        QCOMPARE(replaySummary(copy.home.log()),
                 QStringList{u"NCID Client: replayed lines that could not be read, skipped: 8"_s});
        QCOMPARE(storedRows(copy.home.callLog()), rows);
        QCOMPARE(sqliteShell(copy.home.callLog(), u"select count(*) from CALLLOG where CIDNAME = '-'"_s),
                 QStringList{u"0"_s});
    }

    // A replay whose messages quote call lines (after a word or not) or end in asterisks, and a
    // relayed text, alone or glued to lines cut short, among the callers' sound lines: as ncidd
    // 1.6 writes them (the message's pairs after its text, its replay ended by the server) and as
    // 0.69 does (the text alone, the replay ended by a quiet moment). The call log holds exactly the
    // sound calls, and only the cut lines are counted, and 0.69's messages whose text ends in a call
    // line: such a message may be one cut short with the next call glued to it, and its call then
    // comes with a later replay.
    void replayedMessages_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QByteArrayList>("end");
        QTest::addColumn<QByteArrayList>("others");  // the lines among the callers'
        QTest::addColumn<int>("cut");                // how many of them are counted

        QTest::newRow("ncidd 1.6") << Greeting << EndOfLog
                                   << QByteArrayList{
                                          "MSGLOG: " + QuotedCall + MessagePairs,
                                          "MSGLOG: fwd " + QuotedCall + MessagePairs,
                                          "NOTLOG: " + QuotedCall + MessagePairs,
                                          "RLYLOG: relayed text ***DATE*12172026*TIME*1211*NAME*R*NMBR*5550002222*LINE*-*"
                                          "MTYPE*IN*",
                                          cutIn("NAME") + "MSGLOG: " + QuotedCall + MessagePairs,
                                          cutIn("DATE") + "MSGLOG: fwd " + QuotedCall + MessagePairs,
                                          cutIn({}) + "MSGLOG: " + QuotedCall + MessagePairs,
                                      }
                                   << 3;
        QTest::newRow("ncidd 0.69") << QByteArray("200 Network CallerID Server Version 0.69") << QByteArrayList()
                                    << QByteArrayList{
                                           "MSGLOG: " + QuotedCall,
                                           "MSGLOG: fwd " + QuotedCall,
                                           cutIn("NAME") + "MSGLOG: Dinner ready ***",
                                           cutIn("NAME") + "MSGLOG: *** urgent ***",
                                           cutIn({}) + "MSGLOG: Dinner ready ***",
                                           cutIn("NMBR") + "MSGLOG: " + QuotedCall,
                                           cutIn("NAME") + "MSGLOG: Hi *",
                                           "MWILOG: *DATE*12172026*TIME*1211*LINE*-*NMBR*5550002222*MESG*NONE*NAME*-*",
                                       }
                                    << 8;
    }

    void replayedMessages()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArrayList, end);
        QFETCH(QByteArrayList, others);
        QFETCH(int, cut);
        ProgramCopy copy(u"rmx-ncid-names-messages"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        QStringList rows;
        const QByteArrayList log = callersWith(others, rows);
        takeReplay(copy, log, greeting, end);
        QCOMPARE(storedRows(copy.home.callLog()), rows);
        QCOMPARE(
            replaySummary(copy.home.log()),
            QStringList{u"NCID Client: replayed lines that could not be read, skipped: "_s + QString::number(cut)});
    }

    // A replay to a fresh call log of callers whose names hold asterisks, as ncidd 1.6 and 0.69
    // write them, and one line whose NMBR is followed by two asterisks: each caller is stored,
    // dated by its line, with the name and number the same caller's live line gives afterwards;
    // only the damaged line is counted.
    void replayedCallersWithAsterisks_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QByteArrayList>("end");
        QTest::addColumn<bool>("lineKey");  // the lines with ncidd 1.6's LINE pair

        QTest::newRow("ncidd 1.6") << Greeting << EndOfLog << true;
        QTest::newRow("ncidd 0.69") << QByteArray("200 Network CallerID Server Version 0.69") << QByteArrayList()
                                    << false;
    }

    void replayedCallersWithAsterisks()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArrayList, end);
        QFETCH(bool, lineKey);
        ProgramCopy copy(u"rmx-ncid-names-asterisks"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        const auto lineOf = [&](const QByteArray &type, const QDateTime &at, const Caller &caller) {
            return lineKey ? callLine(type, at, caller) : oldCallLine(type, at, caller);
        };
        const QDateTime first(QDate(2012, 12, 17), QTime(14, 0));
        QByteArrayList log;
        QStringList rows;
        QStringList calls;
        for (qsizetype i = 0; i < AsteriskCallers.size(); ++i) {
            const auto &[caller, read] = AsteriskCallers[i];
            const QDateTime at = first.addSecs(i * 60);
            log.append(lineOf("CIDLOG", at, caller));
            rows.append(at.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u'|' + QString::fromLatin1(read) + u'|'
                        + QString::fromLatin1(caller.number));
            calls.append(QString::fromLatin1(read + '|' + caller.number));
        }
        log.append(lineOf("CIDLOG", first.addSecs(3600), {"JOHN SMITH", "5553200013"}).replace("NMBR*", "NMBR**"));
        rows.sort();
        calls.sort();

        TestServer server;
        server.replay = [&](int) { return lines(QByteArrayList{greeting} + log + end); };
        copy.start(clientSettings(server.port()));
        QTRY_VERIFY_WITH_TIMEOUT(copy.home.log().contains(u"NCID Client: replayed lines that could not be read"_s),
                                 HangMs);
        QCOMPARE(storedRows(copy.home.callLog()), rows);
        QCOMPARE(replaySummary(copy.home.log()),
                 QStringList{u"NCID Client: replayed lines that could not be read, skipped: 1"_s});

        // The same callers live.
        QByteArrayList live;
        for (const auto &[caller, read] : AsteriskCallers)
            live.append(lineOf("CID", QDateTime::currentDateTime(), caller));
        server.peers[0]->write(lines(live));
        QTRY_COMPARE_WITH_TIMEOUT(storedCallers(copy.home.callLog()).size(), 2 * AsteriskCallers.size(), HangMs);
        stopProgram(copy.program);
        QStringList liveRows =
            sqliteShell(copy.home.callLog(), u"select CIDNAME || '|' || CIDNUMBER from CALLLOG where "
                                             "CIDDATE not like '2012-12-17 %'"_s);
        liveRows.sort();
        QCOMPARE(liveRows, calls);
    }

    // NCID 0.69 cuts a replayed message anywhere after its word and glues the next call's line to
    // it. Each such call is counted among the lines that could not be read (it can't be told from
    // a message quoting a call line) and is not stored from that replay, and the next replay, with
    // the lines whole, stores it; the damaged line among them is counted too.
    void callsGluedAfterCutMessages()
    {
        ProgramCopy copy(u"rmx-ncid-names-glued-calls"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        const QByteArray greeting = "200 Network CallerID Server Version 0.69";
        const QByteArrayList cutMessages{"MSGLOG: Hel", "MSGLOG: *** urg", "MSGLOG: Dinner ready **", "MSGLOG: "};
        const QByteArrayList wholeMessages{"MSGLOG: Hello", "MSGLOG: *** urgent ***", "MSGLOG: Dinner ready ***",
                                           "MSGLOG: "};
        const QDateTime first(QDate(2026, 12, 17), QTime(15, 0));
        QByteArrayList glued;
        QByteArrayList whole;
        QStringList gluedRows;
        for (qsizetype i = 0; i < cutMessages.size(); ++i) {
            const QDateTime at = first.addSecs(i * 60);
            const Caller caller{"GLUED CALLER " + QByteArray::number(i), "31355503" + QByteArray::number(10 + i)};
            glued.append(cutMessages[i] + oldCallLine("CIDLOG", at, caller));
            whole += QByteArrayList{wholeMessages[i], oldCallLine("CIDLOG", at, caller)};
            gluedRows.append(at.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u'|' + QString::fromLatin1(caller.name) + u'|'
                             + QString::fromLatin1(caller.number));
        }
        QStringList rows;
        // And a line whose NMBR is followed by two asterisks, so that the replay is summed up.
        const QByteArrayList damagedLog =
            callersWith(glued, rows)
            + QByteArrayList{"CIDLOG: *DATE*12172026*TIME*1412*NMBR**5553200013*MESG*NONE*NAME*JOHN SMITH*"};
        QStringList ignored;
        const QByteArrayList intactLog = callersWith({}, ignored) + whole;

        TestServer server;
        server.replay = [&](int index) {
            return lines(QByteArrayList{greeting} + (index == 0 ? damagedLog : intactLog));
        };
        copy.start(clientSettings(server.port()));
        QTRY_VERIFY_WITH_TIMEOUT(copy.home.log().contains(u"NCID Client: replayed lines that could not be read"_s),
                                 HangMs);
        QCOMPARE(replaySummary(copy.home.log()),
                 QStringList{u"NCID Client: replayed lines that could not be read, skipped: 5"_s});
        QCOMPARE(storedRows(copy.home.callLog()), rows);

        // The next replay brings the lines whole.
        stopProgram(copy.program);
        copy.start(clientSettings(server.port()));
        QTRY_VERIFY_WITH_TIMEOUT(copy.home.log().contains(u"NCID Client: replayed calls already in the call log"_s),
                                 HangMs);
        stopProgram(copy.program);
        rows += gluedRows;
        rows.sort();
        QCOMPARE(storedRows(copy.home.callLog()), rows);
    }

    // The same callers live, after an empty replay: each is stored with its name and number.
    void liveCallers()
    {
        ProgramCopy copy(u"rmx-ncid-names-live"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        TestServer server;
        server.replay = [&](int) { return lines(QByteArrayList{Greeting} + EndOfLog); };

        copy.start(clientSettings(server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 1, HangMs);
        QByteArrayList live;
        for (const Caller &caller : Callers)
            live.append(callLine("CID", QDateTime::currentDateTime(), caller));
        server.peers[0]->write(lines(live));
        QTRY_COMPARE_WITH_TIMEOUT(storedCallers(copy.home.callLog()).size(), Callers.size(), HangMs);
        stopProgram(copy.program);
        QCOMPARE(storedCallers(copy.home.callLog()), callers());
    }
};

QTEST_GUILESS_MAIN(TestNCIDNames)
#include "tst_ncidnames.moc"
