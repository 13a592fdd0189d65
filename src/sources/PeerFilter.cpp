#include "sources/PeerFilter.h"

#include "processing/Pipeline.h"
#include "records/CallLog.h"
#include "records/Globals.h"
#include "records/Guarded.h"
#include "sources/EchoMemory.h"

#include <QNetworkInterface>
#include <QTimer>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace {

bool inAny(const QHostAddress &address, const QList<PeerFilter::Subnet> &subnets)
{
    for (const PeerFilter::Subnet &subnet : subnets) {
        if (address.isInSubnet(subnet.first, subnet.second))
            return true;
    }
    return false;
}

const QList<PeerFilter::Subnet> &privateRanges()
{
    static const QList<PeerFilter::Subnet> ranges{
        QHostAddress::parseSubnet(u"10.0.0.0/8"_s),
        QHostAddress::parseSubnet(u"172.16.0.0/12"_s),
        QHostAddress::parseSubnet(u"192.168.0.0/16"_s),
    };
    return ranges;
}

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QList<PeerFilter::Subnet> withPrefixes(QList<PeerFilter::Subnet> subnets)
{
    subnets.removeIf([](const PeerFilter::Subnet &subnet) { return subnet.first.isNull() || subnet.second <= 0; });
    return subnets;
}

}  // namespace

// The per-peer lines of the application log: for each peer and kind of line, when it was last
// written and what was left out since.
class PeerLog
{
public:
    explicit PeerLog(PeerFilter::MonotonicClock clock)
        : m_clock(clock ? std::move(clock) : PeerFilter::MonotonicClock(steadyMilliseconds))
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer,
                         [this] { guarded(u"PeerFilter:WriteCounts"_s, [this] { writeCounts(); }); });
    }

    void note(const QHostAddress &peer, QStringView kind, const QString &line, int perMinute, bool accounted)
    {
        const qint64 now = m_clock();
        // One host may use many addresses (an IPv6 /64): it is one peer here as it is for the shares.
        Key key{PeerFilter::hostKey(peer), kind.toString()};
        QHash<Key, Entry> *table = &m_entries;
        if (!m_entries.contains(key) && m_entries.size() >= PeerFilter::MaxRemembered) {
            m_entries.removeIf(
                [&](QHash<Key, Entry>::iterator entry) { return entry->left == 0 && due(entry->written, now); });
            if (m_entries.size() >= PeerFilter::MaxRemembered) {
                if (!accounted) {
                    ++m_othersLeft;
                    schedule(now, m_othersWritten.value_or(now - PeerFilter::LogIntervalMs));
                    return;
                }
                // A line that accounts for something lost is never only a number among other
                // peers' lines: the peers beyond the table share one entry of its kind.
                table = &m_others;
                key.first.clear();
            }
        }
        const auto known = table->find(key);
        if (known == table->end()) {
            table->insert(key, Entry{now, 0, QString()});
            Globals::WriteToConsole(line);
            return;
        }
        if (!due(known->written, now)) {
            // Within the minute: a few lines of the kind, then only a count.
            if (known->left == 0 && known->inWindow < perMinute) {
                ++known->inWindow;
                Globals::WriteToConsole(line);
                return;
            }
            ++known->left;
            known->lastLine = line;
            schedule(now, known->written);
            return;
        }
        // The first line after a quiet minute, or the count that the timer had not written yet.
        Globals::WriteToConsole(known->left > 0 ? counted(line, known->left + 1) : line);
        *known = Entry{now, 0, QString()};
    }

    // `all`: every count, due or not (the program quits).
    void writeCounts(bool all = false)
    {
        const qint64 now = m_clock();
        for (QHash<Key, Entry> *table : {&m_entries, &m_others}) {
            for (Entry &entry : *table) {
                if (entry.left == 0 || (!all && !due(entry.written, now)))
                    continue;
                Globals::WriteToConsole(counted(entry.lastLine, entry.left));
                entry = Entry{now, 0, QString()};
            }
        }
        if (m_othersLeft > 0 && (all || !m_othersWritten || due(*m_othersWritten, now))) {
            Globals::WriteToConsole(QString::number(m_othersLeft)
                                    + u" more lines about other peers left out: at most "_s
                                    + QString::number(PeerFilter::MaxRemembered) + u" peers are logged in a minute"_s);
            m_othersLeft = 0;
            m_othersWritten = now;
        }
        if (all)
            m_timer.stop();
        else
            scheduleFirst(now);
    }

