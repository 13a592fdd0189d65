#include "platform/QtSpeaker.h"

#include <QObject>
#include <QTextToSpeech>
#include <QThread>

// The speech thread: makes the engine first, then runs its event loop, where every text that was
// said waits until the engine exists. The engine is destroyed on this thread when its loop ends.
class QtSpeaker::Thread final : public QThread
{
public:
    Thread(QString engine, std::shared_ptr<Shared> shared)
        : m_engineName(std::move(engine))
        , m_shared(std::move(shared))
    {
        m_context.moveToThread(this);
    }

    ~Thread() override
    {
        quit();
        wait();
    }

    void post(const QString &text)
    {
        if (m_shared->waiting.fetch_add(1) >= MaxWaiting) {
            m_shared->waiting.fetch_sub(1);
            return;
        }
        QMetaObject::invokeMethod(
            &m_context,
            [this, text] {
                m_shared->waiting.fetch_sub(1);
                if (!m_engine || m_shared->availability.load() != Availability::Available)
                    return;
                m_engine->say(text);
                m_shared->spoken.fetch_add(1);
            },
            Qt::QueuedConnection);
    }

protected:
    void run() override
    {
        std::unique_ptr<QTextToSpeech> engine =
            m_engineName.isEmpty() ? std::make_unique<QTextToSpeech>() : std::make_unique<QTextToSpeech>(m_engineName);
        const bool usable = engine->state() != QTextToSpeech::Error && !engine->availableVoices().isEmpty();
        if (usable)
            m_engine = engine.get();
        else
            engine.reset();
        m_shared->availability.store(usable ? Availability::Available : Availability::Unavailable);
        exec();
        m_engine = nullptr;
        engine.reset();
    }

private:
    QString m_engineName;
    std::shared_ptr<Shared> m_shared;
    QObject m_context;                  // lives on this thread: the texts are posted to it
    QTextToSpeech *m_engine = nullptr;  // touched on this thread only
};

QtSpeaker::QtSpeaker(const QString &engine)
    : m_shared(std::make_shared<Shared>())
    , m_thread(std::make_unique<Thread>(engine, m_shared))
{
    m_thread->setObjectName(QStringLiteral("speech"));
}

void QtSpeaker::start()
{
    if (!m_thread->isRunning() && !m_thread->isFinished())
        m_thread->start(QThread::LowPriority);
}

QtSpeaker::~QtSpeaker() = default;

Speaker::Availability QtSpeaker::availability() const
{
    return m_shared->availability.load();
}

void QtSpeaker::say(const QString &text)
{
    if (availability() == Availability::Unavailable)
        return;
    start();
    m_thread->post(text);
}
