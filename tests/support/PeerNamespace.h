#pragma once

// A second host for a test: a network namespace of its own, joined to the test's namespace by a
// virtual Ethernet pair, with an IPv4 and an IPv6 address at each end (a private /22 and a
// unique-local /64, both of the local network). The program under test runs at either end; the
// test makes sockets at the far end by making them inside the namespace (`inside`), and starts
// programs there (`runInside`). Making one needs root and iproute2; where it can't be made, ok()
// is false and why() says why, for a QSKIP. The namespace and its link go when the object goes.

#include "Waits.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <utility>

class PeerNamespace
{
public:
    PeerNamespace()
    {
        // Unique among the tests that run at once: the subnet and the names come from the process.
        const int index = int(::getpid() % 12288);
        mName = QStringLiteral("rmx-%1").arg(::getpid());
        mLink = QStringLiteral("rmx%1a").arg(::getpid());
        mV4Prefix = QStringLiteral("10.%1.%2.").arg(64 + index / 64).arg((index % 64) * 4);
        mV6Prefix = QStringLiteral("fd52:%1::").arg(index, 0, 16);
        if (::geteuid() != 0) {
            mWhy = QStringLiteral("network namespaces need root");
            return;
        }
        // A namespace left behind by a test that was killed goes first.
        ip({QStringLiteral("netns"), QStringLiteral("del"), mName}, true);
        ip({QStringLiteral("link"), QStringLiteral("del"), mLink}, true);
        const QString peerLink = QStringLiteral("rmx%1b").arg(::getpid());
        const bool made =
            ip({QStringLiteral("netns"), QStringLiteral("add"), mName})
            && ip({QStringLiteral("link"), QStringLiteral("add"), mLink, QStringLiteral("type"), QStringLiteral("veth"),
                   QStringLiteral("peer"), QStringLiteral("name"), peerLink})
            && ip({QStringLiteral("link"), QStringLiteral("set"), peerLink, QStringLiteral("netns"), mName})
            && ip({QStringLiteral("addr"), QStringLiteral("add"), mV4Prefix + QStringLiteral("1/22"),
                   QStringLiteral("dev"), mLink})
            && ip({QStringLiteral("-6"), QStringLiteral("addr"), QStringLiteral("add"),
                   mV6Prefix + QStringLiteral("1/64"), QStringLiteral("dev"), mLink, QStringLiteral("nodad")})
            && ip({QStringLiteral("link"), QStringLiteral("set"), mLink, QStringLiteral("up")})
            && inNamespace({QStringLiteral("addr"), QStringLiteral("add"), mV4Prefix + QStringLiteral("2/22"),
                            QStringLiteral("dev"), peerLink})
            && inNamespace({QStringLiteral("-6"), QStringLiteral("addr"), QStringLiteral("add"),
                            mV6Prefix + QStringLiteral("2/64"), QStringLiteral("dev"), peerLink,
                            QStringLiteral("nodad")})
            && inNamespace({QStringLiteral("link"), QStringLiteral("set"), peerLink, QStringLiteral("up")})
            && inNamespace({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
        if (!made)
            return;
        mFd = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + mName).constData(), O_RDONLY | O_CLOEXEC);
        mOwnFd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (mFd < 0 || mOwnFd < 0)
            mWhy = QStringLiteral("the namespace can't be opened: ") + QString::fromLocal8Bit(::strerror(errno));
        mPeerLink = peerLink;
    }

    ~PeerNamespace()
    {
        if (mFd >= 0)
            ::close(mFd);
        if (mOwnFd >= 0)
            ::close(mOwnFd);
        if (!mPeerLink.isEmpty() || ok()) {
            ip({QStringLiteral("netns"), QStringLiteral("del"), mName}, true);
            ip({QStringLiteral("link"), QStringLiteral("del"), mLink}, true);
            ip({QStringLiteral("link"), QStringLiteral("del"), unaddressedLink()}, true);
        }
    }

