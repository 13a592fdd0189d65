// The program as the client of an NCID server that damages its stream as ncidd 1.6 and 0.69 do
// when their reader is slow, replaying a long call log again and again.

#include "ProgramRun.h"
#include "TestNCIDServer.h"

#include <QSet>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestNCIDReplay : public QObject
{
    Q_OBJECT

private slots:
    // The program as the client of a server that damages its replay as ncidd 1.6 and 0.69 do when
    // their reader is slow: a byte sent twice in a line's type word, a key, its date or its time,
    // or a line cut short and the next one glued to it. A replay of 150,000 calls, among them
    // callers who rang twice in a minute, is taken three times: at the first connection, after the
    // server ended it, and after a restart of the program. The same lines come damaged every time,
    // and the later replays damage more. No row is any other call than one the server sent, every
    // call that came intact is stored as often as it came, and nothing is added after the first
    // replay; each replay counts its damaged lines.
    void damagedLongReplay()
    {
        constexpr int Calls = 150000;
        ProgramCopy copy(u"rmx-ncid-damaged"_s);
        QVERIFY(!copy.bus.address().isEmpty());

        // The log: a call a minute from 2020-01-01, and every 500th caller again in that minute.
        QByteArrayList sent;
        QStringList rows;
        const QDateTime first(QDate(2020, 1, 1), QTime(0, 0));
        for (int i = 0; sent.size() < Calls; ++i) {
            const QDateTime at = first.addSecs(qint64(i) * 60);
            const QByteArray number = "31355" + QByteArray::number(i % 100000).rightJustified(5, '0');
            const QByteArray name = "CALLER " + QByteArray::number(i % 1000);
            const QByteArray line = "CIDLOG: *DATE*" + at.toString(u"MMddyyyy"_s).toLatin1() + "*TIME*"
                                    + at.toString(u"HHmm"_s).toLatin1() + "*LINE*POTS*NMBR*" + number
                                    + "*MESG*NONE*NAME*" + name + "*";
            const QString row = at.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u'|' + QString::fromLatin1(name) + u'|'
                                + QString::fromLatin1(number);
            for (int times = i % 500 == 0 ? 2 : 1; times > 0 && sent.size() < Calls; --times) {
                sent.append(line);
                rows.append(row);
            }
        }
        // A line damaged in one of seven ways; the sixth is cut short, the next line glued to it.
        const auto damage = [](QByteArrayList &lines, int i, int way) {
            QByteArray &line = lines[i];
            const auto twice = [&](qsizetype at) { line.insert(at, line.at(at)); };
            switch (way % 7) {
            case 0:
                twice(1);
                break;  // CIIDLOG:
            case 1:
                twice(line.indexOf("*NAME*") + 2);
                break;  // NAAME
            case 2:
                twice(line.indexOf("NMBR") + 3);
                break;  // NMBRR
            case 3:
                twice(line.indexOf("*DATE*") + 8);
                break;  // a digit of DATE
            case 4:
                twice(line.indexOf("*TIME*") + 7);
                break;  // a digit of TIME
            case 5:
                line = line.first(line.indexOf("*NAME*") + 8) + lines[i + 1];
                lines[i + 1].clear();
                break;
            default:
                twice(6);
                break;  // CIDLOG::
            }
        };
        QByteArrayList damagedAlways = sent;
        QSet<int> lost;
        for (int i = 3, way = 0; i + 1 < Calls; i += 997, ++way) {
            damage(damagedAlways, i, way);
            lost.insert(i);
        }
        QByteArrayList damagedMore = damagedAlways;
        int more = 0;
        for (int i = 500, way = 0; i + 1 < Calls; i += 991, ++way) {
            if (lost.contains(i) || lost.contains(i - 1) || damagedMore[i].isEmpty() || damagedMore[i + 1].isEmpty())
                continue;
            damage(damagedMore, i, way);
            ++more;
        }
        const auto replayOf = [](const QByteArrayList &lines) {
            QByteArray replay = "200 Server: ncidd (NCID) 1.6\r\n";
            for (const QByteArray &line : lines) {
                if (!line.isEmpty())
                    replay += line + "\r\n";
            }
            return replay + "250 End of call log\r\n300 End of connection startup\r\n";
        };
        const QByteArray firstReplay = replayOf(damagedAlways);
        const QByteArray laterReplay = replayOf(damagedMore);
        QStringList expected;
        for (int i = 0; i < Calls; ++i) {
            if (!lost.contains(i))
                expected.append(rows[i]);
        }
        expected.sort();

        TestServer server;
        server.replay = [&](int index) { return index == 0 ? firstReplay : laterReplay; };
        const auto counted = [&](qsizetype n) {
            return copy.home.log().count(u": NCID Client: replayed lines that could not be read, skipped: "_s
                                         + QString::number(n) + u'\n');
        };
        copy.start(clientSettings(server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 1, HangMs);
        QTRY_COMPARE_WITH_TIMEOUT(counted(lost.size()), 1, 600000);
        QCOMPARE(storedRows(copy.home.callLog()), expected);

        // The server ends the connection; the program connects again and takes the replay again.
        server.peers[0]->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(counted(lost.size() + more), 1, 600000);
        QCOMPARE(storedRows(copy.home.callLog()), expected);

        // And after a restart.
        stopProgram(copy.program);
        copy.start(clientSettings(server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(counted(lost.size() + more), 2, 600000);
        stopProgram(copy.program);
        QCOMPARE(storedRows(copy.home.callLog()), expected);
        QCOMPARE(sqliteShell(copy.home.callLog(), u"pragma integrity_check"_s), QStringList{u"ok"_s});
        const QString appLog = copy.home.log();
        QVERIFY(!appLog.contains(u"inserting dup"_s));
        QVERIFY(!appLog.contains(u"replayed calls not stored"_s));
    }
};

QTEST_GUILESS_MAIN(TestNCIDReplay)
#include "tst_ncidreplay.moc"
