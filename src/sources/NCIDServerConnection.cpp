#include "sources/NCIDServerConnection.h"

#include "processing/NameConversion.h"
#include "processing/Numbers.h"
#include "records/CallLogReader.h"
#include "records/Globals.h"
#include "records/Guarded.h"
#include "sources/PeerFilter.h"

#include "ringmarkx_version.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// NCID 1.x clients show their history only once the start-up exchange has ended.
constexpr QByteArrayView EndOfCallLogLine("250 End of call log\r\n");
constexpr QByteArrayView NoCallLogLine("251 Call log not sent\r\n");
constexpr QByteArrayView EndOfStartupLine("300 End of connection startup\r\n");

// A stored number as the replay sends it: its digits alone when it has any ("Private" stays).
QByteArrayView strippedNumber(QByteArrayView number, QByteArray &digits)
{
    digits.clear();
    for (const char c : number) {
        if (c >= '0' && c <= '9')
            digits.append(c);
    }
    return digits.isEmpty() ? number : QByteArrayView(digits);
}

// Closes the connection with a reset: the system drops at once what still waits to be sent. An
// orderly close would keep it, and the connection, for as long as the peer keeps its end open
// without reading.
void reset(QTcpSocket &socket)
{
    // Lingering on for no time makes the close a reset.
    const int descriptor = int(socket.socketDescriptor());
    if (descriptor >= 0) {
        const linger now{1, 0};
        ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    socket.abort();
}

}  // namespace

QString NCIDServerConnection::addressText(const QHostAddress &peer)
{
    bool mapped = false;
    const quint32 ipv4 = peer.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4).toString() : peer.toString();
}

NCIDServerConnection::NCIDServerConnection(QTcpSocket *socket, PeerFilter &peers, QObject *parent)
    : QObject(parent)
    , mSocket(socket)
    , mPeers(peers)
    , mPeer(socket->peerAddress())
    , mAddress(addressText(mPeer))
    , mHelloTimer(new QTimer(this))
    , mNextTurn(new QTimer(this))
    , mLetGoCheck(new QTimer(this))
{
    mSocket->setParent(this);
    // Qt would otherwise keep everything the client sends until it is read.
    mSocket->setReadBufferSize(ReadChunkBytes);
    connect(mSocket, &QTcpSocket::readyRead, this,
            [this] { guarded(u"NCIDServerConnection:DataAvailable"_s, [this] { drainInput(); }); });
    const auto failed = [this] { guarded(u"NCIDServerConnection:Event_Error"_s, [this] { Event_Error(); }); };
    connect(mSocket, &QTcpSocket::disconnected, this, failed);
    connect(mSocket, &QTcpSocket::errorOccurred, this, failed);

    // The replay goes on whenever the client has taken some of what waits for it.
    const auto pump = [this] { guarded(u"NCIDServerConnection:Replay"_s, [this] { pumpReplay(); }); };
    connect(mSocket, &QTcpSocket::bytesWritten, this, pump);
    mNextTurn->setSingleShot(true);
    mNextTurn->setInterval(0);
    connect(mNextTurn, &QTimer::timeout, this, pump);
    mLetGoCheck->setInterval(LetGoCheckMs);
    connect(mLetGoCheck, &QTimer::timeout, this,
            [this] { guarded(u"NCIDServerConnection:Replay"_s, [this] { checkLetGo(); }); });
    mHelloTimer->setSingleShot(true);
    mHelloTimer->setInterval(HelloWaitMs);
    connect(mHelloTimer, &QTimer::timeout, this,
            [this] { guarded(u"NCIDServerConnection:Hello"_s, [this] { helloOver(false); }); });
}

NCIDServerConnection::~NCIDServerConnection() = default;

QString NCIDServerConnection::remoteAddress() const
{
    return mAddress;
}

bool NCIDServerConnection::isConnected() const
{
    return !mGone && mSocket->state() == QAbstractSocket::ConnectedState;
}

