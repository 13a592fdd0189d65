// What a YAC server sends on one connection: calls and text messages as bytes, and the cap on
// what one connection may hand in.

#include "sources/YACMessage.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// call and text both run YACMessage::Parse and also check that the fields of the other kind stay
// empty, while cap feeds YACMessage::Take several reads in turn.
class TestYACMessage : public QObject
{
    Q_OBJECT

private slots:
    // Per these rows, the name is everything between "@CALL" and the first tilde, untrimmed, and
    // the number keeps only ASCII digits of the second field, so "(555) 555-1212" becomes
    // "5555551212".
    void call_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");

        QTest::newRow("name and number") << QByteArray("@CALLJOHN SMITH~(555) 555-1212") << u"JOHN SMITH"_s
                                         << u"5555551212"_s;
        QTest::newRow("small letters") << QByteArray("@callJohn~1") << u"John"_s << u"1"_s;
        QTest::newRow("no tilde: all is the name") << QByteArray("@CALLJOHN SMITH") << u"JOHN SMITH"_s << QString();
        // Only the second field counts: "555-1" gives "5551", and "~999~x" is dropped.
        QTest::newRow("a third field is ignored") << QByteArray("@CALLA~555-1~999~x") << u"A"_s << u"5551"_s;
        QTest::newRow("name not trimmed") << QByteArray("@CALL  A B  ~1") << u"  A B  "_s << u"1"_s;
        QTest::newRow("empty name") << QByteArray("@CALL~5551212") << QString() << u"5551212"_s;
        QTest::newRow("nothing after @CALL") << QByteArray("@CALL") << QString() << QString();
        // The length must be given because the literal holds a NUL, and QByteArray's const char*
        // constructor stops at the first NUL.
        QTest::newRow("line end and NUL after the number") << QByteArray("@CALLA~12\r\n\0", 13) << u"A"_s << u"12"_s;
        // The tab and the other control byte each become one blank, while CR and LF vanish, so
        // "A\tB", a control byte and "\r\n" give "A B ".
        QTest::newRow("other control characters in the name become blanks")
            << QByteArray("@CALLA\tB\x1b\r\n") << u"A B "_s << QString();
        QTest::newRow("line and paragraph separators in the name become blanks") << QByteArray("@CALLA\xe2\x80\xa8"
                                                                                               "B\xe2\x80\xa9"
                                                                                               "C~1")
                                                                                 << u"A B C"_s << u"1"_s;
        // Unlike the blanked controls, these three bytes are removed outright, so the parts join
        // as "ABC".
        QTest::newRow("NUL, CR and LF leave the name") << QByteArray("@CALLA\r\nB\0C~1", 13) << u"ABC"_s << u"1"_s;
        QTest::newRow("a sender's NUL after a formatted number")
            << QByteArray("@CALLJANE DOE~(212) 555-9384\0", 29) << u"JANE DOE"_s << u"2125559384"_s;
        QTest::newRow("a sender's NUL after a name alone")
            << QByteArray("@CALLJANE DOE\0", 14) << u"JANE DOE"_s << QString();
        // The multibyte characters around the ASCII "2" are not ASCII digits and are dropped,
        // which leaves "12".
        QTest::newRow("only ASCII digits count") << QByteArray("@CALLA~1\xd9\xa2"
                                                               "2\xef\xbc\x93")
                                                 << u"A"_s << u"12"_s;
        QTest::newRow("UTF-8 name") << QByteArray("@CALLZo\xc3\xab~1") << u"Zoë"_s << u"1"_s;
        // A byte that is not valid UTF-8 is read as Latin-1 and gives the same name as the UTF-8
        // row.
        QTest::newRow("Latin-1 name") << QByteArray("@CALLZo\xeb~1") << u"Zoë"_s << u"1"_s;
    }

    void call()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QString, number);
        // A call must also leave text empty.
        const YACMessage::Message message = YACMessage::Parse(bytes);
        QVERIFY(message.isCall);
        QCOMPARE(message.name, name);
        QCOMPARE(message.number, number);
        QVERIFY(message.text.isEmpty());
    }

    // None of these inputs starts with exactly "@CALL" at the first byte. Here LF and NUL are
    // removed but CR and the other controls stay, unlike in a call's name.
    void text_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");

        QTest::newRow("CR stays, LF goes") << QByteArray("HELLO\r\n") << u"HELLO\r"_s;
        QTest::newRow("NUL goes anywhere") << QByteArray("\0A\0B\nC\0", 7) << u"ABC"_s;
        QTest::newRow("other controls stay") << QByteArray("A\tB\x1b") << u"A\tB\x1b"_s;
        QTest::newRow("@CAL is no call") << QByteArray("@CAL~1") << u"@CAL~1"_s;
        // The prefix must start at the first byte: a leading blank makes the whole line text.
        QTest::newRow("blank before @CALL") << QByteArray(" @CALLA~1") << u" @CALLA~1"_s;
        // Empty input still yields a message that is not a call, with empty text.
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("Latin-1") << QByteArray("Gr\xfc\xdf"
                                               "e")
                                 << u"Grüße"_s;
    }

    void text()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const YACMessage::Message message = YACMessage::Parse(bytes);
        QVERIFY(!message.isCall);
        QCOMPARE(message.text, text);
        QVERIFY(message.name.isEmpty() && message.number.isEmpty());
    }

    // One connection's text keeps its start up to the cap; every read that loses bytes says so.
    void cap_data()
    {
        // Each read size pairs with one expected dropped flag, so both lists must have the same
        // length for the comparison at the end.
        QTest::addColumn<QList<qsizetype>>("reads");  // sizes
        QTest::addColumn<QList<bool>>("dropped");

        const qsizetype max = YACMessage::MaxBytes;
        // Two reads that together reach exactly MaxBytes lose nothing.
        QTest::newRow("exactly the cap") << QList<qsizetype>{max - 10, 10} << QList<bool>{false, false};
        QTest::newRow("one read over the cap") << QList<qsizetype>{max + 1} << QList<bool>{true};
        // Trace: max-1 is kept; of the 5 bytes one fits and four are dropped (true); the 1 byte
        // finds the text full (true); the empty read loses nothing (false).
        QTest::newRow("over it in the second read, then full")
            << QList<qsizetype>{max - 1, 5, 1, 0} << QList<bool>{false, true, true, false};
    }

    // Take appends to `text` in place across calls and reports for each call whether it lost
    // bytes.
    void cap()
    {
        QFETCH(QList<qsizetype>, reads);
        QFETCH(QList<bool>, dropped);
        QByteArray text;
        QByteArray sent;
        QList<bool> drops;
        char fill = 'a';
        for (qsizetype size : reads) {
            // Each read uses the next letter, so the final comparison catches bytes that were kept
            // in the wrong order or from the wrong read.
            const QByteArray read(size, fill++);
            sent += read;
            drops.append(YACMessage::Take(text, read).dropped);
            // The bound is checked after every read, not only at the end.
            QVERIFY(text.size() <= YACMessage::MaxBytes);
        }
        QCOMPARE(drops, dropped);
        // The kept text must be the first MaxBytes of all bytes sent: the start stays and the
        // overflow is cut.
        QCOMPARE(text, sent.left(YACMessage::MaxBytes));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestYACMessage)
#include "tst_yacmessage.moc"
