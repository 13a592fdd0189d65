/*
 * Reads the kernel's neighbour entries over a NETLINK_ROUTE socket. Read sends one RTM_GETNEIGH
 * dump request tagged with a fresh sequence number, then receives datagrams and hands each to
 * Parse until it reports Done or Failed. Parse walks the netlink messages of one datagram,
 * counting them across all chunks through `messages`, and passes each RTM_NEWNEIGH body of that
 * sequence to readEntry, which pulls out the destination and link-layer attributes and records
 * them through add. The table fills across chunks; a failure, timeout or truncated datagram makes
 * Read return an empty table instead of what was read so far.
 */
#include "sources/NeighbourTable.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace NeighbourTable {

namespace {

// A dump's chunk is at most 32 KiB; a larger one is read as a failure, not in part.
constexpr qsizetype ChunkBytes = 64 * 1024;

// Reads a struct from bytes that may not be aligned for it.
template <typename T>
T readAt(const char *at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

void add(LinkAddresses &table, const QHostAddress &address, const QByteArray &link)
{
    const auto known = table.find(address);
    // The first link-layer address seen for an IP address is kept while there is room; a different
    // one later empties it, and since any later one differs from empty it stays empty, e.g.
    // Unaddressed on one link and a hardware address on another.
    if (known == table.end()) {
        if (table.size() < MaxAddresses)
            table.insert(address, link);
    } else if (*known != link) {
        known->clear();
    }
}

// One RTM_NEWNEIGH message's body: its ndmsg and attributes.
void readEntry(const char *body, qsizetype size, LinkAddresses &table)
{
    constexpr qsizetype header = NLMSG_ALIGN(sizeof(ndmsg));
    if (size < qsizetype(sizeof(ndmsg)))
        return;
    const auto entry = readAt<ndmsg>(body);
    if (entry.ndm_family != AF_INET && entry.ndm_family != AF_INET6)
        return;
    QByteArray destination;
    QByteArray link;
    for (qsizetype at = header; at + qsizetype(sizeof(rtattr)) <= size;) {
        const auto attribute = readAt<rtattr>(body + at);
        const qsizetype length = attribute.rta_len;
        // Each attribute must fit whole in the body: a length shorter than its own header, or one
        // running past the end, drops the whole entry, and it also keeps the loop from stalling on
        // a zero length.
        if (length < qsizetype(sizeof(rtattr)) || length > size - at)
            return;
        const QByteArray payload(body + at + RTA_LENGTH(0), length - qsizetype(RTA_LENGTH(0)));
        if (attribute.rta_type == NDA_DST)
            destination = payload;
        else if (attribute.rta_type == NDA_LLADDR)
            link = payload;
        // Attributes start on 4-byte boundaries: a 6-byte address has rta_len 10, so `at` moves on
        // by 12.
        at += RTA_ALIGN(length);
    }
    const qsizetype addressBytes = entry.ndm_family == AF_INET ? 4 : 16;
    // A destination of the wrong size for the family, or none at all, leaves the entry out.
    if (destination.size() != addressBytes)
        return;
    QHostAddress address;
    if (entry.ndm_family == AF_INET)
        address.setAddress(qFromBigEndian<quint32>(destination.constData()));
    else
        address.setAddress(reinterpret_cast<const quint8 *>(destination.constData()));
    // A point-to-point link's IPv4 entry is for no address; a multicast one is no host's.
    if (address == QHostAddress(QHostAddress::AnyIPv4) || address == QHostAddress(QHostAddress::AnyIPv6)
        || address.isMulticast())
        return;
    // Where the kernel sends without resolving (a tunnel, a link with ARP off), the address it gives
    // is the link's own, or none: no machine's.
    if (entry.ndm_state & NUD_NOARP) {
        add(table, address, Unaddressed);
        return;
    }
    if (link.isEmpty() || link.size() > MaxLinkAddressBytes
        || std::all_of(link.cbegin(), link.cend(), [](char byte) { return byte == 0; }))
        return;
    add(table, address, link);
}

}  // namespace

Chunk Parse(QByteArrayView bytes, quint32 sequence, LinkAddresses &table, qsizetype &messages)
{
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    while (size - at >= qsizetype(sizeof(nlmsghdr))) {
        const auto message = readAt<nlmsghdr>(data + at);
        const qsizetype length = message.nlmsg_len;
        // `messages` counts across every chunk of one dump, so a dump that never ends fails once
        // it passes MaxMessages.
        if (length < qsizetype(sizeof(nlmsghdr)) || length > size - at || ++messages > MaxMessages)
            return Chunk::Failed;
        // Messages of other sequence numbers are stepped over without being read.
        if (message.nlmsg_seq == sequence) {
            if (message.nlmsg_type == NLMSG_DONE)
                return Chunk::Done;
            if (message.nlmsg_type == NLMSG_ERROR)
                return Chunk::Failed;
            if (message.nlmsg_type == RTM_NEWNEIGH)
                readEntry(data + at + NLMSG_HDRLEN, length - qsizetype(NLMSG_HDRLEN), table);
        }
        // The last message's padding may be missing from the datagram, so the step stops at its
        // end and `at` lands exactly on size.
        at += std::min<qsizetype>(NLMSG_ALIGN(length), size - at);
    }
    // Leftover bytes too few for a header mean a malformed chunk.
    return at == size ? Chunk::More : Chunk::Failed;
}

LinkAddresses Read()
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return {};
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } const closer{fd};
    // ReplyWaitMs split into seconds and microseconds: 1000 gives {1, 0}. A recvfrom that waits
    // longer returns -1 and Read returns empty.
    const timeval wait{ReplyWaitMs / 1000, (ReplyWaitMs % 1000) * 1000};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait)) != 0)
        return {};

    static std::atomic<quint32> requests{0};
    // A fresh number for each Read, also across threads, so that replies to another request are
    // not taken for this one's.
    const quint32 sequence = ++requests;
    struct
    {
        nlmsghdr header;
        ndmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    // AF_UNSPEC asks for the IPv4 and IPv6 tables in one dump.
    request.body.ndm_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof(kernel))
        != ssize_t(request.header.nlmsg_len))
        return {};

    LinkAddresses table;
    qsizetype messages = 0;
    QByteArray chunk(ChunkBytes, Qt::Uninitialized);
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromSize = sizeof(from);
        // With MSG_TRUNC the datagram's full length is returned even when it exceeds the buffer,
        // which is how a chunk over ChunkBytes is seen and failed.
        const ssize_t received = ::recvfrom(fd, chunk.data(), size_t(chunk.size()), MSG_TRUNC,
                                            reinterpret_cast<sockaddr *>(&from), &fromSize);
        if (received < 0 || received > chunk.size())
            return {};
        // Only the kernel answers a dump: anything else and the tables are not known.
        if (from.nl_pid != 0)
            return {};
        switch (Parse(QByteArrayView(chunk.constData(), received), sequence, table, messages)) {
        case Chunk::Done:
            return table;
        case Chunk::Failed:
            return {};
        case Chunk::More:
            break;
        }
    }
}

}  // namespace NeighbourTable
