#pragma once

// The program's own call-distribution protocol over UDP, in its server role (it hands each call
// to its subscribers) or its client role (it subscribes to a server). For now the object holds its
// settings; the protocol itself is built on them.

#include <QObject>
#include <QString>
#include <QStringList>

class KITEProtocol : public QObject
{
public:
    explicit KITEProtocol(QObject *parent = nullptr);

    // Socket settings.
    int RouterHops = 32;
    bool SendToSelf = false;
    int Port = 0;

    qint32 ListenPort = 0;                                      // the UDP port bound when listening
    QString ClientServerIP = QStringLiteral("255.255.255.255");  // where the client role subscribes
    qint32 ClientServerPort = 4550;                             // that server's port
    qint32 ClientResubscribeTime = 300;                         // the client role's resubscription period, ms
    QStringList ClientList;  // the server role's subscribers, "address|port", in order of subscription
};
