// Starts the real program as a user would, with its own home and XDG folders.

#include <QtTest>

using namespace Qt::StringLiterals;

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void writesTheStartLineAndCreatesTheLogFolder()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.path());
        env.insert(u"XDG_CONFIG_HOME"_s, home.path() + u"/config"_s);
        env.insert(u"XDG_DATA_HOME"_s, home.path() + u"/data"_s);
        env.insert(u"XDG_STATE_HOME"_s, home.path() + u"/state"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);

        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(RINGMARKX_BINARY), {});
        QVERIFY(program.waitForStarted());

        const QString log = home.path() + u"/state/RingmarkX/RingmarkX.log"_s;
        auto content = [&] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(content().contains(u": Starting RingmarkX v"_s), 30000);

        // The start line comes first; the start-up writes its own lines after it.
        const QRegularExpression line(uR"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d: Starting RingmarkX v\d+\.\d+\.\d+ \(build \d+\)\n)"_s);
        QVERIFY2(line.match(content()).hasMatch(), qPrintable(content()));
        // The main window was made and started the call sources.
        QTRY_VERIFY_WITH_TIMEOUT(content().contains(u": Starting Modems, Servers and Clients\n"_s), 30000);
        QCOMPARE(program.state(), QProcess::Running);

        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished();
        }
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
