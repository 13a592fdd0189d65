#pragma once

// Our own calls coming back. The program's servers hand every call they are given to their
// clients; a client that serves us in turn (another copy of the program, each a KITE client of the
// other) hands it straight back, and without a check the call would circle between the two for
// ever. Each server notes here which call it sent to which host; a network call from a host that
// our servers sent the same call to a moment ago is that call coming back. Every other call is
// new, however much it looks like a recent one: a redial, a second line, another source.
//
// A call is remembered for a time, not for a count: under a flood of calls the memory keeps every
// one it was told of for RememberMs, and when it is full it takes everything from a host that it
// could not remember a call for as coming back, rather than forget a call and let it circle again.

#include "records/CIDEntry.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class EchoMemory
{
public:
    // Milliseconds of a monotonic clock; tests hand in their own.
    using MonotonicClock = std::function<qint64()>;
    // The addresses of this host's interfaces; tests hand in their own.
    using LocalAddresses = std::function<QList<QHostAddress>()>;

    // How long a call sent to a host is remembered: longer than a call takes to go there and come
    // back, even behind a thousand others on a busy peer.
    static constexpr qint64 RememberMs = 60 * 1000;
    // How many marks it holds at most: a call sent to a host leaves up to four (its name and its
    // number, each as received and as shown).
    static constexpr qsizetype MaxMarks = 16 * 1024;
    // How many hosts it holds a "full" mark for; past that, every network call is taken as coming
    // back until the marks expire.
    static constexpr qsizetype MaxFullHosts = 1024;
    // How long this host's own addresses are taken as they were last read.
    static constexpr qint64 LocalAddressesMs = 10 * 1000;

    // The clock defaults to std::chrono::steady_clock, the addresses to the interfaces' own.
    explicit EchoMemory(MonotonicClock clock = {}, LocalAddresses localAddresses = {});

    // The host an address stands for: an IPv4-mapped IPv6 address is the IPv4 address, an IPv6
    // scope is dropped, and every address of this host, loopback included, is 127.0.0.1.
    QHostAddress hostOf(const QHostAddress &address);

    // One of our servers handed `call` to `to`: its name and number as received and as shown (our
    // servers may send either) are remembered for that host.
    void sent(const QHostAddress &to, const CIDEntry &call);

    // Whether `call`, received from `from` over the network, is one that our servers sent to that
    // host a moment ago.
    bool isEcho(const QHostAddress &from, const CIDEntry &call);

    // While it lives, the call being processed came from `from`: what our servers hand back to
    // that very host is that host's own call, which it will know when it comes back. It is
    // remembered all the same, weakly: the first time the host sends it again it may be a new call
    // (a redial), and is processed; only then does it count as ours.
    class Origin
    {
    public:
        Origin(EchoMemory &memory, const QHostAddress &from);
        ~Origin();
        Origin(const Origin &) = delete;
        Origin &operator=(const Origin &) = delete;

    private:
        EchoMemory &mMemory;
        std::optional<QHostAddress> mOuter;
    };

    // How many name-and-number marks it holds now.
    qsizetype size() const { return m_marks.size(); }

private:
    struct Key
    {
        QHostAddress host;
        QString name;
        QString number;
        bool operator==(const Key &other) const = default;
        friend size_t qHash(const Key &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.host, key.name, key.number);
        }
    };
    struct Mark
    {
        qint64 at = 0;          // when it was last sent
        bool returned = false;  // it went back to the host it came from
    };

    bool expired(qint64 at, qint64 now) const { return now - at >= RememberMs; }
    bool isFull(const QHostAddress &host, qint64 now);
    // Room for `needed` more marks, made by dropping expired ones (at most once a second).
    bool makeRoom(qsizetype needed, qint64 now);
    void markFull(const QHostAddress &host, qint64 now);

    MonotonicClock m_clock;
    LocalAddresses m_localAddresses;
    QList<QHostAddress> m_local;  // this host's addresses, as hostOf compares them
    std::optional<qint64> m_localRead;
    QHash<Key, Mark> m_marks;
    std::optional<qint64> m_lastSweep;
    QHash<QHostAddress, qint64> m_full;  // hosts whose calls could not all be remembered -> since when
    std::optional<qint64> m_allFull;     // even those hosts could not all be remembered
    std::optional<QHostAddress> m_origin;
};
