#pragma once

// A listener's port as the settings name it. The sources start again after every Save and every
// wake, so a port that can't be had is logged once while it stays the same, not at every start.

#include <QString>

#include <optional>

class QTcpServer;

class ListenPort
{
public:
    // `listener` begins the log line ("NCID server"); ports below `lowest` are refused (0 would
    // have the system choose a port that no peer knows).
    ListenPort(QString listener, qint32 lowest);

    // Closes `server` and listens on `port` of every address. False when the port is outside
    // `lowest`-65535 (a larger number would wrap round to another port) or can't be had: then one
    // line "<listener> could not listen on port <port>: <why>" while it stays so.
    bool listen(QTcpServer &server, qint32 port);

private:
    QString mListener;
    qint32 mLowest;
    std::optional<qint32> mFailedPort;  // the port whose failed listen was logged last
};
