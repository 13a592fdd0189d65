#pragma once

// The program's one gate for network peers, shared by every network source. It decides who may
// talk to the listeners (computers of the local network only), takes the calls that peers send
// unless they are our own coming back (EchoMemory), and keeps the log of what peers do wrong
// bounded: a line per peer, then at most one a minute that counts the rest.

#include "records/CIDEntry.h"

#include <QHash>
#include <QHostAddress>
#include <QLatin1StringView>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>

class EchoMemory;
class PeerLog;

class PeerFilter
{
public:
    // An address of this host with its prefix length: the subnet its interface reaches directly.
    using Subnet = QPair<QHostAddress, int>;
    // Milliseconds of a monotonic clock; tests hand in their own.
    using MonotonicClock = std::function<qint64()>;

    // A peer gets at most one line of a kind in this many milliseconds; the next one counts what
    // was left out meanwhile.
    static constexpr qint64 LogIntervalMs = 60 * 1000;
    // How many peers (and kinds of line) are remembered for that; while all of them were logged
    // within the interval, what a further peer does is only counted, which bounds the log.
    static constexpr qsizetype MaxRemembered = 256;

    // The clock defaults to std::chrono::steady_clock. A subnet with prefix length 0 (or an
    // unknown one) is ignored: it would let in the whole internet.
    explicit PeerFilter(QList<Subnet> localSubnets, MonotonicClock clock = {});
    ~PeerFilter();
    PeerFilter(PeerFilter &&) noexcept;
    PeerFilter &operator=(PeerFilter &&) noexcept;

    // The subnets of this host's interfaces that are up, as they are now.
    static QList<Subnet> ThisHostsSubnets();
    // A filter with ThisHostsSubnets().
    static PeerFilter ForThisHost();

    // The address a peer is known by in the log: an IPv4 peer of a dual-stack socket
    // (::ffff:a.b.c.d) is its IPv4 address.
    static QHostAddress plain(const QHostAddress &peer);

    // The host a peer's address stands for when places are shared out among hosts: an IPv4 address
    // (an IPv4-mapped one as IPv4), or the /64 network of an IPv6 address, since one IPv6 host may
    // take any number of addresses of its network. IPv4 aliases of one machine can't be told from
    // several hosts.
    static QString hostKey(const QHostAddress &peer);

    // Loopback, link-local (169.254/16, fe80::/10), private IPv4 (10/8, 172.16/12, 192.168/16),
    // unique-local IPv6 (fc00::/7), an address in one of the local subnets, and the IPv4-mapped
    // IPv6 form of any accepted IPv4 address. Nothing else.
    bool accepts(const QHostAddress &peer) const;

    // accepts(), and a line in the application log for a refused peer:
    // "Refused <listener> peer <address>: not on the local network", per peer as note() says.
    bool admit(const QHostAddress &peer, QStringView listener);

    const QList<Subnet> &localSubnets() const { return m_subnets; }
    // The host's networks changed (a start of the sources); what was logged stays counted.
    void setLocalSubnets(QList<Subnet> localSubnets);

    // A line about `peer` in the application log: the first `perMinute` of its `kind` (a short word
    // the caller chooses, such as "refused" or "dropped") within LogIntervalMs are written;
    // further ones are counted, and one line a minute says how many there were. A peer is its
    // host (hostKey): the addresses of one IPv6 /64 share their lines.
    void note(const QHostAddress &peer, QStringView kind, const QString &line, int perMinute = 1);
    // What a peer may cause a few of in the ordinary course: a replay's summary at each connection,
    // a call stored already.
    static constexpr int FewLinesPerMinute = 3;
    // A line that names a call the peer sent and the call log lost for good ("not written"): as
    // note() with FewLinesPerMinute, and never a mere number among other peers' lines: when the
    // table of peers is full, the peers beyond it share one entry of the kind, whose first lines
    // of a minute are written and the rest counted.
    void noteLostCall(const QHostAddress &peer, const QString &line);
    // Writes the count lines that are due; a timer does it once the interval has passed, tests
    // call it after moving their clock.
    void writeCounts();
    // The program quits: every count that waits is written now, due or not, so that no line left
    // out goes uncounted.
    void writeAllCounts();

    // The memory of the calls our servers sent; null: none is kept and every network call is
    // processed. It must outlive its use here.
    void setEchoMemory(EchoMemory *memory) { m_echoes = memory; }
    // One of our servers handed `call` (the converted record) to its clients.
    void sentCall(const CIDEntry &call);

    // How a network call reached us: by one of our own clients (the NCID client, the KITE
    // client's socket), from a server we take calls from, or at one of our listeners.
    enum class Channel { OwnClient, Listener };
    // A call that `peer` sent over the network, with its source tag: processed, unless it is one of
    // our own coming back (EchoMemory), which is dropped with a line (per peer, as note() says).
    // What the call log says of the call goes through note() too.
    // `port`: the peer's fixed port, where the transport gives one (0: none), which tells apart two
    // programs on one host (EchoMemory).
    void takeCall(const QHostAddress &peer, const CIDEntry &entry, QLatin1StringView source, Channel channel,
                  quint16 port = 0);

private:
    QList<Subnet> m_subnets;
    std::unique_ptr<PeerLog> m_log;
    EchoMemory *m_echoes = nullptr;
};
