// The speech adapter with Qt's real engines. The speech daemon is pointed at the null audio device
// in a folder of the test's own, so that speaking ends without sound.

#include "platform/QtSpeaker.h"

#include <QTextToSpeech>
#include <QtTest>

using namespace Qt::StringLiterals;

// libspeechd parses its voice list with strstr over the whole reply, which AddressSanitizer's
// checking strstr makes take minutes; and it keeps one reply for the process's life. Built
// without frame pointers, it shows in that allocation's stack only to the slow unwinder (without
// it, the reply kept when no voice is found, as in a German locale, was reported as a leak).
extern "C" const char *__asan_default_options()
{
    return "intercept_strstr=0:fast_unwind_on_malloc=0";
}
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libspeechd\n";
}

class TestSpeaker : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        const QString config = m_home.filePath(u"config"_s);
        const QString runtime = m_home.filePath(u"runtime"_s);
        QVERIFY(QDir().mkpath(config + u"/speech-dispatcher"_s));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QFile conf(config + u"/speech-dispatcher/speechd.conf"_s);
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("AudioOutputMethod \"alsa\"\nAudioALSADevice \"null\"\n");
        conf.close();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }

    void unknownEngine_isUnavailableAndDropsText()
    {
        QtSpeaker speaker(u"no-such-engine"_s);
        QCOMPARE(speaker.availability(), Speaker::Availability::Pending);  // nothing made before start()
        speaker.start();
        QTRY_COMPARE(speaker.availability(), Speaker::Availability::Unavailable);
        speaker.say(u"Call from nobody."_s);
        QCOMPARE(speaker.spoken(), 0);
    }

    void neverStarted_destroysAtOnce()
    {
        QtSpeaker speaker;
        QCOMPARE(speaker.availability(), Speaker::Availability::Pending);
    }

    // Text said before the engine exists waits for it (MaxWaiting texts at most) and is spoken.
    void defaultEngine_speaksTextSaidBeforeAndAfterReady()
    {
        if (!QTextToSpeech::availableEngines().contains(u"speechd"_s))
            QSKIP("the speech-dispatcher engine of Qt TextToSpeech is not installed");
        if (QStandardPaths::findExecutable(u"speech-dispatcher"_s).isEmpty())
            QSKIP("speech-dispatcher is not installed");

        QtSpeaker speaker;  // the default engine
        for (int i = 0; i < QtSpeaker::MaxWaiting + 2; ++i)
            speaker.say(u"Call from John Smith."_s);  // the first one starts the engine
        QTRY_VERIFY_WITH_TIMEOUT(speaker.availability() != Speaker::Availability::Pending, 120000);
        if (speaker.availability() == Speaker::Availability::Unavailable)
            QSKIP("speech-dispatcher offers no voice here");
        QTRY_COMPARE(speaker.spoken(), QtSpeaker::MaxWaiting);

        speaker.say(u"Call from Jane Doe."_s);
        QTRY_COMPARE(speaker.spoken(), QtSpeaker::MaxWaiting + 1);
    }
};

QTEST_GUILESS_MAIN(TestSpeaker)
#include "tst_speaker.moc"
