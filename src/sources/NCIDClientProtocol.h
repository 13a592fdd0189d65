#pragma once

// The NCID client: it connects to an NCID server and takes its calls and messages. A call line
// becomes a live call, a log line (the server's call history) a logged call when call history is
// accepted, and the greeting and text messages go into the message history. Until the server
// sends data it closes and opens the connection again every ReconnectPeriod.
//
// A server replays its log at every connection, right after its greeting. What a replay brings that
// can't be stored (calls stored before, lines without a valid date, lines that can't be read) is
// counted and logged in a line or two when the replay ends: at the server's end-of-log line, the
// first live call, the end of the connection, or after ReplayQuietPeriod without a log line
// (servers before NCID 1.0 say nothing).

#include "sources/MessageHistory.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class CallLogTally;
class PeerFilter;
class QTcpSocket;
class QTimer;

class NCIDClientProtocol final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NCIDClientProtocol)

public:
    // What the socket reads ahead of the data handler, in bytes: one line's worth, so that a
    // server replaying a long log is taken a slice at a time between other events.
    static constexpr qint64 ReadChunkBytes = 16 * 1024;

    explicit NCIDClientProtocol(QObject *parent = nullptr);
    ~NCIDClientProtocol() override;

    QString ClientServerIP = QStringLiteral("255.255.255.255");  // the NCID server (address or host name)
    qint32 ClientServerPort = 3333;                              // its TCP port
    // Milliseconds between attempts while the server sends nothing.
    int ReconnectPeriod = 30000;
    // Milliseconds without a log line after which a replay counts as over.
    int ReplayQuietPeriod = 2000;

    // The greeting and text messages of the server, oldest first; the message window shows it.
    MessageHistory NCIDMessages;

    // The network sources' shared gate, which the owner sets: live calls that are our own coming
    // back are dropped there, and what the server sends wrong is logged per peer. Null: every
    // live call is processed and every drop logged.
    PeerFilter *peers = nullptr;

    // Drops the connection there is, arms the reconnect timer and begins a new connection to
    // ClientServerIP, ClientServerPort. A port outside 1 to 65535 is logged, once while it stays,
    // and nothing is tried until the next call.
    void ConnectToServer();
    // Drops the reconnect timer and the connection; nothing reconnects until ConnectToServer.
    void DisconnectFromServer();
    // Asks for the message window over NCIDMessages: from the menu (`fromMenu`), or after a new
    // message.
    void DisplayMessageWindow(bool fromMenu = true);

    // Whether the reconnect timer is counting down.
    bool reconnectArmed() const;

signals:
    // The shell opens the message window with this title over NCIDMessages when none is open. From
    // the menu it also shows and raises the open one; after a new message it leaves an open window
    // where it is (the window adds the message itself).
    void messageWindowWanted(const QString &title, bool fromMenu);

private:
    void Event_Error();
    void Event_DataAvailable();
    void PerformAction();
    void armReconnect();
    void setKeepAlive();
    void handleLine(const QString &line);
    void endReplay();
    void noteDropped(const QString &line);
    void addMessage(const QString &text);

    QTcpSocket *mSocket;
    // Restarted rather than replaced: a new timer and a restarted one behave alike.
    QTimer *ResubscribeTimer;
    QByteArray mLineBuffer;  // the text of this connection after its last CR LF
    // The replay under way: what it brought that could not be stored. Null between replays.
    std::unique_ptr<CallLogTally> mReplay;
    qint64 mReplayUndated = 0;     // its log lines without a valid date
    qint64 mReplayUnreadable = 0;  // its lines that had no form the client could read
    bool mReplayRead = false;      // the read under way brought a log line
    QTimer *mReplayQuiet;          // ends it after ReplayQuietPeriod without a log line
    QString mNotFoundLogged;       // the server name last logged as not found
    // The port last logged as no TCP port.
    std::optional<qint32> mRefusedPort;
};
