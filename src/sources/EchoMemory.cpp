#include "sources/EchoMemory.h"

#include "sources/KITEDatagram.h"
#include "sources/NCIDLines.h"
#include "sources/YACMessage.h"

#include <QDateTime>
#include <QNetworkInterface>
#include <QRandomGenerator>

#include <algorithm>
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

// Whether `address` is spelt as plain gives it.
bool isPlain(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return true;
    bool mapped = false;
    address.toIPv4Address(&mapped);
    return !mapped && address.scopeId().isEmpty();
}

struct Texts
{
    QString name;
    QString number;
    bool operator==(const Texts &other) const = default;
};

// What a copy of the program reads from the line our NCID server writes for the call.
Texts throughNCID(const Texts &texts)
{
    static const QDateTime anyTime(QDate(2000, 1, 1), QTime(0, 0));
    const QByteArray line = NCIDLines::CallLine(anyTime, texts.number, texts.name);
    const NCIDLines::Fields fields =
        NCIDLines::ReadFields(NCIDLines::DecodeLine(QByteArrayView(line).chopped(2)), NCIDLines::Kind::Call);
    return {fields.name.value_or(QString()), fields.number.value_or(QString())};
}

// What a copy reads from the datagram our KITE server sends for it.
Texts throughKITE(const Texts &texts)
{
    const KITEDatagram::Datagram read =
        KITEDatagram::Read(KITEDatagram::MakeKITEIncomingCall(texts.name, texts.number));
    return {read.name, read.number};
}

// What our YAC listener reads from a peer that passes the call on as a YAC call.
Texts throughYAC(const Texts &texts)
{
    const YACMessage::Message read = YACMessage::Parse("@CALL" + texts.name.toUtf8() + '~' + texts.number.toUtf8());
    return {read.name, read.number};
}

// Another machine's address, as hostOf gives it: neither this host (127.0.0.1) nor none (our own
// source).
bool isRemote(const QHostAddress &host)
{
    return !host.isNull() && host != QHostAddress(QHostAddress::LocalHost);
}

void appendNew(QList<Texts> &list, Texts texts)
{
    if (!list.contains(texts))
        list.append(std::move(texts));
}

// The forms of one text that a server may send: as received and as shown. A record that was never
// converted has no shown form, and its empty text must not stand for one.
QList<QString> forms(const QString &received, const QString &shown)
{
    QList<QString> texts{received};
    if (shown != received && (!shown.trimmed().isEmpty() || received.trimmed().isEmpty()))
        texts.append(shown);
    return texts;
}

// Every name and number in which the call may come back: as received and as shown (our KITE
// server may send either, and so may a copy that passes it on), as a copy reads it from our NCID
// or KITE server, and as a copy that took it from one of them sends it on by NCID, KITE or YAC.
QList<Texts> spellingsOf(const CIDEntry &call)
{
    QList<Texts> firstHop;
    for (const QString &name : forms(call.CIDName, call.CIDConvertedName)) {
        for (const QString &number : forms(call.CIDNumber, call.CIDConvertedNumber)) {
            const Texts sent{name, number};
            appendNew(firstHop, sent);
            appendNew(firstHop, throughNCID(sent));
            appendNew(firstHop, throughKITE(sent));
        }
    }
    QList<Texts> spellings;
    for (const Texts &texts : std::as_const(firstHop)) {
        appendNew(spellings, texts);
        appendNew(spellings, throughNCID(texts));
        appendNew(spellings, throughKITE(texts));
        appendNew(spellings, throughYAC(texts));
    }
    return spellings;
}

}  // namespace

EchoMemory::EchoMemory(MonotonicClock clock, LocalAddresses localAddresses, LinkAddresses linkAddresses)
    : m_clock(clock ? std::move(clock) : MonotonicClock(steadyMilliseconds))
    , m_localAddresses(localAddresses ? std::move(localAddresses) : LocalAddresses(QNetworkInterface::allAddresses))
    , m_linkAddresses(linkAddresses ? std::move(linkAddresses) : LinkAddresses(NeighbourTable::Read))
    , m_seed(size_t(QRandomGenerator::system()->generate64()))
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

void EchoMemory::sent(const CIDEntry &call)
{
    const qint64 now = m_clock();
    forgetBefore(now);
    const size_t key = callKey(call.CIDName, call.CIDNumber, m_origin.value_or(QHostAddress()));
    const size_t shown = qHashMulti(m_seed, call.CIDConvertedName, call.CIDConvertedNumber);
    const auto known = m_byKey.constFind(key);
    if (known != m_byKey.cend()) {
        // Sent again: it moves to the end of the list, which stays in the order of sending.
        const std::list<Call>::iterator it = *known;
        m_calls.splice(m_calls.end(), m_calls, it);
        it->at = now;
        it->originPorts.removeAll(m_originPort);
        if (it->originPorts.size() >= MaxOriginPorts)
            it->originPorts.remove(0);
        it->originPorts.append(m_originPort);
        handOn(*it);
        it->linksSeen = m_linksReads;
        if (it->shown != shown) {
            unindex(*it);
            it->shown = shown;
            it->spellings = spellingKeys(call);
            index(*it);
        }
        return;
    }
    while (m_calls.size() >= size_t(MaxCalls))
        forgetOldest();
    const QHostAddress origin = m_origin.value_or(QHostAddress());
    Call fresh{.key = key,
               .received = spellingKey(call.CIDName, call.CIDNumber),
               .origin = origin,
               .shown = shown,
               .spellings = spellingKeys(call),
               .at = now,
               .repeatsSince = now,
               .originPorts = {m_originPort},
               .handedTo = {},
               .linksSeen = m_linksReads};
    handOn(fresh);
    index(fresh);
    const std::list<Call>::iterator it = m_calls.insert(m_calls.end(), std::move(fresh));
    m_byKey.insert(key, it);
    if (isRemote(origin))
        m_byReceived.insert(it->received, it);
}

