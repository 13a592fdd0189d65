#pragma once

// Desktop notifications: the "Started" and "Incoming Call" pop-ups.

#include <QByteArray>
#include <QString>

class Notifier
{
public:
    virtual ~Notifier() = default;

    // Reaches the notification service's bus and starts following whether the service runs.
    // False when the bus can't be reached: then nothing is ever posted.
    virtual bool load() = 0;

    // The notification service's name, for the log.
    virtual QString serviceName() const = 0;

    // Whether the service runs, as far as known: true when it does, and while the first answer
    // after load() is still on its way; false before load() and when it is known not to run.
    virtual bool isRunning() const = 0;

    // Posts one notification with the default urgency and timeout and returns at once. The body is
    // plain text; picture holds the bytes of an image file (PNG, JPEG, ...), empty for none.
    // Nothing is posted when the service doesn't run.
    virtual void notify(const QString &title, const QString &body, const QByteArray &picture) = 0;
};
