#pragma once

// Ports that nothing on this host uses at the moment of asking, for listeners of the test's own or
// of a copy of the program it starts. They come from below the system's range of ports for
// outgoing connections (32768 and up on Linux): a port of that range, free when asked, may be
// given to any program's next outgoing connection before the listener binds it. A port is handed
// out once per test process.

#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <QUdpSocket>

#include <random>

namespace FreePorts {

inline constexpr quint16 First = 20000;
inline constexpr quint16 Last = 32000;

template <typename Probe>
quint16 take(Probe probe)
{
    static QSet<quint16> handedOut;
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(First, Last);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto port = quint16(pick(random));
        if (!handedOut.contains(port) && probe(port)) {
            handedOut.insert(port);
            return port;
        }
    }
    return 0;
}

}  // namespace FreePorts

inline quint16 freeTcpPort()
{
    return FreePorts::take([](quint16 port) {
        QTcpServer probe;
        return probe.listen(QHostAddress::Any, port);
    });
}

inline quint16 freeUdpPort()
{
    return FreePorts::take([](quint16 port) {
        QUdpSocket probe;
        return probe.bind(QHostAddress::Any, port);
    });
}
