#include "sources/PeerFilter.h"

#include "records/Globals.h"

#include <QNetworkInterface>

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

}  // namespace

PeerFilter::PeerFilter(QList<Subnet> localSubnets, MonotonicClock clock)
    : m_clock(clock ? std::move(clock) : MonotonicClock(steadyMilliseconds))
{
    for (Subnet &subnet : localSubnets) {
        if (!subnet.first.isNull() && subnet.second > 0)
            m_subnets.append(std::move(subnet));
    }
}

PeerFilter PeerFilter::ForThisHost()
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
    return PeerFilter(std::move(subnets));
}

bool PeerFilter::accepts(const QHostAddress &peer) const
{
    QHostAddress address = peer;
    // An IPv4 peer on a dual-stack socket shows as ::ffff:a.b.c.d; judge it as the IPv4 address.
    bool mapped = false;
    const quint32 ipv4 = peer.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(ipv4);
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
    const QString address = peer.toString();
    if (shouldLog(address))
        Globals::WriteToConsole(u"Refused "_s + listener.toString() + u" peer "_s + address
                                + u": not on the local network"_s);
    return false;
}

bool PeerFilter::shouldLog(const QString &address)
{
    const qint64 now = m_clock();
    const auto seen = m_lastLogged.constFind(address);
    if (seen != m_lastLogged.cend() && now - *seen < LogIntervalMs)
        return false;
    if (seen == m_lastLogged.cend() && m_lastLogged.size() >= MaxRemembered) {
        m_lastLogged.removeIf(
            [&](QHash<QString, qint64>::iterator entry) { return now - entry.value() >= LogIntervalMs; });
        if (m_lastLogged.size() >= MaxRemembered)
            return false;
    }
    m_lastLogged.insert(address, now);
    return true;
}
