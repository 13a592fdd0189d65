#pragma once

// The main window's sleep watcher: it hands the system's power messages that matter to the
// application object (the call sources stop before the system sleeps and start again once it has
// powered on) and writes every message it receives to the application log.

#include "platform/SleepWatcher.h"

#include <QObject>
#include <QString>

#include <functional>

class SleepWatcherMac final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SleepWatcherMac)

public:
    // What the messages ask of the application object; each does nothing until set.
    struct Actions
    {
        std::function<void()> ComputerIsSleeping;
        std::function<void()> ComputerIsWakingUp;
    };

    // `watcher` tells of the system's sleep and wake; none: they are not followed. It must outlive
    // this object's start().
    explicit SleepWatcherMac(SleepWatcher *watcher, QObject *parent = nullptr);

    void setActions(Actions actions);

    // Begins following the system's sleep and wake: every message goes to Event_Sleep, through
    // the central error handling. When they can't be followed, that is written to the application
    // log, once.
    void start();

    // One power message: SystemHasPoweredOn wakes the program up and SystemWillSleep puts it to
    // sleep, then "Sleep Notification: " and the message's name go to the application log. Nothing
    // is caught: an exception ends the handler before the log line. Always false: the program
    // never refuses a sleep.
    bool Event_Sleep(qint64 message);

    // The message's name in the log; empty for a message the program does not know.
    static QString MessageName(qint64 message);
    // The application log's line for a problem of the watcher.
    static QString ProblemLine(SleepWatcher::Problem problem, const QString &detail);

private:
    SleepWatcher *mWatcher;
    Actions mActions;
};
