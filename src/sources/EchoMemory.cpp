#include "sources/EchoMemory.h"

#include "records/Globals.h"

#include <QNetworkInterface>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QHostAddress plain(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    QHostAddress host = mapped ? QHostAddress(ipv4) : address;
    host.setScopeId(QString());
    return host;
}

// The forms of one text that a server may send: as received and as shown. A record that was never
// converted has no shown form, and its empty text must not stand for one.
QList<QString> forms(const QString &received, const QString &shown)
{
    QList<QString> texts{received.trimmed()};
    const QString other = shown.trimmed();
    if (other != texts.front() && (!other.isEmpty() || texts.front().isEmpty()))
        texts.append(other);
    return texts;
}

}  // namespace

EchoMemory::EchoMemory(MonotonicClock clock, LocalAddresses localAddresses)
    : m_clock(clock ? std::move(clock) : MonotonicClock(steadyMilliseconds))
    , m_localAddresses(localAddresses ? std::move(localAddresses) : LocalAddresses(QNetworkInterface::allAddresses))
{
}

QHostAddress EchoMemory::hostOf(const QHostAddress &address)
{
    const QHostAddress host = plain(address);
    if (host.isLoopback())
        return QHostAddress(QHostAddress::LocalHost);
    // Two copies of the program on one host may reach each other by loopback one way and by a
    // network address the other: both are this host.
    const qint64 now = m_clock();
    if (!m_localRead || now - *m_localRead >= LocalAddressesMs) {
        m_localRead = now;
        m_local.clear();
        for (const QHostAddress &local : m_localAddresses())
            m_local.append(plain(local));
    }
    return m_local.contains(host) ? QHostAddress(QHostAddress::LocalHost) : host;
}

void EchoMemory::sent(const QHostAddress &to, const CIDEntry &call)
{
    const qint64 now = m_clock();
    const QHostAddress host = hostOf(to);
    const bool returned = m_origin == host;
    QList<Key> fresh;
    for (const QString &name : forms(call.CIDName, call.CIDConvertedName)) {
        for (const QString &number : forms(call.CIDNumber, call.CIDConvertedNumber)) {
            Key key{host, name, number};
            const auto known = m_marks.find(key);
            if (known == m_marks.end() || expired(known->at, now)) {
                fresh.append(std::move(key));
                continue;
            }
            // A call that went out on its own once stays ours, whichever way it goes out again.
            known->at = now;
            known->returned = known->returned && returned;
        }
    }
    if (fresh.isEmpty())
        return;
    if (!makeRoom(fresh.size(), now)) {
        markFull(host, now);
        return;
    }
    for (Key &key : fresh)
        m_marks.insert(std::move(key), Mark{now, returned});
}

bool EchoMemory::isEcho(const QHostAddress &from, const CIDEntry &call)
{
    const qint64 now = m_clock();
    const QHostAddress host = hostOf(from);
    if (isFull(host, now))
        return true;
    const auto known = m_marks.find(Key{host, call.CIDName.trimmed(), call.CIDNumber.trimmed()});
    if (known == m_marks.end())
        return false;
    if (expired(known->at, now)) {
        m_marks.erase(known);
        return false;
    }
    if (!known->returned)
        return true;
    // The host's own call came back to it from us, and now the host sends it again: a new call
    // of the same caller, or the host missed that it was its own. Processed once; should it come
    // again, it is ours and the circle ends here.
    known->returned = false;
    return false;
}

bool EchoMemory::isFull(const QHostAddress &host, qint64 now)
{
    if (m_allFull && !expired(*m_allFull, now))
        return true;
    m_allFull.reset();
    const auto full = m_full.find(host);
    if (full == m_full.end())
        return false;
    if (!expired(*full, now))
        return true;
    m_full.erase(full);
    return false;
}

bool EchoMemory::makeRoom(qsizetype needed, qint64 now)
{
    if (m_marks.size() + needed <= MaxMarks)
        return true;
    // A sweep runs through every mark: while the memory stays full, once a second is enough.
    if (m_lastSweep && now - *m_lastSweep < 1000)
        return false;
    m_lastSweep = now;
    m_marks.removeIf([&](QHash<Key, Mark>::iterator mark) { return expired(mark->at, now); });
    return m_marks.size() + needed <= MaxMarks;
}

void EchoMemory::markFull(const QHostAddress &host, qint64 now)
{
    if (m_allFull && !expired(*m_allFull, now)) {
        m_allFull = now;
        return;
    }
    const auto full = m_full.find(host);
    if (full != m_full.end() && !expired(*full, now)) {
        *full = now;
        return;
    }
    if (full == m_full.end() && m_full.size() >= MaxFullHosts) {
        m_full.removeIf([&](QHash<QHostAddress, qint64>::iterator mark) { return expired(*mark, now); });
        if (m_full.size() >= MaxFullHosts) {
            m_allFull = now;
            Globals::WriteToConsole(u"Too many calls handed on to too many hosts to remember: every network call "
                                    "is taken for one of ours coming back for the next minute"_s);
            return;
        }
    }
    m_full.insert(host, now);
    Globals::WriteToConsole(u"Too many calls handed on to "_s + host.toString()
                            + u" to remember: its calls are taken for ours coming back for the next minute"_s);
}

EchoMemory::Origin::Origin(EchoMemory &memory, const QHostAddress &from)
    : mMemory(memory)
    , mOuter(memory.m_origin)
{
    memory.m_origin = memory.hostOf(from);
}

EchoMemory::Origin::~Origin()
{
    mMemory.m_origin = mOuter;
}