void NCIDServerConnection::Event_Connected()
{
    mInStartup = true;
    send(NCIDLines::GreetingLine(QStringLiteral(RINGMARKX_VERSION)));
    emit greeted();
    const Globals::State &s = Globals::state();
    if (!s.NCIDServerSendCallsToClients || !s.CallLogDB || s.NCIDServerNumberCallsToSend < 1) {
        finishStartup(EndOfCallLogLine);
        return;
    }
    // The rows as they stand now: a call that comes later reaches this client as a live line.
    mReplay = std::make_unique<CallLogReader>(s.CallLogDB, s.NCIDServerNumberCallsToSend);
    mLetGoCheck->start();
    mConverted = s.SendConvertedToClient;
    mHearing = true;
    mHelloTimer->start();
    // A client may have said its HELLO with the connection.
    drainInput();
}

void NCIDServerConnection::writeLine(const QByteArray &line)
{
    if (!isConnected())
        return;
    if (!mInStartup) {
        send(line);
        return;
    }
    // After the start-up: a client takes its log lines and the end of the log before any new call.
    mHeld.append(line);
    checkBacklog();
}

void NCIDServerConnection::disconnectFromClient()
{
    mHearing = false;
    mHelloTimer->stop();
    mNextTurn->stop();
    mLetGoCheck->stop();
    mReplay.reset();
    mHeld.clear();
    if (mSocket->state() == QAbstractSocket::UnconnectedState)
        return;
    mSocket->disconnectFromHost();
    // A client that reads nothing would keep the connection open for good.
    if (mSocket->state() != QAbstractSocket::UnconnectedState)
        QTimer::singleShot(CloseWaitMs, mSocket, [socket = mSocket] { socket->abort(); });
}

void NCIDServerConnection::helloOver(bool noLog)
{
    if (!mHearing || !isConnected())
        return;
    mHearing = false;
    mHelloTimer->stop();
    mHello = {};
    if (noLog) {
        mReplay.reset();
        finishStartup(NoCallLogLine);
        return;
    }
    pumpReplay();
}

void NCIDServerConnection::pumpReplay()
{
    if (!mReplay || mHearing)
        return;
    try {
        QElapsedTimer turn;
        turn.start();
        QByteArray slice;
        while (isConnected() && mSocket->bytesToWrite() < ReplayBufferBytes) {
            if (mReplay->atEnd()) {
                endReplay();
                return;
            }
            slice.clear();
            const bool read = mReplay->read(ReplaySliceRows, [&](const CallLogDatabase::Row &row) {
                appendLogLine(slice, row.date, row.number, row.name);
                return slice.size() < ReplaySliceBytes && !turn.hasExpired(ReplayTurnMs);
            });
            if (!read)
                Globals::WriteToConsole(u"NCID server: the call log could not be read: "_s + mReplay->lastError());
            send(slice);
            // Read to its end, the call log is let go of at once, whenever the client takes the rest.
            if (mReplay->atEnd()) {
                endReplay();
                return;
            }
            // The rest after the event loop's turn; the client's taking what was sent may come first.
            if (turn.elapsed() >= ReplayTurnMs) {
                mNextTurn->start();
                return;
            }
        }
    } catch (...) {
        // A replay that fails on the way still ends the start-up.
        endReplay();
        throw;
    }
}

void NCIDServerConnection::checkLetGo()
{
    if (!mReplay || !isConnected()) {
        mLetGoCheck->stop();
        return;
    }
    if (!mReplay->readsLetGo()) {
        mReadingLetGo.invalidate();
        return;
    }
    if (!mReadingLetGo.isValid())
        mReadingLetGo.start();
    else if (mReadingLetGo.hasExpired(LetGoReplayMs))
        drop(u"its replay still read the call log that RingmarkX let go of after "_s
             + QString::number(LetGoReplayMs / 1000) + u" s, which kept new calls out of it"_s);
}

