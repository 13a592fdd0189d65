#include "sources/NCIDClientProtocol.h"

#include "processing/Pipeline.h"
#include "records/CIDEntry.h"
#include "records/CallLog.h"
#include "records/Globals.h"
#include "records/Guarded.h"
#include "sources/NCIDLines.h"
#include "sources/PeerFilter.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLocale>
#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A server that vanishes without closing the connection (a cable pulled, a machine switched off)
// is noticed after about two minutes of silence, not the system's two hours.
constexpr int KeepAliveIdleSeconds = 60;
constexpr int KeepAliveIntervalSeconds = 10;
constexpr int KeepAliveProbes = 6;

// How many calls the pipeline is handed at once: at least the first, at most the last.
constexpr qsizetype FewestLoggedAtOnce = 16;
constexpr qsizetype MostLoggedAtOnce = 4096;

// A read is kept in parts of about this many bytes of lines and line ends: a part's memory goes
// back once its lines are handled, and its line ends fit in 32 bits.
constexpr qsizetype WaitingPartBytes = 256 * 1024;
// What the allocator and Qt's header add to each of a part's two buffers.
constexpr qint64 AllocationBytes = 32;
// Once the waiting lines have held this much, the memory they leave is handed back to the system
// when none waits: the allocator keeps what was freed in its heap for the program's next use.
constexpr qint64 TrimAfterBytes = 4 * 1024 * 1024;

}  // namespace

// What a replay has brought that could not be stored, and how often each call came in it.
struct NCIDClientProtocol::Replay
{
    explicit Replay(const QHostAddress &from)
        : peer(from)
    {
    }
    QHostAddress peer;  // the server
    CallLogTally tally;
    qint64 undated = 0;     // log lines without a valid date
    qint64 unreadable = 0;  // lines that could not be read
    // The calls of the replay so far, by a hash of their minute, number and name: how many times
    // each came. 64 bits: two calls of a long log meet by chance far less often than a server
    // damages a line.
    QHash<quint64, int> seen;
    // The offset from UTC of each day of the replay whose clock does not change, by its Julian day;
    // none for a day it changes.
    QHash<qint64, std::optional<int>> dayOffsets;

    // The date of a call of the replay. Each local time would ask the system's time zone (which
    // reads its file again each time), so a day whose clock does not change is asked once, and its
    // calls are dated by its offset: the same day and time of day.
    QDateTime dateOf(QDate day, QTime time)
    {
        auto known = dayOffsets.constFind(day.toJulianDay());
        if (known == dayOffsets.cend()) {
            const QDateTime start(day, QTime(0, 0));
            const QDateTime next(day.addDays(1), QTime(0, 0));
            std::optional<int> offset;
            if (start.isValid() && next.isValid() && start.offsetFromUtc() == next.offsetFromUtc())
                offset = start.offsetFromUtc();
            known = dayOffsets.insert(day.toJulianDay(), offset);
        }
        if (*known)
            return QDateTime(day, time, Qt::OffsetFromUTC, **known);
        // A time that the clock skips is no time of that day.
        return QDateTime(day, time);
    }
};

NCIDClientProtocol::NCIDClientProtocol(QObject *parent)
    : QObject(parent)
    , NCIDMessages(this)
    , mSocket(new QTcpSocket(this))
    , ResubscribeTimer(new QTimer(this))
    , mNextSlice(new QTimer(this))
    , mReplayQuiet(new QTimer(this))
{
    // Everything the system holds is read at once (takeReceived bounds it).
    mSocket->setReadBufferSize(0);
    connect(mSocket, &QAbstractSocket::errorOccurred, this,
            [this] { guarded(u"NCIDClientProtocol:Event_Error"_s, [this] { Event_Error(); }); });
    connect(mSocket, &QIODevice::readyRead, this,
            [this] { guarded(u"NCIDClientProtocol:Event_DataAvailable"_s, [this] { Event_DataAvailable(); }); });
    // The socket takes options only once it is connected.
    connect(mSocket, &QAbstractSocket::connected, this, [this] {
        guarded(u"NCIDClientProtocol:Connected"_s, [this] {
            setKeepAlive();
            mNotFoundLogged.clear();
        });
    });

    ResubscribeTimer->setSingleShot(false);
    connect(ResubscribeTimer, &QTimer::timeout, this,
            [this] { guarded(u"NCIDClientProtocol:PerformAction"_s, [this] { PerformAction(); }); });

    mNextSlice->setSingleShot(true);
    connect(mNextSlice, &QTimer::timeout, this,
            [this] { guarded(u"NCIDClientProtocol:Event_DataAvailable"_s, [this] { handleWaiting(false); }); });

    mReplayQuiet->setSingleShot(true);
    connect(mReplayQuiet, &QTimer::timeout, this,
            [this] { guarded(u"NCIDClientProtocol:ReplayQuiet"_s, [this] { endReplay(); }); });
}

