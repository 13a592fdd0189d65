#include "shell/QuitSignals.h"

#include "records/Guarded.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The signal handler writes the signal's number into one end; the event loop reads the other.
int signalPipe[2] = {-1, -1};

void onSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    errno = saved;
}

void setAction(int signal, void (*handler)(int), int flags)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    mNotifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this,
            [this] { guarded(u"App:QuitSignal"_s, [this] { readSignal(); }); });
    for (int signal : {SIGTERM, SIGINT})
        setAction(signal, onSignal, SA_RESTART | SA_RESETHAND);
    // A program started with nohup is meant to outlive its terminal. SIGHUP keeps its handler
    // until the quit has begun, when it is ignored: a second one, sent before the event loop has
    // read the first, then only adds a byte to the pipe.
    struct sigaction hangUp = {};
    mHangUp = ::sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN;
    if (mHangUp)
        setAction(SIGHUP, onSignal, SA_RESTART);
}

QuitSignals::~QuitSignals()
{
    quitting();
    delete mNotifier;
    for (int &fd : signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void QuitSignals::readSignal()
{
    unsigned char byte = 0;
    int first = 0;
    while (::read(signalPipe[1], &byte, 1) == 1) {
        if (first == 0)
            first = int(byte);
    }
    if (first == 0)
        return;
    quitting();
    emit quitRequested(first);
}

void QuitSignals::quitting()
{
    for (int signal : {SIGTERM, SIGINT})
        setAction(signal, SIG_DFL, 0);
    if (mHangUp)
        setAction(SIGHUP, SIG_IGN, 0);
}
