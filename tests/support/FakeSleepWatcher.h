#pragma once

#include "platform/SleepWatcher.h"

// A sleep watcher that the test drives: it hands on the messages and problems the test gives it.
class FakeSleepWatcher final : public SleepWatcher
{
public:
    void start(MessageHandler onMessage, ProblemHandler onProblem) override
    {
        ++starts;
        mOnMessage = std::move(onMessage);
        mOnProblem = std::move(onProblem);
    }
    void deliver(qint64 message)
    {
        if (mOnMessage)
            mOnMessage(message);
    }
    void report(Problem problem, const QString &detail)
    {
        if (mOnProblem)
            mOnProblem(problem, detail);
    }

    int starts = 0;

private:
    MessageHandler mOnMessage;
    ProblemHandler mOnProblem;
};
