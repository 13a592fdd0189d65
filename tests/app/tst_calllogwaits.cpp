// Calls that wait for the real program's call log, and what they must never wait for: the rows that
// a write-ahead log alone held, written again after the call log is archived under another
// program's read, never take a live call's place; and an NCID client that stops reading in the
// middle of a long replay never keeps new calls out of a call log that was moved and linked back
// for more than a moment.

#include "CallLogRun.h"
#include "TestNCIDServer.h"

#include <QDir>
#include <QHash>
#include <QtTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The rows of a caller whose name starts with `prefix`, in the file; 0 while there is none (the
// sqlite3 shell would make an empty one).
int rowsNamed(const QString &file, const QString &prefix)
{
    if (!QFile::exists(file))
        return 0;
    return sqliteShell(file, u"select count(*) from CALLLOG where CIDNAME like '%1%'"_s.arg(prefix)).value(0).toInt();
}

}  // namespace

class TestCallLogWaits : public QObject
{
    Q_OBJECT

private slots:
    // Another program reads the call log from before an NCID replay (2,000 or 12,000 lines, then
    // 30 identical lines of one minute) and twenty live calls, then the call log is archived by
    // "ln" and "rm", one more call comes, and the reader ends. The rows only the write-ahead log
    // held are written again into the call log at the path, the live calls before every replayed
    // one: all twenty are there. Replayed rows that found no room come again with the server's next replay, which
    // the program asks for. Every call is in exactly one file, both sound.
    void liveCallsBeforeRowsWrittenAgain_data()
    {
        QTest::addColumn<int>("replayed");
        QTest::newRow("a 2,000-line replay") << 2000;
        QTest::newRow("a 12,000-line replay") << 12000;
    }
    void liveCallsBeforeRowsWrittenAgain()
    {
        QFETCH(int, replayed);
        constexpr int Identical = 30;
        constexpr int Live = 20;
        ProgramCopy copy(u"rmx-waits-again"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        QByteArrayList log;
        const QDateTime first(QDate(2021, 1, 1), QTime(0, 0));
        for (int i = 0; i < replayed; ++i)
            log.append(callLine("CIDLOG", first.addSecs(qint64(i) * 60), "REPLAYED " + QByteArray::number(i % 100),
                                "3136" + QByteArray::number(1000000 + i)));
        for (int i = 0; i < Identical; ++i)
            log.append(callLine("CIDLOG", QDateTime(QDate(2022, 2, 2), QTime(12, 34)), "IDENTICAL", "3138000000"));
        const QByteArray replay = lines(log) + lines({"250 End of call log"});
        TestServer server;
        server.replay = [&](int index) {
            return lines({"200 Server: ncidd (NCID) 1.6"}) + (index == 0 ? QByteArray() : replay);
        };
        KiteCalls calls(copy,
                        [&](const QByteArray &settings) { copy.start(settings + clientSettings(server.port())); });
        QTRY_COMPARE_WITH_TIMEOUT(server.peers.size(), 1, HangMs);
        QVERIFY(calls.send("BEFORE", 0, 1));
        QTest::qWait(1500);
        CallLogRead reader(copy.home.callLog());
        QVERIFY(reader.begun(1));
        server.peers[0]->write(replay);
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(copy.home.callLog()), 1 + replayed + Identical, 300000);
        QVERIFY(calls.send("LIVE", 1, 1 + Live));

        const QString archive = copy.home.path(u"archive/archive.sdb"_s);
        QVERIFY(QDir().mkpath(QFileInfo(archive).path()));
        const QByteArray path = QFile::encodeName(copy.home.callLog());
        QCOMPARE(::link(path.constData(), QFile::encodeName(archive).constData()), 0);
        QCOMPARE(::unlink(path.constData()), 0);
        QVERIFY(calls.send("AFTER", 1 + Live, 2 + Live));
        // The reader's connection uses the write-ahead log the program let go of: nothing of it is
        // touched, and calls wait, until the reader lets go too.
        QVERIFY(reader.end());
        QTRY_COMPARE_WITH_TIMEOUT(rowsNamed(copy.home.callLog(), u"LIVE "_s), Live, HangMs);
        QTRY_VERIFY_WITH_TIMEOUT(rowCount(copy.home.callLog()) == replayed + Identical + Live + 1, 300000);
        stopProgram(copy.program);
        QCOMPARE(copy.program.exitStatus(), QProcess::NormalExit);

        QHash<QString, int> stored;
        const QString unsound = countNumbers({archive, copy.home.callLog()}, stored);
        QVERIFY2(unsound.isEmpty(), qPrintable(unsound));
        QStringList wrong;
        for (int i = 0; i < 2 + Live; ++i) {
            const int files = stored.value(QString::fromLatin1(KiteCalls::number(i)));
            if (files != 1)
                wrong.append(u"call %1: %2 files"_s.arg(i).arg(files));
        }
        for (int i = 0; i < replayed; ++i) {
            const int files = stored.value(u"3136%1"_s.arg(1000000 + i));
            if (files != 1)
                wrong.append(u"replayed %1: %2 files"_s.arg(i).arg(files));
        }
        if (stored.value(u"3138000000"_s) != Identical)
            wrong.append(u"identical: %1 rows"_s.arg(stored.value(u"3138000000"_s)));
        const QString programLog = copy.home.log();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 20).join(u"; "_s) + u"\n"_s + programLog.right(3000)));
        QCOMPARE(rowsNamed(archive, u""_s), 1);
        QCOMPARE(programLog.contains(u"replayed calls had no room: their server is asked again"_s),
                 replayed + Identical + Live > 10000);
    }

    // The program as an NCID server replays 100,000 logged calls to a client that stops reading,
    // and the call log is moved to another folder and linked back. Twenty live calls come: the
    // program goes on in the file through the link once nothing reads the one it let go of, so the
    // client whose replay reads it is dropped, with a line in the log, and the calls are in the file
    // within 30 s of the move. A client that connects then gets the newest 100,000, the live calls
    // among them.
    void stalledNCIDClientHoldsNoCallsOut()
    {
        constexpr int Logged = 100000;
        constexpr int Live = 20;
        ProgramCopy copy(u"rmx-waits-stalled"_s);
        QVERIFY(!copy.bus.address().isEmpty());
        QVERIFY(QDir().mkpath(copy.home.dataFolder()));
        QCOMPARE(sqliteShell(copy.home.callLog(),
                             CreateCallLogTableSql
                                 + u" with recursive n(i) as (select 0 union all select i + 1 from n where i < %1) "
                                   "insert into CALLLOG select strftime('%Y-%m-%d %H:%M:%S', 1577836800 + i * 60, "
                                   "'unixepoch'), 'CALLER ' || (i % 1000), '31355' || printf('%05d', i) from n;"_s
                                       .arg(Logged - 1)),
                 QStringList());
        const quint16 port = freeTcpPort();
        KiteCalls calls(copy, [&](const QByteArray &settings) {
            copy.start(settings + "NCIDServer=TRUE\nNCIDServer.ServerPort=" + QByteArray::number(port)
                       + "\nNCIDServerSendCallsToClients=TRUE\nNCIDServerNumberCallsToSend="
                       + QByteArray::number(Logged) + "\n");
        });
        // It takes its greeting and then nothing: a small receive window, and little read.
        QTcpSocket stalled;
        stalled.setReadBufferSize(1024);
        stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8192);
        const auto greeted = [&] {
            if (stalled.state() == QAbstractSocket::UnconnectedState)
                stalled.connectToHost(QHostAddress::LocalHost, port);
            return stalled.bytesAvailable() > 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(greeted(), HangMs);

        const QString elsewhere = copy.home.path(u"elsewhere"_s);
        QVERIFY(QDir().mkpath(elsewhere));
        const QString moved = elsewhere + u'/' + QFileInfo(copy.home.callLog()).fileName();
        QVERIFY(moveFile(copy.home.callLog(), moved));
        QVERIFY(QFile::link(moved, copy.home.callLog()));
        QElapsedTimer sinceTheMove;
        sinceTheMove.start();
        QVERIFY(calls.send("LIVE", 0, Live));
        QTRY_COMPARE_WITH_TIMEOUT(rowsNamed(copy.home.callLog(), u"LIVE "_s), Live, HangMs);
        const qint64 held = sinceTheMove.elapsed();
        qInfo("the live calls were in the file %lld ms after the move", held);
        QVERIFY2(held <= 30000, qPrintable(QString::number(held)));
        // Read on, it finds its connection reset.
        QTRY_VERIFY_WITH_TIMEOUT((stalled.readAll(), stalled.state() == QAbstractSocket::UnconnectedState), HangMs);
        const QString log = copy.home.log();
        QVERIFY2(log.contains(u"NCID client 127.0.0.1 dropped: "_s), qPrintable(log.right(2000)));

        QTcpSocket later;
        later.connectToHost(QHostAddress::LocalHost, port);
        QByteArray received;
        QTRY_VERIFY_WITH_TIMEOUT((received += later.readAll()).endsWith("300 End of connection startup\r\n"), HangMs);
        QCOMPARE(received.count("CIDLOG: "), qsizetype(Logged));
        QCOMPARE(received.count("*NMBR*31356000"), qsizetype(Live));
        later.abort();
        stopProgram(copy.program);
        QCOMPARE(rowCount(copy.home.callLog()), Logged + Live);
        QCOMPARE(sqliteShell(copy.home.callLog(), u"pragma integrity_check"_s), QStringList{u"ok"_s});
        QVERIFY(!copy.home.log().contains(u"not written"_s));
    }
};

QTEST_GUILESS_MAIN(TestCallLogWaits)
#include "tst_calllogwaits.moc"
