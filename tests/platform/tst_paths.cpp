/*
 * Checks XdgPaths against a throwaway home. Each test points HOME at a temporary folder, clears
 * the three XDG variables, and then compares a fresh XdgPaths with the expected folders. cleanup
 * restores every variable from the environment captured before HOME was changed.
 */
#include "platform/XdgPaths.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestPaths : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(home.isValid());
        // Captured before HOME is overwritten; cleanup relies on it to put each variable back, or
        // to remove it.
        saved = QProcessEnvironment::systemEnvironment();
        qputenv("HOME", home.path().toUtf8());
        for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            qunsetenv(v);
    }
    void cleanup()
    {
        for (const char *v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
            const QString name = QString::fromLatin1(v);
            if (saved.contains(name))
                qputenv(v, saved.value(name).toUtf8());
            else
                qunsetenv(v);
        }
    }

    void defaultsBelowHomeAreCreated()
    {
        const XdgPaths paths;
        QCOMPARE(paths.logsFolder(), home.path() + u"/.local/state/RingmarkX"_s);
        QCOMPARE(paths.preferencesFolder(), home.path() + u"/.config"_s);
        QCOMPARE(paths.applicationSupportFolder(), home.path() + u"/.local/share"_s);
        // Only the logs folder is checked on disk: it is expected to be made when XdgPaths is
        // built, not merely named.
        QVERIFY(QFileInfo(home.path() + u"/.local/state/RingmarkX"_s).isDir());
    }

    void xdgVariablesAreHonoured()
    {
        qputenv("XDG_STATE_HOME", (home.path() + u"/st"_s).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + u"/cf"_s).toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + u"/dt"_s).toUtf8());
        const XdgPaths paths;
        QCOMPARE(paths.logsFolder(), home.path() + u"/st/RingmarkX"_s);
        QCOMPARE(paths.preferencesFolder(), home.path() + u"/cf"_s);
        QCOMPARE(paths.applicationSupportFolder(), home.path() + u"/dt"_s);
    }

    void relativeXdgVariableIsIgnored()
    {
        // A relative XDG_STATE_HOME counts as unset, so the default below HOME is expected.
        qputenv("XDG_STATE_HOME", "relative/state");
        QCOMPARE(XdgPaths().logsFolder(), home.path() + u"/.local/state/RingmarkX"_s);
    }

    void uncreatableFolderIsEmpty()
    {
        QFile blocker(home.path() + u"/file"_s);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // XDG_STATE_HOME names an ordinary file, so the RingmarkX folder below it cannot be made
        // and logsFolder must be empty.
        qputenv("XDG_STATE_HOME", (home.path() + u"/file"_s).toUtf8());
        QCOMPARE(XdgPaths().logsFolder(), QString());
    }

private:
    QTemporaryDir home;
    QProcessEnvironment saved;
};

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