NCIDClientProtocol::~NCIDClientProtocol()
{
    endReplay();
}

void NCIDClientProtocol::ConnectToServer()
{
    connectionEnds();
    mSocket->abort();
    mLineBuffer.clear();
    // A number outside the port range would otherwise wrap round to some other port. Trying it
    // again every period can't help: only a start of the sources brings another port.
    if (ClientServerPort < 1 || ClientServerPort > 0xFFFF) {
        ResubscribeTimer->stop();
        // The sources start again after every Save and every wake; one line says it while it lasts.
        if (mRefusedPort != ClientServerPort) {
            mRefusedPort = ClientServerPort;
            Globals::WriteToConsole(u"NCID Client could not connect to port "_s + QString::number(ClientServerPort)
                                    + u": not a TCP port"_s);
        }
        return;
    }
    mRefusedPort.reset();
    armReconnect();
    mSocket->connectToHost(ClientServerIP, quint16(ClientServerPort));
}

void NCIDClientProtocol::DisconnectFromServer()
{
    ResubscribeTimer->stop();
    connectionEnds();
    // A disconnection asked for raises no error event, so nothing reconnects.
    mSocket->abort();
    mLineBuffer.clear();
}

void NCIDClientProtocol::DisplayMessageWindow(bool fromMenu)
{
    emit messageWindowWanted(u"Messages from NCID Server at "_s + ClientServerIP, fromMenu);
}

bool NCIDClientProtocol::reconnectArmed() const
{
    return ResubscribeTimer->isActive();
}

void NCIDClientProtocol::HandleWaitingLines()
{
    takeReceived(true);
    handleWaiting(true);
}

void NCIDClientProtocol::Event_Error()
{
    Globals::WriteToConsole(u"NCID Client Disconncted from server ("_s + QString::number(int(mSocket->error())) + u')');
    connectionEnds();
    // A server name that can't be found says so once, with the name, while it stays so.
    if (mSocket->error() == QAbstractSocket::HostNotFoundError && mNotFoundLogged != ClientServerIP) {
        mNotFoundLogged = ClientServerIP;
        Globals::WriteToConsole(u"NCID Client could not find its server "_s + ClientServerIP + u": "_s
                                + mSocket->errorString());
    }
    armReconnect();
}

void NCIDClientProtocol::PerformAction()
{
    Globals::WriteToConsole(u"NCID Client attempting server re-connect"_s);
    ConnectToServer();
}

void NCIDClientProtocol::Event_DataAvailable()
{
    ResubscribeTimer->stop();
    const bool idle = mWaiting.empty();
    takeReceived();
    // Lines that wait behind others are handled in their turn.
    if (idle)
        handleWaiting(false);
}

