// The logind sleep watcher against a logind of the test's own on a private bus: the delay lock is
// held until the will-sleep message has been handled and taken again after the wake; without a bus
// or without logind the watcher says so once.

#include "FakeLogind.h"
#include "PrivateBus.h"
#include "platform/LogindSleepWatcher.h"

#include <QtDBus>
#include <QtTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

struct Reported
{
    SleepWatcher::Problem problem;
    QString detail;
};

}  // namespace

class TestSleepWatcher : public QObject
{
    Q_OBJECT

    std::optional<PrivateBus> bus;
    int connections = 0;
    QStringList connectionNames;

    QList<qint64> messages;
    QList<Reported> problems;

    QDBusConnection connect()
    {
        const QString name = u"rmx-sleep-"_s + QString::number(++connections);
        connectionNames.append(name);
        return QDBusConnection::connectToBus(bus->address(), name);
    }

    // Starts the watcher with handlers that record what it hands on; `onMessage` runs as well.
    void start(LogindSleepWatcher &watcher, std::function<void(qint64)> onMessage = {})
    {
        watcher.start(
            [this, onMessage](qint64 message) {
                messages.append(message);
                if (onMessage)
                    onMessage(message);
            },
            [this](SleepWatcher::Problem problem, const QString &detail) {
                problems.append({problem, detail});
            });
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty())
            QSKIP("dbus-daemon is not installed: no bus for the sleep watcher");
    }

    void init()
    {
        bus.emplace();
        QVERIFY2(!bus->address().isEmpty(), "the test's dbus-daemon did not start");
        messages.clear();
        problems.clear();
    }

    void cleanup()
    {
        for (const QString &name : std::as_const(connectionNames))
            QDBusConnection::disconnectFromBus(name);
        connectionNames.clear();
        bus.reset();
    }

    // The lock is held from the start; the will-sleep message is handled while it is still held
    // and it goes right after; the wake is handed on and a new lock is taken.
    void lockAroundTheSleep()
    {
        FakeLogind logind(connect());
        QVERIFY(logind.isRegistered());
        LogindSleepWatcher watcher(connect());
        std::optional<bool> releasedWhileHandled;
        start(watcher, [&](qint64 message) {
            if (message == SleepWatcher::SystemWillSleep)
                releasedWhileHandled = logind.released(0);
        });

        QTRY_COMPARE(logind.locks().size(), 1);
        const FakeLogind::Lock &lock = logind.locks()[0];
        QCOMPARE(lock.what, u"sleep"_s);
        QCOMPARE(lock.who, u"RingmarkX"_s);
        QVERIFY(!lock.why.isEmpty());
        QCOMPARE(lock.mode, u"delay"_s);
        QTRY_VERIFY(watcher.holdsLock());
        QVERIFY(!logind.released(0));

        logind.prepareForSleep(true);
        QTRY_COMPARE(messages, QList<qint64>{SleepWatcher::SystemWillSleep});
        QCOMPARE(releasedWhileHandled, std::optional<bool>(false));
        QTRY_VERIFY(logind.released(0));
        QVERIFY(!watcher.holdsLock());

        logind.prepareForSleep(false);
        QTRY_COMPARE(messages, (QList<qint64>{SleepWatcher::SystemWillSleep, SleepWatcher::SystemHasPoweredOn}));
        QTRY_COMPARE(logind.locks().size(), 2);
        QTRY_VERIFY(watcher.holdsLock());
        QVERIFY(!logind.released(1));
        QCOMPARE(logind.locks()[1].mode, u"delay"_s);
        QVERIFY(problems.isEmpty());
    }

    // A wake without a sleep before it is handed on; the lock held is kept, no second one asked for.
    void wakeWithoutSleep()
    {
        FakeLogind logind(connect());
        QVERIFY(logind.isRegistered());
        LogindSleepWatcher watcher(connect());
        start(watcher);
        QTRY_VERIFY(watcher.holdsLock());

        logind.prepareForSleep(false);
        QTRY_COMPARE(messages, QList<qint64>{SleepWatcher::SystemHasPoweredOn});
        QTest::qWait(100);
        QCOMPARE(logind.locks().size(), 1);
        QVERIFY(!logind.released(0));
        QVERIFY(watcher.holdsLock());
    }

    // Only logind's own signals count: another program sending the same signal stops nothing.
    void othersCannotSendTheSignal()
    {
        FakeLogind logind(connect());
        QVERIFY(logind.isRegistered());
        LogindSleepWatcher watcher(connect());
        start(watcher);
        QTRY_VERIFY(watcher.holdsLock());

        QDBusConnection other = connect();
        QDBusMessage forged = QDBusMessage::createSignal(u"/org/freedesktop/login1"_s,
                                                         u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s);
        forged << true;
        QVERIFY(other.send(forged));
        // The bus has passed the forged signal on before it answers the same sender's call.
        const QDBusMessage ping = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                                 u"org.freedesktop.DBus"_s, u"GetId"_s);
        QCOMPARE(other.call(ping).type(), QDBusMessage::ReplyMessage);

        logind.prepareForSleep(false);
        QTRY_COMPARE(messages, QList<qint64>{SleepWatcher::SystemHasPoweredOn});
        QVERIFY(watcher.holdsLock());
        QVERIFY(!logind.released(0));
    }

    // A lock whose answer comes after the sleep has begun is let go at once: it would only keep
    // the system awake until logind stops waiting.
    void lateLockIsLetGo()
    {
        FakeLogind logind(connect());
        QVERIFY(logind.isRegistered());
        logind.holdAnswers = true;
        LogindSleepWatcher watcher(connect());
        start(watcher);
        QTRY_COMPARE(logind.locks().size(), 1);

        logind.prepareForSleep(true);
        QTRY_COMPARE(messages, QList<qint64>{SleepWatcher::SystemWillSleep});
        logind.answerHeld();
        QTRY_VERIFY(logind.released(0));
        QVERIFY(!watcher.holdsLock());

        // The wake asks again.
        logind.holdAnswers = false;
        logind.prepareForSleep(false);
        QTRY_COMPARE(logind.locks().size(), 2);
        QTRY_VERIFY(watcher.holdsLock());
        QVERIFY(!logind.released(1));
    }

    // Logind refuses the lock: sleep and wake are still followed, the sleep just doesn't wait.
    // Said once, however often the lock is refused.
    void lockRefused()
    {
        FakeLogind logind(connect());
        QVERIFY(logind.isRegistered());
        logind.refuseWith = u"org.freedesktop.DBus.Error.AccessDenied"_s;
        LogindSleepWatcher watcher(connect());
        start(watcher);
        QTRY_COMPARE(problems.size(), 1);
        QCOMPARE(problems[0].problem, SleepWatcher::Problem::NoDelay);
        QVERIFY2(problems[0].detail.startsWith(u"org.freedesktop.DBus.Error.AccessDenied: "_s),
                 qPrintable(problems[0].detail));

        logind.prepareForSleep(true);
        logind.prepareForSleep(false);
        QTRY_COMPARE(messages, (QList<qint64>{SleepWatcher::SystemWillSleep, SleepWatcher::SystemHasPoweredOn}));
        // The wake asks again.
        QTRY_COMPARE(logind.asked, 2);
        QTest::qWait(200);
        QCOMPARE(problems.size(), 1);
        QVERIFY(!watcher.holdsLock());
    }

    // A bus where nobody owns logind's name: said once.
    void noLogind()
    {
        LogindSleepWatcher watcher(connect());
        start(watcher);
        QTRY_COMPARE(problems.size(), 1);
        QCOMPARE(problems[0].problem, SleepWatcher::Problem::NotFollowed);
        QCOMPARE(problems[0].detail, u"systemd-logind is not on the system bus"_s);
        QTest::qWait(200);
        QCOMPARE(problems.size(), 1);
        QVERIFY(messages.isEmpty());
    }

    // No bus at all: said once, at the start.
    void noBus()
    {
        LogindSleepWatcher watcher(QDBusConnection(u"rmx-sleep-never-connected"_s));
        start(watcher);
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems[0].problem, SleepWatcher::Problem::NotFollowed);
        QCOMPARE(problems[0].detail, u"no system bus"_s);
        start(watcher);
        QCOMPARE(problems.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSleepWatcher)
#include "tst_sleepwatcher.moc"