bool EchoMemory::isEcho(const QHostAddress &from, bool fromOwnClient, const CIDEntry &call, quint16 fromPort)
{
    const qint64 now = m_clock();
    forgetBefore(now);
    if (!m_spellings.contains(spellingKey(call.CIDName, call.CIDNumber)))
        return false;
    const QHostAddress host = hostOf(from);
    // A peer that takes no call from us can't hand one back.
    if (!fromOwnClient && !isRecipient(host))
        return false;
    const auto own = m_byKey.constFind(callKey(call.CIDName, call.CIDNumber, host));
    if (own != m_byKey.cend())
        return isEchoFromOrigin(**own, fromPort, now);
    // One host may send one caller by a source at each of two addresses (its YAC sender at one, the
    // NCID server our client takes calls from at the other: IPv4 and IPv6, or two of one family): a
    // call that came from a remote address that may be this host's is told as one from this host.
    // Where several may be, any that makes it new does: a call is not dropped for what another
    // host sent.
    if (!isRemote(host))
        return true;
    const auto [first, last] = std::as_const(m_byReceived).equal_range(spellingKey(call.CIDName, call.CIDNumber));
    for (auto it = first; it != last; ++it) {
        Call &sentCall = **it;
        if (mayBeOneHost(host, sentCall.origin, sentCall) && !isEchoFromOrigin(sentCall, fromPort, now))
            return false;
    }
    return true;
}

// The call comes back from `sentCall`'s origin's host, from `fromPort`.
bool EchoMemory::isEchoFromOrigin(Call &sentCall, quint16 fromPort, qint64 now)
{
    // Another program of the origin's host (a second copy on the same machine) hands it back: a
    // fixed port the call never came from, on a host our servers handed it to. From a host we
    // didn't hand it to, it is another source of that host sending the same caller.
    if (fromPort != 0 && !sentCall.originPorts.contains(fromPort) && handedToOrigin(sentCall))
        return true;
    // The host that the call came from sends it again as it did then: a copy of the program
    // drops its own calls that come back, so this is a new one. A host that hands our calls back
    // all the same can't keep one circling: past MaxRepeats it is ours.
    if (now - sentCall.repeatsSince >= RememberMs) {
        sentCall.repeats = 0;
        sentCall.repeatsSince = now;
    }
    if (sentCall.repeats >= MaxRepeats)
        return true;
    ++sentCall.repeats;
    return false;
}

size_t EchoMemory::spellingKey(const QString &name, const QString &number) const
{
    return qHashMulti(m_seed, QStringView(name).trimmed(), QStringView(number).trimmed());
}

QList<size_t> EchoMemory::spellingKeys(const CIDEntry &call) const
{
    QList<size_t> keys;
    for (const Texts &texts : spellingsOf(call)) {
        const size_t key = spellingKey(texts.name, texts.number);
        if (!keys.contains(key))
            keys.append(key);
    }
    return keys;
}

size_t EchoMemory::callKey(const QString &name, const QString &number, const QHostAddress &origin) const
{
    return qHashMulti(m_seed, QStringView(name).trimmed(), QStringView(number).trimmed(), origin);
}

void EchoMemory::index(const Call &call)
{
    for (const size_t spelling : call.spellings)
        ++m_spellings[spelling];
}

void EchoMemory::unindex(const Call &call)
{
    for (const size_t spelling : call.spellings) {
        const auto it = m_spellings.find(spelling);
        if (it != m_spellings.end() && --*it <= 0)
            m_spellings.erase(it);
    }
}

void EchoMemory::forgetOldest()
{
    const Call &oldest = m_calls.front();
    unindex(oldest);
    m_byKey.remove(oldest.key);
    m_byReceived.remove(oldest.received, m_calls.begin());
    m_calls.pop_front();
}

void EchoMemory::forgetBefore(qint64 now)
{
    while (!m_calls.empty() && now - m_calls.front().at >= RememberMs)
        forgetOldest();
}

bool EchoMemory::isRecipient(const QHostAddress &host)
{
    if (!m_recipients)
        return false;
    const QList<QHostAddress> recipients = m_recipients();
    return std::any_of(recipients.cbegin(), recipients.cend(),
                       [&](const QHostAddress &recipient) { return hostOf(recipient) == host; });
}

