#pragma once

// The program on the desktop session's bus: the name com.larkspur.Ringmark, which makes it the one
// instance of the session, and the object /com/larkspur/Ringmark with the interface
// com.larkspur.Ringmark.Calls, through which other programs send test calls, ask about the last
// call and bring the main window forward. Methods the interface does not have get the bus's
// standard "unknown method" error.

#include "records/CIDEntry.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QLatin1StringView>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace App {

inline constexpr QLatin1StringView BusServiceName{"com.larkspur.Ringmark"};
inline constexpr QLatin1StringView BusObjectPath{"/com/larkspur/Ringmark"};
inline constexpr QLatin1StringView BusInterfaceName{"com.larkspur.Ringmark.Calls"};

enum class InstanceClaim {
    Claimed,         // this is the session's instance
    AlreadyRunning,  // another process of the session holds the name
    NoBus,           // no session bus, or it would not answer: the program runs alone
};

// Claims the bus name, without queueing for it and without letting anyone take it over.
InstanceClaim ClaimInstance(const QDBusConnection &bus);

// Asks the instance that holds the name to show its main window; the bus's error text, empty when
// it answered.
QString ShowRunningInstance(const QDBusConnection &bus, int timeoutMs = 5000);

// The five texts that describe a call to another program: the name as received and as shown, the
// number as received and as shown, and the call's long date, a blank and its long time in `locale`.
QStringList LastCallTexts(const CIDEntry &call, const QLocale &locale);

} // namespace App

class RemoteControl final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.larkspur.Ringmark.Calls")

public:
    // `showMain` shows the main window and makes the program the active one.
    explicit RemoteControl(std::function<void()> showMain, QObject *parent = nullptr);

    // Makes the object reachable on the bus; false when the bus refused.
    bool registerOn(QDBusConnection bus);

public slots:
    // A test call through the whole pipeline; an empty name is "Test Call", an empty number
    // "1112223333". The reply goes out once the call has run through; when it failed, the error
    // went to the central error handling and the caller gets an error reply.
    Q_SCRIPTABLE void SendTestCall(const QString &name, const QString &number);
    // The last call, as LastCallTexts describes it in the user's locale.
    Q_SCRIPTABLE QStringList LastCall();
    Q_SCRIPTABLE void ShowMain();

private:
    std::function<void()> mShowMain;
};
