// The real program's KITE and YAC sources on 127.0.0.1: two copies exchange a call over KITE, one
// copy with both KITE roles processes its own call once, and a YAC call sent as real senders send
// it becomes the last call.

#include "FreePorts.h"
#include "ProgramRun.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtDBus>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestKITEAndYAC : public QObject
{
    Q_OBJECT

private slots:
    // One copy is the KITE server, the other subscribes to it as a client and takes its call; the
    // client may name its server by address or by host name.
    void twoCopiesOverKITE_data()
    {
        QTest::addColumn<QByteArray>("serverAddress");
        QTest::newRow("address") << "127.0.0.1"_ba;
        QTest::newRow("host name") << "localhost"_ba;
    }

    void twoCopiesOverKITE()
    {
        QFETCH(QByteArray, serverAddress);
        ProgramCopy server(u"rmx-kite-server"_s);
        ProgramCopy client(u"rmx-kite-client"_s);
        const quint16 serverPort = freeUdpPort();
        const quint16 clientPort = freeUdpPort();
        server.start("KITEServer=TRUE\nKITEServer.ListenPort=" + QByteArray::number(serverPort) + "\n");
        client.start("KITEClient=TRUE\nKITEClient.ClientServerIP=" + serverAddress + "\nKITEClient.ClientServerPort="
                     + QByteArray::number(serverPort) + "\nKITEClient.ListenPort=" + QByteArray::number(clientPort)
                     + "\nKITEClient.ClientResubscribeTime=300\n");
        // The client's subscribe reaches the server before the call goes out.
        QTRY_VERIFY_WITH_TIMEOUT(server.home.log().contains(u": Starting KITE Server\n"_s), HangMs);
        QTest::qWait(1500);
        server.testCall(u"Kite Caller"_s, u"3135550777"_s);
        QTRY_COMPARE_WITH_TIMEOUT(client.lastCall().value(0) + u'|' + client.lastCall().value(2),
                                  u"Kite Caller|3135550777"_s, HangMs);
        QVERIFY(client.home.log().contains(u": Starting KITE Client\n"_s));
    }

    // With both KITE roles on, our client's subscribe reaches our own server; a call we hand on
    // must not come back to us: a test call is processed exactly once (its script runs once).
    void bothRolesProcessACallOnce()
    {
        ProgramCopy copy(u"rmx-kite-both"_s);
        const quint16 serverPort = freeUdpPort();
        const quint16 clientPort = freeUdpPort();
        copy.home.write(u"data/RingmarkX/RingmarkX Substitution List"_s, "5555550999||record.sh\nDefault||None\n");
        copy.home.write(u"data/RingmarkX/Scripts/record.sh"_s,
                        "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$2\" >> \"$HOME/script-calls\"\n");
        QFile::setPermissions(copy.home.path(u"data/RingmarkX/Scripts/record.sh"_s),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        copy.start("KITEServer=TRUE\nKITEServer.ListenPort=" + QByteArray::number(serverPort)
                   + "\nKITEClient=TRUE\nKITEClient.ClientServerIP=127.0.0.1\nKITEClient.ClientServerPort="
                   + QByteArray::number(serverPort) + "\nKITEClient.ListenPort=" + QByteArray::number(clientPort)
                   + "\n");
        QTest::qWait(1500);
        copy.testCall(u"Loop Test"_s, u"5555550999"_s);
        const auto scriptCalls = [&] {
            QFile f(copy.home.path(u"script-calls"_s));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!scriptCalls().isEmpty(), HangMs);
        QTest::qWait(2000);
        QCOMPARE(scriptCalls().count(u'\n'), 1);
    }

    // A YAC sender connects, writes "@CALL" name "~" number and a NUL, and closes.
    void yacCallBecomesTheLastCall_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("lingerMs");  // how long the sender keeps the connection after its last byte
        QTest::newRow("NUL, then closed") << QByteArray("@CALLJOHN SMITH~(212) 555-9384\0", 31) << 0;
        QTest::newRow("no NUL, closed a second later") << QByteArray("@CALLJOHN SMITH~(212) 555-9384") << 1000;
    }

    void yacCallBecomesTheLastCall()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, lingerMs);
        ProgramCopy copy(u"rmx-yac"_s);
        const quint16 port = freeTcpPort();
        copy.start("YACClient=TRUE\nYACClient.ClientListenPort=" + QByteArray::number(port) + "\n");
        // The listener is up once its start line is in the log.
        QTRY_VERIFY_WITH_TIMEOUT(copy.home.log().contains(u": Starting YAC Client\n"_s), HangMs);
        QTcpSocket sender;
        for (int attempt = 0; attempt < 20 && sender.state() != QAbstractSocket::ConnectedState; ++attempt) {
            if (attempt > 0)
                QTest::qWait(250);
            sender.abort();
            sender.connectToHost(QHostAddress::LocalHost, port);
            sender.waitForConnected(HangMs);
        }
        QCOMPARE(sender.state(), QAbstractSocket::ConnectedState);
        sender.write(message);
        QVERIFY(sender.waitForBytesWritten(HangMs));
        QTest::qWait(lingerMs);
        sender.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(copy.lastCall().value(0) + u'|' + copy.lastCall().value(2),
                                  u"JOHN SMITH|2125559384"_s, HangMs);
    }
};

QTEST_GUILESS_MAIN(TestKITEAndYAC)
#include "tst_kiteyac.moc"
