/*
 * Posts desktop notifications through the freedesktop notification service without ever blocking
 * on D-Bus. load() starts an owner watcher and three asynchronous questions: whether the name has
 * an owner, whether it is activatable, and whether the service renders body markup. Each answer or
 * owner change sets an optional flag and calls flush(). running() and settled() derive from these
 * flags. notify() sends at once when settled and queues otherwise, and flush() then sends or drops
 * the queue. All callbacks are bound to m_context, so none runs after the notifier is gone.
 */
#include "platform/DBusNotifier.h"

#include <QBuffer>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QImageReader>
#include <QVariantMap>

#include <functional>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString BusService = QStringLiteral("org.freedesktop.DBus");
const QString BusPath = QStringLiteral("/org/freedesktop/DBus");
const QString BusInterface = QStringLiteral("org.freedesktop.DBus");

// The questions to the bus and the service are answered at once or never; five seconds is ample.
constexpr int AnswerTimeoutMs = 5000;

// The "image-data" hint: raw pixels, (iiibiiay).
struct NotificationImage
{
    int width = 0;
    int height = 0;
    int rowStride = 0;
    bool hasAlpha = false;
    int bitsPerSample = 8;
    int channels = 0;
    QByteArray data;
};

// Fields go in the order of the hint's signature, (iiibiiay); the reader below keeps the same
// order.
QDBusArgument &operator<<(QDBusArgument &argument, const NotificationImage &image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.rowStride << image.hasAlpha << image.bitsPerSample
             << image.channels << image.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, NotificationImage &image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample
        >> image.channels >> image.data;
    argument.endStructure();
    return argument;
}

// The picture's pixels, scaled down to fit MaxImageSide; nothing when the bytes are no image.
std::optional<NotificationImage> imageOf(const QByteArray &picture, int maxSide)
{
    if (picture.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(picture);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The reader scales while decoding when the format reveals the size. expandedTo keeps a side
    // from reaching 0: 10000x5 would scale to 256x0 and becomes 256x1.
    if (size.isValid() && (size.width() > maxSide || size.height() > maxSide))
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Covers images whose size was not known before decoding.
    if (image.width() > maxSide || image.height() > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    NotificationImage out;
    out.hasAlpha = image.hasAlphaChannel();
    // The hint takes raw bytes in R, G, B (and A) order.
    image.convertTo(out.hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    out.width = image.width();
    out.height = image.height();
    // QImage pads each row to a multiple of 4 bytes, so the stride can exceed width times
    // channels: a 3-pixel RGB row holds 9 bytes in a 12-byte stride.
    out.rowStride = int(image.bytesPerLine());
    out.channels = out.hasAlpha ? 4 : 3;
    // Copies every row, padding included: stride times height bytes.
    out.data = QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
    return out;
}

// Calls `done` with the reply on the event loop, unless `context` is gone by then.
void whenAnswered(const QDBusPendingCall &call, QObject *context, std::function<void(const QDBusMessage &reply)> done)
{
    // The watcher is parented to the context and the connection is bound to it, so `done` never
    // runs after the context is gone.
    auto *watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher *w) {
                         // Deletion is deferred, so `w` stays usable for reading the reply below.
                         w->deleteLater();
                         done(w->reply());
                     });
}

}  // namespace

Q_DECLARE_METATYPE(NotificationImage)

DBusNotifier::DBusNotifier(QDBusConnection connection, QString appName)
    : m_connection(std::move(connection))
    , m_appName(std::move(appName))
{
    // Registering the type lets QtDBus marshal it inside the hints map; Q_DECLARE_METATYPE lets a
    // QVariant hold it.
    qDBusRegisterMetaType<NotificationImage>();
}

DBusNotifier::~DBusNotifier() = default;

QString DBusNotifier::serviceName() const
{
    return Service;
}

