#pragma once

// SIGTERM and SIGINT as requests to quit, delivered on the event loop.

#include <QObject>

class QSocketNotifier;

class QuitSignals final : public QObject
{
    Q_OBJECT

public:
    // Catches SIGTERM and SIGINT from now on. The first of them is delivered as quitRequested;
    // after it both take their default action again, so that a second one ends a quit that hangs.
    // One object at a time.
    explicit QuitSignals(QObject *parent = nullptr);
    // Gives both signals their default action back.
    ~QuitSignals() override;

signals:
    void quitRequested(int signal);

private:
    void readSignal();

    QSocketNotifier *mNotifier = nullptr;
};
