#pragma once

// The YAC listener: YAC servers connect to it and deliver their calls. For now the object holds
// its settings; the listener itself is built on them.

#include <QObject>
#include <QString>

class YACClientProtocol : public QObject
{
public:
    explicit YACClientProtocol(QObject *parent = nullptr);

    // Socket settings; a new listener's port is the YAC port.
    QString Address;
    int Port = 10629;

    qint32 ClientListenPort = 10629;  // the TCP port it listens on
};
