// The credential store against the desktop's real Secret Service. Run on a session bus with an
// unlocked keyring (scripts/test.sh provides both); skipped only when there is no session bus.

#include "platform/KeychainSecretStore.h"

#include <QDBusConnection>
#include <QtTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

class TestSecretStore : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("No D-Bus session bus: the Secret Service can't be reached (run under scripts/test.sh)");
    }

    void writesReadsAndRemoves()
    {
        KeychainSecretStore store(service());
        const QString key = u"SMTPPassword"_s;
        QCOMPARE(read(store, key).status, SecretResult::NotFound);

        const QString first = u"pa ss=wörd;1"_s;
        const SecretResult written = store.writeSecretAndWait(key, first);
        QVERIFY2(written.status == SecretResult::Ok, qPrintable(written.error));
        SecretResult result = read(store, key);
        QCOMPARE(result.status, SecretResult::Ok);
        QCOMPARE(result.secret, first);

        // Writing again replaces the secret, also without waiting.
        QCOMPARE(store.writeSecretAndWait(key, u"second"_s).status, SecretResult::Ok);
        QCOMPARE(read(store, key).secret, u"second"_s);
        std::optional<SecretResult> third;
        QObject context;
        store.writeSecret(key, u"third"_s, &context, [&third](const SecretResult &r) { third = r; });
        QVERIFY(!third);
        QTRY_VERIFY_WITH_TIMEOUT(third, 30000);
        QCOMPARE(third->status, SecretResult::Ok);
        QCOMPARE(read(store, key).secret, u"third"_s);

        // Another service does not see it.
        KeychainSecretStore other(service() + u"-other"_s);
        QCOMPARE(read(other, key).status, SecretResult::NotFound);

        QCOMPARE(store.removeSecretAndWait(key).status, SecretResult::Ok);
        result = read(store, key);
        QCOMPARE(result.status, SecretResult::NotFound);
        QCOMPARE(result.secret, QString());
        QVERIFY(store.removeSecretAndWait(key).status != SecretResult::Failed);
    }

    // An answer never comes inside the call, and never to a context that is gone.
    void readAnswersLaterOnTheContextsLoop()
    {
        KeychainSecretStore store(service());
        bool answered = false;
        auto context = std::make_unique<QObject>();
        store.readSecret(u"SMTPPassword"_s, context.get(), [&answered](const SecretResult &) { answered = true; });
        QVERIFY(!answered);
        context.reset();
        QCOMPARE(read(store, u"SMTPPassword"_s).status, SecretResult::NotFound);
        QVERIFY(!answered);
    }

private:
    // The store's answer to a read, waited for here.
    static SecretResult read(SecretStore &store, const QString &key)
    {
        std::optional<SecretResult> result;
        QObject context;
        store.readSecret(key, &context, [&result](const SecretResult &r) { result = r; });
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, 30000))
            return {SecretResult::Failed, {}, u"no answer"_s};
        return *result;
    }
    static QString service() { return u"RingmarkX-test-"_s + QString::number(QCoreApplication::applicationPid()); }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