private:
    using Key = QPair<QString, QString>;  // the peer's host (PeerFilter::hostKey), the kind of line
    struct Entry
    {
        qint64 written = 0;  // when the minute of its lines began
        qint64 left = 0;     // lines left out since
        QString lastLine;    // the latest of them
        int inWindow = 1;    // lines written in that minute
    };

    static bool due(qint64 written, qint64 now) { return now - written >= PeerFilter::LogIntervalMs; }

    static QString counted(const QString &line, qint64 times)
    {
        return line + u" ("_s + QString::number(times) + u" times since the last such line)"_s;
    }

    // The timer wakes when the first count falls due: a count whose minute began at `written`
    // wakes it earlier than the one it waits for, if that is due later.
    void schedule(qint64 now, qint64 written)
    {
        const int due =
            int(std::clamp<qint64>(written + PeerFilter::LogIntervalMs - now, 0, PeerFilter::LogIntervalMs));
        if (!m_timer.isActive() || m_timer.remainingTime() > due)
            m_timer.start(due);
    }

    // Once counts are written, the timer waits for the first of those left.
    void scheduleFirst(qint64 now)
    {
        std::optional<qint64> first;
        for (const QHash<Key, Entry> *table : {&m_entries, &m_others}) {
            for (const Entry &entry : *table) {
                if (entry.left > 0 && (!first || entry.written < *first))
                    first = entry.written;
            }
        }
        if (m_othersLeft > 0) {
            const qint64 others = m_othersWritten.value_or(now - PeerFilter::LogIntervalMs);
            if (!first || others < *first)
                first = others;
        }
        if (first)
            schedule(now, *first);
    }

    PeerFilter::MonotonicClock m_clock;
    QHash<Key, Entry> m_entries;
    // The lines that account for something lost (a call not written) of the peers that found the
    // table full, by kind: the key's host is empty.
    QHash<Key, Entry> m_others;
    qint64 m_othersLeft = 0;  // other lines about peers that found the table full
    std::optional<qint64> m_othersWritten;
    QTimer m_timer;
};

PeerFilter::PeerFilter(QList<Subnet> localSubnets, MonotonicClock clock)
    : m_subnets(withPrefixes(std::move(localSubnets)))
    , m_log(std::make_unique<PeerLog>(std::move(clock)))
{
}

PeerFilter::~PeerFilter() = default;
PeerFilter::PeerFilter(PeerFilter &&) noexcept = default;
PeerFilter &PeerFilter::operator=(PeerFilter &&) noexcept = default;

QList<PeerFilter::Subnet> PeerFilter::ThisHostsSubnets()
{
    QList<Subnet> subnets;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        if (!interface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries)
            subnets.append({entry.ip(), entry.prefixLength()});
    }
    return subnets;
}

PeerFilter PeerFilter::ForThisHost()
{
    return PeerFilter(ThisHostsSubnets());
}

QHostAddress PeerFilter::plain(const QHostAddress &peer)
{
    bool mapped = false;
    const quint32 ipv4 = peer.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4) : peer;
}

QString PeerFilter::hostKey(const QHostAddress &peer)
{
    const QHostAddress address = plain(peer);
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address.toString();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), quint8(0));
    return QHostAddress(bytes).toString() + u"/64"_s;
}

bool PeerFilter::accepts(const QHostAddress &peer) const
{
    // An IPv4 peer on a dual-stack socket shows as ::ffff:a.b.c.d; judge it as the IPv4 address.
    const QHostAddress address = plain(peer);
    if (address.isNull())
        return false;
    if (address.isLoopback() || address.isLinkLocal())
        return true;
    if (address.isUniqueLocalUnicast() || inAny(address, privateRanges()))
        return true;
    return inAny(address, m_subnets);
}

bool PeerFilter::admit(const QHostAddress &peer, QStringView listener)
{
    if (accepts(peer))
        return true;
    // One kind for every listener: a peer that knocks on all of them is one peer.
    note(peer, u"refused",
         u"Refused "_s + listener.toString() + u" peer "_s + plain(peer).toString() + u": not on the local network"_s);
    return false;
}

void PeerFilter::setLocalSubnets(QList<Subnet> localSubnets)
{
    m_subnets = withPrefixes(std::move(localSubnets));
}

void PeerFilter::note(const QHostAddress &peer, QStringView kind, const QString &line, int perMinute)
{
    m_log->note(peer, kind, line, std::max(1, perMinute), false);
}

void PeerFilter::noteLostCall(const QHostAddress &peer, const QString &line)
{
    m_log->note(peer, u"not written", line, FewLinesPerMinute, true);
}

void PeerFilter::writeCounts()
{
    m_log->writeCounts();
}

void PeerFilter::writeAllCounts()
{
    m_log->writeCounts(true);
}

void PeerFilter::sentCall(const CIDEntry &call)
{
    if (m_echoes)
        m_echoes->sent(call);
}

void PeerFilter::takeCall(const QHostAddress &peer, const CIDEntry &entry, QLatin1StringView source, Channel channel,
                          quint16 port)
{
    // What the call log says of a call the peer sent (stored already, not written) is the peer's
    // doing: a peer that sends one call a thousand times a second adds a few lines a minute.
    const CallLogLines lines([this, &peer](bool duplicate, const QString &line) {
        if (duplicate)
            note(peer, u"duplicate", line, FewLinesPerMinute);
        else
            noteLostCall(peer, line);
    });
    if (!m_echoes) {
        Globals::ProcessCall(entry, source);
        return;
    }
    if (m_echoes->isEcho(peer, channel == Channel::OwnClient, entry, port)) {
        note(peer, u"echo",
             u"Network call dropped, our own coming back from "_s + plain(peer).toString() + u": "_s + source + u' '
                 + entry.CIDNumber);
        return;
    }
    // What our servers hand on while it is processed came from this peer.
    const EchoMemory::Origin origin(*m_echoes, peer, port);
    Globals::ProcessCall(entry, source);
}
