/*
 * Checks how exceptions of many kinds are sorted into a kind, turned into log lines and kind
 * texts, and given a stack trace, either from where they were thrown or from where they were
 * caught. Each test function gets a fresh TestState, created in init and dropped in cleanup, and
 * its app log lines are what the log tests inspect. The guarded wrapper is checked through
 * RecordingHandler, which is installed as Globals::services().errorHandler. The handler records
 * each description and location it receives and can be told to throw, or to run guarded code of
 * its own, so the tests can check that failures during handling are logged once and never loop.
 */
#include "TestState.h"
#include "records/ErrorHandler.h"
#include "records/FileError.h"
#include "records/Globals.h"
#include "records/Guarded.h"
#include "records/RuntimeException.h"

#include <QtTest>

#include <any>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <variant>
#include <vector>

using namespace Qt::StringLiterals;

using Thrower = std::function<void()>;
// Registering the callable type lets QTest use it as a data column, so each kinds row carries the
// code that throws.
Q_DECLARE_METATYPE(Thrower)

namespace {

// Returns the exception that fn threw, or a null exception_ptr when fn returned normally; kinds
// verifies the result is non-null, so every row there must throw.
std::exception_ptr caught(const Thrower &fn)
{
    try {
        fn();
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// Kept out of line so it shows up as its own stack frame; ownExceptionKeepsTheStackOfItsThrowSite
// requires the first recorded frame to name this function.
[[gnu::noinline]] void throwNilObjectFromHere()
{
    throw NilObjectException();
}

// Records what reaches the central error handling; may be told to misbehave.
class RecordingHandler final : public ErrorHandler
{
public:
    // The exception is described and stored before alsoRun runs, so the record is kept even when
    // alsoRun throws.
    void HandleError(std::exception_ptr error, const QString &location) override
    {
        received.append({Globals::DescribeException(error), location});
        if (alsoRun)
            alsoRun();
    }
    QList<QPair<RuntimeExceptionInfo, QString>> received;
    std::function<void()> alsoRun;
};

// The virtual destructor makes the type polymorphic, which dynamic_cast needs; Unrelated is the
// target type of the failing cast in kinds.
struct Polymorphic
{
    virtual ~Polymorphic() = default;
};
struct Unrelated : Polymorphic
{
};

}  // namespace

class TestRuntimeException : public QObject
{
    Q_OBJECT

private slots:
    // Each test function starts from a new TestState, so log lines from one test never reach the
    // next; isValid must hold or the test stops.
    void init() { QVERIFY(fixture.emplace().isValid()); }
    void cleanup() { fixture.reset(); }

    void kinds_data()
    {
        QTest::addColumn<Thrower>("thrower");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("kindText");
        // True only for the project's own exception types, which bring a stack from their throw
        // site; all other exceptions carry none until DescribeCaughtException adds one.
        QTest::addColumn<bool>("ownStack");

        // The three kinds with fixed texts log no message; every other row is logged as URE with
        // Message=[text(number)] added.
        const QString tm = u"RUNTIME EXCEPTION: Type Mismatch in Test:Where"_s;
        const QString nil = u"RUNTIME EXCEPTION: Empty Object in Test:Where"_s;
        const QString oob = u"RUNTIME EXCEPTION: OOB in Test:Where"_s;

        // Casting through a reference makes a failed dynamic_cast throw std::bad_cast; the pointer
        // form would return null and throw nothing.
        QTest::newRow("failed dynamic_cast") << Thrower([] {
            Polymorphic p;
            Polymorphic &ref = p;
            (void)dynamic_cast<Unrelated &>(ref);
        }) << tm << u"Type Mismatch"_s << false;
        QTest::newRow("bad_any_cast") << Thrower([] { (void)std::any_cast<int>(std::any(1.5)); }) << tm
                                      << u"Type Mismatch"_s << false;
        QTest::newRow("bad_variant_access") << Thrower([] {
            const std::variant<int, double> v = 1.5;
            (void)std::get<int>(v);
        }) << tm << u"Type Mismatch"_s << false;
        QTest::newRow("bad_typeid") << Thrower([] { throw std::bad_typeid(); }) << tm << u"Type Mismatch"_s << false;
        QTest::newRow("TypeMismatchException")
            << Thrower([] { throw TypeMismatchException(u"text, not number"_s); }) << tm << u"Type Mismatch"_s << true;

        // Building a shared_ptr from an empty weak_ptr throws std::bad_weak_ptr.
        QTest::newRow("bad_weak_ptr") << Thrower([] {
            std::weak_ptr<int> gone;
            std::shared_ptr<int> p(gone);
        }) << nil << u"Empty Object"_s << false;
        QTest::newRow("bad_function_call")
            << Thrower([] { std::function<void()>()(); }) << nil << u"Empty Object"_s << false;
        QTest::newRow("NilObjectException")
            << Thrower([] { throw NilObjectException(); }) << nil << u"Empty Object"_s << true;

        // A vector of size 3 has valid indices 0 to 2, so at(3) throws std::out_of_range.
        QTest::newRow("vector at") << Thrower([] { (void)std::vector<int>(3).at(3); }) << oob << u"OOB"_s << false;
        QTest::newRow("OutOfBoundsException")
            << Thrower([] { throw OutOfBoundsException(u"row 7"_s); }) << oob << u"OOB"_s << true;

        // The log line puts the number straight after the text, as in x(0), while the kind text
        // puts a space first, as in x (0); a plain std::exception gets number 0.
        QTest::newRow("runtime_error") << Thrower([] { throw std::runtime_error("x"); })
                                       << u"RUNTIME EXCEPTION: URE in Test:Where Message=[x(0)]"_s << u"URE:x (0)"_s
                                       << false;
        // The error code value 5 becomes the error number, and what() joins "read" with the
        // category's message.
        QTest::newRow("system_error") << Thrower([] {
            throw std::system_error(std::error_code(5, std::generic_category()), "read");
        }) << u"RUNTIME EXCEPTION: URE in Test:Where Message=[read: Input/output error(5)]"_s
                                      << u"URE:read: Input/output error (5)"_s << false;
        // The number 2 in the expected text is the QFileDevice::WriteError value passed as the
        // error code.
        QTest::newRow("FileError") << Thrower([] {
            throw FileError(u"/x/RingmarkX.plist"_s, QFileDevice::WriteError, u"No space left on device"_s);
        }) << u"RUNTIME EXCEPTION: URE in Test:Where Message=[/x/RingmarkX.plist: No space left on device(2)]"_s
                                   << u"URE:/x/RingmarkX.plist: No space left on device (2)"_s << false;
        // A non-ASCII message and a negative number must both pass through to the texts unchanged.
        QTest::newRow("own, negative number")
            << Thrower([] { throw RuntimeException(u"Überlauf"_s, -12); })
            << u"RUNTIME EXCEPTION: URE in Test:Where Message=[Überlauf(-12)]"_s << u"URE:Überlauf (-12)"_s << true;
        // A thrown int is not a std::exception, so it is described by a fixed text with error
        // number 0.
        QTest::newRow("not a std::exception")
            << Thrower([] { throw 42; })
            << u"RUNTIME EXCEPTION: URE in Test:Where Message=[an exception of an unknown kind(0)]"_s
            << u"URE:an exception of an unknown kind (0)"_s << false;
    }

    void kinds()
    {
        QFETCH(Thrower, thrower);
        QFETCH(QString, logLine);
        QFETCH(QString, kindText);
        QFETCH(bool, ownStack);

        // Each row is checked twice: DescribeException keeps only the stack the exception brought,
        // and DescribeCaughtException must supply one for every row.
        const std::exception_ptr error = caught(thrower);
        QVERIFY(error);
        const RuntimeExceptionInfo info = Globals::DescribeException(error);
        QCOMPARE(Globals::ExceptionLogLine(info, u"Test:Where"_s), logLine);
        QCOMPARE(Globals::ExceptionKindText(info), kindText);
        QCOMPARE(!info.stack.isEmpty(), ownStack);
        // Caught elsewhere, every exception gets at least the stack of the place that caught it.
        QVERIFY(!Globals::DescribeCaughtException(error).stack.isEmpty());
    }

    void ownExceptionKeepsTheStackOfItsThrowSite()
    {
        // A NilObjectException built without arguments has no message and error number 0.
        const RuntimeExceptionInfo info = Globals::DescribeException(caught([] { throwNilObjectFromHere(); }));
        QVERIFY(!info.stack.isEmpty());
        QVERIFY2(info.stack.first().contains(u"throwNilObjectFromHere"_s), qPrintable(info.stack.first()));
        QCOMPARE(info.message, QString());
        QCOMPARE(info.errorNumber, 0);
    }

    void stackCapturedAtTheCatchSite()
    {
        // std::logic_error brings no stack of its own; the first frame must name this test, so the
        // trace starts at the caller of DescribeCaughtException, and its length is capped at
        // StackTrace::MaxFrames.
        const RuntimeExceptionInfo info = Globals::DescribeCaughtException(caught([] { throw std::logic_error("x"); }));
        QVERIFY(!info.stack.isEmpty());
        QVERIFY2(info.stack.first().contains(u"stackCapturedAtTheCatchSite"_s), qPrintable(info.stack.join(u'\n')));
        QVERIFY(info.stack.size() <= StackTrace::MaxFrames);
    }

    void logLines_data()
    {
        QTest::addColumn<QStringList>("stack");
        QTest::addColumn<QStringList>("expected");
        // Frames are numbered from 0 between the start and end markers; with no frames, the single
        // "Not Available" line replaces both markers.
        QTest::newRow("two frames") << QStringList{u"f() at a.cpp:1"_s, u"main at m.cpp:9"_s}
                                    << QStringList{u"RUNTIME EXCEPTION: Empty Object in Ringmark:WriteCallToDB"_s,
                                                   u"Stack Dump Start---"_s, u"[0] f() at a.cpp:1"_s,
                                                   u"[1] main at m.cpp:9"_s, u"Stack Dump End---"_s};
        QTest::newRow("no frames") << QStringList{}
                                   << QStringList{u"RUNTIME EXCEPTION: Empty Object in Ringmark:WriteCallToDB"_s,
                                                  u"Stack Dump Not Available"_s};
    }

    void logLines()
    {
        QFETCH(QStringList, stack);
        QFETCH(QStringList, expected);
        // The info is built in field order: kind, message, error number, stack. The lines are read
        // back from this test's own TestState log.
        Globals::WriteExceptionToLog({ExceptionKind::NilObject, QString(), 0, stack}, u"Ringmark:WriteCallToDB"_s);
        QCOMPARE(fixture->appLogLines(), expected);
    }

    void guardedHandsTheExceptionOn()
    {
        RecordingHandler handler;
        // guarded reports every exception it catches to this handler.
        Globals::services().errorHandler = &handler;

        bool ran = false;
        guarded(u"wMain:Timer_Action"_s, [&] { ran = true; });
        QVERIFY(ran);
        // When nothing throws, guarded returns the callable's own result.
        QCOMPARE(guarded(u"Test:Value"_s, [] { return 7; }), 7);
        QVERIFY(handler.received.isEmpty());

        guarded(u"wMain:Timer_Action"_s, [] { throw OutOfBoundsException(u"row 3"_s); });
        // When the callable throws, guarded returns a default-constructed value of its return
        // type, here an empty QStringList.
        QCOMPARE(guarded(u"Test:Value"_s, []() -> QStringList { throw std::runtime_error("gone"); }), QStringList());
        // Reports arrive in throw order with their own locations; the message comes from the
        // exception's text, as in "row 3" or what().
        QCOMPARE(handler.received.size(), 2);
        QCOMPARE(handler.received.at(0).second, u"wMain:Timer_Action"_s);
        QCOMPARE(handler.received.at(0).first.kind, ExceptionKind::OutOfBounds);
        QCOMPARE(handler.received.at(0).first.message, u"row 3"_s);
        QCOMPARE(handler.received.at(1).second, u"Test:Value"_s);
        QCOMPARE(handler.received.at(1).first.message, u"gone"_s);
    }

    void exceptionFromTheHandlerIsLoggedOnce()
    {
        RecordingHandler handler;
        // The handler records the report and then throws, so guarded has to deal with an exception
        // raised during its own handling.
        handler.alsoRun = [] { throw std::runtime_error("in handler"); };
        Globals::services().errorHandler = &handler;

        guarded(u"First"_s, [] { throw NilObjectException(); });
        QCOMPARE(handler.received.size(), 1);
        const QStringList lines = fixture->appLogLines();
        // The handler's exception is written to the log once, under the outer location "First",
        // with a single stack dump.
        QCOMPARE(lines.count(u"RUNTIME EXCEPTION: URE in First Message=[in handler(0)]"_s), 1);
        QCOMPARE(lines.count(u"Stack Dump Start---"_s), 1);

        // The guard is ready for the next exception.
        handler.alsoRun = {};
        // With alsoRun cleared, the next exception reaches the handler again, so the failure above
        // left the guard usable.
        guarded(u"Second"_s, [] { throw NilObjectException(); });
        QCOMPARE(handler.received.size(), 2);
    }

    void exceptionWhileHandlingNeverRecurses()
    {
        RecordingHandler handler;
        // The handler runs guarded code of its own that throws again.
        handler.alsoRun = [] { guarded(u"Inner"_s, [] { throw std::runtime_error("inner"); }); };
        Globals::services().errorHandler = &handler;

        // The inner guarded call runs while the outer exception is still being handled; its
        // exception is only logged under "Inner", and the handler receives just the outer report.
        guarded(u"Outer"_s, [] { throw TypeMismatchException(); });
        QCOMPARE(handler.received.size(), 1);
        QCOMPARE(handler.received.at(0).second, u"Outer"_s);
        const QStringList lines = fixture->appLogLines();
        QCOMPARE(lines.count(u"RUNTIME EXCEPTION: URE in Inner Message=[inner(0)]"_s), 1);
        QCOMPARE(lines.count(u"Stack Dump End---"_s), 1);
    }

private:
    // Held in an optional so that init and cleanup decide when each test's state is created and
    // destroyed.
    std::optional<TestState> fixture;
};

QTEST_GUILESS_MAIN(TestRuntimeException)
#include "tst_runtimeexception.moc"
