#pragma once

#include "platform/SleepWatcher.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

// Sleep and wake through systemd-logind (org.freedesktop.login1) on the system bus.
//
// The manager's PrepareForSleep(true) is the will-sleep message and PrepareForSleep(false) the
// has-powered-on message; only the signals of the login1 name's owner count. The watcher holds a
// "delay" inhibitor lock for sleep, so that logind waits while the program handles the will-sleep
// message (at most logind's InhibitDelayMaxSec): the lock is released as soon as the handler has
// returned, and a new one is asked for when the system has powered on. Every call to the bus is
// asynchronous.
class LogindSleepWatcher final : public QObject, public SleepWatcher
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogindSleepWatcher)

public:
    // How long logind has to answer for the lock.
    static constexpr int AnswerTimeoutMs = 10000;

    explicit LogindSleepWatcher(QDBusConnection connection = QDBusConnection::systemBus(),
                                QString who = QStringLiteral("RingmarkX"));
    ~LogindSleepWatcher() override;

    void start(MessageHandler onMessage, ProblemHandler onProblem) override;

    // Whether the inhibitor lock is held now.
    bool holdsLock() const { return m_lock.isValid(); }

private slots:
    void PrepareForSleep(bool start);

private:
    void takeLock();
    void report(Problem problem, const QString &detail);

    QDBusConnection m_connection;
    QString m_who;
    MessageHandler m_onMessage;
    ProblemHandler m_onProblem;
    QDBusUnixFileDescriptor m_lock;
    bool m_started = false;
    bool m_asking = false;    // a lock is asked for and not answered yet
    bool m_sleeping = false;  // between PrepareForSleep(true) and PrepareForSleep(false)
    bool m_reportedNotFollowed = false;
    bool m_reportedNoDelay = false;
    QObject m_context;  // parent of the watchers of the bus's answers: none outlives this object
};
