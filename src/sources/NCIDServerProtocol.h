#pragma once

// The NCID server: it listens for NCID clients and hands each call to them. For now the object
// holds its settings; the server itself is built on them.

#include <QObject>

class NCIDServerProtocol : public QObject
{
public:
    explicit NCIDServerProtocol(QObject *parent = nullptr);

    // Socket settings.
    int Port = 0;
    int MinimumSocketsAvailable = 2;
    int MaximumSocketsConnected = 10;

    qint32 ServerPort = 3333;  // the TCP port it listens on
};
