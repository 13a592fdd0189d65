// The notification adapter against a notification server of the test's own, on a private bus
// started by the test (so that a desktop's real notification server is never disturbed).

#include "platform/DBusNotifier.h"

#include <QtDBus>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The well-known bus name and object path from the freedesktop notification specification.
const QString Service = u"org.freedesktop.Notifications"_s;
const QString ObjectPath = u"/org/freedesktop/Notifications"_s;

// A dbus-daemon of the test's own, with a folder for activatable services.
class PrivateBus
{
public:
    // If any step fails, it returns early and leaves the address empty, which init() reports as a
    // daemon that did not start.
    PrivateBus()
    {
        // The services folder must exist before the daemon starts, because the config names it as
        // the service directory.
        if (!m_dir.isValid() || !QDir().mkpath(servicesFolder()))
            return;
        QFile config(m_dir.filePath(u"bus.conf"_s));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n"
                           "  <type>session</type>\n"
                           "  <listen>unix:path=%1</listen>\n"
                           "  <servicedir>%2</servicedir>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n")
                .arg(m_dir.filePath(u"bus"_s), servicesFolder())
                .toUtf8());
        config.close();
        // --nofork keeps the daemon a child that terminate() can reach. --print-address=1 writes
        // its address to standard output, where it is read as the first line.
        m_daemon.start(u"dbus-daemon"_s,
                       {u"--nofork"_s, u"--print-address=1"_s, u"--config-file="_s + config.fileName()});
        if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(10000))
            return;
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }

    // Stops the daemon and waits for it to exit before the temporary folder with its socket is
    // removed.
    ~PrivateBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }

    QString address() const { return m_address; }
    QString servicesFolder() const { return m_dir.filePath(u"services"_s); }

    // Qt returns an already existing connection for a name in use, so callers give each connection
    // a name of its own.
    QDBusConnection connect(const QString &name) const { return QDBusConnection::connectToBus(m_address, name); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

// Holds the eight Notify arguments in the order of the call.
struct NotifyCall
{
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

// The image-data hint as received: (iiibiiay).
struct ReceivedImage
{
    QString signature;
    int width = 0, height = 0, rowStride = 0;
    bool hasAlpha = false;
    int bitsPerSample = 0, channels = 0;
    QByteArray data;
};

// The server has no type registered for the hint, so the hint arrives as a QDBusArgument. The
// fields are read in the (iiibiiay) order.
ReceivedImage receivedImage(const QVariant &hint)
{
    ReceivedImage image;
    const QDBusArgument argument = hint.value<QDBusArgument>();
    image.signature = argument.currentSignature();
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample
        >> image.channels >> image.data;
    argument.endStructure();
    return image;
}

// Encodes the image as PNG bytes, the form in which the tests hand a picture to notify().
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Two pixels: opaque red, half-transparent blue.
QImage twoPixelsWithAlpha()
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(255, 0, 0, 255));
    image.setPixel(1, 0, qRgba(0, 0, 255, 128));
    return image;
}

}  // namespace

// The server side of org.freedesktop.Notifications, as far as the program uses it.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit NotificationServer(QStringList capabilities)
        : m_capabilities(std::move(capabilities))
    {
    }

    QList<NotifyCall> calls;
    // Counts GetCapabilities calls, which shows that a new owner of the name is asked again.
    int capabilityQuestions = 0;

public slots:
    QStringList GetCapabilities()
    {
        ++capabilityQuestions;
        return m_capabilities;
    }

    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        calls.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        // Returns the running count as the id, so the ids are 1, 2, and so on.
        return uint(calls.size());
    }

private:
    QStringList m_capabilities;
};

class TestNotifier : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<NotificationServer> m_server;
    // Starts as an unconnected connection; startServer replaces it.
    QDBusConnection m_serverConnection{QString()};
    // Numbers every connection, client or server, so that no name is reused within a test.
    int m_connections = 0;

    QDBusConnection clientConnection() { return m_bus->connect(u"client%1"_s.arg(++m_connections)); }

    // Runs a server with these capabilities under the service name on a connection of its own.
    bool startServer(const QStringList &capabilities)
    {
        // A second call first takes down the previous server, so only one server holds the name at
        // a time.
        stopServer();
        m_server = std::make_unique<NotificationServer>(capabilities);
        m_serverConnection = m_bus->connect(u"server%1"_s.arg(++m_connections));
        // The object is registered before the name, so that a client which sees the name appear
        // can call it at once.
        return m_serverConnection.registerObject(ObjectPath, m_server.get(), QDBusConnection::ExportAllSlots)
               && m_serverConnection.registerService(Service);
    }

    void stopServer()
    {
        if (!m_server)
            return;
        // Giving up the name first lets the notifier see the owner leave; disconnecting then
        // closes the server's connection.
        m_serverConnection.unregisterService(Service);
        m_serverConnection.unregisterObject(ObjectPath);
        QDBusConnection::disconnectFromBus(m_serverConnection.name());
        m_server.reset();
    }

