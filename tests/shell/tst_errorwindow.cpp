/*
 * Tests the fatal-error window wRTError and AppErrors, the handler each test installs as
 * Globals::services().errorHandler, whose quit callback only counts calls. Tests feed exceptions
 * to HandleError directly, through guarded(), from a worker thread and by throwing out of slots
 * and timers on the event loop. They then check the report text in the window's s, its edit field,
 * the clipboard and the application log lines from the TestState fixture. main creates a
 * RingmarkXApplication itself, because exceptions reaching the event loop are handled through that
 * application.
 */
#include "TestState.h"
#include "records/Globals.h"
#include "records/Guarded.h"
#include "records/RuntimeException.h"
#include "ringmarkx_version.h"
#include "shell/AppErrors.h"
#include "shell/Application.h"
#include "shell/wRTError.h"

#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The line each stack dump begins with, built from the same version and build macros the program
// uses.
const QString versionLine = u"RingmarkX v "_s + QStringLiteral(RINGMARKX_VERSION) + u" (build "_s
                            + QStringLiteral(RINGMARKX_BUILD_NUMBER) + u")"_s;

// A sender whose signal a test connects through a queued connection.
class Sender : public QObject
{
    Q_OBJECT
signals:
    void fired();
};

}  // namespace

class TestErrorWindow : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts with fresh state and a fresh handler with the quit count reset.
    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        quits = 0;
        // The quit callback only increments quits, so pressing Quit doesn't end the test run.
        errors.emplace([this] { ++quits; });
        // Installed globally so that guarded() and the application's event-loop handling reach
        // this handler.
        Globals::services().errorHandler = &*errors;
    }
    void cleanup()
    {
        fixture.reset();
        errors.reset();
    }

    void windowLayout()
    {
        // The window is visible as soon as it is constructed, which the next checks rely on.
        wRTError w;
        w.Quit = [] {};
        QVERIFY(w.isVisible());
        QCOMPARE(w.windowTitle(), u"Fatal Error"_s);
        QCOMPARE(w.size(), QSize(642, 323));
        // Equal minimum and maximum make the size fixed.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QCOMPARE(w.windowModality(), Qt::ApplicationModal);
        QVERIFY(!(w.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // Centring is checked within 16 pixels of Manhattan distance from the primary screen's
        // available area; the message prints the x,y offset.
        const QPoint offCentre =
            w.frameGeometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
        QVERIFY2(offCentre.manhattanLength() <= 16, qPrintable(u"%1,%2"_s.arg(offCentre.x()).arg(offCentre.y())));

        QCOMPARE(w.pbQuit->geometry(), QRect(542, 283, 80, 20));
        QCOMPARE(w.pbQuit->text(), u"Quit"_s);
        QCOMPARE(w.pbCopy->geometry(), QRect(76, 283, 155, 20));
        QCOMPARE(w.pbCopy->text(), u"Copy to Clipboard"_s);
        // Neither button is a default button, so Enter in the window presses neither.
        for (QPushButton *button : {w.pbQuit, w.pbCopy})
            QVERIFY(!button->isDefault() && !button->autoDefault());
        QCOMPARE(w.efErrorField->geometry(), QRect(76, 17, 546, 90));
        QVERIFY(w.efErrorField->isReadOnly());
        QCOMPARE(w.efErrorField->toPlainText(), QString());
        QCOMPARE(w.efErrorField->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(w.efErrorField->font().pixelSize(), 12);
        QCOMPARE(w.stErrorMessage->geometry(), QRect(76, 119, 546, 140));
        QCOMPARE(w.stErrorMessage->textFormat(), Qt::PlainText);
        QCOMPARE(w.ErrorPict->geometry(), QRect(14, 17, 52, 51));
        // Tab order: Quit, then Copy, then the error field.
        QCOMPARE(w.pbQuit->nextInFocusChain(), w.pbCopy);
        QCOMPARE(w.pbCopy->nextInFocusChain(), w.efErrorField);

        const QString address = QStringLiteral(RINGMARKX_SUPPORT_EMAIL);
        // The address comes from a build macro, so only its form is checked.
        QVERIFY(address.contains(u'@'));
        QCOMPARE(w.stErrorMessage->text(),
                 u"Please help us improve this program by sending this report to "_s + address
                     + u"\n\n1. Push the \"Copy to Clipboard\" button to copy the text above to the clipboard.\n\n"
                       "2. Start a new email to "_s
                     + address
                     + u"\n\n3. In that email choose \"Paste\" to put the text into the email\n\n"
                       "Thanks for helping to improve the software."_s);

        // The caution icon is painted at the canvas's top-left corner.
        const QImage picture = w.ErrorPict->grab().toImage();
        // A point inside the icon must differ from (51, 50), the bottom-right pixel of the 52×51
        // label.
        QVERIFY(picture.pixelColor(16, 16) != picture.pixelColor(51, 50));
    }

    void report_data()
    {
        QTest::addColumn<QString>("kindText");
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("errorNumber");
        QTest::addColumn<QStringList>("stack");
        QTest::addColumn<QString>("expected");

        // A report with frames includes the version line, the error number, the message in
        // brackets and the frames numbered from [0].
        QTest::newRow("nil object, two frames")
            << u"Empty Object"_s << u"Ringmark:WriteCallToDB"_s << int(ExceptionKind::NilObject) << QString() << 0
            << QStringList{u"f() at a.cpp:1"_s, u"main at m.cpp:9"_s}
            << u"An unexpected error occured.\nType:  [Empty Object]\nCode:  [Ringmark:WriteCallToDB]\n\n"
               "Start Stack Dump---\n"_s
                   + versionLine
                   + u"\nError Number: 0\nError Message: []\n[0] f() at a.cpp:1\n[1] main at m.cpp:9\n"
                     "End Stack Dump---\n"_s;
        // With no frames, the number and message are left out and a single line replaces the dump.
        QTest::newRow("no frames") << u"URE:x (-5)"_s << u"App:UnhandledException"_s << int(ExceptionKind::Other)
                                   << u"x"_s << -5 << QStringList{}
                                   << u"An unexpected error occured.\nType:  [URE:x (-5)]\n"
                                      "Code:  [App:UnhandledException]\n\nNo Stack Dump Available\n"_s;
    }

    void report()
    {
        QFETCH(QString, kindText);
        QFETCH(QString, location);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(int, errorNumber);
        QFETCH(QStringList, stack);
        QFETCH(QString, expected);

        wRTError w;
        w.Quit = [] {};
        // An earlier report comes first, so the check shows that ShowError replaces the text
        // rather than appending to it.
        w.ShowError(u"Earlier"_s, u"Before"_s, {ExceptionKind::OutOfBounds, u"old"_s, 1, {u"old frame"_s}});
        w.ShowError(kindText, location, {ExceptionKind(kind), message, errorNumber, stack});
        QCOMPARE(w.s, expected);
        QCOMPARE(w.efErrorField->toPlainText(), expected);
    }

    void handleErrorLogsAndShows()
    {
        // The window is created only by the first HandleError that asks for it.
        QVERIFY(!errors->ErrorWindowPTR());
        errors->HandleError({ExceptionKind::Other, u"x"_s, 5, {u"f() at a.cpp:1"_s}}, u"App:UnhandledException"_s,
                            true);
        // The log names the kind by its short form and puts the error number in parentheses after
        // the message, with the frames between start and end markers.
        QCOMPARE(fixture->appLogLines(),
                 (QStringList{u"RUNTIME EXCEPTION: URE in App:UnhandledException Message=[x(5)]"_s,
                              u"Stack Dump Start---"_s, u"[0] f() at a.cpp:1"_s, u"Stack Dump End---"_s}));
        wRTError *window = errors->ErrorWindowPTR();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(window->s.contains(u"\nType:  [URE:x (5)]\n"_s));
        QVERIFY(window->s.contains(u"\nError Number: 5\nError Message: [x]\n[0] f() at a.cpp:1\n"_s));

        // A second exception: the same window shows the new report alone; the log holds both.
        errors->HandleError({ExceptionKind::NilObject, QString(), 0, {}}, u"Ringmark:WriteCallToDB"_s, true);
        // A second exception reuses the same window instead of opening another.
        QCOMPARE(errors->ErrorWindowPTR(), window);
        QCOMPARE(window->s, u"An unexpected error occured.\nType:  [Empty Object]\nCode:  [Ringmark:WriteCallToDB]\n\n"
                            "No Stack Dump Available\n"_s);
        // mid(4) skips the four lines of the first exception.
        QCOMPARE(fixture->appLogLines().mid(4),
                 (QStringList{u"RUNTIME EXCEPTION: Empty Object in Ringmark:WriteCallToDB"_s,
                              u"Stack Dump Not Available"_s}));
        QCOMPARE(quits, 0);
    }

    void handleErrorWithoutShowOnlyLogs()
    {
        // The exception_ptr overload with show false writes the log and creates no window.
        errors->HandleError(std::make_exception_ptr(OutOfBoundsException()), u"Test:Quiet"_s, false);
        QVERIFY(!errors->ErrorWindowPTR());
        const QStringList lines = fixture->appLogLines();
        // The frame count depends on where the exception was made, so only the ends of the dump
        // are checked.
        QVERIFY(lines.size() >= 3);
        QCOMPARE(lines.first(), u"RUNTIME EXCEPTION: OOB in Test:Quiet"_s);
        QCOMPARE(lines.at(1), u"Stack Dump Start---"_s);
        QCOMPARE(lines.last(), u"Stack Dump End---"_s);
    }

    void caughtStandardExceptionGetsTheCatchSiteStack()
    {
        // guarded() turns std::out_of_range into OOB, with what() as the message and error number
        // 0.
        guarded(u"wMain:Test"_s, [] { throw std::out_of_range("index 9"); });
        wRTError *window = errors->ErrorWindowPTR();
        QVERIFY(window);
        QVERIFY(window->s.startsWith(u"An unexpected error occured.\nType:  [OOB]\nCode:  [wMain:Test]\n\n"
                                     "Start Stack Dump---\n"_s
                                     + versionLine + u"\nError Number: 0\nError Message: [index 9]\n[0] "_s));
        QVERIFY(window->s.endsWith(u"\nEnd Stack Dump---\n"_s));
        // The stack is taken where guarded() caught the exception, so this test function appears
        // in it.
        QVERIFY2(window->s.contains(u"caughtStandardExceptionGetsTheCatchSiteStack"_s), qPrintable(window->s));
        QCOMPARE(fixture->appLogLines().first(), u"RUNTIME EXCEPTION: OOB in wMain:Test"_s);
    }

    void copyToClipboard()
    {
        errors->HandleError({ExceptionKind::TypeMismatch, QString(), 0, {}}, u"Test:Copy"_s, true);
        wRTError *window = errors->ErrorWindowPTR();
        QVERIFY(window);
        QGuiApplication::clipboard()->setText(u"something else"_s);
        // Two clicks in a row still leave exactly the report on the clipboard, keep the window
        // open and don't quit.
        QTest::mouseClick(window->pbCopy, Qt::LeftButton);
        QTest::mouseClick(window->pbCopy, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), window->s);
        QCOMPARE(window->efErrorField->toPlainText(), window->s);
        QVERIFY(window->isVisible());
        QCOMPARE(quits, 0);
    }

    void quitEndsTheProgram()
    {
        errors->HandleError({ExceptionKind::TypeMismatch, QString(), 0, {}}, u"Test:Quit"_s, true);
        wRTError *window = errors->ErrorWindowPTR();
        QVERIFY(window);
        // Quit hides the window and calls the callback once; the handler itself leaves IsQuitting
        // false.
        QTest::mouseClick(window->pbQuit, Qt::LeftButton);
        QVERIFY(!window->isVisible());
        QCOMPARE(quits, 1);
        QVERIFY(!Globals::state().IsQuitting);
    }

    void exceptionInsideTheReportIsLoggedOnly()
    {
        // Code run while a report is composed throws again: written to the log, no second report.
        errors->HandleError({ExceptionKind::Other, u"first"_s, 1, {}}, u"Test:First"_s, true);
        wRTError *window = errors->ErrorWindowPTR();
        QVERIFY(window);
        // Composing the next report changes the field's text, which runs a guarded() call that
        // throws again.
        connect(window->efErrorField, &QPlainTextEdit::textChanged, window,
                [] { guarded(u"Test:Nested"_s, [] { throw std::runtime_error("nested"); }); });
        errors->HandleError({ExceptionKind::Other, u"second"_s, 2, {}}, u"Test:Second"_s, true);
        // The window holds the second report, not the nested one.
        QVERIFY(window->s.contains(u"Type:  [URE:second (2)]"_s));
        const QStringList lines = fixture->appLogLines();
        QCOMPARE(lines.count(u"RUNTIME EXCEPTION: URE in Test:Nested Message=[nested(0)]"_s), 1);
        // Three logged exceptions: first, nested and second, with the nested one written exactly
        // once.
        QCOMPARE(lines.filter(u"RUNTIME EXCEPTION"_s).size(), 3);
    }

    void reportFromAnotherThreadIsShownOnTheEventLoop()
    {
        std::thread worker(
            [this] { errors->HandleError(std::make_exception_ptr(std::runtime_error("worker")), u"Test:Worker"_s); });
        worker.join();
        // After join the worker has logged but the window doesn't exist yet; it is created on the
        // main thread's event loop.
        QVERIFY(!errors->ErrorWindowPTR());
        QTRY_VERIFY(errors->ErrorWindowPTR());
        QVERIFY(errors->ErrorWindowPTR()->s.contains(u"Type:  [URE:worker (0)]"_s));
        QCOMPARE(fixture->appLogLines().first(), u"RUNTIME EXCEPTION: URE in Test:Worker Message=[worker(0)]"_s);
    }

    void exceptionsReachingTheEventLoopAreHandledAndTheLoopRunsOn()
    {
        // Holds because main() creates RingmarkXApplication instead of a plain test application.
        QVERIFY(qobject_cast<RingmarkXApplication *>(QCoreApplication::instance()));

        // A repeating timer that throws on its first tick and keeps ticking afterwards.
        int ticks = 0;
        QTimer timer;
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, [&ticks] {
            // Only the first tick throws. Reaching three ticks shows the timer kept running after
            // the exception was handled.
            if (++ticks == 1)
                throw OutOfBoundsException(u"tick"_s);
        });
        timer.start();
        QTRY_VERIFY(ticks >= 3);
        timer.stop();
        QVERIFY(errors->ErrorWindowPTR());
        // Exceptions escaping to the event loop are reported under App:UnhandledException.
        QCOMPARE(fixture->appLogLines().first(), u"RUNTIME EXCEPTION: OOB in App:UnhandledException"_s);
        QVERIFY(errors->ErrorWindowPTR()->s.contains(u"Code:  [App:UnhandledException]"_s));

        // A slot reached through a queued connection, and a posted call.
        Sender sender;
        bool after = false;
        // A queued slot that throws NilObjectException, logged as Empty Object.
        connect(
            &sender, &Sender::fired, this, [] { throw NilObjectException(); }, Qt::QueuedConnection);
        emit sender.fired();
        // std::bad_cast from a posted call is logged as Type Mismatch.
        QTimer::singleShot(0, this, [] { throw std::bad_cast(); });
        QTimer::singleShot(0, this, [&after] { after = true; });
        // `after` is set by the last posted call, so once it is true both throwing calls have run,
        // in posting order.
        QTRY_VERIFY(after);
        const QStringList kinds = fixture->appLogLines().filter(u"RUNTIME EXCEPTION"_s);
        QCOMPARE(kinds, (QStringList{u"RUNTIME EXCEPTION: OOB in App:UnhandledException"_s,
                                     u"RUNTIME EXCEPTION: Empty Object in App:UnhandledException"_s,
                                     u"RUNTIME EXCEPTION: Type Mismatch in App:UnhandledException"_s}));
        QVERIFY(errors->ErrorWindowPTR()->s.contains(u"Type:  [Type Mismatch]"_s));
        QCOMPARE(quits, 0);
    }

private:
    std::optional<TestState> fixture;
    std::optional<AppErrors> errors;
    int quits = 0;
};

// A hand-written main, so that the application instance is a RingmarkXApplication before qExec
// runs the tests.
int main(int argc, char *argv[])
{
    RingmarkXApplication app(argc, argv);
    TestErrorWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorwindow.moc"
