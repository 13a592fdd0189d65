// The real program under a real X server with a window manager, used from the keyboard as a user
// uses it: typing asks the clipboard's owner (another program) nothing, and the menus are reached
// with Alt and a letter.

#include "ProgramRun.h"
#include "X11Desktop.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestDesktopX11 : public QObject
{
    Q_OBJECT

    X11Desktop desktop;

    // Starts a copy of the program on the test's desktop and waits for its main window, whose id
    // goes to `window`.
    void startOnDesktop(ProgramCopy &copy, QString &window)
    {
        copy.home.env = desktop.environment(copy.home.env);
        copy.start({});
        QTRY_VERIFY_WITH_TIMEOUT(
            !(window = desktop.windows(copy.program.processId(), u"^RingmarkX$"_s).value(0)).isEmpty(), HangMs);
    }

    // Gives `window` the keyboard, as a click on it would.
    void activate(const QString &window)
    {
        QVERIFY(desktop.xdotool({u"windowactivate"_s, u"--sync"_s, window}).ok);
        QTRY_COMPARE_WITH_TIMEOUT(desktop.xdotool({u"getactivewindow"_s}).lines.value(0), window, HangMs);
    }

    void type(const QStringList &keys)
    {
        for (const QString &key : keys) {
            QVERIFY(desktop.xdotool({u"key"_s, key}).ok);
            QTest::qWait(200);
        }
    }

private slots:
    void initTestCase() { QVERIFY2(desktop.start(), qPrintable(desktop.error())); }
    void cleanupTestCase() { desktop.stop(); }

    // Alt+W opens the Window menu; Up goes round to its last item, About, and Return chooses it.
    void aboutBoxFromTheKeyboard()
    {
        ProgramCopy copy(u"about"_s);
        QString main;
        startOnDesktop(copy, main);
        activate(main);
        const qint64 pid = copy.program.processId();
        QCOMPARE(desktop.windows(pid), QStringList{main});

        type({u"alt+w"_s, u"Up"_s, u"Return"_s});
        // The about box, which has no title of its own, beside the main window.
        QTRY_COMPARE_WITH_TIMEOUT(desktop.windows(pid).size(), 2, HangMs);
    }

    // Twenty characters typed into a field of the preferences window reach the field and ask the
    // clipboard's owner for nothing.
    void typingAsksTheClipboardOwnerNothing()
    {
        ProgramCopy copy(u"typing"_s);
        QString main;
        startOnDesktop(copy, main);
        activate(main);

        QProcess owner;
        owner.setProcessEnvironment(desktop.environment());
        owner.start(QStringLiteral(RMX_CLIPBOARD_OWNER), {u"on the clipboard"_s});
        QVERIFY(owner.waitForStarted());
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += owner.readAllStandardOutput()).contains("OWNER\n"), HangMs);

        type({u"ctrl+p"_s});
        QString options;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(options = desktop.windows(copy.program.processId(), u"^Preferences$"_s).value(0)).isEmpty(), HangMs);
        // Side by side, so that no click lands on the other window whichever is in front.
        QVERIFY(desktop.xdotool({u"windowmove"_s, u"--sync"_s, main, u"600"_s, u"400"_s}).ok);
        QVERIFY(desktop.xdotool({u"windowmove"_s, u"--sync"_s, options, u"0"_s, u"0"_s}).ok);
        activate(options);
        // The "Speak some text" field of the General page, at (260, 180) in the window, 200 x 22.
        QVERIFY(desktop.xdotool({u"mousemove"_s, u"--window"_s, options, u"360"_s, u"191"_s, u"click"_s, u"1"_s}).ok);
        QTest::qWait(300);
        said += owner.readAllStandardOutput();
        const qsizetype before = said.size();

        const QString typed = u"abcdefghijklmnopqrst"_s;
        QVERIFY(desktop.xdotool({u"type"_s, u"--delay"_s, u"40"_s, typed}).ok);
        // Save (20, 379, 69 x 22): once the file holds the text, every key has been handled.
        QVERIFY(desktop.xdotool({u"mousemove"_s, u"--window"_s, options, u"54"_s, u"390"_s, u"click"_s, u"1"_s}).ok);
        const auto saved = [&copy] {
            QFile file(copy.home.prefsFile());
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(saved().contains(typed), HangMs);
        QTest::qWait(500);
        said += owner.readAllStandardOutput();
        QCOMPARE(QString::fromUtf8(said.mid(before)), QString());

        owner.terminate();
        owner.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestDesktopX11)
#include "tst_desktopx11.moc"
