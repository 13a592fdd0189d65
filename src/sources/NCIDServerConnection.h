#pragma once

// One NCID client accepted by the NCID server: its greeting, a moment to hear its HELLO lines, the
// replay of the call log as the client takes it, then the lines the server hands it. Whatever
// else the client sends is read and thrown away.

#include "records/CIDEntry.h"
#include "sources/NCIDLines.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>

class CallLogReader;
class PeerFilter;
class QTcpSocket;
class QTimer;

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
    // How long the client may take to say "HELLO: CMD: no_log" before its call log is sent.
    static constexpr int HelloWaitMs = 10;
    // The replay writes more only while less than this waits to be sent: a client that reads
    // slowly, or not at all, holds no more of its call log than this.
    static constexpr qint64 ReplayBufferBytes = 128 * 1024;
    // One read of the call log takes at most this many rows and makes at most about this many
    // bytes of lines.
    static constexpr qint64 ReplaySliceRows = 1000;
    static constexpr qsizetype ReplaySliceBytes = 32 * 1024;
    // After this many milliseconds of replay work the event loop gets its turn.
    static constexpr qint64 ReplayTurnMs = 5;
    // The program opens the call log at the path again only once nothing reads the one it let go
    // of (moved and linked back), and its calls wait meanwhile: a client whose replay still reads
    // that one this long after (seen at a check every LetGoCheckMs) is dropped.
    static constexpr qint64 LetGoReplayMs = 10000;
    static constexpr int LetGoCheckMs = 1000;

    // Takes over `socket`, an accepted connection. What the client causes in the log goes through
    // `peers`, which must outlive this object.
    NCIDServerConnection(QTcpSocket *socket, PeerFilter &peers, QObject *parent);
    ~NCIDServerConnection() override;

    // An address as text; an IPv4 peer of the dual-stack listener without its IPv6-mapped form.
    static QString addressText(const QHostAddress &peer);

    // The client's address, as addressText gives it.
    QString remoteAddress() const;
    bool isConnected() const;

    // A client has been accepted: the greeting, then `greeted`; when the settings ask for a
    // replay, the client has HelloWaitMs to decline it, and the replay of the newest logged calls
    // (as they stood now) follows as the client takes it. Then the two lines that end the
    // start-up.
    void Event_Connected();

    // Writes one line, built whole, when the client is still connected. During the start-up it
    // waits and follows the start-up's last line.
    void writeLine(const QByteArray &line);

    // Closes the connection once what was written has gone out, or after CloseWaitMs.
    void disconnectFromClient();
    static constexpr int CloseWaitMs = 5000;

signals:
    void greeted();
    // The client went away, the connection failed or it was dropped; emitted once.
    void gone();

private:
    // The client's HELLO lines are over, or their time is.
    void helloOver(bool noLog);
    // Writes the next slices of the replay while the client keeps up.
    void pumpReplay();
    // Drops the client whose replay has read a call log let go of for LetGoReplayMs.
    void checkLetGo();
    // The log line of one logged row, appended to `out`.
    void appendLogLine(QByteArray &out, QByteArrayView date, QByteArrayView number, QByteArrayView name);
    void endReplay();
    // The replay's end line (or the line that says there is none), the start-up's end, then the
    // lines that waited for them.
    void finishStartup(QByteArrayView endOfLog);
    void send(QByteArrayView bytes);
    void checkBacklog();
    void Event_Error();
    void drainInput();
    void drop(const QString &reason);

    QTcpSocket *mSocket;
    PeerFilter &mPeers;
    // Kept: the socket forgets them once closed.
    QHostAddress mPeer;
    QString mAddress;  // as addressText gives it
    QTimer *mHelloTimer;
    QTimer *mNextTurn;  // the replay goes on after the event loop's turn
    QTimer *mLetGoCheck;
    QElapsedTimer mReadingLetGo;  // since the replay was seen reading a call log let go of
    NCIDLines::HelloReader mHello;
    std::unique_ptr<CallLogReader> mReplay;  // while the call log is being replayed
    bool mConverted = false;                 // the replay sends converted names
    CIDEntry mConversion;                    // a replayed row's name and number, to convert
    int mUndated = 0;                        // replayed rows without a valid date and time
    QByteArray mHeld;                        // lines handed over during the start-up
    // Start-up bytes that still waited to be sent when the start-up ended: their size follows from
    // the settings, not from the client, and a client may take its time over them.
    qint64 mStartupBytes = 0;
    bool mInStartup = false;
    bool mHearing = false;  // the client's HELLO lines are awaited
    bool mGone = false;
};
