#pragma once

// The kernel's neighbour tables (ARP for IPv4, NDP for IPv6): the link-layer address of each IP
// address on this host's links that it has talked to lately. Read by an rtnetlink dump, with no
// other program; Parse is the pure part, one received chunk of the dump at a time.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QHostAddress>

namespace NeighbourTable {

// An IP address -> its link-layer address; empty where its entries disagree (the address on two
// links with two link-layer addresses), so that nothing is told by it.
using LinkAddresses = QHash<QHostAddress, QByteArray>;

// The longest link-layer address the kernel knows (MAX_ADDR_LEN).
constexpr qsizetype MaxLinkAddressBytes = 32;
// What an address on a link without link-layer addresses (a tunnel, a point-to-point link, where
// the kernel sends without resolving) is given: it is there, but no machine is told by it. Longer
// than any link-layer address.
inline const QByteArray Unaddressed = QByteArray(MaxLinkAddressBytes + 1, '\xff');

// How many addresses are read at most: a table larger than that is read in part, and the
// addresses left out are not known.
constexpr qsizetype MaxAddresses = 16 * 1024;
// How many messages one dump may take, entries or not.
constexpr qsizetype MaxMessages = 4 * MaxAddresses;
// How long a reply is waited for.
constexpr int ReplyWaitMs = 1000;

enum class Chunk { More, Done, Failed };

// Adds the neighbour entries of one chunk of a dump's messages (those of the request `sequence`) to
// `table`, at most MaxAddresses; an entry of a link without link-layer addresses is Unaddressed,
// and entries without a link-layer address (one being resolved or that failed) or with one of zeros
// are left out, as are multicast ones. `messages` counts the messages read. Done at the dump's end,
// Failed at an error or a malformed message.
Chunk Parse(QByteArrayView bytes, quint32 sequence, LinkAddresses &table, qsizetype &messages);

// This host's neighbour tables as they are now; empty when they can't be read.
LinkAddresses Read();

}  // namespace NeighbourTable
