#pragma once

// Our own calls coming back. The program's servers hand every call they are given to their
// clients; a client that serves us in turn (another copy of the program) hands it straight back,
// and without a check the call would circle between the two for ever. One host may reach us at
// several addresses (IPv4 and IPv6, two interfaces, a VPN), so what a call is told by is not the
// address it went to but the call itself: each call our servers sent is remembered once, with
// every spelling in which a peer can send it back (as received and as shown, through the NCID,
// KITE and YAC wire forms, and through two of them in a row), the host it came from and the fixed
// ports it came from.
//
// A network call with a spelling sent within RememberMs, from a host B that can hand our calls
// back (a server one of our clients takes calls from, or a host our servers hand calls to now), is
// told by where the call we sent came from (its origin), the port it comes back from and whom we
// handed it to at any of its sendings. An address may be a host's when it is that host's address
// or, the host being another machine, another address that the neighbour tables don't show to be
// another host's **:
//
//   its origin          | it comes back from B's        | we handed it to               | it is
//   --------------------+-------------------------------+-------------------------------+------------------
//   our own source, or  | any port                      | anyone                        | ours
//   no address that may |                               |                               |
//   be B's              |                               |                               |
//   an address that may | no fixed port, or one it came | anyone                        | B's redial *
//   be B's              | from                          |                               |
//   the same            | another fixed port            | an address that may be the    | ours
//                       |                               | origin's                      |
//   the same            | another fixed port            | none of these                 | B's other source *
//
// Where one was sent with B's own address as its origin, that one tells; else, of those with an
// origin that may be B's, any that makes it new does, so that no call is dropped for what another
// host sent.
//
// *  Processed MaxRepeats times in RememberMs, then ours: a host that hands our calls back all the
//    same (a relay, a copy that had to forget one, a copy on B that has it from us through a
//    third) can't keep one circling.
// ** One host may reach us at several addresses (IPv4 and IPv6, today's temporary IPv6 address
//    beside yesterday's that a long-lived connection keeps, a laptop's other IPv4 address, IPv6
//    through a tunnel): it may take our calls at one and hand them back from another, or send one
//    caller by a source at each. One host is known by its link-layer address in either family:
//    two addresses may be one host's when the neighbour tables give both the same one. Of the two
//    families they may also be when neither has one (hosts beyond a router can't be told apart),
//    or when one is on a link without link-layer addresses (the far end of a tunnel can't be told
//    from any host); one on our link and one the tables lack are two hosts' (a host on our link by
//    one family is on it by the other). Of one family, two addresses without one link-layer
//    address are two hosts'. Whom we handed a call to is told by the tables as they are when it
//    comes back: read again if they were read before it went out, since our servers' writes to a
//    host bring back an entry the kernel let go while it was idle. The cost, with hosts beyond a
//    router or through a tunnel only: a genuine call from B is dropped when it is B's other
//    source's and we handed the call to a recipient of the other family than the origin that can't
//    be told from it (both beyond a router, or either through a tunnel), or when B's two sources
//    are at two addresses of one family beyond a router; a call of ours is taken in when it comes
//    back from a fixed port of an address that can't be told from its origin while we handed it to
//    none that may be the origin's (a ring of copies there, or a copy beyond a router that hands
//    it back from its YAC sender's address of one family): as B's other source, then as B's redial,
//    at most MaxRepeats + 1 times in RememberMs. And B's call is ours when B is shown to be another
//    host than the origin (one caller on two hosts' lines).
//
// So, for a host H with a YAC sender and a copy of the program (our NCID client, and the KITE or
// NCID server one of our clients takes calls from), or with a YAC sender and an NCID server that
// send one caller while we hand calls to none of H's addresses:
//
//   H's addresses, as the neighbour tables give them          | our call H's copy hands back | H's caller
//   ----------------------------------------------------------+------------------------------+-------------
//   IPv4 and IPv6 on our link, one link-layer address         | ours: processed once         | processed twice
//   two IPv6 on our link (a temporary one for its YAC sender) | ours: processed once         | processed twice
//   two IPv4 on our link (a laptop's other address)           | ours: processed once         | processed twice
//   as above, the entry for the copy's address gone until     | ours: processed once         | -
//   our server writes to it                                   |                              |
//   IPv4 on our link, IPv6 through a tunnel                   | ours: processed once         | processed twice
//   IPv4 and IPv6 beyond a router                             | ours: processed once         | processed twice
//   two of one family beyond a router                         | ours, once; from its YAC     | processed once
//                                                             | sender's address up to       |
//                                                             | MaxRepeats + 1 times         |