// Takes what the socket holds into the waiting lines, unless they are at their bound
// (`whateverWaits`: all the same; the socket then holds at most ReadChunkBytes).
void NCIDClientProtocol::takeReceived(bool whateverWaits)
{
    if (mWaitingBytes >= MaxWaitingBytes && !whateverWaits) {
        if (!mReadPaused) {
            mReadPaused = true;
            mSocket->setReadBufferSize(ReadChunkBytes);
        }
        return;
    }
    const QByteArray received = mSocket->readAll();
    if (received.isEmpty())
        return;
    const QByteArrayView bytes(received);
    const size_t parts = mWaiting.size();
    Waiting part{mSocket->peerAddress(), mSocket->peerPort(), {}, {}, 0, 0};
    // Framed in slices no longer than a line: a slice can end at most one over-long line, and so
    // every dropped line is logged; and what the framing of a slice holds at once stays small.
    for (qsizetype from = 0; from < bytes.size(); from += NCIDLines::MaxLineBytes) {
        const NCIDLines::Outcome outcome =
            NCIDLines::Take(mLineBuffer, bytes.sliced(from, std::min(NCIDLines::MaxLineBytes, bytes.size() - from)));
        if (outcome.dropped)
            noteDropped(u"NCID Client dropped a line from the server longer than "_s
                        + QString::number(NCIDLines::MaxLineBytes) + u" bytes"_s);
        for (const QByteArray &line : outcome.lines) {
            part.text.append(QByteArrayView(line));
            part.ends.append(quint32(part.text.size()));
        }
        if (part.text.size() + part.ends.size() * qsizetype(sizeof(quint32)) >= WaitingPartBytes)
            keepWaiting(part);
    }
    keepWaiting(part);
    if (mWaiting.size() == parts)
        return;
    // At the bound the socket reads no further ahead than a chunk.
    if (mWaitingBytes >= MaxWaitingBytes && !mReadPaused) {
        mReadPaused = true;
        mSocket->setReadBufferSize(ReadChunkBytes);
    }
    if (!mNextSlice->isActive())
        mNextSlice->start(0);
}

// Puts the part's lines with the waiting ones, in no more memory than they take, and leaves `part`
// empty for the lines that follow.
void NCIDClientProtocol::keepWaiting(Waiting &part)
{
    if (part.ends.isEmpty())
        return;
    part.text.squeeze();
    part.ends.squeeze();
    part.cost = qint64(sizeof(Waiting)) + part.text.capacity() + part.ends.capacity() * qint64(sizeof(quint32))
                + 2 * AllocationBytes;
    mWaitingBytes += part.cost;
    if (mWaitingBytes >= TrimAfterBytes)
        mTrimDue = true;
    Waiting next{part.peer, part.peerPort, {}, {}, 0, 0};
    mWaiting.push_back(std::exchange(part, std::move(next)));
}

// The connection ends (lost, or dropped for a new one): its replay ends once the lines it brought
// have been handled.
void NCIDClientProtocol::connectionEnds()
{
    if (mSocket->state() != QAbstractSocket::UnconnectedState || mSocket->bytesAvailable() > 0)
        takeReceived(true);
    if (mWaiting.empty()) {
        endReplay();
        return;
    }
    mWaiting.push_back(Waiting{});
    mWaiting.back().cost = qint64(sizeof(Waiting));
    mWaitingBytes += mWaiting.back().cost;
}

// Handles waiting lines, oldest first, for about SliceMs (`allOfThem`: until none waits), in one
// transaction of the call log.
void NCIDClientProtocol::handleWaiting(bool allOfThem)
{
    QElapsedTimer slice;
    slice.start();
    mInSlice = true;
    {
        const CallLogBatch batch;
        qsizetype handled = 0;
        while (!mWaiting.empty()) {
            Waiting &part = mWaiting.front();
            if (part.next == part.ends.size()) {
                const bool ends = part.ends.isEmpty();
                mWaitingBytes -= part.cost;
                mWaiting.pop_front();
                if (ends)
                    endReplay();
                continue;
            }
            const qsizetype begin = part.next == 0 ? 0 : qsizetype(part.ends[part.next - 1]);
            const qsizetype end = part.ends[part.next++];
            handleLine(NCIDLines::DecodeLine(QByteArrayView(part.text).sliced(begin, end - begin)), part.peer,
                       part.peerPort);
            // The time is looked at between two hand-overs of calls, and every so many other lines.
            if (mLogged.size() >= mLoggedAtOnce || ++handled % 256 == 0) {
                handleLogged();
                if (!allOfThem && slice.elapsed() >= SliceMs)
                    break;
            }
        }
        handleLogged();
    }
    mInSlice = false;
    writeSummaries();
    // Once a slice, not once a line: a replay brings thousands of lines a second.
    if (std::exchange(mReplayRead, false) && mReplay)
        mReplayQuiet->start(ReplayQuietPeriod);
    if (mWaiting.empty() && std::exchange(mTrimDue, false)) {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    }
    if (mReadPaused && mWaitingBytes < MaxWaitingBytes / 2) {
        mReadPaused = false;
        mSocket->setReadBufferSize(0);
        takeReceived();
    }
    if (!mWaiting.empty() && !mNextSlice->isActive())
        mNextSlice->start(0);
}

