// The modem's text, read by read, as real modems send it: which reads complete a caller-ID block,
// which calls come out, and what stays in the buffer.

#include "TestState.h"
#include "records/Globals.h"
#include "sources/ModemBuffer.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestModemBuffer : public QObject
{
    Q_OBJECT

    std::optional<TestState> fixture;

private slots:
    void init() { QVERIFY(fixture.emplace().isValid()); }
    void cleanup() { fixture.reset(); }

    void transcript_data()
    {
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<QStringList>("calls");  // "name|number", in order
        QTest::addColumn<QString>("rest");

        const QString block = u"DATE=0321\r\nTIME=1405\r\nNMBR=5555551212\r\nNAME=SMITH JOHN\r\n"_s;
        const QString numberOnly = u"DATE=0321\r\nTIME=1405\r\nNMBR=5555551212\r\n"_s;
        const QStringList smith{u"SMITH JOHN|5555551212"_s};

        QTest::newRow("RING, then the block over two reads")
            << QStringList{u"RING\r\n"_s, numberOnly, u"NAME=SMITH JOHN\r\n"_s} << smith << QString();
        QTest::newRow("last line without its line end waits")
            << QStringList{u"RING\r\n"_s + block.chopped(2)} << QStringList() << u"RING\r\n"_s + block.chopped(2);
        QTest::newRow("a carriage return ends the last line")
            << QStringList{block.chopped(2), u"\r"_s} << smith << QString();
        QTest::newRow("blanks around the equals signs")
            << QStringList{u"DATE = 0321\r\nTIME = 1405\r\nNMBR = 5555551212\r\nNAME = SMITH JOHN\r\n"_s} << smith
            << QString();
        QTest::newRow("blanks around an equals sign split between reads")
            << QStringList{u"DATE=0321\r\nTIME=1405\r\nNMBR "_s, u"= 5555551212\r\nNAME=SMITH JOHN\r\n"_s} << smith
            << QString();
        QTest::newRow("lines split anywhere")
            << QStringList{u"DA"_s, u"TE=0321\r\nTI"_s, u"ME=1405\r\nNMBR=555"_s, u"5551212\r\nNAME=SMI"_s,
                           u"TH JOHN"_s, u"\r\n"_s}
            << smith << QString();
        QTest::newRow("number only, completed by the next RING")
            << QStringList{numberOnly, u"\r\nRING\r\n"_s} << QStringList{u"No Name Sent|5555551212"_s} << QString();
        QTest::newRow("RING, number only, RING")
            << QStringList{u"RING\r\n\r\n"_s, numberOnly + u"\r\n"_s, u"RING\r\n"_s}
            << QStringList{u"No Name Sent|5555551212"_s} << QString();
        QTest::newRow("number only waits for its RING")
            << QStringList{u"RING\r\n"_s, numberOnly} << QStringList() << u"RING\r\n"_s + numberOnly;
        QTest::newRow("lower-case ring")
            << QStringList{numberOnly, u"ring\r\n"_s} << QStringList{u"No Name Sent|5555551212"_s} << QString();
        QTest::newRow("SPRINGER keeps his name")
            << QStringList{u"RING\r\n"_s, numberOnly + u"NAME=SPRINGER\r\n"_s, u"RING\r\n"_s}
            << QStringList{u"SPRINGER|5555551212"_s} << u"RING\r\n"_s;
        QTest::newRow("name split after SPRING")
            << QStringList{numberOnly + u"NAME=SPRING"_s, u"ER\r\n"_s} << QStringList{u"SPRINGER|5555551212"_s}
            << QString();
        QTest::newRow("multiple data message after a line break, in two reads")
            << QStringList{u"RING\r\n\r\n8019070B5445535420"_s, u"43414C4C4552020A353535313233343536372B\r\n"_s}
            << QStringList{u"TEST CALLER|5551234567"_s} << QString();
        QTest::newRow("single data message after a line break")
            << QStringList{u"RING\r\n"_s, u"\n040930333231313430355013\r\n"_s}
            << QStringList{u"No Name Sent|Private"_s} << QString();
        QTest::newRow("OK and garbage between calls")
            << QStringList{u"OK\r\n"_s, block, u"\r\nOK\r\n~~#garbage\r\n"_s, u"RING\r\n"_s,
                           u"DATE=0322\r\nTIME=0910\r\nNMBR=3135550000\r\nNAME=DOE JANE\r\n"_s}
            << QStringList{u"SMITH JOHN|5555551212"_s, u"DOE JANE|3135550000"_s} << QString();
    }

    void transcript()
    {
        QFETCH(QStringList, reads);
        QFETCH(QStringList, calls);
        QFETCH(QString, rest);
        QString buffer;
        QStringList found;
        for (const QString &read : reads) {
            const ModemBuffer::Outcome outcome = ModemBuffer::Take(buffer, read);
            QVERIFY(!outcome.dropped);
            if (outcome.entry.CIDFound) {
                QVERIFY(outcome.complete);
                QVERIFY(buffer.isEmpty());
                found.append(outcome.entry.CIDName + u'|' + outcome.entry.CIDNumber);
            }
        }
        QCOMPARE(found, calls);
        QCOMPARE(buffer, rest);
    }

    // The modem's bytes are characters one for one, whatever their value.
    void bytesAreLatin1()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const QString text = ModemBuffer::FromBytes(all);
        QCOMPARE(text.size(), 256);
        for (int b = 0; b < 256; ++b)
            QCOMPARE(text.at(b).unicode(), char16_t(b));
    }

    void ringLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("without");
        QTest::newRow("CR LF") << u"RING\r\nNMBR=1\r\nRING\r\n"_s << u"NMBR=1\r\n"_s;
        QTest::newRow("LF only, blanks, lower case") << u" ring \nNAME=X\n"_s << u"NAME=X\n"_s;
        QTest::newRow("inside a name") << u"NAME=SPRINGER\r\n"_s << u"NAME=SPRINGER\r\n"_s;
        QTest::newRow("RINGING is no RING") << u"RINGING\r\n"_s << u"RINGING\r\n"_s;
        QTest::newRow("empty lines stay") << u"\r\n\r\nRING\r\n\r\n"_s << u"\r\n\r\n\r\n"_s;
        QTest::newRow("last line without its end") << u"NMBR=1\r\nRING"_s << u"NMBR=1\r\n"_s;
    }

    void ringLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, without);
        QCOMPARE(ModemBuffer::RemoveRingLines(text), without);
    }

    // Text that never makes a block cannot grow the buffer without end, and what is dropped ends
    // at a line boundary, so the next call still decodes.
    void bufferIsCapped()
    {
        QString buffer;
        int drops = 0;
        for (int i = 0; i < 2000; ++i) {
            const ModemBuffer::Outcome outcome = ModemBuffer::Take(buffer, u"+++ NOISE %1\r\n"_s.arg(i));
            QVERIFY(!outcome.entry.CIDFound);
            QVERIFY(buffer.size() <= ModemBuffer::MaxChars);
            if (outcome.dropped) {
                ++drops;
                QVERIFY(buffer.startsWith(u"+++ NOISE "_s));
            }
        }
        QVERIFY(drops > 0);
        QVERIFY(drops < 20);  // cut seldom, not at every read
        const ModemBuffer::Outcome call
            = ModemBuffer::Take(buffer, u"DATE=0321\r\nTIME=1405\r\nNMBR=5555551212\r\nNAME=SMITH JOHN\r\n"_s);
        QVERIFY(call.entry.CIDFound);
        QCOMPARE(call.entry.CIDNumber, u"5555551212"_s);
        QCOMPARE(call.entry.CIDName, u"SMITH JOHN"_s);
    }

    void lineLongerThanTheCapIsDropped()
    {
        QString buffer;
        const ModemBuffer::Outcome outcome = ModemBuffer::Take(buffer, QString(ModemBuffer::MaxChars + 10, u'Z'));
        QVERIFY(outcome.dropped);
        QVERIFY(buffer.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestModemBuffer)
#include "tst_modembuffer.moc"
