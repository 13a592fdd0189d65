#pragma once

// Who may talk to the program's listeners: computers of the local network only. Every network
// listener (KITE, the NCID server, YAC) asks the same filter before it takes a peer's data.

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

#include <functional>

class PeerFilter
{
public:
    // An address of this host with its prefix length: the subnet its interface reaches directly.
    using Subnet = QPair<QHostAddress, int>;
    // Milliseconds of a monotonic clock; tests hand in their own.
    using MonotonicClock = std::function<qint64()>;

    // A refused address is logged at most once in this many milliseconds.
    static constexpr qint64 LogIntervalMs = 60 * 1000;
    // How many refused addresses are remembered for that; while all of them were logged within
    // the interval, a further new address is refused without a line, which bounds the log.
    static constexpr qsizetype MaxRemembered = 256;

    // The clock defaults to std::chrono::steady_clock. A subnet with prefix length 0 (or an
    // unknown one) is ignored: it would let in the whole internet.
    explicit PeerFilter(QList<Subnet> localSubnets, MonotonicClock clock = {});

    // The subnets of this host's interfaces that are up, as they are now.
    static PeerFilter ForThisHost();

    // Loopback, link-local (169.254/16, fe80::/10), private IPv4 (10/8, 172.16/12, 192.168/16),
    // unique-local IPv6 (fc00::/7), an address in one of the local subnets, and the IPv4-mapped
    // IPv6 form of any accepted IPv4 address. Nothing else.
    bool accepts(const QHostAddress &peer) const;

    // accepts(), and a line in the application log for a refused peer:
    // "Refused <listener> peer <address>: not on the local network", rate-limited per address.
    bool admit(const QHostAddress &peer, QStringView listener);

    const QList<Subnet> &localSubnets() const { return m_subnets; }

private:
    bool shouldLog(const QString &address);

    QList<Subnet> m_subnets;
    MonotonicClock m_clock;
    QHash<QString, qint64> m_lastLogged;  // refused address -> when it was last logged
};
