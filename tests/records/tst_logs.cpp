/*
 * Checks the two log writers in Globals against files in the fixture's logs folder, with the
 * fixture clock fixed so every stamp is known. WriteToConsole appends the stamp, a colon, a blank
 * and the text to the application log. WriteToModemConsole appends the stamp with no separator,
 * then the text between two < marks for received text or two > marks for sent text. Both writers
 * only append, keep call order, and lose a line without raising when its folder or file cannot be
 * written. ShowStandardAlert is checked to hand title and message to the alerts adapter set in
 * Globals::services.
 */
#include "Fakes.h"
#include "TestState.h"
#include "records/Globals.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QString readAll(const QString &path)
{
    QFile f(path);
    // A missing file reads as a marker text, so an absent log fails the comparison instead of
    // matching an expected empty text.
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(f.readAll());
}

}  // namespace

class TestLogs : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        // Fixing the clock makes every stamp predictable; a test that needs another stamp sets the
        // clock again.
        fixture->clock.current = QDateTime(QDate(2026, 3, 21), QTime(14, 5, 7));
    }
    void cleanup() { fixture.reset(); }

    void applicationLogLines()
    {
        Globals::WriteToConsole(QStringLiteral("Starting RingmarkX"));
        // Empty text still writes a full line: the stamp, ": " and the LF.
        Globals::WriteToConsole(QString());
        fixture->clock.current = QDateTime(QDate(2026, 12, 1), QTime(9, 0, 0));
        // The later stamp comes from the moved clock. The text is written as UTF-8, since readAll
        // decodes it that way.
        Globals::WriteToConsole(QStringLiteral("Überweisung – ü"));
        QCOMPARE(readAll(appLog()), QStringLiteral("2026-03-21 14:05:07: Starting RingmarkX\n"
                                                   "2026-03-21 14:05:07: \n"
                                                   "2026-12-01 09:00:00: Überweisung – ü\n"));
    }

    void appendsAfterExistingContent()
    {
        QFile f(appLog());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier run\n");
        f.close();
        Globals::WriteToConsole(QStringLiteral("later"));
        QCOMPARE(readAll(appLog()), QStringLiteral("earlier run\n2026-03-21 14:05:07: later\n"));
    }

    void modemLogMarks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("line");
        QTest::newRow("received") << u"RING"_s << false << u"2026-03-21 14:05:07<RING<\n"_s;
        // CR LF inside the text is kept as written, and the log line then ends with its own LF
        // after the closing mark.
        QTest::newRow("sent with CR LF") << u"AT#CID=1\r\n"_s << true << u"2026-03-21 14:05:07>AT#CID=1\r\n>\n"_s;
        QTest::newRow("received with CR LF")
            << u"\r\nNMBR=5551234567\r\n"_s << false << u"2026-03-21 14:05:07<\r\nNMBR=5551234567\r\n<\n"_s;
        QTest::newRow("empty received") << u""_s << false << u"2026-03-21 14:05:07<<\n"_s;
        QTest::newRow("empty sent") << u""_s << true << u"2026-03-21 14:05:07>>\n"_s;
    }

    void modemLogMarks()
    {
        QFETCH(QString, text);
        QFETCH(bool, sent);
        QFETCH(QString, line);
        Globals::WriteToModemConsole(text, sent);
        QCOMPARE(readAll(modemLog()), line);
        // Modem lines go only to the modem log; the application log is not even created.
        QVERIFY(!QFile::exists(appLog()));
    }

    void linesOfOneSecondKeepCallOrder()
    {
        // Even values are logged as received and odd values as sent. All five share one second, so
        // only call order sets their order in the file.
        for (int i = 0; i < 5; ++i)
            Globals::WriteToModemConsole(QString::number(i), i % 2 == 1);
        QCOMPARE(readAll(modemLog()), QStringLiteral("2026-03-21 14:05:07<0<\n2026-03-21 14:05:07>1>\n"
                                                     "2026-03-21 14:05:07<2<\n2026-03-21 14:05:07>3>\n"
                                                     "2026-03-21 14:05:07<4<\n"));
    }

    void missingFolderLosesTheLineQuietly()
    {
        const QString gone = fixture->logsFolder() + QStringLiteral("/no such folder");
        Globals::state().LogsFolder = gone;
        Globals::WriteToConsole(QStringLiteral("lost"));
        Globals::WriteToModemConsole(QStringLiteral("lost"), false);
        // Neither writer creates the missing folder.
        QVERIFY(!QFileInfo::exists(gone));
    }

    void unwritableFileLosesTheLineQuietly()
    {
        QVERIFY(
            QDir(fixture->logsFolder()).mkdir(QStringLiteral("RingmarkX.log")));  // a folder where the file should be
        Globals::WriteToConsole(QStringLiteral("lost"));
        // The call returned without raising, and the folder standing in the file's place is still
        // there.
        QVERIFY(QFileInfo(appLog()).isDir());
    }

    void alertGoesToTheAdapter()
    {
        FakeAlerts alerts;
        // The fake records each title and message pair it is asked to show.
        Globals::services().alerts = &alerts;
        Globals::ShowStandardAlert(QStringLiteral("Message sent"), QStringLiteral("Your test e-mail was sent."), true);
        QCOMPARE(alerts.shown.size(), 1);
        QCOMPARE(alerts.shown.first().first, QStringLiteral("Message sent"));
        QCOMPARE(alerts.shown.first().second, QStringLiteral("Your test e-mail was sent."));
    }

private:
    QString appLog() const { return fixture->appLogPath(); }
    QString modemLog() const { return fixture->modemLogPath(); }

    std::optional<TestState> fixture;
};

QTEST_GUILESS_MAIN(TestLogs)
#include "tst_logs.moc"
