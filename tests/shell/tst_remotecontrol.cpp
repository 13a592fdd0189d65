// The remote control's calls as another program makes them, on a private bus: the last call's
// texts, the test call's reply, and the errors a caller gets.

#include "FakeAddressBook.h"
#include "TestState.h"
#include "platform/Clock.h"
#include "records/ErrorHandler.h"
#include "records/Globals.h"
#include "shell/RemoteControl.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QtTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// A clock that fails when the call is stamped with the moment of processing.
class FailingClock final : public Clock
{
public:
    // now() throws instead of returning a time, so whatever stamps a test call with the current
    // moment raises a std::runtime_error carrying "clock unreadable", the text failingTestCall
    // looks for among the handled errors.
    QDateTime now() const override { throw std::runtime_error("clock unreadable"); }
};

// Keeps each handled error as one "location: text" string instead of reporting it, so a test can
// compare the exact entry, such as "App:SendTestCall: clock unreadable".
class RecordingErrorHandler final : public ErrorHandler
{
public:
    void HandleError(std::exception_ptr error, const QString &location) override
    {
        handled.append(location + u": "_s + Globals::ExceptionText(error));
    }
    // Grows by one entry per HandleError call; init() empties it before every test so each test
    // sees only the errors its own calls caused.
    QStringList handled;
};

}  // namespace

class TestRemoteControl : public QObject
{
    Q_OBJECT

    QProcess daemon;
    // The private daemon's bus address as read in initTestCase; callsBeforeStartUpWait opens a
    // third connection to the same bus with it.
    QString address;
    // Made afresh by each init() and kept until cleanupTestCase() has destroyed the remote control,
    // which lives for the whole case and reads the state whenever a call arrives.
    std::optional<TestState> fixture;
    FakeAddressBook book;
    RecordingErrorHandler errors;
    std::unique_ptr<RemoteControl> remote;

    // Both connections are only looked up by name here, so they are usable from the connectToBus
    // calls in initTestCase until the disconnectFromBus calls in cleanupTestCase.
    QDBusConnection service() const { return QDBusConnection(u"rmx-remote-service"_s); }
    QDBusConnection caller() const { return QDBusConnection(u"rmx-remote-caller"_s); }

