// The real program with a caller-ID modem played on a pseudo-terminal: a call written into the
// modem's line ends as a row of the call log, and the modem log shows both directions.

#include "PtyModem.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

class TestModemCall : public QObject
{
    Q_OBJECT

private slots:
    void callFromTheModem()
    {
        PtyModem modem;
        if (modem.path().isEmpty())
            QSKIP("no pseudo-terminal");
        const QString device = modem.path();
        const auto received = [&modem] { return modem.received(); };

        QTemporaryDir home;
        QVERIFY(home.isValid());
        const auto path = [&](const QString &relative) { return home.path() + u'/' + relative; };
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.path());
        env.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, path(u"data"_s));
        env.insert(u"XDG_STATE_HOME"_s, path(u"state"_s));
        env.insert(u"XDG_CACHE_HOME"_s, path(u"cache"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // No session bus: the program runs alone, apart from any other test's instance.
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + path(u"no-bus"_s));
        QDir().mkpath(path(u"config"_s));
        {
            QFile prefs(path(u"config/com.larkspur.Ringmark"_s));
            QVERIFY(prefs.open(QIODevice::WriteOnly));
            prefs.write((u"[MAIN]\nHasCIDModem=TRUE\nPortName="_s + device
                         + u"\nInitString=AT+VCID=1\nDeInitString=AT+VCID=0\n"_s)
                            .toUtf8());
        }

        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(RINGMARKX_BINARY), {});
        QVERIFY(program.waitForStarted());
        const QString logFile = path(u"state/RingmarkX/RingmarkX.log"_s);
        const QString modemLogFile = path(u"state/RingmarkX/RingmarkX Modem.log"_s);
        QTRY_VERIFY_WITH_TIMEOUT(received().contains("AT+VCID=1\r\n"), 30000);
        QVERIFY2(readText(logFile).contains(u": Connected to serial port: "_s), qPrintable(readText(logFile)));

        const QByteArray call =
            "\r\nRING\r\n\r\nDATE = 0321\r\nTIME = 1405\r\nNMBR = 3135551234\r\nNAME = SPRINGER ANN\r\n";
        modem.send(call);
        const QString database = path(u"data/RingmarkX/RingmarkX Call Log.sdb"_s);
        const auto rows = [&] {
            QProcess shell;
            shell.start(u"sqlite3"_s, {database, u"select CIDNAME || '|' || CIDNUMBER from CALLLOG"_s});
            shell.waitForFinished(30000);
            return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
        };
        QTRY_COMPARE_WITH_TIMEOUT(rows(), u"SPRINGER ANN|3135551234"_s, 30000);

        program.terminate();
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QTRY_VERIFY(received().endsWith("AT+VCID=0\r\n"));

        const QString modemLog = readText(modemLogFile);
        QVERIFY2(modemLog.contains(u">AT+VCID=1\r\n>\n"_s), qPrintable(modemLog));
        QVERIFY2(modemLog.contains(u'<' + QString::fromLatin1(call) + u"<\n"_s), qPrintable(modemLog));
        QVERIFY2(modemLog.contains(u">AT+VCID=0\r\n>\n"_s), qPrintable(modemLog));
    }
};

QTEST_GUILESS_MAIN(TestModemCall)
#include "tst_modemcall.moc"