void NCIDClientProtocol::armReconnect()
{
    ResubscribeTimer->start(ReconnectPeriod);
}

void NCIDClientProtocol::setKeepAlive()
{
    mSocket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int descriptor = int(mSocket->socketDescriptor());
    if (descriptor < 0)
        return;
    const auto set = [descriptor](int option, int value) {
        ::setsockopt(descriptor, IPPROTO_TCP, option, &value, sizeof value);
    };
    set(TCP_KEEPIDLE, KeepAliveIdleSeconds);
    set(TCP_KEEPINTVL, KeepAliveIntervalSeconds);
    set(TCP_KEEPCNT, KeepAliveProbes);
}

void NCIDClientProtocol::handleLine(const QString &line, const QHostAddress &peer, quint16 peerPort)
{
    using NCIDLines::Kind;
    const Kind kind = NCIDLines::Classify(line);
    const bool acceptCalls = Globals::state().NCIDClientAcceptCalls;
    if (kind == Kind::Log) {
        if (acceptCalls)
            handleLogLine(line, peer, peerPort);
        return;
    }
    // Every other line comes after the calls read before it.
    handleLogged();
    switch (kind) {
    case Kind::Greeting:
        // A new connection, or the server starting again: whatever replay there was is over.
        endReplay();
        addMessage(NCIDLines::GreetingText(line));
        // The server replays its history next; the list starts again from it.
        if (acceptCalls) {
            Globals::EmptyCallList();
            mReplay = std::make_unique<Replay>(peer);
            mReplayQuiet->start(ReplayQuietPeriod);
        }
        return;
    case Kind::Call: {
        // Servers send live calls only after their log.
        endReplay();
        const NCIDLines::Fields fields = NCIDLines::ReadFields(line, kind);
        CIDEntry entry;
        entry.CIDDate = Globals::Now();
        // The server's own date of the call, by which its replay finds the row of the live call.
        entry.CIDServerDate = NCIDLines::CallStamp(line);
        entry.CIDNumber = fields.number.value_or(QString());
        entry.CIDName = fields.name.value_or(QString());
        if (peers)
            peers->takeCall(peer, entry, Globals::SourceNCID, PeerFilter::Channel::OwnClient, peerPort);
        else
            Globals::ProcessCall(entry, Globals::SourceNCID);
        return;
    }
    case Kind::Message:
        addMessage(NCIDLines::MessageText(line));
        return;
    case Kind::Info:
        return;
    case Kind::Log:
    case Kind::Other:
        break;
    }
    if (NCIDLines::EndsLogReplay(line)) {
        endReplay();
        return;
    }
    if (!mReplay)
        return;
    // A line of the replay: a cut line may have a logged call glued to it, which is read from where
    // it begins; a line of no kind the server sends lost its form on the way; an older server's
    // message whose text ends in a call's line may be one cut short with that call glued to it.
    int pieces = 0;
    const qsizetype glued = NCIDLines::GluedLineStart(line, false, &pieces);
    if (glued > 0) {
        // One byte that the glued line begins with is that byte sent twice, not a line.
        if (glued > 1 || line[0] != line[1])
            mReplay->unreadable += 1 + pieces;
        mReplayRead = true;
        handleLine(line.sliced(glued), peer, peerPort);
    } else if (!NCIDLines::IsKnownLine(line) || NCIDLines::MayEndInGluedCall(line)) {
        ++mReplay->unreadable;
        mReplayRead = true;
    }
}