bool DBusNotifier::load()
{
    // Repeat calls do nothing. On an unconnected bus it returns false without marking itself
    // loaded, so a later call can try again.
    if (m_loaded)
        return true;
    if (!m_connection.isConnected())
        return false;
    m_loaded = true;

    // Follow the owner first, so that no change after the question below goes unseen.
    auto *watcher =
        new QDBusServiceWatcher(Service, m_connection, QDBusServiceWatcher::WatchForOwnerChange, &m_context);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, &m_context,
                     [this](const QString &, const QString &, const QString &newOwner) { ownerChanged(newOwner); });

    QDBusMessage hasOwner =
        QDBusMessage::createMethodCall(BusService, BusPath, BusInterface, QStringLiteral("NameHasOwner"));
    hasOwner << Service;
    whenAnswered(m_connection.asyncCall(hasOwner, AnswerTimeoutMs), &m_context, [this](const QDBusMessage &reply) {
        // Answers and owner changes arrive in the order the bus sent them: the later one counts.
        m_owned = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                  && reply.arguments().constFirst().toBool();
        flush();
    });

    const QDBusMessage activatable =
        QDBusMessage::createMethodCall(BusService, BusPath, BusInterface, QStringLiteral("ListActivatableNames"));
    whenAnswered(m_connection.asyncCall(activatable, AnswerTimeoutMs), &m_context, [this](const QDBusMessage &reply) {
        m_activatable = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                        && reply.arguments().constFirst().toStringList().contains(Service);
        flush();
    });

    askCapabilities();
    return true;
}

void DBusNotifier::askCapabilities()
{
    // Unknown again until answered, which holds notifications back meanwhile.
    m_markup.reset();
    // Numbers each question. If question 1 is still out when the owner changes and question 2 goes
    // out, the late answer to question 1 is ignored.
    const quint64 asked = ++m_capabilitiesAsked;
    const QDBusMessage message =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
    whenAnswered(
        m_connection.asyncCall(message, AnswerTimeoutMs), &m_context, [this, asked](const QDBusMessage &reply) {
            if (asked != m_capabilitiesAsked)
                return;
            // A service that doesn't answer is taken to show text as it is.
            m_markup = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                       && reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
            flush();
        });
}

void DBusNotifier::ownerChanged(const QString &newOwner)
{
    // An empty new owner means the name was released.
    m_owned = !newOwner.isEmpty();
    if (*m_owned)
        askCapabilities();  // a new server, perhaps another one
    flush();
}

// True when the name is owned or activatable, and false only when both are known to be false.
// Otherwise unknown: for example, not owned while the activatable answer is still out.
std::optional<bool> DBusNotifier::running() const
{
    if (m_owned.value_or(false) || m_activatable.value_or(false))
        return true;
    if (m_owned && m_activatable)
        return false;
    return std::nullopt;
}

bool DBusNotifier::isRunning() const
{
    // Before load() nothing counts as running; while the answer is unknown the service counts as
    // running, so notifications wait instead of being dropped.
    return m_loaded && running().value_or(true);
}

bool DBusNotifier::settled() const
{
    const std::optional<bool> r = running();
    // The running state must be known and, when the service runs, the markup answer as well.
    return m_loaded && r && (!*r || m_markup);
}

void DBusNotifier::notify(const QString &title, const QString &body, const QByteArray &picture)
{
    if (!isRunning())
        return;
    Waiting notification{title, body, picture};
    if (settled()) {
        send(notification);
        return;
    }
    // Once MaxWaiting (8) are queued, further notifications are dropped.
    if (m_waiting.size() < MaxWaiting)
        m_waiting.append(std::move(notification));
}

void DBusNotifier::flush()
{
    if (!settled() || m_waiting.isEmpty())
        return;
    // The queue is emptied before the check, so notifications for a service that doesn't run are
    // dropped. settled() guarantees that running() holds a value.
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    if (!*running())
        return;
    for (const Waiting &notification : waiting)
        send(notification);
}

QString DBusNotifier::escapeMarkup(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // One pass per character, so an entity written here is never escaped again: "a<b & c" becomes
    // "a&lt;b &amp; c".
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

void DBusNotifier::send(const Waiting &notification)
{
    QVariantMap hints;
    // The urgency hint must be a byte.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));  // normal
    // No image hint goes out when the picture is empty or cannot be decoded.
    if (const std::optional<NotificationImage> image = imageOf(notification.picture, MaxImageSide))
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(*image));

    QDBusMessage message = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // Arguments follow the order of Notify's signature; the body is escaped only once the service
    // is known to render markup.
    message << m_appName           // app_name
            << uint(0)             // replaces_id: a new one
            << QString()           // app_icon
            << notification.title  // summary
            << (m_markup.value_or(false) ? escapeMarkup(notification.body) : notification.body)
            << QStringList()      // actions: none
            << hints << int(-1);  // expire_timeout: the server's
    // Sent without waiting for a reply, so the returned notification id is never read.
    m_connection.send(message);
}