    PeerNamespace(const PeerNamespace &) = delete;
    PeerNamespace &operator=(const PeerNamespace &) = delete;

    bool ok() const { return mWhy.isEmpty() && mFd >= 0 && mOwnFd >= 0; }
    // Why it could not be made, for the test's QSKIP.
    QString why() const { return mWhy.isEmpty() ? QStringLiteral("no network namespace") : mWhy; }
    QString name() const { return mName; }

    // This end, in the test's own namespace.
    QHostAddress hostV4() const { return QHostAddress(mV4Prefix + QStringLiteral("1")); }
    QHostAddress hostV6() const { return QHostAddress(mV6Prefix + QStringLiteral("1")); }
    // The far end, in the namespace.
    QHostAddress peerV4() const { return QHostAddress(mV4Prefix + QStringLiteral("2")); }
    QHostAddress peerV6() const { return QHostAddress(mV6Prefix + QStringLiteral("2")); }

    // Gives the far end `count` more IPv4 addresses of the subnet (at most 1,000 in all) and returns
    // them; empty when `ip` refused.
    QList<QHostAddress> addPeerAddresses(int count)
    {
        QString batch;
        QList<QHostAddress> added;
        for (int i = 0; i < count && mNextPeer < 1000; ++i, ++mNextPeer) {
            const int third = mV4Prefix.section(u'.', 2, 2).toInt() + mNextPeer / 256;
            const QHostAddress address(mV4Prefix.section(u'.', 0, 1)
                                       + QStringLiteral(".%1.%2").arg(third).arg(mNextPeer % 256));
            batch += QStringLiteral("addr add %1/22 dev %2\n").arg(address.toString(), mPeerLink);
            added.append(address);
        }
        return runBatch(batch) ? added : QList<QHostAddress>();
    }

    // Gives the far end `count` more IPv6 addresses of its /64 (at most 1,000 in all) and returns
    // them: one host with many addresses. Empty when `ip` refused.
    QList<QHostAddress> addPeerAddresses6(int count)
    {
        QString batch;
        QList<QHostAddress> added;
        for (int i = 0; i < count && mNextPeer6 < 1000; ++i, ++mNextPeer6) {
            const QHostAddress address(mV6Prefix + QString::number(0x1000 + mNextPeer6, 16));
            batch += QStringLiteral("addr add %1/64 dev %2 nodad\n").arg(address.toString(), mPeerLink);
            added.append(address);
        }
        return runBatch(batch) ? added : QList<QHostAddress>();
    }

    // Joins the two ends by a second virtual link without link-layer addresses, as a tunnel is: ARP
    // off and one address at both ends, so that the kernel sends there unresolved. It carries an
    // IPv6 network of its own (hostTunnelV6, peerTunnelV6); false when `ip` refused.
    bool addLinkWithoutLinkLayerAddresses()
    {
        const QString near = unaddressedLink();
        const QString far = QStringLiteral("rmx%1d").arg(::getpid());
        const QString mac = QStringLiteral("02:52:00:00:00:01");
        const auto set = [&](bool inside, const QString &link, const QStringList &more) {
            const QStringList command = QStringList{QStringLiteral("link"), QStringLiteral("set"), link} + more;
            return inside ? inNamespace(command) : ip(command);
        };
        ip({QStringLiteral("link"), QStringLiteral("del"), near}, true);
        if (!ip({QStringLiteral("link"), QStringLiteral("add"), near, QStringLiteral("type"), QStringLiteral("veth"),
                 QStringLiteral("peer"), QStringLiteral("name"), far})
            || !set(false, far, {QStringLiteral("netns"), mName}))
            return false;
        for (const bool inside : {false, true}) {
            const QString link = inside ? far : near;
            const QString address = tunnelPrefix() + (inside ? QStringLiteral("2/64") : QStringLiteral("1/64"));
            const QStringList add{QStringLiteral("-6"),   QStringLiteral("addr"),
                                  QStringLiteral("add"),  address,
                                  QStringLiteral("dev"),  link,
                                  QStringLiteral("nodad")};
            if (!set(inside, link, {QStringLiteral("address"), mac})
                || !set(inside, link, {QStringLiteral("arp"), QStringLiteral("off")})
                || !set(inside, link, {QStringLiteral("addrgenmode"), QStringLiteral("none")})
                || !(inside ? inNamespace(add) : ip(add)) || !set(inside, link, {QStringLiteral("up")}))
                return false;
        }
        return true;
    }
    QHostAddress hostTunnelV6() const { return QHostAddress(tunnelPrefix() + QStringLiteral("1")); }
    QHostAddress peerTunnelV6() const { return QHostAddress(tunnelPrefix() + QStringLiteral("2")); }