// A log line of the replay, read strictly: a call, when it is one, joins the calls waiting for the
// pipeline.
void NCIDClientProtocol::handleLogLine(const QString &line, const QHostAddress &peer, quint16 peerPort)
{
    if (!mReplay)
        mReplay = std::make_unique<Replay>(peer);
    mReplayRead = true;
    // Another line glued to this one, cut short: it is read from where the last of them begins.
    int pieces = 0;
    if (const qsizetype glued = NCIDLines::GluedLineStart(line, true, &pieces); glued > 0) {
        mReplay->unreadable += 1 + pieces;
        handleLine(line.sliced(glued), peer, peerPort);
        return;
    }
    const NCIDLines::LogCall read = NCIDLines::ReadLogCall(line);
    if (read.reading == NCIDLines::LogCall::Reading::Damaged) {
        ++mReplay->unreadable;
        return;
    }
    // Dated today it would be a new call at every connection, on another day each time.
    const QDateTime when =
        read.reading == NCIDLines::LogCall::Reading::Call ? mReplay->dateOf(read.day, read.time) : QDateTime();
    if (!when.isValid()) {
        ++mReplay->undated;
        return;
    }
    Globals::LoggedCall call{CIDEntry(when), 1};
    call.entry.CIDNumber = read.fields.number.value_or(QString());
    call.entry.CIDName = read.fields.name.value_or(QString());
    const quint64 key = qHashMulti(0, read.day.toJulianDay(), read.time.hour() * 60 + read.time.minute(),
                                   call.entry.CIDNumber, call.entry.CIDName);
    call.occurrence = ++mReplay->seen[key];
    mLogged.append(std::move(call));
}

// Hands the calls read so far to the pipeline, and hands more at once next time while it takes
// them quickly.
void NCIDClientProtocol::handleLogged()
{
    if (mLogged.isEmpty())
        return;
    QElapsedTimer took;
    took.start();
    const QList<Globals::LoggedCall> calls = std::exchange(mLogged, {});
    Globals::ProcessLoggedCalls(std::span<const Globals::LoggedCall>(calls.constData(), size_t(calls.size())));
    const qint64 ms = took.elapsed();
    if (calls.size() >= mLoggedAtOnce && ms * 4 < SliceMs)
        mLoggedAtOnce = std::min(mLoggedAtOnce * 2, MostLoggedAtOnce);
    else if (ms > SliceMs)
        mLoggedAtOnce = std::max(mLoggedAtOnce / 2, FewestLoggedAtOnce);
}

void NCIDClientProtocol::endReplay()
{
    mReplayQuiet->stop();
    if (!mReplay)
        return;
    handleLogged();
    const std::unique_ptr<Replay> replay = std::move(mReplay);
    // Within a slice, the lines wait until the slice's calls are committed: what the log says is
    // in the call log.
    const auto summary = [&](const QString &kind, const QString &line) {
        mSummaries.append({replay->peer, kind, line});
    };
    if (const qint64 n = replay->tally.duplicates(); n > 0)
        summary(u"replay stored already"_s,
                u"NCID Client: replayed calls already in the call log, not stored again: "_s + QString::number(n));
    if (const qint64 n = replay->tally.failures(); n > 0)
        summary(u"replay not stored"_s, u"NCID Client: replayed calls not stored: "_s + QString::number(n)
                                            + u" (the first: "_s + replay->tally.firstFailure() + u')');
    if (replay->undated > 0)
        summary(u"replay undated"_s, u"NCID Client: replayed calls without a valid date and time, skipped: "_s
                                         + QString::number(replay->undated));
    if (replay->unreadable > 0)
        summary(u"replay unreadable"_s, u"NCID Client: replayed lines that could not be read, skipped: "_s
                                            + QString::number(replay->unreadable));
    if (!mInSlice)
        writeSummaries();
}

// A server that greets again and again makes a replay each time: its lines are the server's doing,
// a few a minute.
void NCIDClientProtocol::writeSummaries()
{
    for (const Summary &summary : std::exchange(mSummaries, {})) {
        if (peers)
            peers->note(summary.peer, summary.kind, summary.line, PeerFilter::FewLinesPerMinute);
        else
            Globals::WriteToConsole(summary.line);
    }
}

void NCIDClientProtocol::noteDropped(const QString &line)
{
    if (peers)
        peers->note(mSocket->peerAddress(), u"dropped", line);
    else
        Globals::WriteToConsole(line);
}

void NCIDClientProtocol::addMessage(const QString &text)
{
    const QDateTime now = Globals::Now();
    const QLocale locale = QLocale::system();
    NCIDMessages.append(locale.toString(now.date(), QLocale::ShortFormat) + u' '
                        + locale.toString(now.time(), QLocale::ShortFormat) + u": "_s + text);
    DisplayMessageWindow(false);
}
