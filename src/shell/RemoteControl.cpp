#include "shell/RemoteControl.h"

#include "processing/Pipeline.h"
#include "records/Globals.h"
#include "records/Guarded.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

using namespace Qt::StringLiterals;

namespace App {

InstanceClaim ClaimInstance(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return InstanceClaim::NoBus;
    QDBusConnectionInterface *daemon = bus.interface();
    if (!daemon)
        return InstanceClaim::NoBus;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = daemon->registerService(
        BusServiceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid())
        return InstanceClaim::NoBus;
    return reply.value() == QDBusConnectionInterface::ServiceRegistered ? InstanceClaim::Claimed
                                                                        : InstanceClaim::AlreadyRunning;
}

QString ShowRunningInstance(const QDBusConnection &bus, int timeoutMs)
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(BusServiceName, BusObjectPath, BusInterfaceName, u"ShowMain"_s);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {};
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

QStringList LastCallTexts(const CIDEntry &call, const QLocale &locale)
{
    // The time is formatted with its date so that a zone in the long form names the call's zone.
    const QString when = locale.toString(call.CIDDate.date(), QLocale::LongFormat) + u' '
                         + locale.toString(call.CIDDate, locale.timeFormat(QLocale::LongFormat));
    return {call.CIDName, call.CIDConvertedName, call.CIDNumber, call.CIDConvertedNumber, when};
}

}  // namespace App

RemoteControl::RemoteControl(std::function<void()> showMain, QObject *parent)
    : QObject(parent)
    , mShowMain(std::move(showMain))
{
}

bool RemoteControl::registerOn(QDBusConnection bus)
{
    return bus.registerObject(App::BusObjectPath, this, QDBusConnection::ExportScriptableSlots);
}

void RemoteControl::setReady()
{
    mReady = true;
    while (!mHeld.empty()) {
        HeldCall held = std::move(mHeld.front());
        mHeld.pop_front();
        const Answer a = held.work();
        held.connection.send(a.failure.isEmpty() ? held.call.createReply(a.values)
                                                 : held.call.createErrorReply(QDBusError::Failed, a.failure));
    }
}

QVariant RemoteControl::answer(Work work)
{
    if (!mReady && calledFromDBus()) {
        if (qsizetype(mHeld.size()) >= MaxHeldCalls) {
            sendErrorReply(QDBusError::LimitsExceeded, u"RingmarkX is starting and too many calls wait for it"_s);
            return {};
        }
        setDelayedReply(true);
        mHeld.push_back({message(), connection(), std::move(work)});
        return {};
    }
    const Answer a = work();
    if (!a.failure.isEmpty() && calledFromDBus())
        sendErrorReply(QDBusError::Failed, a.failure);
    return a.values.value(0);
}

RemoteControl::Answer RemoteControl::testCall(const QString &name, const QString &number)
{
    // Scripts can set no flag: it would change nothing in the call, so it is always true here.
    const bool done = guarded(u"App:SendTestCall"_s, [&] {
        Globals::TestCall(name.isEmpty() ? u"Test Call"_s : name, number.isEmpty() ? u"1112223333"_s : number, true);
        return true;
    });
    if (!done)
        return {{}, u"The test call failed; the error was reported by RingmarkX"_s};
    return {};
}

RemoteControl::Answer RemoteControl::lastCall()
{
    const QStringList texts =
        guarded(u"App:LastCall"_s, [] { return App::LastCallTexts(Globals::state().LastCall, QLocale::system()); });
    if (texts.isEmpty())
        return {{}, u"The last call could not be read; the error was reported by RingmarkX"_s};
    return {{QVariant(texts)}, {}};
}

RemoteControl::Answer RemoteControl::showMain()
{
    guarded(u"App:ShowMain"_s, [&] {
        if (mShowMain)
            mShowMain();
    });
    return {};
}

void RemoteControl::SendTestCall(const QString &name, const QString &number)
{
    answer([this, name, number] { return testCall(name, number); });
}

QStringList RemoteControl::LastCall()
{
    return answer([this] { return lastCall(); }).toStringList();
}

void RemoteControl::ShowMain()
{
    answer([this] { return showMain(); });
}