// Keeps whom our servers hand `call` to now, from the origin m_origin.
void EchoMemory::handOn(Call &call)
{
    if (call.handedToOrigin || !m_origin || !m_recipients)
        return;
    const bool remoteOrigin = isRemote(*m_origin);
    QList<QHostAddress> others;
    for (const QHostAddress &recipient : m_recipients()) {
        const QHostAddress at = hostOf(recipient);
        if (at == *m_origin) {
            call.handedToOrigin = true;
            call.handedTo.clear();
            return;
        }
        if (remoteOrigin && isRemote(at))
            others.append(at);
    }
    if (others.isEmpty())
        return;
    // Calls handed on one after another mostly go to the same recipients: they share one list.
    if (!m_handedTo || *m_handedTo != others)
        m_handedTo = std::make_shared<const QList<QHostAddress>>(std::move(others));
    if (call.handedTo.contains(m_handedTo))
        return;
    if (call.handedTo.size() >= MaxSendings)
        call.handedTo.remove(0);
    call.handedTo.append(m_handedTo);
}

// Whether our servers handed `call` to its origin's host at any sending: a recipient at its
// address, or at another that may be that host's, as the neighbour tables tell now (a host we
// wrote to is in them by now, also when they lacked it as we handed the call on).
bool EchoMemory::handedToOrigin(Call &call)
{
    const auto mayBeOrigin = [&](const QHostAddress &at) { return mayBeOneHost(call.origin, at, call); };
    if (!call.handedToOrigin) {
        call.handedToOrigin = std::any_of(call.handedTo.cbegin(), call.handedTo.cend(), [&](const auto &recipients) {
            return std::any_of(recipients->cbegin(), recipients->cend(), mayBeOrigin);
        });
    }
    if (call.handedToOrigin)
        call.handedTo.clear();
    return call.handedToOrigin;
}

// Whether two remote addresses may be one host's. Of one family: the neighbour tables give both
// the same link-layer address (a host's temporary IPv6 addresses, a laptop's two IPv4 addresses).
// Of the two families: the same link-layer address, or neither has one (a host on another network,
// beyond a router, can't be told from any other there), or one is on a link without link-layer
// addresses (the far end of a tunnel can't be told from any host). One on our link and one the
// tables lack are two hosts': a host on our link by one family is on it by the other, and it has
// spoken to us or taken our calls lately, so the kernel knows it.
bool EchoMemory::mayBeOneHost(const QHostAddress &one, const QHostAddress &other, const Call &call)
{
    const QByteArray oneLink = linkOf(one, call);
    if (one.protocol() == other.protocol())
        return !oneLink.isEmpty() && oneLink != NeighbourTable::Unaddressed && linkOf(other, call) == oneLink;
    const QByteArray otherLink = linkOf(other, call);
    if (oneLink == NeighbourTable::Unaddressed || otherLink == NeighbourTable::Unaddressed)
        return true;
    return oneLink == otherLink;
}

QByteArray EchoMemory::linkOf(const QHostAddress &address, const Call &call)
{
    const NeighbourTable::LinkAddresses &known = links(false);
    const auto found = known.constFind(address);
    if (found != known.cend())
        return *found;
    // A host that spoke to us since the tables were read is in them by now, and so is one our
    // servers wrote to since `call` went out: they lack it when read before.
    const bool readBeforeSent = call.linksSeen == m_linksReads;
    const qint64 wait = std::max(readBeforeSent ? LinkRereadSoonMs : LinkRereadMs, LinkReadShare * m_linksReadMs);
    if (m_clock() - *m_linksRead >= wait)
        return links(true).value(address);
    return {};
}

const NeighbourTable::LinkAddresses &EchoMemory::links(bool again)
{
    const qint64 now = m_clock();
    if (again || !m_linksRead || now - *m_linksRead >= LinkAddressesMs) {
        m_linksRead = now;
        ++m_linksReads;
        m_links = m_linkAddresses();
        // The kernel's addresses are as hostOf gives them; others (a scope, an IPv4-mapped IPv6
        // address) are spelt so, and two spellings of one address that disagree tell nothing.
        QList<std::pair<QHostAddress, QByteArray>> respelt;
        for (auto it = m_links.begin(); it != m_links.end();) {
            if (isPlain(it.key())) {
                ++it;
                continue;
            }
            respelt.append({plain(it.key()), it.value()});
            it = m_links.erase(it);
        }
        for (const auto &[at, link] : std::as_const(respelt)) {
            const auto known = m_links.constFind(at);
            m_links.insert(at, known == m_links.cend() || *known == link ? link : QByteArray());
        }
        m_linksReadMs = m_clock() - now;
    }
    return m_links;
}

EchoMemory::Origin::Origin(EchoMemory &memory, const QHostAddress &from, quint16 port)
    : mMemory(memory)
    , mOuter(memory.m_origin)
    , mOuterPort(memory.m_originPort)
{
    memory.m_origin = memory.hostOf(from);
    memory.m_originPort = port;
}

EchoMemory::Origin::~Origin()
{
    mMemory.m_origin = mOuter;
    mMemory.m_originPort = mOuterPort;
}
