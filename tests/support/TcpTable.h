#pragma once

// This network namespace's TCP connections as the system lists them in /proc/net/tcp and
// /proc/net/tcp6: what a test reads to see what a program keeps of its connections (a
// connection that still holds what waits to be sent is in FIN_WAIT1 after its close).

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <cstring>
#include <functional>

struct TcpConnection
{
    QHostAddress localAddress;  // IPv4 addresses as IPv4, also on an IPv6 socket
    quint16 localPort = 0;
    QHostAddress remoteAddress;
    quint16 remotePort = 0;
    QString state;  // "ESTABLISHED", "FIN_WAIT1", ...
};

// An address as the tables write it: 8 or 32 hex digits, each 4 bytes in network order read as
// one number of this machine's byte order. An IPv4-mapped IPv6 address is its IPv4 address.
inline QHostAddress tcpTableAddress(const QByteArray &hex)
{
    Q_IPV6ADDR bytes{};
    const qsizetype words = hex.size() / 8;
    for (qsizetype i = 0; i < words && i < 4; ++i) {
        const quint32 raw = hex.mid(i * 8, 8).toUInt(nullptr, 16);
        std::memcpy(&bytes[i * 4], &raw, sizeof raw);
    }
    if (words == 1) {
        quint32 ipv4 = 0;
        std::memcpy(&ipv4, &bytes[0], sizeof ipv4);
        return QHostAddress(qFromBigEndian(ipv4));
    }
    bool mapped = false;
    const QHostAddress address(bytes);
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4) : address;
}

inline QList<TcpConnection> tcpConnections()
{
    static const QStringList names{
        QStringLiteral("?"),         QStringLiteral("ESTABLISHED"), QStringLiteral("SYN_SENT"),
        QStringLiteral("SYN_RECV"),  QStringLiteral("FIN_WAIT1"),   QStringLiteral("FIN_WAIT2"),
        QStringLiteral("TIME_WAIT"), QStringLiteral("CLOSE"),       QStringLiteral("CLOSE_WAIT"),
        QStringLiteral("LAST_ACK"),  QStringLiteral("LISTEN"),      QStringLiteral("CLOSING")};
    const auto endpoint = [](const QByteArray &text, QHostAddress &address, quint16 &port) {
        const qsizetype colon = text.indexOf(':');
        address = tcpTableAddress(text.left(colon));
        port = text.mid(colon + 1).toUShort(nullptr, 16);
    };
    QList<TcpConnection> connections;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();  // the headings
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 4)
                continue;
            TcpConnection c;
            endpoint(fields[1], c.localAddress, c.localPort);
            endpoint(fields[2], c.remoteAddress, c.remotePort);
            c.state = names.value(fields[3].toInt(nullptr, 16), QString::fromLatin1(fields[3]));
            connections.append(c);
        }
    }
    return connections;
}

// The states of the connections that `wanted` picks, sorted, read until two readings agree: the
// system lists its table a part at a time, and while other connections come and go (other tests
// run beside this one) a reading may leave an entry out or list it twice.
inline QStringList tcpStates(const std::function<bool(const TcpConnection &)> &wanted)
{
    const auto read = [&wanted] {
        QStringList states;
        for (const TcpConnection &c : tcpConnections()) {
            if (wanted(c))
                states.append(c.state);
        }
        states.sort();
        return states;
    };
    QStringList last = read();
    for (int reading = 0; reading < 50; ++reading) {
        QStringList next = read();
        if (next == last)
            break;
        last = std::move(next);
    }
    return last;
}
