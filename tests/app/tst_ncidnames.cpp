// The real program as the client of an NCID server played by the test, with callers whose names
// read as the keys of the lines (DATE, TIME, NMBR, NAME, MESG) or as a line's type word and its
// colon ("Jack: cell": "ACK:", "SMS MSG: Hi": "MSG:"), and a control caller: each is stored with
// its name and number, from the server's replay and from its live lines. A replayed line with an
// asterisk sent twice after NMBR is counted as a line that could not be read, and not stored, and
// so are replayed lines cut short with a message glued to them.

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

// Starts the program as the client of a server that replays `log`, and stops it once the replay's
// summary counts lines that could not be read.
void takeReplay(ProgramCopy &copy, const QByteArrayList &log)
{
    TestServer server;
    server.replay = [&](int) { return lines(QByteArrayList{Greeting} + log + EndOfLog); };
    copy.start(clientSettings(server.port()));
    QTRY_VERIFY_WITH_TIMEOUT(copy.home.log().contains(u"NCID Client: replayed lines that could not be read"_s), 30000);
    stopProgram(copy.program);
}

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

    // The same callers live, after an empty replay: each is stored with its name and number.
    void liveCallers()
    {
        ProgramCopy copy(u"rmx-ncid-names-live"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        TestServer server;
        server.replay = [&](int) { return lines(QByteArrayList{Greeting} + EndOfLog); };

        copy.start(clientSettings(server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 1, 30000);
        QByteArrayList live;
        for (const Caller &caller : Callers)
            live.append(callLine("CID", QDateTime::currentDateTime(), caller));
        server.peers[0]->write(lines(live));
        QTRY_COMPARE_WITH_TIMEOUT(storedCallers(copy.home.callLog()).size(), Callers.size(), 30000);
        stopProgram(copy.program);
        QCOMPARE(storedCallers(copy.home.callLog()), callers());
    }
};

QTEST_GUILESS_MAIN(TestNCIDNames)
#include "tst_ncidnames.moc"