    // The method's reply, as another program on the bus receives it.
    QDBusMessage call(const QString &method, const QVariantList &arguments = {},
                      const QString &interface = QString(App::BusInterfaceName))
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(App::BusServiceName, App::BusObjectPath, interface, method);
        message.setArguments(arguments);
        // The 10-second call timeout ends before the 15-second deadline below, so a service that
        // never answers should finish the pending call with a timeout error before the loop stops
        // waiting.
        QDBusPendingCall pending = caller().asyncCall(message, 10000);
        // The service answers on this thread's event loop.
        QDeadlineTimer deadline(15000);
        // Blocking here would stall the very event loop the service needs to answer, so the loop
        // processes events in 50 ms slices until the reply is in.
        while (!pending.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return pending.reply();
    }

private slots:
    void initTestCase()
    {
        // --print-address=1 writes the new bus address to standard output as its first line, which
        // is read below; --nofork keeps the daemon as this child process, so kill() in
        // cleanupTestCase ends it.
        daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        // If the daemon cannot start, QSKIP skips every test of the case.
        if (!daemon.waitForStarted())
            QSKIP("dbus-daemon is not available");
        QVERIFY(daemon.waitForReadyRead(10000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        QVERIFY(QDBusConnection::connectToBus(address, u"rmx-remote-service"_s).isConnected());
        QVERIFY(QDBusConnection::connectToBus(address, u"rmx-remote-caller"_s).isConnected());
        // Owning the well-known name is what routes calls sent from the caller connection to
        // App::BusServiceName into this process.
        QCOMPARE(App::ClaimInstance(service()), App::InstanceClaim::Claimed);
        remote = std::make_unique<RemoteControl>(nullptr);
        QVERIFY(remote->registerOn(service()));
        // Once ready, calls are answered at once; callsBeforeStartUpWait covers what happens
        // before this.
        remote->setReady();
    }

    void init()
    {
        // Each test gets a fresh state, whose clock is the one failingTestCall restores; the lines
        // below reset services and the last call, so no test depends on what an earlier one left
        // behind.
        QVERIFY(fixture.emplace().isValid());
        Globals::services().addressBook = &book;
        Globals::services().errorHandler = &errors;
        errors.handled.clear();
        // One known person whose mobile number matches the test calls' 5551234567;
        // lastCallOverTheBus expects the converted name and number of this entry.
        book.persons = {FakeAddressBook::person(u"p1"_s, u"Alice"_s, u"Walker"_s, {u"mobile=555-123-4567"_s})};
        Globals::state().LastCall = CIDEntry();
        // The start record both bus tests expect: only a name, everything else left empty.
        Globals::state().LastCall.CIDName = u"No Last Call"_s;
    }

    void cleanupTestCase()
    {
        remote.reset();
        fixture.reset();
        QDBusConnection::disconnectFromBus(u"rmx-remote-service"_s);
        QDBusConnection::disconnectFromBus(u"rmx-remote-caller"_s);
        daemon.kill();
        daemon.waitForFinished();
    }

    void lastCallTexts_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("when");
        // Each row pins the exact long-form date text that one locale gives for the same UTC
        // moment; the four other texts do not depend on the locale.
        QTest::newRow("en_US") << u"en_US"_s << u"Saturday, March 21, 2026 2:05:07 PM UTC"_s;
        QTest::newRow("de_DE") << u"de_DE"_s << u"Samstag, 21. März 2026 14:05:07 UTC"_s;
    }
    void lastCallTexts()
    {
        QFETCH(QString, locale);
        QFETCH(QString, when);
        CIDEntry call;
        call.CIDName = u"ALICE W"_s;
        call.CIDConvertedName = u"Alice Walker"_s;
        call.CIDNumber = u"5551234567"_s;
        call.CIDConvertedNumber = u"555-123-4567"_s;
        call.CIDDate = QDateTime(QDate(2026, 3, 21), QTime(14, 5, 7), Qt::UTC);
        QCOMPARE(App::LastCallTexts(call, QLocale(locale)),
                 (QStringList{u"ALICE W"_s, u"Alice Walker"_s, u"5551234567"_s, u"555-123-4567"_s, when}));
    }

    // Before any call, the start record; after a test call, that call, received and shown.
    void lastCallOverTheBus()
    {
        // Computed with the same function and the system locale, so the expected text does not
        // depend on the machine's language.
        const QString when = App::LastCallTexts(Globals::state().LastCall, QLocale::system()).last();
        QDBusMessage reply = call(u"LastCall"_s);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        QCOMPARE(reply.signature(), u"as"_s);
        // The empty converted name and numbers still take their places, so the list always has
        // five entries.
        QCOMPARE(reply.arguments().value(0).toStringList(),
                 (QStringList{u"No Last Call"_s, QString(), QString(), QString(), when}));

        // Moving the fake clock on by 90 seconds gives the test call a date different from the
        // start record's, which the last comparison against when relies on.
        fixture->clock.current = fixture->clock.current.addSecs(90);
        // The arguments are the caller's name, then the number.
        reply = call(u"SendTestCall"_s, {u"Alice"_s, u"5551234567"_s});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // The call has run through before the reply went out.
        QCOMPARE(Globals::state().LastCall.CIDNumber, u"5551234567"_s);

        reply = call(u"LastCall"_s);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        const QStringList texts = reply.arguments().value(0).toStringList();
        QCOMPARE(texts.size(), 5);
        QCOMPARE(texts[0], u"Alice"_s);
        QCOMPARE(texts[1], u"Alice Walker"_s);
        QCOMPARE(texts[2], u"5551234567"_s);
        QCOMPARE(texts[3], u"555-123-4567"_s);
        QCOMPARE(texts[4], App::LastCallTexts(Globals::state().LastCall, QLocale::system()).last());
        QVERIFY(texts[4] != when);
        QVERIFY(errors.handled.isEmpty());
    }

    void unknownMethods_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("error");
        const QString unknownMethod = u"org.freedesktop.DBus.Error.UnknownMethod"_s;
        // Names are matched by case, so "lastcall" fails like a missing method, while a wrong
        // interface name gets UnknownInterface instead.
        QTest::newRow("other method") << QString(App::BusInterfaceName) << u"OpenPreferences"_s << unknownMethod;
        QTest::newRow("other case") << QString(App::BusInterfaceName) << u"lastcall"_s << unknownMethod;
        QTest::newRow("other interface") << u"com.larkspur.Ringmark.Other"_s << u"LastCall"_s
                                         << u"org.freedesktop.DBus.Error.UnknownInterface"_s;
    }
    // What the interface does not have is not handled: the bus's standard error.
    void unknownMethods()
    {
        QFETCH(QString, interface);
        QFETCH(QString, method);
        QFETCH(QString, error);
        const QDBusMessage reply = call(method, {}, interface);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), error);
    }

    // Calls that come before start-up is over wait for it and are then answered in the order they
    // came, each with what it finds at that moment; later calls are answered at once.
    void callsBeforeStartUpWait()
    {
        // A separate connection without the well-known name, so this second, not-yet-ready control
        // does not clash with the one from initTestCase; calls reach it through its unique name,
        // baseService().
        QDBusConnection held = QDBusConnection::connectToBus(address, u"rmx-remote-held"_s);
        QVERIFY(held.isConnected());
        int shown = 0;
        {
            // The callback runs for ShowMain; shown counts how often.
            RemoteControl starting([&shown] { ++shown; });
            QVERIFY(starting.registerOn(held));
            const auto send = [&](const QString &method, const QVariantList &arguments = {}) {
                QDBusMessage message = QDBusMessage::createMethodCall(held.baseService(), App::BusObjectPath,
                                                                      App::BusInterfaceName, method);
                message.setArguments(arguments);
                return caller().asyncCall(message, 10000);
            };
            QDBusPendingCall first = send(u"LastCall"_s);
            QDBusPendingCall test = send(u"SendTestCall"_s, {u"Held"_s, u"5550001"_s});
            QDBusPendingCall show = send(u"ShowMain"_s);
            // Waits until the control has received all three calls, then gives it 100 ms in which
            // none of them may be answered.
            QTRY_COMPARE(starting.heldCalls(), 3);
            QTest::qWait(100);
            QVERIFY(!first.isFinished() && !test.isFinished() && !show.isFinished());
            // The held test call has not run yet.
            QCOMPARE(Globals::state().LastCall.CIDName, u"No Last Call"_s);
            QCOMPARE(shown, 0);

            starting.setReady();
            QTRY_VERIFY(first.isFinished() && test.isFinished() && show.isFinished());
            QCOMPARE(starting.heldCalls(), 0);
            QVERIFY2(!first.isError(), qPrintable(first.error().message()));
            // Answered before the test call ran, so it still sees the start record: held calls
            // keep their order of arrival.
            QCOMPARE(first.reply().arguments().value(0).toStringList().value(0), u"No Last Call"_s);
            QVERIFY(!test.isError());
            QCOMPARE(Globals::state().LastCall.CIDName, u"Held"_s);
            QVERIFY(!show.isError());
            QCOMPARE(shown, 1);

            // Once setReady has run, a call is answered without being held.
            QDBusPendingCall later = send(u"LastCall"_s);
            QTRY_VERIFY(later.isFinished());
            QCOMPARE(later.reply().arguments().value(0).toStringList().value(0), u"Held"_s);
        }
        QDBusConnection::disconnectFromBus(u"rmx-remote-held"_s);
    }

    // A test call that fails goes to the error handling, and its caller is told.
    void failingTestCall()
    {
        FailingClock failing;
        // Restored right after the call and before any QCOMPARE, because a failing comparison
        // returns at once and would leave the global pointing at this local after it is destroyed.
        Globals::services().clock = &failing;
        const QDBusMessage reply = call(u"SendTestCall"_s, {u"Alice"_s, u"5551234567"_s});
        Globals::services().clock = &fixture->clock;
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), u"org.freedesktop.DBus.Error.Failed"_s);
        QVERIFY2(errors.handled.contains(u"App:SendTestCall: clock unreadable"_s),
                 qPrintable(errors.handled.join(u'\n')));

        // The next call is answered as usual.
        QCOMPARE(call(u"SendTestCall"_s, {QString(), QString()}).type(), QDBusMessage::ReplyMessage);
        // The empty name and number sent just above were replaced by these defaults.
        QCOMPARE(Globals::state().LastCall.CIDName, u"Test Call"_s);
        QCOMPARE(Globals::state().LastCall.CIDNumber, u"1112223333"_s);
    }
};

// Only an event loop and D-Bus are needed, so no widget application is created.
QTEST_GUILESS_MAIN(TestRemoteControl)
#include "tst_remotecontrol.moc"
