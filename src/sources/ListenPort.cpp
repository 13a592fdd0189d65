/*
 * Listens on a port taken from the settings, and logs a port that is refused or can't be had only
 * once, until the port changes or a listen succeeds.
 */
#include "sources/ListenPort.h"

#include "records/Globals.h"

#include <QHostAddress>
#include <QTcpServer>

#include <utility>

using namespace Qt::StringLiterals;

ListenPort::ListenPort(QString listener, qint32 lowest)
    : mListener(std::move(listener))
    , mLowest(lowest)
{
}

bool ListenPort::listen(QTcpServer &server, qint32 port)
{
    server.close();
    const bool isPort = port >= mLowest && port <= 0xFFFF;
    if (isPort && server.listen(QHostAddress::Any, quint16(port))) {
        mFailedPort.reset();
        return true;
    }
    // A repeated failure on the same port stays silent; a different port logs again.
    if (mFailedPort == port)
        return false;
    mFailedPort = port;
    Globals::WriteToConsole(mListener + u" could not listen on port "_s + QString::number(port) + u": "_s
                            + (isPort ? server.errorString() : u"not a TCP port"_s));
    return false;
}
