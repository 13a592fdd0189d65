// The KITE datagram byte for byte: what the program sends, and what it reads from datagrams of
// any length and content.

#include "sources/KITEDatagram.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A payload from its first eight bytes in hex and the raw bytes of its two text fields (each
// zero-filled or cut to 64 bytes).
QByteArray payload(const char *headHex, const QByteArray &name = {}, const QByteArray &number = {})
{
    // Each text is zero-padded to 64 bytes, or cut to its first 64 by leftJustified's third
    // argument, so an eight-byte head gives 8 + 64 + 64 = 136 bytes; the shorter heads some read
    // rows use give shorter payloads.
    return QByteArray::fromHex(headHex) + name.leftJustified(64, '\0', true) + number.leftJustified(64, '\0', true);
}

}  // namespace

// built compares the Make functions' bytes with hand-made payloads, read feeds payloads to Read,
// and roundTrip and cutText chain the two.
class TestKITEDatagram : public QObject
{
    Q_OBJECT

private slots:
    void built_data()
    {
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("expected");

        // Type 1 and port 4551 = 0x11C7, both little-endian 32-bit: 01 00 00 00 then c7 11 00 00.
        QTest::newRow("subscribe, port 4551") << KITEDatagram::MakeSubscribe(4551) << payload("01000000c7110000");
        // The port is written as a signed 32-bit value with no range check here, so -2 becomes its
        // two's complement fe ff ff ff.
        QTest::newRow("subscribe, negative port") << KITEDatagram::MakeSubscribe(-2) << payload("01000000feffffff");
        QTest::newRow("unsubscribe") << KITEDatagram::MakeUnsubscribe() << payload("0200000000000000");
        // An incoming call is type 3 with a zero port field; name and number follow as bytes in
        // their fields.
        QTest::newRow("incoming call") << KITEDatagram::MakeKITEIncomingCall(u"SMITH JOHN"_s, u"5555551212"_s)
                                       << payload("0300000000000000", "SMITH JOHN", "5555551212");
        // Text goes out as UTF-8: ë is c3 ab, Æ c3 86, ø c3 b8.
        QTest::newRow("UTF-8 text") << KITEDatagram::MakeKITEIncomingCall(u"Zoë Ærø"_s, u"+45 1234"_s)
                                    << payload("0300000000000000", "Zo\xc3\xab \xc3\x86r\xc3\xb8", "+45 1234");
        // Exactly 64 bytes fill the field with no zero after them.
        QTest::newRow("name of 64 bytes fills its field")
            << KITEDatagram::MakeKITEIncomingCall(QString(64, u'N'), u"1"_s)
            << payload("0300000000000000", QByteArray(64, 'N'), "1");
        QTest::newRow("name of 70 bytes is cut to 64")
            << KITEDatagram::MakeKITEIncomingCall(QString(70, u'N'), QString(65, u'9'))
            << payload("0300000000000000", QByteArray(64, 'N'), QByteArray(64, '9'));
        // 'a' and 32 two-byte letters make 65 bytes: the last letter would be split, so it goes.
        QTest::newRow("cut before a two-byte letter")
            << KITEDatagram::MakeKITEIncomingCall(u"a"_s + QString(32, u'é'), {})
            << payload("0300000000000000", "a" + QByteArray("\xc3\xa9").repeated(31));
        // 2 + 21 × 3 = 65 bytes; 20 euro signs end at byte 62, so the 21st goes and two zero bytes
        // follow.
        QTest::newRow("cut before a three-byte letter, in the number")
            << KITEDatagram::MakeKITEIncomingCall({}, u"ab"_s + QString(21, u'€'))
            << payload("0300000000000000", {}, "ab" + QByteArray("\xe2\x82\xac").repeated(20));
        // 61 + 4 = 65: the emoji, a surrogate pair in the QString, is dropped whole, leaving 61
        // bytes and three zeros.
        QTest::newRow("cut before a four-byte letter")
            << KITEDatagram::MakeKITEIncomingCall(QString(61, u'a') + u"😀"_s, {})
            << payload("0300000000000000", QByteArray(61, 'a'));
        // 62 + 2 = 64, so é fits exactly and only 'b', byte 65, is cut.
        QTest::newRow("a two-byte letter ending at byte 64 stays")
            << KITEDatagram::MakeKITEIncomingCall(QString(62, u'a') + u"éb"_s, {})
            << payload("0300000000000000", QByteArray(62, 'a') + "\xc3\xa9");
        // 16 × 4 = 64 fills the name; the number's 17th emoji would reach 68 bytes and is dropped.
        QTest::newRow("64 bytes of four-byte letters fill the field")
            << KITEDatagram::MakeKITEIncomingCall(u"😀"_s.repeated(16), u"😀"_s.repeated(17))
            << payload("0300000000000000", QByteArray("\xf0\x9f\x98\x80").repeated(16),
                       QByteArray("\xf0\x9f\x98\x80").repeated(16));
        // Empty texts leave both fields all zero.
        QTest::newRow("empty call") << KITEDatagram::MakeKITEIncomingCall({}, {}) << payload("0300000000000000");
    }

