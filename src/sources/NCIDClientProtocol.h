#pragma once

// The NCID client: it connects to an NCID server and takes its calls. For now the object holds its
// settings; the client itself is built on them.

#include <QObject>
#include <QString>

class NCIDClientProtocol : public QObject
{
public:
    explicit NCIDClientProtocol(QObject *parent = nullptr);

    // Socket settings.
    QString Address;
    int Port = 0;

    QString ClientServerIP = QStringLiteral("255.255.255.255");  // the NCID server to connect to
    qint32 ClientServerPort = 3333;                             // its TCP port
};
