#pragma once

// The system's sleep and wake, as power messages: the program stops its call sources when the
// system is about to sleep and starts them again once it has powered on.

#include <QString>
#include <QtGlobal>

#include <functional>

class SleepWatcher
{
public:
    // The power messages, by the system's own numbers: positive 64-bit values.
    static constexpr qint64 CanSystemSleep = 0xE0000270;
    static constexpr qint64 SystemWillSleep = 0xE0000280;
    static constexpr qint64 SystemHasPoweredOn = 0xE0000300;
    static constexpr qint64 SystemWillPowerOn = 0xE0000320;

    enum class Problem {
        NotFollowed,  // no system bus, or nothing on it that tells of sleep and wake
        NoDelay,      // sleep and wake are followed, but the sleep does not wait for the program
    };

    // Called on the event loop. For SystemWillSleep the system sleeps only once it has returned.
    using MessageHandler = std::function<void(qint64 message)>;
    // Called on the event loop, at most once for each kind of problem; `detail` says why.
    using ProblemHandler = std::function<void(Problem problem, const QString &detail)>;

    virtual ~SleepWatcher() = default;

    // Begins following the system's sleep and wake; once only. The handlers are kept, and called,
    // until the watcher is destroyed.
    virtual void start(MessageHandler onMessage, ProblemHandler onProblem) = 0;
};