private slots:
    // Runs before every test function, so each test gets a fresh bus. Tests are skipped where
    // dbus-daemon is not installed.
    void init()
    {
        if (QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty())
            QSKIP("dbus-daemon is not installed: no bus for the notification tests");
        m_bus = std::make_unique<PrivateBus>();
        QVERIFY2(!m_bus->address().isEmpty(), "the test's dbus-daemon did not start");
    }

    void cleanup()
    {
        // The server is disconnected before its bus daemon is terminated.
        stopServer();
        m_bus.reset();
    }

    void notify_sendsTheNotifyArguments_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expectedBody");

        // Contains &, < and > for the markup rows to escape, and an apostrophe, which stays
        // unchanged.
        const QString plain = u"Call From O'Brien & <Sons>\n(555) 555-1212"_s;
        QTest::newRow("plain-text server") << QStringList{u"body"_s, u"actions"_s} << plain << plain;
        QTest::newRow("markup server") << QStringList{u"body"_s, u"body-markup"_s} << plain
                                       << u"Call From O'Brien &amp; &lt;Sons&gt;\n(555) 555-1212"_s;
        QTest::newRow("markup server, markup-like name")
            << QStringList{u"body-markup"_s} << u"<b>Eve</b> &amp;"_s << u"&lt;b&gt;Eve&lt;/b&gt; &amp;amp;"_s;
        QTest::newRow("server without capabilities") << QStringList{} << plain << plain;
    }

    void notify_sendsTheNotifyArguments()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        QFETCH(QString, expectedBody);
        QVERIFY(startServer(capabilities));

        DBusNotifier notifier(clientConnection(), u"RingmarkX"_s);
        QVERIFY(notifier.load());
        // settled() is true once the answers about the name's owner are in; isRunning() is only
        // checked after that.
        QTRY_VERIFY(notifier.settled());
        QVERIFY(notifier.isRunning());
        notifier.notify(u"Incoming Call"_s, body, {});

        QTRY_COMPARE(m_server->calls.size(), 1);
        const NotifyCall call = m_server->calls.constFirst();
        QCOMPARE(call.appName, u"RingmarkX"_s);
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.appIcon, QString());
        QCOMPARE(call.summary, u"Incoming Call"_s);
        QCOMPARE(call.body, expectedBody);
        QCOMPARE(call.actions, QStringList());
        // The only hint is urgency, sent as a byte with the value 1, and the expire timeout is -1.
        QCOMPARE(call.hints.keys(), QStringList{u"urgency"_s});
        QCOMPARE(call.hints.value(u"urgency"_s).metaType(), QMetaType::fromType<uchar>());
        QCOMPARE(call.hints.value(u"urgency"_s).value<uchar>(), uchar(1));
        QCOMPARE(call.expireTimeout, -1);
    }

    void notify_sendsThePictureAsImageData_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("hasAlpha");
        QTest::addColumn<QByteArray>("firstRow");  // the first row's pixel bytes

        // The expected bytes follow the pixels set in twoPixelsWithAlpha, four per pixel in R, G,
        // B, A order, with an alpha of 128 for the blue pixel.
        QTest::newRow("with alpha") << png(twoPixelsWithAlpha()) << 2 << 1 << true
                                    << QByteArray("\xff\x00\x00\xff\x00\x00\xff\x80", 8);
        QImage opaque(3, 2, QImage::Format_RGB32);
        opaque.fill(qRgb(10, 20, 30));
        // Without alpha there are three bytes per pixel, each pixel being 10, 20, 30.
        QTest::newRow("opaque") << png(opaque) << 3 << 2 << false
                                << QByteArray("\x0a\x14\x1e\x0a\x14\x1e\x0a\x14\x1e", 9);
        QImage wide(1000, 400, QImage::Format_RGB32);
        wide.fill(qRgb(0, 128, 0));
        // The longer side shrinks to MaxImageSide and the ratio is kept, which makes the 400-pixel
        // side 102.
        QTest::newRow("scaled to fit") << png(wide) << DBusNotifier::MaxImageSide << 102 << false << QByteArray();
        QImage tall(10, 3000, QImage::Format_RGB32);
        tall.fill(qRgb(0, 0, 0));
        // The 10-pixel width shrinks by the same factor as the height and is given as 1.
        QTest::newRow("tall and thin") << png(tall) << 1 << DBusNotifier::MaxImageSide << false << QByteArray();
    }

    void notify_sendsThePictureAsImageData()
    {
        QFETCH(QByteArray, picture);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, hasAlpha);
        QFETCH(QByteArray, firstRow);
        QVERIFY(startServer({u"body"_s}));

        DBusNotifier notifier(clientConnection());
        QVERIFY(notifier.load());
        notifier.notify(u"Incoming Call"_s, u"Call From Ann\n555"_s, picture);
        QTRY_COMPARE(m_server->calls.size(), 1);

        const QVariantMap hints = m_server->calls.constFirst().hints;
        QVERIFY(hints.contains(u"image-data"_s));
        const ReceivedImage image = receivedImage(hints.value(u"image-data"_s));
        QCOMPARE(image.signature, u"(iiibiiay)"_s);
        QCOMPARE(image.width, width);
        QCOMPARE(image.height, height);
        QCOMPARE(image.hasAlpha, hasAlpha);
        QCOMPARE(image.bitsPerSample, 8);
        QCOMPARE(image.channels, hasAlpha ? 4 : 3);
        // Rows may be padded, so the stride has only a lower bound, while the data must hold
        // exactly one stride per row.
        QVERIFY(image.rowStride >= width * image.channels);
        QCOMPARE(image.data.size(), qsizetype(image.rowStride) * height);
        // The first row is compared only where a row gives it.
        if (!firstRow.isEmpty())
            QCOMPARE(image.data.left(firstRow.size()), firstRow);
    }

    void notify_withoutUsablePicture_hasNoImageData_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::newRow("no picture") << QByteArray();
        // Neither this text nor the cut-off PNG decodes as an image; the notification is still
        // sent, only without the image-data hint.
        QTest::newRow("not an image") << QByteArray("BEGIN:VCARD\r\nPHOTO:nonsense\r\n");
        QTest::newRow("cut-off PNG") << png(twoPixelsWithAlpha()).left(30);
    }

    void notify_withoutUsablePicture_hasNoImageData()
    {
        QFETCH(QByteArray, picture);
        QVERIFY(startServer({u"body"_s}));
        DBusNotifier notifier(clientConnection());
        QVERIFY(notifier.load());
        notifier.notify(u"Incoming Call"_s, u"Call From Ann\n555"_s, picture);
        QTRY_COMPARE(m_server->calls.size(), 1);
        QVERIFY(!m_server->calls.constFirst().hints.contains(u"image-data"_s));
    }

    // The "Started" notification is posted right after load(), before any answer is in.
    void notify_beforeTheAnswers_waitsForThem()
    {
        // A server that reads markup, so that an escaped body shows that the capabilities answer
        // was awaited before sending.
        QVERIFY(startServer({u"body-markup"_s}));
        DBusNotifier notifier(clientConnection());
        QVERIFY(!notifier.isRunning());  // not loaded
        QVERIFY(notifier.load());
        QVERIFY(!notifier.settled());
        QVERIFY(notifier.isRunning());  // not known yet
        // Two more notifications than MaxWaiting are posted while the answers are pending. Exactly
        // MaxWaiting reach the server, the first one among them.
        for (int i = 0; i < DBusNotifier::MaxWaiting + 2; ++i)
            notifier.notify(u"Started"_s, u"Ringmark <%1>"_s.arg(i), {});
        QTRY_COMPARE(m_server->calls.size(), DBusNotifier::MaxWaiting);
        QCOMPARE(m_server->calls.constFirst().body, u"Ringmark &lt;0&gt;"_s);  // escaped: the answer was awaited
        QCOMPARE(m_server->calls.constLast().summary, u"Started"_s);
        // Checks that the notifications over the limit do not arrive later.
        QTest::qWait(50);
        QCOMPARE(m_server->calls.size(), DBusNotifier::MaxWaiting);
    }

    // Nobody owns the name and it can't be activated: what was posted is dropped, not kept for
    // a server that comes later.
    void notRunning_dropsNotifications()
    {
        // No server is started and no service file exists, so the name has no owner and cannot be
        // activated.
        DBusNotifier notifier(clientConnection());
        QVERIFY(notifier.load());
        notifier.notify(u"Started"_s, u"Ringmark Started"_s, {});
        QTRY_VERIFY(notifier.settled());
        QVERIFY(!notifier.isRunning());
        notifier.notify(u"Incoming Call"_s, u"dropped too"_s, {});

        QVERIFY(startServer({u"body"_s}));
        // The notifier notices the new owner. The earlier posts are not delivered, which the
        // single call with the later body shows.
        QTRY_VERIFY(notifier.isRunning() && notifier.settled());
        notifier.notify(u"Incoming Call"_s, u"Call From Ann\n555"_s, {});
        QTRY_COMPARE(m_server->calls.size(), 1);
        QCOMPARE(m_server->calls.constFirst().body, u"Call From Ann\n555"_s);
    }

    // The name's owner is followed: a server that leaves stops the notifications, a new server's
    // own capabilities apply.
    void ownerChanges_areFollowed()
    {
        QVERIFY(startServer({u"body-markup"_s}));
        DBusNotifier notifier(clientConnection());
        QVERIFY(notifier.load());
        QTRY_VERIFY(notifier.settled());
        QVERIFY(notifier.isRunning());

        stopServer();
        QTRY_VERIFY(!notifier.isRunning());

        QVERIFY(startServer({u"body"_s}));
        QTRY_VERIFY(notifier.isRunning() && notifier.settled());
        // The new owner is asked for its capabilities once, and its answer replaces the old
        // server's.
        QTRY_COMPARE(m_server->capabilityQuestions, 1);
        notifier.notify(u"Incoming Call"_s, u"A & B"_s, {});
        QTRY_COMPARE(m_server->calls.size(), 1);
        QCOMPARE(m_server->calls.constFirst().body, u"A & B"_s);  // the new server shows plain text
    }

    // A service the bus can start counts as running even while nobody owns its name.
    void activatableService_countsAsRunning()
    {
        QFile service(m_bus->servicesFolder() + u"/org.freedesktop.Notifications.service"_s);
        QVERIFY(service.open(QIODevice::WriteOnly));
        // The service can never actually run, so the name stays unowned; only the fact that it can
        // be activated makes it count as running.
        service.write("[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n");
        service.close();
        QDBusConnection connection = clientConnection();
        // The daemon read the services folder at start, when it was still empty; ReloadConfig
        // makes it read the new file.
        const QDBusMessage reload = connection.call(QDBusMessage::createMethodCall(
            u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s, u"ReloadConfig"_s));
        QCOMPARE(reload.type(), QDBusMessage::ReplyMessage);

        DBusNotifier notifier(connection);
        QVERIFY(notifier.load());
        QTRY_VERIFY(notifier.settled());
        QVERIFY(notifier.isRunning());
    }

    void noBus_loadsNothing()
    {
        // A connection name that was never connected gives a connection that is not connected, so
        // load() fails.
        DBusNotifier notifier(QDBusConnection(u"no such connection"_s));
        QVERIFY(!notifier.load());
        QVERIFY(!notifier.isRunning());
        notifier.notify(u"Started"_s, u"Ringmark Started"_s, {});  // nothing happens
        // The service name is reported even when nothing was loaded.
        QCOMPARE(notifier.serviceName(), Service);
    }

    void escapeMarkup_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << u"John Smith"_s << u"John Smith"_s;
        // Only &, < and > are escaped; quotes and apostrophes pass unchanged.
        QTest::newRow("the three") << u"a&b<c>d"_s << u"a&amp;b&lt;c&gt;d"_s;
        QTest::newRow("entity stays visible") << u"&amp;"_s << u"&amp;amp;"_s;
        QTest::newRow("quotes unchanged") << u"O\"Brien's"_s << u"O\"Brien's"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void escapeMarkup()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(DBusNotifier::escapeMarkup(text), expected);
    }
};

QTEST_GUILESS_MAIN(TestNotifier)
#include "tst_notifier.moc"