    // Makes `address`, one of the far end's IPv4 addresses, the one it sends from on the link (as a
    // laptop's new address is), while connections made before keep theirs. False when `ip` refused.
    bool preferPeerAddress(const QHostAddress &address)
    {
        return inNamespace({QStringLiteral("route"), QStringLiteral("replace"), mV4Prefix + QStringLiteral("0/22"),
                            QStringLiteral("dev"), mPeerLink, QStringLiteral("proto"), QStringLiteral("kernel"),
                            QStringLiteral("scope"), QStringLiteral("link"), QStringLiteral("src"),
                            address.toString()});
    }

    // Lets go of this end's neighbour entry for `address` of the far end, as the kernel lets go of an
    // idle one; the next packet sent there resolves it again. False when `ip` refused.
    bool forgetNeighbour(const QHostAddress &address)
    {
        return ip({QStringLiteral("neigh"), QStringLiteral("del"), address.toString(), QStringLiteral("dev"), mLink});
    }

    // Runs `fn` with the calling thread in the namespace: the sockets it makes (a TCP connect or
    // listen, a UDP bind, with an address rather than a host name) belong to the far end for good.
    template <typename Fn>
    decltype(auto) inside(Fn &&fn) const
    {
        struct Back
        {
            int own;
            ~Back() { ::setns(own, CLONE_NEWNET); }
        };
        ::setns(mFd, CLONE_NEWNET);
        const Back back{mOwnFd};
        return std::forward<Fn>(fn)();
    }

    // The process starts its program in the namespace.
    void runInside(QProcess &process) const
    {
        const int fd = mFd;
        process.setChildProcessModifier([fd] { ::setns(fd, CLONE_NEWNET); });
    }

private:
    // Runs `ip` in the namespace with one command a line.
    bool runBatch(const QString &batch)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("ip"),
                      {QStringLiteral("-n"), mName, QStringLiteral("-batch"), QStringLiteral("-")});
        process.write(batch.toLatin1());
        process.closeWriteChannel();
        return process.waitForFinished(HangMs) && process.exitCode() == 0;
    }

    bool ip(const QStringList &arguments, bool quiet = false)
    {
        QProcess process;
        process.start(QStringLiteral("ip"), arguments);
        if (!process.waitForStarted(HangMs)) {
            mWhy = QStringLiteral("iproute2's ip can't be started");
            return false;
        }
        process.waitForFinished(HangMs);
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return true;
        if (!quiet)
            mWhy = QStringLiteral("ip ") + arguments.join(u' ') + QStringLiteral(": ")
                   + QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return false;
    }
    bool inNamespace(QStringList arguments) { return ip(QStringList{QStringLiteral("-n"), mName} + arguments); }
    QString unaddressedLink() const { return QStringLiteral("rmx%1c").arg(::getpid()); }
    QString tunnelPrefix() const { return QStringLiteral("fd53:%1::").arg(int(::getpid() % 12288), 0, 16); }

    QString mName;
    QString mLink;
    QString mPeerLink;
    QString mV4Prefix;  // "10.a.b." of the /22: this end .1, the far end .2
    QString mV6Prefix;  // "fd52:x::" of the /64
    QString mWhy;
    int mFd = -1;
    int mOwnFd = -1;
    int mNextPeer6 = 0;
    int mNextPeer = 3;
};
