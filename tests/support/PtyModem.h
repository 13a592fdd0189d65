#pragma once

// The master side of a pseudo-terminal, standing in for a caller-ID modem: the program opens the
// slave side (path()) as its serial port.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// `calls` distinct tagged caller-ID blocks (CALLER 0 at 3135550000, CALLER 1 at 3135550001, ...),
// each after a RING, as a modem writes them.
inline QByteArray modemCallBurst(int calls)
{
    QByteArray burst;
    for (int i = 0; i < calls; ++i)
        burst += "RING\r\n\r\nDATE=0321\r\nTIME=1405\r\nNMBR=313555" + QByteArray::number(i).rightJustified(4, '0')
                 + "\r\nNAME=CALLER " + QByteArray::number(i) + "\r\n\r\n";
    return burst;
}

class PtyModem
{
public:
    PtyModem()
    {
        // Close-on-exec: a program the test starts must not hold the modem side open.
        mFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (mFd >= 0 && ::grantpt(mFd) == 0 && ::unlockpt(mFd) == 0)
            mPath = QString::fromLocal8Bit(::ptsname(mFd));
    }
    ~PtyModem()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    PtyModem(const PtyModem &) = delete;
    PtyModem &operator=(const PtyModem &) = delete;

    // The slave side's path; empty when the system gave no pseudo-terminal.
    QString path() const { return mPath; }
    // Plays the modem's side: the bytes arrive at the program's port.
    void send(const QByteArray &bytes)
    {
        QCOMPARE(::write(mFd, bytes.constData(), size_t(bytes.size())), bytes.size());
    }
    // Writes all the bytes as fast as the program's port takes them, running the event loop while
    // the line is full; false when they could not all be written in time.
    bool sendAll(const QByteArray &bytes, int timeoutMs = 120000)
    {
        QDeadlineTimer deadline(timeoutMs);
        qsizetype sent = 0;
        while (sent < bytes.size() && !deadline.hasExpired()) {
            const ssize_t n = ::write(mFd, bytes.constData() + sent, size_t(bytes.size() - sent));
            if (n > 0)
                sent += n;
            else
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            received();  // keep the line back to us from filling up
        }
        return sent == bytes.size();
    }
    // The modem goes away, as when it is unplugged.
    void unplug()
    {
        ::close(mFd);
        mFd = -1;
    }
    // Everything the program has sent so far.
    QByteArray received()
    {
        char buffer[256];
        ssize_t n = 0;
        while (mFd >= 0 && (n = ::read(mFd, buffer, sizeof buffer)) > 0)
            mReceived.append(buffer, n);
        return mReceived;
    }

private:
    int mFd = -1;
    QString mPath;
    QByteArray mReceived;
};
