#pragma once

// An NCID server played by a test for the real program, which connects to it as its NCID client,
// and what the test reads back of the program's call log.

#include "ProgramRun.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// The settings of a program that takes the calls of the NCID server at 127.0.0.1 `port`, with call
// history accepted and its calls stored.
inline QByteArray clientSettings(quint16 port)
{
    return "NCIDClient=TRUE\nNCIDClient.ClientServerIP=127.0.0.1\nNCIDClient.ClientServerPort="
           + QByteArray::number(port) + "\nNCIDClientAcceptCalls=TRUE\nNCIDClientLogCalls=TRUE\n";
}

// An NCID server of the test on 127.0.0.1: each connection it accepts gets the greeting and what
// `replay` gives for it (by the connection's index, 0 for the first).
class TestServer
{
public:
    TestServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *peer = server.nextPendingConnection()) {
                peers.append(peer);
                peer->write(replay(int(peers.size() - 1)));
            }
        });
    }
    quint16 port() const { return server.serverPort(); }

    std::function<QByteArray(int)> replay;
    QTcpServer server;
    QList<QPointer<QTcpSocket>> peers;
};

inline QByteArray lines(const QByteArrayList &lines)
{
    return lines.join("\r\n") + "\r\n";
}

// The call log's rows, "date|name|number" each, sorted, through the sqlite3 shell.
inline QStringList storedRows(const QString &database)
{
    QStringList rows =
        sqliteShell(database, QStringLiteral("select CIDDATE || '|' || CIDNAME || '|' || CIDNUMBER from CALLLOG"));
    rows.sort();
    return rows;
}