// A fixed port is one the transport gives a peer (an NCID server's, a KITE server's or client's
// datagrams, an NCID client's connection): it tells two programs on one host apart. A YAC sender
// connects from a new port each time, so its calls have none; no copy of the program sends by
// YAC. A copy drops its own calls that come back, so B sending a call again as it did is a redial.
// B's other source: a YAC sender and an NCID or KITE server on one host (two lines, a router in
// front of several callers) sending one caller. Where we handed the call to B, a copy there may
// have it from us, as copies on one machine with a YAC sender there do.
//
// Every other call is new, however much it looks like a recent one: a redial, a second line,
// another source. The memory is bounded by calls, not by hosts, so what other peers do never makes
// a call be dropped: when it is full the oldest call is forgotten, and may then be processed once
// more.

#include "records/CIDEntry.h"
#include "sources/NeighbourTable.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <functional>
#include <list>
#include <memory>
#include <optional>

class EchoMemory
{
public:
    // Milliseconds of a monotonic clock; tests hand in their own.
    using MonotonicClock = std::function<qint64()>;
    // The addresses of this host's interfaces; tests hand in their own.
    using LocalAddresses = std::function<QList<QHostAddress>()>;
    // The hosts our servers hand calls to now: the KITE server's subscribers, the NCID server's
    // clients.
    using Recipients = std::function<QList<QHostAddress>()>;
    // The link-layer addresses of the hosts on this host's links; tests hand in their own.
    using LinkAddresses = std::function<NeighbourTable::LinkAddresses()>;

    // How long a call sent is remembered: longer than a call takes to go to a peer and come
    // back, even behind a thousand others on a busy peer.
    static constexpr qint64 RememberMs = 60 * 1000;
    // How many calls it holds at most; then the one sent longest ago is forgotten.
    static constexpr qsizetype MaxCalls = 8 * 1024;
    // How often in RememberMs a host's call that we handed on is taken from that host again
    // as a new call (a redial, or the same call by two protocols); after that it is ours.
    static constexpr int MaxRepeats = 8;
    // How long this host's own addresses are taken as they were last read.
    static constexpr qint64 LocalAddressesMs = 10 * 1000;
    // How long the link-layer addresses are taken as they were last read, and how soon they are read
    // again for an address they lack.
    static constexpr qint64 LinkAddressesMs = 10 * 1000;
    static constexpr qint64 LinkRereadMs = 100;
    // For an address they lack, a call coming back that was handed on since they were read has
    // them read again sooner, after LinkRereadSoonMs. Either way, reading them again takes at most
    // one part in LinkReadShare of the time.
    static constexpr qint64 LinkRereadSoonMs = 10;
    static constexpr qint64 LinkReadShare = 20;

    // The clock defaults to std::chrono::steady_clock, the addresses to the interfaces' own, the
    // link-layer addresses to the kernel's neighbour tables (read only when a call from a remote
    // host comes back from another remote address than its origin's, or from another port of its
    // origin's host while we handed it to a remote recipient at another address); no recipients
    // until setRecipients.
    explicit EchoMemory(MonotonicClock clock = {}, LocalAddresses localAddresses = {},
                        LinkAddresses linkAddresses = {});

    void setRecipients(Recipients recipients) { m_recipients = std::move(recipients); }

    // The host an address stands for: an IPv4-mapped IPv6 address is the IPv4 address, an IPv6
    // scope is dropped, and every address of this host, loopback included, is 127.0.0.1.
    QHostAddress hostOf(const QHostAddress &address);

    // One of our servers handed `call` on (the converted record: received and shown texts), to the
    // recipients it has now. Sent again, it is remembered from now on.
    void sent(const CIDEntry &call);

    // Whether `call`, received from `from` (its fixed port `fromPort`; 0: none) over the network, is
    // one of ours coming back. `fromOwnClient`: it came by one of our own clients, from a server we
    // take calls from.
    bool isEcho(const QHostAddress &from, bool fromOwnClient, const CIDEntry &call, quint16 fromPort = 0);

