#include "sources/NCIDClientProtocol.h"

#include "processing/Pipeline.h"
#include "records/CIDEntry.h"
#include "records/CallLog.h"
#include "records/Globals.h"
#include "records/Guarded.h"
#include "sources/NCIDLines.h"
#include "sources/PeerFilter.h"

#include <QLocale>
#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A server that vanishes without closing the connection (a cable pulled, a machine switched off)
// is noticed after about two minutes of silence, not the system's two hours.
constexpr int KeepAliveIdleSeconds = 60;
constexpr int KeepAliveIntervalSeconds = 10;
constexpr int KeepAliveProbes = 6;

}  // namespace

NCIDClientProtocol::NCIDClientProtocol(QObject *parent)
    : QObject(parent)
    , NCIDMessages(this)
    , mSocket(new QTcpSocket(this))
    , ResubscribeTimer(new QTimer(this))
    , mReplayQuiet(new QTimer(this))
{
    // What the socket holds between two data events is bounded; the rest waits in the system.
    mSocket->setReadBufferSize(ReadChunkBytes);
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
    endReplay();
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
    endReplay();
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

void NCIDClientProtocol::Event_Error()
{
    Globals::WriteToConsole(u"NCID Client Disconncted from server ("_s + QString::number(int(mSocket->error())) + u')');
    endReplay();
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
    const QByteArray received = mSocket->readAll();
    const QByteArrayView bytes(received);
    // A replayed log arrives many calls to a read: their rows are committed together.
    const CallLogBatch batch;
    // Taken in slices no longer than a line: a slice can end at most one over-long line, and so
    // every dropped line is logged.
    for (qsizetype from = 0; from < bytes.size(); from += NCIDLines::MaxLineBytes) {
        const NCIDLines::Outcome outcome =
            NCIDLines::Take(mLineBuffer, bytes.sliced(from, std::min(NCIDLines::MaxLineBytes, bytes.size() - from)));
        if (outcome.dropped)
            noteDropped(u"NCID Client dropped a line from the server longer than "_s
                        + QString::number(NCIDLines::MaxLineBytes) + u" bytes"_s);
        for (const QByteArray &line : outcome.lines)
            handleLine(NCIDLines::DecodeLine(line));
    }
    // Once a read, not once a line: a replay brings thousands of lines a second.
    if (std::exchange(mReplayRead, false) && mReplay)
        mReplayQuiet->start(ReplayQuietPeriod);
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

void NCIDClientProtocol::handleLine(const QString &line)
{
    using NCIDLines::Kind;
    const Kind kind = NCIDLines::Classify(line);
    const bool acceptCalls = Globals::state().NCIDClientAcceptCalls;
    switch (kind) {
    case Kind::Greeting:
        // A new connection, or the server starting again: whatever replay there was is over.
        endReplay();
        addMessage(NCIDLines::GreetingText(line));
        // The server replays its history next; the list starts again from it.
        if (acceptCalls) {
            Globals::EmptyCallList();
            mReplay = std::make_unique<CallLogTally>();
            mReplayQuiet->start(ReplayQuietPeriod);
        }
        return;
    case Kind::Log:
    case Kind::Call: {
        if (kind == Kind::Log && !acceptCalls)
            return;
        // Servers send live calls only after their log.
        if (kind == Kind::Call) {
            endReplay();
        } else {
            if (!mReplay)
                mReplay = std::make_unique<CallLogTally>();
            mReplayRead = true;
        }
        const NCIDLines::Fields fields = NCIDLines::ReadFields(line, kind);
        CIDEntry entry;
        entry.CIDDate = Globals::Now();
        // The server's own date of the call, by which its replay finds the row of the live call.
        if (kind == Kind::Call)
            entry.CIDServerDate = NCIDLines::CallStamp(line);
        if (kind == Kind::Log) {
            entry.CIDDate = NCIDLines::LogDateTime(fields);
            // Dated today it would be a new call at every connection, on another day each time.
            if (!entry.CIDDate.isValid()) {
                ++mReplayUndated;
                return;
            }
        }
        entry.CIDNumber = fields.number.value_or(QString());
        entry.CIDName = fields.name.value_or(QString());
        if (kind == Kind::Call && peers)
            peers->takeCall(mSocket->peerAddress(), entry, Globals::SourceNCID, PeerFilter::Channel::OwnClient);
        else
            Globals::ProcessCall(entry, kind == Kind::Log ? Globals::SourceNCIDLog : Globals::SourceNCID);
        return;
    }
    case Kind::Message:
        addMessage(NCIDLines::MessageText(line));
        return;
    case Kind::Info:
        return;
    case Kind::Other:
        if (NCIDLines::EndsLogReplay(line)) {
            endReplay();
        } else if (mReplay && !line.isEmpty() && !NCIDLines::IsNCIDLine(line)) {
            // A line of the replay that lost its form on the way (a stray byte before its type):
            // not a call we can read, but not passed over without a word.
            ++mReplayUnreadable;
            mReplayRead = true;
        }
        return;
    }
}

void NCIDClientProtocol::endReplay()
{
    mReplayQuiet->stop();
    if (!mReplay)
        return;
    const std::unique_ptr<CallLogTally> replay = std::move(mReplay);
    const qint64 undated = std::exchange(mReplayUndated, 0);
    const qint64 unreadable = std::exchange(mReplayUnreadable, 0);
    if (const qint64 n = replay->duplicates(); n > 0)
        Globals::WriteToConsole(u"NCID Client: replayed calls already in the call log, not stored again: "_s
                                + QString::number(n));
    if (const qint64 n = replay->failures(); n > 0)
        Globals::WriteToConsole(u"NCID Client: replayed calls not stored: "_s + QString::number(n) + u" (the first: "_s
                                + replay->firstFailure() + u')');
    if (undated > 0)
        Globals::WriteToConsole(u"NCID Client: replayed calls without a valid date and time, skipped: "_s
                                + QString::number(undated));
    if (unreadable > 0)
        Globals::WriteToConsole(u"NCID Client: replayed lines that could not be read, skipped: "_s
                                + QString::number(unreadable));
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
