#pragma once

#include "platform/Notifier.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The freedesktop notification service, org.freedesktop.Notifications, over D-Bus.
//
// Every call is asynchronous: nothing here waits for the bus or the service. "Running" means the
// service's name has an owner or can be activated; load() asks the bus both questions and the
// service's capabilities, and then follows the name's owner. A notification posted before these
// answers are in waits for them (at most MaxWaiting do); it is sent when the service turns out to
// run and dropped when not. When the service renders markup in bodies ("body-markup"), the body's
// "&", "<" and ">" are escaped so that a caller's name shows as it is. The picture goes as the
// "image-data" hint, scaled down to fit MaxImageSide.
class DBusNotifier final : public Notifier
{
public:
    static constexpr int MaxWaiting = 8;
    static constexpr int MaxImageSide = 256;

    explicit DBusNotifier(QDBusConnection connection = QDBusConnection::sessionBus(),
                          QString appName = QStringLiteral("RingmarkX"));
    ~DBusNotifier() override;

    DBusNotifier(const DBusNotifier &) = delete;
    DBusNotifier &operator=(const DBusNotifier &) = delete;

    bool load() override;
    QString serviceName() const override;
    bool isRunning() const override;
    void notify(const QString &title, const QString &body, const QByteArray &picture) override;

    // True once it is known whether the service runs and, when it does, whether it renders markup.
    bool settled() const;

    // The body as sent to a service that renders markup.
    static QString escapeMarkup(const QString &text);

private:
    struct Waiting
    {
        QString title;
        QString body;
        QByteArray picture;
    };

    std::optional<bool> running() const;
    void askCapabilities();
    void ownerChanged(const QString &newOwner);
    void flush();
    void send(const Waiting &notification);

    QDBusConnection m_connection;
    QString m_appName;
    QObject m_context;  // parent of the watchers of the bus's answers: none outlives this object
    bool m_loaded = false;
    std::optional<bool> m_owned;
    std::optional<bool> m_activatable;
    std::optional<bool> m_markup;
    quint64 m_capabilitiesAsked = 0;  // the answer to an older question is ignored
    QList<Waiting> m_waiting;
};
