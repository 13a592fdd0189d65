#include "platform/LogindSleepWatcher.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QScopeGuard>

namespace {

const QString Service = QStringLiteral("org.freedesktop.login1");
const QString Path = QStringLiteral("/org/freedesktop/login1");
const QString Interface = QStringLiteral("org.freedesktop.login1.Manager");
const QString Why = QStringLiteral("Stopping the call sources before the system sleeps");

// The bus's answers when nobody owns the name and it can't be started.
bool isMissingService(const QString &errorName)
{
    return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
           || errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

}  // namespace

LogindSleepWatcher::LogindSleepWatcher(QDBusConnection connection, QString who)
    : m_connection(std::move(connection))
    , m_who(std::move(who))
{
}

// The bus connection drops the signal's route itself when this object goes.
LogindSleepWatcher::~LogindSleepWatcher() = default;

void LogindSleepWatcher::start(MessageHandler onMessage, ProblemHandler onProblem)
{
    if (m_started)
        return;
    m_started = true;
    m_onMessage = std::move(onMessage);
    m_onProblem = std::move(onProblem);

    if (!m_connection.isConnected()) {
        report(Problem::NotFollowed, QStringLiteral("no system bus"));
        return;
    }
    // With the service named, the bus delivers only what the owner of the login1 name sends: no
    // other program on the bus can stop the call sources by sending the signal itself.
    if (!m_connection.connect(Service, Path, Interface, QStringLiteral("PrepareForSleep"), this,
                              SLOT(PrepareForSleep(bool)))) {
        report(Problem::NotFollowed, QStringLiteral("the system bus refused to pass on systemd-logind's signals: ")
                                         + m_connection.lastError().message());
        return;
    }
    takeLock();
}

void LogindSleepWatcher::PrepareForSleep(bool start)
{
    if (start) {
        m_sleeping = true;
        // The system waits for the lock, and for nothing else: it goes once the program has
        // handled the message, whatever the handler did.
        const auto release = qScopeGuard([this] { m_lock = QDBusUnixFileDescriptor(); });
        if (m_onMessage)
            m_onMessage(SystemWillSleep);
    } else {
        m_sleeping = false;
        // Asked for first, so that a sleep soon after the wake finds it held.
        takeLock();
        if (m_onMessage)
            m_onMessage(SystemHasPoweredOn);
    }
}

void LogindSleepWatcher::takeLock()
{
    if (m_lock.isValid() || m_asking)
        return;
    m_asking = true;
    QDBusMessage inhibit = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("sleep") << m_who << Why << QStringLiteral("delay");
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(inhibit, AnswerTimeoutMs), &m_context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_context, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        m_asking = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError()) {
            const QDBusError error = reply.error();
            if (isMissingService(error.name()))
                report(Problem::NotFollowed, QStringLiteral("systemd-logind is not on the system bus"));
            else
                report(Problem::NoDelay, error.name() + QStringLiteral(": ") + error.message());
            return;
        }
        const QDBusUnixFileDescriptor lock = reply.value();
        if (!lock.isValid()) {
            report(Problem::NoDelay, QStringLiteral("systemd-logind's answer held no lock"));
            return;
        }
        // A sleep that began while the answer was on its way has been handled already: holding
        // the lock now would only keep the system awake until logind gives up waiting.
        if (!m_sleeping)
            m_lock = lock;
    });
}

void LogindSleepWatcher::report(Problem problem, const QString &detail)
{
    bool &reported = problem == Problem::NotFollowed ? m_reportedNotFollowed : m_reportedNoDelay;
    if (reported)
        return;
    reported = true;
    if (m_onProblem)
        m_onProblem(problem, detail);
}