    // While it lives, the call being processed came from `from` (its fixed port `port`; 0: none):
    // what our servers hand on is remembered with that host and port as its origin.
    class Origin
    {
    public:
        Origin(EchoMemory &memory, const QHostAddress &from, quint16 port = 0);
        ~Origin();
        Origin(const Origin &) = delete;
        Origin &operator=(const Origin &) = delete;

    private:
        EchoMemory &mMemory;
        std::optional<QHostAddress> mOuter;
        quint16 mOuterPort;
    };

    // How many calls it remembers now.
    qsizetype size() const { return qsizetype(m_calls.size()); }

private:
    struct Call
    {
        size_t key = 0;           // its received name and number and its origin
        size_t received = 0;      // its received name and number
        QHostAddress origin;      // as hostOf gives it; none: our own source
        size_t shown = 0;         // its shown name and number, which its spellings were made with
        QList<size_t> spellings;  // each spelling's name and number, trimmed
        qint64 at = 0;            // when it was last sent
        int repeats = 0;          // how often its origin sent it again since repeatsSince
        qint64 repeatsSince = 0;
        // The fixed ports its origin's host sent it from, the latest last; 0: none (a YAC sender).
        QVarLengthArray<quint16, 2> originPorts;
        bool handedToOrigin = false;  // our servers handed it to its origin's host at some sending
        // Else the remote recipients at other addresses than its origin's at its sendings, the
        // latest last: the neighbour tables tell whether one may be its origin's host when it comes
        // back.
        QVarLengthArray<std::shared_ptr<const QList<QHostAddress>>, 1> handedTo;
        quint64 linksSeen = 0;  // how often the tables had been read when it was last sent
    };
    // How many of a call's origin ports, and of its sendings' recipients, are kept, the oldest
    // forgotten first: as many as calls taken from one host in RememberMs, the first and its
    // repeats.
    static constexpr qsizetype MaxOriginPorts = MaxRepeats + 1;
    static constexpr qsizetype MaxSendings = MaxRepeats + 1;
    size_t spellingKey(const QString &name, const QString &number) const;
    QList<size_t> spellingKeys(const CIDEntry &call) const;
    size_t callKey(const QString &name, const QString &number, const QHostAddress &origin) const;
    void index(const Call &call);
    void unindex(const Call &call);
    void forgetOldest();
    void forgetBefore(qint64 now);
    bool isEchoFromOrigin(Call &sentCall, quint16 fromPort, qint64 now);
    bool isRecipient(const QHostAddress &host);
    void handOn(Call &call);
    bool handedToOrigin(Call &call);
    // Whether two remote addresses may be one host's, as the tables tell for `call` coming back.
    bool mayBeOneHost(const QHostAddress &one, const QHostAddress &other, const Call &call);
    // The tables, read again after LinkAddressesMs or when `again`.
    const NeighbourTable::LinkAddresses &links(bool again);
    // An address's link-layer address (NeighbourTable::Unaddressed on a link without them); empty
    // when the tables have none for it, or two. An address missing from tables read LinkRereadMs
    // ago or longer, or LinkRereadSoonMs when read before `call` was last sent, and LinkReadShare
    // times as long ago as reading them took, is looked for in the tables read again.
    QByteArray linkOf(const QHostAddress &address, const Call &call);

    MonotonicClock m_clock;
    LocalAddresses m_localAddresses;
    LinkAddresses m_linkAddresses;
    Recipients m_recipients;
    QList<QHostAddress> m_local;  // this host's addresses, as hostOf compares them
    std::optional<qint64> m_localRead;
    NeighbourTable::LinkAddresses m_links;                  // by addresses as hostOf gives them
    std::optional<qint64> m_linksRead;                      // when they were last read
    quint64 m_linksReads = 0;                               // how often they were read
    qint64 m_linksReadMs = 0;                               // how long reading them took last
    std::shared_ptr<const QList<QHostAddress>> m_handedTo;  // the latest sending's, shared by calls
    // Texts are kept as seeded hashes: the memory's size does not grow with a peer's long names.
    size_t m_seed;
    std::list<Call> m_calls;  // the one sent longest ago first
    QHash<size_t, std::list<Call>::iterator> m_byKey;
    // The calls that came from another host, by their received name and number.
    QMultiHash<size_t, std::list<Call>::iterator> m_byReceived;
    QHash<size_t, int> m_spellings;  // a spelling -> how many remembered calls have it
    std::optional<QHostAddress> m_origin;
    quint16 m_originPort = 0;
};
