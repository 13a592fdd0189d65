#include "shell/RemoteControl.h"

#include "processing/Pipeline.h"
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

} // namespace App

RemoteControl::RemoteControl(std::function<void()> showMain, QObject *parent)
    : QObject(parent)
    , mShowMain(std::move(showMain))
{
}

bool RemoteControl::registerOn(QDBusConnection bus)
{
    return bus.registerObject(App::BusObjectPath, this, QDBusConnection::ExportScriptableSlots);
}

void RemoteControl::SendTestCall(const QString &name, const QString &number)
{
    guarded(u"App:SendTestCall"_s, [&] {
        Globals::TestCall(name.isEmpty() ? u"Test Call"_s : name, number.isEmpty() ? u"1112223333"_s : number, true);
    });
}

void RemoteControl::ShowMain()
{
    guarded(u"App:ShowMain"_s, [&] {
        if (mShowMain)
            mShowMain();
    });
}
