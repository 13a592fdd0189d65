// The credential store against the desktop's real Secret Service. Run on a session bus with an
// unlocked keyring (scripts/test.sh provides both); skipped only when there is no session bus.

#include "platform/KeychainSecretStore.h"

#include <QDBusConnection>
#include <QtTest>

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
        QCOMPARE(store.readSecret(key).status, SecretResult::NotFound);

        const QString first = u"pa ss=wörd;1"_s;
        const SecretResult written = store.writeSecret(key, first);
        QVERIFY2(written.status == SecretResult::Ok, qPrintable(written.error));
        SecretResult read = store.readSecret(key);
        QCOMPARE(read.status, SecretResult::Ok);
        QCOMPARE(read.secret, first);

        // Writing again replaces the secret.
        QCOMPARE(store.writeSecret(key, u"second"_s).status, SecretResult::Ok);
        QCOMPARE(store.readSecret(key).secret, u"second"_s);

        // Another service does not see it.
        KeychainSecretStore other(service() + u"-other"_s);
        QCOMPARE(other.readSecret(key).status, SecretResult::NotFound);

        QCOMPARE(store.removeSecret(key).status, SecretResult::Ok);
        read = store.readSecret(key);
        QCOMPARE(read.status, SecretResult::NotFound);
        QCOMPARE(read.secret, QString());
        QVERIFY(store.removeSecret(key).status != SecretResult::Failed);
    }

private:
    static QString service() { return u"RingmarkX-test-"_s + QString::number(QCoreApplication::applicationPid()); }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
