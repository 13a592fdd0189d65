#pragma once

// The program on the desktop session's bus: the name com.larkspur.Ringmark, which makes it the one
// instance of the session, and the object /com/larkspur/Ringmark with the interface
// com.larkspur.Ringmark.Calls, through which other programs send test calls, ask about the last
// call and bring the main window forward. Methods the interface does not have get the bus's
// standard "unknown method" error.
//
// The object is registered before the name is claimed, so that a client that sees the name appear
// can call at once. A call that arrives while the program is still starting is held and answered
// (with a delayed reply) once start-up is over: it never sees a half-started program.

#include "records/CIDEntry.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QLatin1StringView>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <deque>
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

}  // namespace App

class RemoteControl final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.larkspur.Ringmark.Calls")

public:
    // How many calls may wait for the end of start-up; more are refused with an error reply.
    static constexpr qsizetype MaxHeldCalls = 1000;

    // `showMain` shows the main window and makes the program the active one. Calls are held until
    // setReady().
    explicit RemoteControl(std::function<void()> showMain, QObject *parent = nullptr);

    // Makes the object reachable on the bus; false when the bus refused.
    bool registerOn(QDBusConnection bus);

    // Start-up is over: answers the calls held so far, in the order they came, and every later
    // call at once.
    void setReady();
    bool isReady() const { return mReady; }
    // How many calls wait for the end of start-up.
    qsizetype heldCalls() const { return qsizetype(mHeld.size()); }

public slots:
    // A test call through the whole pipeline; an empty name is "Test Call", an empty number
    // "1112223333". The reply goes out once the call has run through; when it failed, the error
    // went to the central error handling and the caller gets an error reply.
    Q_SCRIPTABLE void SendTestCall(const QString &name, const QString &number);
    // The last call, as LastCallTexts describes it in the user's locale.
    Q_SCRIPTABLE QStringList LastCall();
    Q_SCRIPTABLE void ShowMain();

private:
    // What a method answers: its values, or the text of a failure.
    struct Answer
    {
        QVariantList values;
        QString failure;  // not empty: the caller gets an error reply with this text
    };
    using Work = std::function<Answer()>;
    struct HeldCall
    {
        QDBusMessage call;
        QDBusConnection connection;
        Work work;
    };

    // Runs the work now, or holds it until start-up is over when the call came over the bus
    // before that. The answer's first value, if any, is what the slot returns.
    QVariant answer(Work work);

    Answer testCall(const QString &name, const QString &number);
    Answer lastCall();
    Answer showMain();

    std::function<void()> mShowMain;
    bool mReady = false;
    std::deque<HeldCall> mHeld;
};
