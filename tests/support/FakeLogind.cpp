/*
 * Stands in for the login manager on a test bus. The constructor registers the object and the
 * name, and Inhibit records each request and hands back a pipe's write end as the lock, unless it
 * is told to refuse or to hold its answer. The test then asks released() or sends PrepareForSleep.
 * The destructor unregisters both and closes every kept read end.
 */
#include "FakeLogind.h"

#include <QDBusError>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString Service = QStringLiteral("org.freedesktop.login1");
const QString Path = QStringLiteral("/org/freedesktop/login1");
const QString Interface = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

FakeLogind::FakeLogind(QDBusConnection connection)
    : mConnection(std::move(connection))
{
    mRegistered =
        mConnection.registerObject(Path, this, QDBusConnection::ExportAllSlots) && mConnection.registerService(Service);
}

FakeLogind::~FakeLogind()
{
    mConnection.unregisterService(Service);
    mConnection.unregisterObject(Path);
    for (const Lock &lock : std::as_const(mLocks))
        ::close(lock.readEnd);
}

void FakeLogind::prepareForSleep(bool start)
{
    QDBusMessage signal = QDBusMessage::createSignal(Path, Interface, QStringLiteral("PrepareForSleep"));
    signal << start;
    mConnection.send(signal);
}

bool FakeLogind::released(int index) const
{
    if (index < 0 || index >= mLocks.size())
        return false;
    char byte = 0;
    // The read end is non-blocking, so read returns 0 only at end of file, once every write end is
    // closed. While the holder keeps its copy, read fails and this gives false.
    return ::read(mLocks[index].readEnd, &byte, 1) == 0;
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString &what, const QString &who, const QString &why,
                                            const QString &mode)
{
    ++asked;
    if (!refuseWith.isEmpty()) {
        sendErrorReply(refuseWith, QStringLiteral("Inhibit refused"));
        return {};
    }
    int ends[2] = {-1, -1};
    // O_CLOEXEC keeps started processes from inheriting a write end, which would keep the pipe
    // open and released() false.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        sendErrorReply(QDBusError::Failed, QString::fromLocal8Bit(strerror(errno)));
        return {};
    }
    mLocks.append({what, who, why, mode, ends[0]});
    // The descriptor is copied: the holder's copy is the only write end left.
    const QDBusUnixFileDescriptor lock(ends[1]);
    ::close(ends[1]);
    if (holdAnswers) {
        // The delayed reply makes Qt ignore the returned value. The call message is kept so
        // answerHeld() can reply later with this lock.
        setDelayedReply(true);
        mHeld.append({message(), lock});
        return {};
    }
    return lock;
}

void FakeLogind::answerHeld()
{
    // mHeld is emptied before sending, so each held call is answered exactly once.
    const QList<Held> held = std::exchange(mHeld, {});
    for (const Held &h : held)
        mConnection.send(h.call.createReply(QVariant::fromValue(h.lock)));
}
