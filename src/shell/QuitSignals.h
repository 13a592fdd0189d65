#pragma once

// SIGTERM, SIGINT and SIGHUP as requests to quit, delivered on the event loop.

#include <QObject>

class QSocketNotifier;

class QuitSignals final : public QObject
{
    Q_OBJECT

public:
    // Catches SIGTERM, SIGINT and SIGHUP (the terminal that started the program closed, or its
    // session ended) from now on. The first of them is delivered as quitRequested; after it
    // SIGTERM and SIGINT take their default action again, so that a user can end a quit that
    // hangs, and SIGHUP is ignored: a terminal that closes sends it twice to a shell's foreground
    // job (the kernel, and the shell passing it on), and the second must not kill the quit it
    // began. SIGHUP is left alone when it was ignored already (the program started with nohup).
    // One object at a time.
    explicit QuitSignals(QObject *parent = nullptr);
    // Gives SIGTERM and SIGINT their default action back. SIGHUP stays ignored: the object goes as
    // the program ends, and a hang-up then must not cut that short either.
    ~QuitSignals() override;

signals:
    void quitRequested(int signal);

private:
    void readSignal();

    // After the first quit signal: SIGTERM and SIGINT by default, SIGHUP ignored.
    void quitting();

    QSocketNotifier *mNotifier = nullptr;
    bool mHangUp = false;  // SIGHUP is caught too
};
