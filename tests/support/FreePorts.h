#pragma once

// Ports that nothing on 127.0.0.1 uses at the moment of asking, for a test's own listeners.

#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>

inline quint16 freeTcpPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

inline quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::LocalHost, 0) ? probe.localPort() : 0;
}