void NCIDServerConnection::appendLogLine(QByteArray &out, QByteArrayView date, QByteArrayView number,
                                         QByteArrayView name)
{
    // Rows of the usual form are written from their bytes: no date object and no text conversion
    // for each of thousands of rows.
    QByteArray digits;
    const QByteArrayView sentNumber = strippedNumber(number, digits);
    if (!mConverted) {
        if (NCIDLines::AppendLogLine(out, date, sentNumber, name))
            return;
    } else {
        // Only the converted name needs the contacts and the number-to-script list. The entry is
        // kept from row to row: a new one would read the clock.
        mConversion.CIDName = QString::fromUtf8(name);
        mConversion.CIDNumber = QString::fromUtf8(sentNumber);
        const QByteArray shown = Globals::ConvertName(mConversion).CIDConvertedName.toUtf8();
        if (NCIDLines::AppendLogLine(out, date, sentNumber, shown))
            return;
    }
    CIDEntry entry;
    entry.CIDDate = Globals::ParseSQLDateTime(QString::fromUtf8(date));
    if (!entry.CIDDate.isValid()) {
        ++mUndated;
        return;
    }
    entry.CIDName = QString::fromUtf8(name);
    entry.CIDNumber = Globals::StripOutNumber(QString::fromUtf8(number));
    const QString &sentName = mConverted ? Globals::ConvertName(entry).CIDConvertedName : entry.CIDName;
    out.append(NCIDLines::LogLine(entry.CIDDate, entry.CIDNumber, sentName));
}

void NCIDServerConnection::endReplay()
{
    if (!mReplay)
        return;
    mReplay.reset();
    mNextTurn->stop();
    mLetGoCheck->stop();
    // A client that connects again and again would otherwise add a line each time.
    if (mUndated > 0)
        mPeers.note(mPeer, u"undated",
                    u"NCID server: logged calls without a valid date and time not sent to "_s + mAddress + u": "_s
                        + QString::number(std::exchange(mUndated, 0)));
    finishStartup(EndOfCallLogLine);
}

void NCIDServerConnection::finishStartup(QByteArrayView endOfLog)
{
    send(endOfLog);
    send(EndOfStartupLine);
    mStartupBytes = mSocket->bytesToWrite();
    mInStartup = false;
    if (!mHeld.isEmpty())
        send(std::exchange(mHeld, {}));
}

void NCIDServerConnection::send(QByteArrayView bytes)
{
    if (!isConnected() || bytes.isEmpty())
        return;
    mSocket->write(bytes.data(), bytes.size());
    checkBacklog();
}

void NCIDServerConnection::checkBacklog()
{
    // During the start-up only the lines held for after it count: the replay itself writes no more
    // than the client takes.
    const qint64 backlog = mInStartup ? qint64(mHeld.size()) : mSocket->bytesToWrite() - mStartupBytes;
    if (backlog > MaxBacklogBytes)
        drop(u"more than "_s + QString::number(MaxBacklogBytes) + u" bytes wait to be sent"_s);
}

void NCIDServerConnection::Event_Error()
{
    if (mGone)
        return;
    mGone = true;
    mHearing = false;
    mHelloTimer->stop();
    mNextTurn->stop();
    mLetGoCheck->stop();
    mReplay.reset();
    mHeld.clear();
    if (mSocket->state() != QAbstractSocket::UnconnectedState)
        mSocket->abort();
    emit gone();
}

void NCIDServerConnection::drainInput()
{
    std::array<char, ReadChunkBytes> chunk;
    for (qint64 got; (got = mSocket->read(chunk.data(), qint64(chunk.size()))) > 0;) {
        if (!mHearing)
            continue;
        const NCIDLines::Hello hello = NCIDLines::TakeHello(mHello, QByteArrayView(chunk.data(), got));
        if (hello.command)
            helloOver(hello.noLog);
    }
}

void NCIDServerConnection::drop(const QString &reason)
{
    mPeers.note(mPeer, u"dropped", u"NCID client "_s + mAddress + u" dropped: "_s + reason);
    // What waits for a client that doesn't read goes with the connection.
    if (mSocket->state() != QAbstractSocket::UnconnectedState)
        reset(*mSocket);
    Event_Error();
}
