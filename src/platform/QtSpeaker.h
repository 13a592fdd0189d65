#pragma once

#include "platform/Speaker.h"

#include <QString>

#include <atomic>
#include <memory>

// Qt TextToSpeech with its default engine (speech-dispatcher on Debian).
//
// Making the engine takes seconds (it may have to start the speech daemon), so it is made on a
// thread of its own, where it lives and speaks until this object is destroyed. start() begins
// making it; the program calls it once its window is up, and the first say() calls it when
// nothing has. Neither start-up nor a call waits for the engine: say() only posts the text to the
// speech thread, where it waits in the thread's queue until the engine exists. At most MaxWaiting
// texts wait at a time; more are dropped. Destroying this object waits for the engine to be made,
// if it is still being made, and then for the thread to end.
class QtSpeaker final : public Speaker
{
public:
    static constexpr int MaxWaiting = 8;

    // engine: the name of a Qt TextToSpeech engine; empty: the default engine.
    explicit QtSpeaker(const QString &engine = {});
    ~QtSpeaker() override;

    QtSpeaker(const QtSpeaker &) = delete;
    QtSpeaker &operator=(const QtSpeaker &) = delete;

    // Begins making the engine on the speech thread; returns at once. Later calls do nothing.
    void start();

    Availability availability() const override;
    void say(const QString &text) override;

    // How many texts have been handed to the engine so far (tests).
    int spoken() const { return m_shared->spoken.load(); }

private:
    struct Shared
    {
        std::atomic<Availability> availability{Availability::Pending};
        std::atomic<int> waiting{0};
        std::atomic<int> spoken{0};
    };
    class Thread;

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<Thread> m_thread;
};
