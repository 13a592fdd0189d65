#pragma once

// The NCID client: it connects to an NCID server and takes its calls and messages. A call line
// becomes a live call, a log line (the server's call history) a logged call when call history is
// accepted, and the greeting and text messages go into the message history. Until the server
// sends data it closes and opens the connection again every ReconnectPeriod.
//
// A server replays its log at every connection, right after its greeting, as fast as it can write
// it; a server whose send buffer fills may damage its stream. So the client takes what arrives off
// the socket at once, however long the calls take to handle, and handles the lines it holds a
// slice at a time between other events. Replayed calls are read strictly (NCIDLines::ReadLogCall)
// and stored a slice at a time. k identical calls of one minute in a replay are k calls. What a
// replay brings that can't be stored (calls stored before, lines without a valid date, lines that
// can't be read) is counted and logged in a line or two when the replay ends: at the server's
// end-of-log line, the first live call, the end of the connection, or after ReplayQuietPeriod
// without a log line (servers before NCID 1.0 say nothing).

#include "processing/Pipeline.h"
#include "sources/MessageHistory.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

class PeerFilter;
class QTcpSocket;
class QTimer;

class NCIDClientProtocol final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NCIDClientProtocol)

public:
    // What the socket reads ahead of the client while the lines it holds are at their bound.
    static constexpr qint64 ReadChunkBytes = 16 * 1024;
    // How long one slice of waiting lines may take before other events have their turn, in ms:
    // short enough that the remote control and the windows answer at once, long enough that the
    // list is not drawn anew after every few calls.
    static constexpr int SliceMs = 10;

    explicit NCIDClientProtocol(QObject *parent = nullptr);
    ~NCIDClientProtocol() override;

    QString ClientServerIP = QStringLiteral("255.255.255.255");  // the NCID server (address or host name)
    qint32 ClientServerPort = 3333;                              // its TCP port
    // Milliseconds between attempts while the server sends nothing.
    int ReconnectPeriod = 30000;
    // Milliseconds without a log line after which a replay counts as over.
    int ReplayQuietPeriod = 2000;
    // The most the client holds of lines received and not handled yet, in bytes of memory (and one
    // read more): a replay of several hundred thousand calls. Past it, the socket reads at most
    // ReadChunkBytes ahead until the client has handled half of it; the rest waits in the system.
    qint64 MaxWaitingBytes = 64 * 1024 * 1024;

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
    // The memory that the lines received and not handled yet hold, in bytes.
    qint64 waitingBytes() const { return mWaitingBytes; }
    // Handles every line received and not handled yet, now: the program quits, and a call the
    // server sent must not be lost with it.
    void HandleWaitingLines();

signals:
    // The shell opens the message window with this title over NCIDMessages when none is open. From
    // the menu it also shows and raises the open one; after a new message it leaves an open window
    // where it is (the window adds the message itself).
    void messageWindowWanted(const QString &title, bool fromMenu);

private:
    struct Replay;
    // The lines of one read, or of a part of a long one, one after the other in one buffer: a
    // buffer of its own would cost a short line tens of bytes more than its text. A part with no
    // lines marks the end of a connection.
    struct Waiting
    {
        QHostAddress peer;
        quint16 peerPort = 0;
        QByteArray text;      // the lines without their CR LF
        QList<quint32> ends;  // where each line ends in text
        qsizetype next = 0;   // the first line not handled yet
        qint64 cost = 0;      // the memory it holds, counted in mWaitingBytes
    };

    void Event_Error();
    void Event_DataAvailable();
    void PerformAction();
    void armReconnect();
    void setKeepAlive();
    void takeReceived(bool whateverWaits = false);
    void keepWaiting(Waiting &part);
    void connectionEnds();
    void handleWaiting(bool allOfThem);
    void handleLine(const QString &line, const QHostAddress &peer, quint16 peerPort);
    void handleLogLine(const QString &line, const QHostAddress &peer, quint16 peerPort);
    void handleLogged();
    void endReplay();
    void writeSummaries();
    void noteDropped(const QString &line);
    void addMessage(const QString &text);

    QTcpSocket *mSocket;
    // Restarted rather than replaced: a new timer and a restarted one behave alike.
    QTimer *ResubscribeTimer;
    QByteArray mLineBuffer;  // the text of this connection after its last CR LF
    // The lines received and not handled yet, a part of a read at a time, oldest first; a part
    // with no lines marks the end of a connection.
    std::deque<Waiting> mWaiting;
    qint64 mWaitingBytes = 0;  // the memory they hold
    // They have held enough that the memory freed once they are handled goes back to the system.
    bool mTrimDue = false;
    bool mReadPaused = false;  // the socket reads no more than ReadChunkBytes ahead
    QTimer *mNextSlice;        // handles the next slice of waiting lines
    // The replayed calls read and not yet handed to the pipeline, and how many to hand over at
    // once (more while the pipeline takes them quickly).
    QList<Globals::LoggedCall> mLogged;
    qsizetype mLoggedAtOnce = 64;
    // The replay under way: what it brought that could not be stored, and how often each call
    // (name, number and minute) came in it. Null between replays.
    std::unique_ptr<Replay> mReplay;
    bool mReplayRead = false;  // the slice under way brought a log line
    bool mInSlice = false;     // a slice of waiting lines is being handled
    // The summaries of replays that ended in the slice under way, for the log once its calls are
    // committed.
    struct Summary
    {
        QHostAddress peer;
        QString kind;
        QString line;
    };
    QList<Summary> mSummaries;
    QTimer *mReplayQuiet;     // ends it after ReplayQuietPeriod without a log line
    QString mNotFoundLogged;  // the server name last logged as not found
    // The port last logged as no TCP port.
    std::optional<qint32> mRefusedPort;
};
