#pragma once

// systemd-logind, as far as the sleep watcher uses it, on a bus of the test's own: each Inhibit
// hands out the write end of a new pipe as the lock and keeps the read end, where the test sees
// whether the lock's holder has let it go; the test sends PrepareForSleep.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QString>

class FakeLogind : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct Lock
    {
        QString what;
        QString who;
        QString why;
        QString mode;
        int readEnd = -1;
    };

    // Puts the manager object on the connection and claims the login1 name.
    explicit FakeLogind(QDBusConnection connection);
    ~FakeLogind() override;

    // Whether the object and the name are on the bus.
    bool isRegistered() const { return mRegistered; }

    // Sends the manager's PrepareForSleep signal.
    void prepareForSleep(bool start);

    // How often a lock was asked for, refused ones too.
    int asked = 0;
    // The locks handed out (or held back), in the order they were asked for.
    const QList<Lock> &locks() const { return mLocks; }
    // Whether the holder of lock `index` has closed it: its pipe has reached end of file.
    bool released(int index) const;

    // When not empty, Inhibit is refused with this error.
    QString refuseWith;
    // When set, Inhibit's answers wait for answerHeld().
    bool holdAnswers = false;
    void answerHeld();

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode);

private:
    struct Held
    {
        QDBusMessage call;
        QDBusUnixFileDescriptor lock;
    };

    QDBusConnection mConnection;
    bool mRegistered = false;
    QList<Lock> mLocks;
    QList<Held> mHeld;
};
