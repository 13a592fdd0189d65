#pragma once

// SIGTERM, SIGINT and SIGHUP as requests to quit, delivered on the event loop.

#include <QObject>

class QSocketNotifier;

class QuitSignals final : public QObject
{
    Q_OBJECT

public:
    // Catches SIGTERM, SIGINT and SIGHUP (the terminal that started the program closed, or its
    // session ended) from now on. The first of them is delivered as quitRequested; after it they
    // take their default action again, so that a second one ends a quit that hangs. SIGHUP is left
    // alone when it was ignored already (the program started with nohup). One object at a time.
    explicit QuitSignals(QObject *parent = nullptr);
    // Gives the signals it caught their default action back.
    ~QuitSignals() override;

signals:
    void quitRequested(int signal);

private:
    void readSignal();

    void restoreDefaults();

    QSocketNotifier *mNotifier = nullptr;
    bool mHangUp = false;  // SIGHUP is caught too
};
