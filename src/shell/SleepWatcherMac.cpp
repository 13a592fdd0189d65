#include "shell/SleepWatcherMac.h"

#include "records/Globals.h"
#include "records/Guarded.h"

#include <QPointer>

#include <array>

using namespace Qt::StringLiterals;

namespace {

struct KnownMessage
{
    qint64 message;
    QLatin1StringView name;
};

// Looked up in this order; the first match wins.
constexpr std::array knownMessages{
    KnownMessage{SleepWatcher::CanSystemSleep, "CanSystemSleep"_L1},
    KnownMessage{SleepWatcher::SystemHasPoweredOn, "SystemHasPoweredOn"_L1},
    KnownMessage{SleepWatcher::SystemWillPowerOn, "SystemWillPowerOn"_L1},
    KnownMessage{SleepWatcher::SystemWillSleep, "SystemWillSleep"_L1},
};

}  // namespace

SleepWatcherMac::SleepWatcherMac(SleepWatcher *watcher, QObject *parent)
    : QObject(parent)
    , mWatcher(watcher)
{
}

void SleepWatcherMac::setActions(Actions actions)
{
    mActions = std::move(actions);
}

void SleepWatcherMac::start()
{
    if (!mWatcher)
        return;
    // The watcher may tell of the system after this object is gone (the program's end).
    const QPointer<SleepWatcherMac> self(this);
    mWatcher->start(
        [self](qint64 message) {
            if (self)
                guarded(u"SleepWatcherMac:Event_Sleep"_s, [&] { self->Event_Sleep(message); });
        },
        [](SleepWatcher::Problem problem, const QString &detail) {
            guarded(u"SleepWatcherMac:Event_Sleep"_s, [&] { Globals::WriteToConsole(ProblemLine(problem, detail)); });
        });
}

QString SleepWatcherMac::MessageName(qint64 message)
{
    for (const KnownMessage &known : knownMessages) {
        if (known.message == message)
            return known.name;
    }
    return {};
}

QString SleepWatcherMac::ProblemLine(SleepWatcher::Problem problem, const QString &detail)
{
    switch (problem) {
    case SleepWatcher::Problem::NotFollowed:
        return u"Sleep and wake not followed: "_s + detail;
    case SleepWatcher::Problem::NoDelay:
        return u"Sleep does not wait for the call sources to stop: "_s + detail;
    }
    return detail;
}

bool SleepWatcherMac::Event_Sleep(qint64 message)
{
    const QString name = MessageName(message);
    if (message == SleepWatcher::SystemHasPoweredOn) {
        if (mActions.ComputerIsWakingUp)
            mActions.ComputerIsWakingUp();
    } else if (message == SleepWatcher::SystemWillSleep) {
        if (mActions.ComputerIsSleeping)
            mActions.ComputerIsSleeping();
    }
    Globals::WriteToConsole(u"Sleep Notification: "_s + name);
    return false;
}
