#include "sources/NCIDServerConnection.h"

#include "processing/DateTexts.h"
#include "processing/NameConversion.h"
#include "processing/Numbers.h"
#include "records/CallLog.h"
#include "records/Globals.h"
#include "records/Guarded.h"
#include "sources/NCIDLines.h"

#include "ringmarkx_version.h"

#include <QHostAddress>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// NCID 1.x clients show their history only once the start-up exchange has ended.
constexpr QByteArrayView EndOfCallLogLine("250 End of call log\r\n");
constexpr QByteArrayView EndOfStartupLine("300 End of connection startup\r\n");

}  // namespace

QString NCIDServerConnection::addressText(const QHostAddress &peer)
{
    bool mapped = false;
    const quint32 ipv4 = peer.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4).toString() : peer.toString();
}

NCIDServerConnection::NCIDServerConnection(QTcpSocket *socket, QObject *parent)
    : QObject(parent)
    , mSocket(socket)
    , mAddress(addressText(socket->peerAddress()))
{
    mSocket->setParent(this);
    // Qt would otherwise keep everything the client sends until it is read.
    mSocket->setReadBufferSize(ReadChunkBytes);
    connect(mSocket, &QTcpSocket::readyRead, this,
            [this] { guarded(u"NCIDServerConnection:DataAvailable"_s, [this] { drainInput(); }); });
    const auto failed = [this] { guarded(u"NCIDServerConnection:Event_Error"_s, [this] { Event_Error(); }); };
    connect(mSocket, &QTcpSocket::disconnected, this, failed);
    connect(mSocket, &QTcpSocket::errorOccurred, this, failed);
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
    // Also when the replay throws: live lines never count as start-up.
    const auto startupOver = qScopeGuard([this] { mInStartup = false; });
    writeLine(NCIDLines::GreetingLine(QStringLiteral(RINGMARKX_VERSION)));
    emit greeted();
    replayCallLog();
    writeLine(EndOfCallLogLine.toByteArray());
    writeLine(EndOfStartupLine.toByteArray());
}

void NCIDServerConnection::writeLine(const QByteArray &line)
{
    if (!isConnected())
        return;
    mSocket->write(line);
    if (mInStartup)
        mStartupBytes += line.size();
    if (mSocket->bytesToWrite() > MaxBacklogBytes + mStartupBytes)
        drop(u"more than "_s + QString::number(MaxBacklogBytes) + u" bytes wait to be sent"_s);
}

void NCIDServerConnection::disconnectFromClient()
{
    if (mSocket->state() == QAbstractSocket::UnconnectedState)
        return;
    mSocket->disconnectFromHost();
    // A client that reads nothing would keep the connection open for good.
    if (mSocket->state() != QAbstractSocket::UnconnectedState)
        QTimer::singleShot(CloseWaitMs, mSocket, [socket = mSocket] { socket->abort(); });
}

void NCIDServerConnection::replayCallLog()
{
    const Globals::State &s = Globals::state();
    const std::shared_ptr<CallLogDatabase> db = s.CallLogDB;
    const int latest = s.NCIDServerNumberCallsToSend;
    if (!s.NCIDServerSendCallsToClients || !db || latest < 1)
        return;
    int undated = 0;
    const bool read = db->readCalls(
        [&](const CallLogDatabase::Row &row) {
            CIDEntry entry;
            entry.CIDDate = Globals::ParseSQLDateTime(QString::fromUtf8(row.date));
            if (!entry.CIDDate.isValid()) {
                ++undated;
                return;
            }
            entry.CIDName = QString::fromUtf8(row.name);
            entry.CIDNumber = Globals::StripOutNumber(QString::fromUtf8(row.number));
            // Only the converted name needs the contacts and the number-to-script list.
            SendCallToClients(s.SendConvertedToClient ? Globals::ConvertName(entry) : entry);
        },
        latest);
    if (!read)
        Globals::WriteToConsole(u"NCID server: the call log could not be read: "_s + db->lastError());
    if (undated > 0)
        Globals::WriteToConsole(u"NCID server: logged calls without a valid date and time not sent: "_s
                                + QString::number(undated));
}

void NCIDServerConnection::SendCallToClients(const CIDEntry &entry)
{
    const QString &name = Globals::state().SendConvertedToClient ? entry.CIDConvertedName : entry.CIDName;
    writeLine(NCIDLines::LogLine(entry.CIDDate, entry.CIDNumber, name));
}

void NCIDServerConnection::Event_Error()
{
    if (mGone)
        return;
    mGone = true;
    if (mSocket->state() != QAbstractSocket::UnconnectedState)
        mSocket->abort();
    emit gone();
}

void NCIDServerConnection::drainInput()
{
    std::array<char, ReadChunkBytes> chunk;
    while (mSocket->read(chunk.data(), qint64(chunk.size())) > 0) {
    }
}

void NCIDServerConnection::drop(const QString &reason)
{
    Globals::WriteToConsole(u"NCID client "_s + mAddress + u" dropped: "_s + reason);
    Event_Error();
}