    void built()
    {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, expected);
        // Checks the table itself: every expected payload must be KITEDatagram::Size bytes long.
        QCOMPARE(expected.size(), KITEDatagram::Size);
        // Compared as spaced hex so that a failure shows the differing byte.
        QCOMPARE(built.toHex(' '), expected.toHex(' '));
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<qint32>("type");
        QTest::addColumn<qint32>("port");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");

        // One full call, cut with left() by later rows to show how short datagrams are read.
        const QByteArray call = payload("0300000000000000", "SMITH JOHN", "5555551212");
        QTest::newRow("subscribe") << payload("01000000c7110000") << 1 << 4551 << QString() << QString();
        // A four-byte head read little-endian gives 0x01000000 = 16777216; the port then comes
        // from the name's zero bytes.
        QTest::newRow("big-endian one is not one") << payload("00000001") << 16777216 << 0 << QString() << QString();
        // ff ff ff ff reads as -1, so the type is signed.
        QTest::newRow("negative type") << payload("ffffffff") << -1 << 0 << QString() << QString();
        QTest::newRow("incoming call") << call << 3 << 0 << u"SMITH JOHN"_s << u"5555551212"_s;
        // A full name field ends the name at its 64th byte; the number still starts at byte 72.
        QTest::newRow("name of 64 bytes, no zero before the number")
            << payload("0300000000000000", QByteArray(64, 'N'), "5551212") << 3 << 0 << QString(64, u'N')
            << u"5551212"_s;
        // The explicit lengths keep the embedded zeros. Zero bytes are dropped rather than ending
        // the text, so SMI and TH join and the number's two leading zeros vanish; outer blanks are
        // trimmed.
        QTest::newRow("blanks around, zero bytes inside")
            << payload("0300000000000000", QByteArray("  SMI\0TH\0 JOHN ", 15),
                       QByteArray("\0\0"
                                  "555",
                                  5))
            << 3 << 0 << u"SMITH JOHN"_s << u"555"_s;
        // \x01, \x7f, \x1b, tab and newline each become a blank and the trim removes the outer
        // ones, so \x7f alone leaves the space in SMITH JOHN.
        QTest::newRow("control characters become blanks, then trimmed") << payload("0300000000000000",
                                                                                   "\x01SMITH\x7f"
                                                                                   "JOHN\x1b",
                                                                                   "555\t1212\n")
                                                                        << 3 << 0 << u"SMITH JOHN"_s << u"555 1212"_s;
        // c2 85 is the C1 control U+0085, so control characters are found after decoding, not byte
        // by byte.
        QTest::newRow("C1 control in UTF-8") << payload("0300000000000000", "A\xc2\x85"
                                                                            "B")
                                             << 3 << 0 << u"A B"_s << QString();
        QTest::newRow("line and paragraph separators in UTF-8") << payload("0300000000000000",
                                                                           "A\xe2\x80\xa8"
                                                                           "B\xe2\x80\xa9",
                                                                           "555\xe2\x80\xa8"
                                                                           "1212")
                                                                << 3 << 0 << u"A B"_s << u"555 1212"_s;
        QTest::newRow("UTF-8 name") << payload("0300000000000000", "Zo\xc3\xab") << 3 << 0 << u"Zoë"_s << QString();
        // A lone eb is not valid UTF-8, so that field is read as Latin-1: eb is ë and bd is ½;
        // each field is decided on its own.
        QTest::newRow("Latin-1 when not UTF-8")
            << payload("0300000000000000", "Zo\xeb", "\xbd") << 3 << 0 << u"Zoë"_s << u"½"_s;
        // Bytes past 136 are ignored.
        QTest::newRow("200 bytes read as 136")
            << call + QByteArray(64, 'X') << 3 << 0 << u"SMITH JOHN"_s << u"5555551212"_s;
        // The number field begins at byte 72, so 80 bytes leave eight digits.
        QTest::newRow("80 bytes: number from bytes 72-79")
            << call.left(80) << 3 << 0 << u"SMITH JOHN"_s << u"55555512"_s;
        QTest::newRow("40 bytes: part of the name") << call.left(40) << 3 << 0 << u"SMITH JOHN"_s << QString();
        // Bytes 8 and 9 hold SM.
        QTest::newRow("10 bytes: two bytes of the name") << call.left(10) << 3 << 0 << u"SM"_s << QString();
        QTest::newRow("8 bytes: no texts") << call.left(8) << 3 << 0 << QString() << QString();
        // The port's missing high bytes count as zero, so c7 11 still gives 4551.
        QTest::newRow("6 bytes: port from what there is")
            << QByteArray::fromHex("01000000c711") << 1 << 4551 << QString() << QString();
        // 03 01 read little-endian is 0x0103 = 259.
        QTest::newRow("2 bytes: missing bytes count as 0")
            << QByteArray::fromHex("0301") << 259 << 0 << QString() << QString();
        // An empty datagram reads as all zeros.
        QTest::newRow("empty") << QByteArray() << 0 << 0 << QString() << QString();
    }

    void read()
    {
        QFETCH(QByteArray, payload);
        QFETCH(qint32, type);
        QFETCH(qint32, port);
        QFETCH(QString, name);
        QFETCH(QString, number);
        const KITEDatagram::Datagram datagram = KITEDatagram::Read(payload);
        QCOMPARE(datagram.type, type);
        QCOMPARE(datagram.port, port);
        QCOMPARE(datagram.name, name);
        QCOMPARE(datagram.number, number);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::newRow("plain") << u"SMITH JOHN"_s << u"5555551212"_s;
        // These are 20 UTF-8 bytes, well inside 64, so nothing is cut.
        QTest::newRow("letters beyond ASCII") << u"Łukasz Żółć 李"_s << u"+48 600"_s;
        QTest::newRow("empty") << QString() << QString();
        // 32 × 2 and 64 × 1 both fill 64 bytes with no zero after them, and still come back whole.
        QTest::newRow("32 two-byte letters fill the field") << QString(32, u'é') << QString(64, u'0');
    }

    void roundTrip()
    {
        QFETCH(QString, name);
        QFETCH(QString, number);
        const KITEDatagram::Datagram call = KITEDatagram::Read(KITEDatagram::MakeKITEIncomingCall(name, number));
        // The type read back is compared with IncomingCall; the built rows write it as 3.
        QCOMPARE(call.type, KITEDatagram::IncomingCall);
        QCOMPARE(call.name, name);
        QCOMPARE(call.number, number);
    }

    // A text too long for its field arrives as its start, cut between two characters, never as
    // Latin-1 bytes of a split one.
    void cutText_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("received");
        // 40 é are 80 bytes; 32 fill 64.
        QTest::newRow("two-byte letters") << QString(40, u'é') << QString(32, u'é');
        // 1 + 31 × 2 = 63, and a 32nd é would end at 65.
        QTest::newRow("two-byte letters after one byte") << u"a"_s + QString(40, u'é') << u"a"_s + QString(31, u'é');
        // 21 × 3 = 63; a 22nd would end at 66.
        QTest::newRow("three-byte letters") << u"李"_s.repeated(30) << u"李"_s.repeated(21);
        // 2 + 15 × 4 = 62; a 16th would end at 66.
        QTest::newRow("four-byte letters after two bytes")
            << u"ab"_s + u"😀"_s.repeated(20) << u"ab"_s + u"😀"_s.repeated(15);
        QTest::newRow("ASCII") << QString(70, u'N') << QString(64, u'N');
    }

    void cutText()
    {
        QFETCH(QString, sent);
        QFETCH(QString, received);
        // The same text in both fields checks the cut of the name and of the number in one row.
        const KITEDatagram::Datagram call = KITEDatagram::Read(KITEDatagram::MakeKITEIncomingCall(sent, sent));
        QCOMPARE(call.name, received);
        QCOMPARE(call.number, received);
    }
};

// Runs the tests with a QCoreApplication, as no widgets are needed.
QTEST_GUILESS_MAIN(TestKITEDatagram)
#include "tst_kitedatagram.moc"
