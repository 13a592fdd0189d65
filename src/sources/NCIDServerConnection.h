#pragma once

// One NCID client accepted by the NCID server: its greeting and replay of the call log, then the
// lines the server hands it. Whatever the client sends is read and thrown away.

#include "records/CIDEntry.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QHostAddress;
class QTcpSocket;

class NCIDServerConnection final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NCIDServerConnection)

public:
    // The most a client may leave unread beyond its start-up lines before it is dropped: a client
    // that stops reading must not make the program hold every later call for it.
    static constexpr qint64 MaxBacklogBytes = 1024 * 1024;
    // What is taken off the socket at a time; the rest waits in the system's buffer.
    static constexpr qint64 ReadChunkBytes = 4096;

    // Takes over `socket`, an accepted connection.
    NCIDServerConnection(QTcpSocket *socket, QObject *parent);
    ~NCIDServerConnection() override;

    // An address as text; an IPv4 peer of the dual-stack listener without its IPv6-mapped form.
    static QString addressText(const QHostAddress &peer);

    // The client's address, as addressText gives it.
    QString remoteAddress() const;
    bool isConnected() const;

    // A client has been accepted: the greeting, then `greeted`, then the replay of the newest
    // logged calls when the settings ask for it, then the two lines that end the start-up.
    void Event_Connected();

    // Writes one line, built whole, when the client is still connected.
    void writeLine(const QByteArray &line);

    // Closes the connection once what was written has gone out, or after CloseWaitMs.
    void disconnectFromClient();
    static constexpr int CloseWaitMs = 5000;

signals:
    void greeted();
    // The client went away, the connection failed or it was dropped; emitted once.
    void gone();

private:
    void replayCallLog();
    // The log line of one logged call.
    void SendCallToClients(const CIDEntry &entry);
    void Event_Error();
    void drainInput();
    void drop(const QString &reason);

    QTcpSocket *mSocket;
    QString mAddress;  // kept: the socket forgets it once closed
    // Bytes of the greeting, the replay and the end lines: their size follows from the settings,
    // not from the client, and a client may take its time over them.
    qint64 mStartupBytes = 0;
    bool mInStartup = false;
    bool mGone = false;
};
