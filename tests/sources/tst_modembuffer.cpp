// The modem's text, read by read, as real modems send it: which reads complete a caller-ID block,
// which calls come out, and what stays in the buffer.

#include "TestState.h"
#include "records/Globals.h"
#include "sources/ModemBuffer.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace Qt::StringLiterals;

// Drives ModemBuffer's static functions as a source would: each read goes to Take with one
// caller-owned buffer string, which Take edits in place, leaving unfinished text behind, and
// returns an Outcome with decoded calls, a complete flag and a dropped flag. The Quiet marker in a
// transcript calls TakeFinished instead, which decodes a block still waiting for a RING. Classify
// and FromBytes are checked on their own, and the last tests feed noise to show the buffer stays
// within MaxChars and still decodes a call afterwards. A fresh TestState is built before each test
// and reset after it.
class TestModemBuffer : public QObject
{
    Q_OBJECT

    std::optional<TestState> fixture;

    // In a transcript's reads: the line goes quiet, as for the seconds after a caller hung up.
    static inline const QString Quiet = u"(quiet)"_s;

private slots:
    // A failed isValid stops the test before it runs; cleanup then destroys the state, so nothing
    // set up by one test reaches the next.
    void init() { QVERIFY(fixture.emplace().isValid()); }
    void cleanup() { fixture.reset(); }

    void transcript_data()
    {
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<QStringList>("calls");  // "name|number", in order
        // rest is the exact text expected in the buffer after the last read, not only its length.
        QTest::addColumn<QString>("rest");

        // block carries all four tags, each ended by CRLF; numberOnly lacks NAME, so something
        // later (a RING, an empty line, a new block or quiet) has to finish it.
        const QString block = u"DATE=0321\r\nTIME=1405\r\nNMBR=5555551212\r\nNAME=SMITH JOHN\r\n"_s;
        const QString numberOnly = u"DATE=0321\r\nTIME=1405\r\nNMBR=5555551212\r\n"_s;
        const QStringList smith{u"SMITH JOHN|5555551212"_s};

        QTest::newRow("RING, then the block over two reads")
            << QStringList{u"RING\r\n"_s, numberOnly, u"NAME=SMITH JOHN\r\n"_s} << smith << QString();
        // chopped(2) strips the final CRLF, so the NAME line is unended; the whole read, RING
        // included, stays in the buffer and no call comes out.
        QTest::newRow("last line without its line end waits")
            << QStringList{u"RING\r\n"_s + block.chopped(2)} << QStringList() << u"RING\r\n"_s + block.chopped(2);
        // A bare carriage return in its own read is enough to end the last line.
        QTest::newRow("a carriage return ends the last line")
            << QStringList{block.chopped(2), u"\r"_s} << smith << QString();
        QTest::newRow("blanks around the equals signs")
            << QStringList{u"DATE = 0321\r\nTIME = 1405\r\nNMBR = 5555551212\r\nNAME = SMITH JOHN\r\n"_s} << smith
            << QString();
        QTest::newRow("blanks around an equals sign split between reads")
            << QStringList{u"DATE=0321\r\nTIME=1405\r\nNMBR "_s, u"= 5555551212\r\nNAME=SMITH JOHN\r\n"_s} << smith
            << QString();
        QTest::newRow("lines split anywhere")
            << QStringList{u"DA"_s,      u"TE=0321\r\nTI"_s, u"ME=1405\r\nNMBR=555"_s, u"5551212\r\nNAME=SMI"_s,
                           u"TH JOHN"_s, u"\r\n"_s}
            << smith << QString();
        // A call without a NAME line carries "No Name Sent" as its name.
        QTest::newRow("number only, completed by the next RING")
            << QStringList{numberOnly, u"\r\nRING\r\n"_s} << QStringList{u"No Name Sent|5555551212"_s} << QString();
        QTest::newRow("RING, number only, RING")
            << QStringList{u"RING\r\n\r\n"_s, numberOnly + u"\r\n"_s, u"RING\r\n"_s}
            << QStringList{u"No Name Sent|5555551212"_s} << QString();
        // With no RING or quiet after it, the number-only block stays, along with the RING before
        // it.
        QTest::newRow("number only waits for its RING")
            << QStringList{u"RING\r\n"_s, numberOnly} << QStringList() << u"RING\r\n"_s + numberOnly;
        QTest::newRow("lower-case ring") << QStringList{numberOnly, u"ring\r\n"_s}
                                         << QStringList{u"No Name Sent|5555551212"_s} << QString();
        // The NAME line holds RING inside SPRINGER but is a tag, so the name stays whole; the
        // block is finished by its four tags, and the final RING is left waiting.
        QTest::newRow("SPRINGER keeps his name")
            << QStringList{u"RING\r\n"_s, numberOnly + u"NAME=SPRINGER\r\n"_s, u"RING\r\n"_s}
            << QStringList{u"SPRINGER|5555551212"_s} << u"RING\r\n"_s;
        // The first read ends in "SPRING" with no line end; it must not be taken for a RING line.
        QTest::newRow("name split after SPRING") << QStringList{numberOnly + u"NAME=SPRING"_s, u"ER\r\n"_s}
                                                 << QStringList{u"SPRINGER|5555551212"_s} << QString();
        // Hex message lines: the expected calls show what each decodes to; the first read alone
        // yields nothing because the message is cut short.
        QTest::newRow("multiple data message after a line break, in two reads")
            << QStringList{u"RING\r\n\r\n8019070B5445535420"_s, u"43414C4C4552020A353535313233343536372B\r\n"_s}
            << QStringList{u"TEST CALLER|5551234567"_s} << QString();
        QTest::newRow("single data message after a line break")
            << QStringList{u"RING\r\n"_s, u"\n040930333231313430355013\r\n"_s} << QStringList{u"No Name Sent|Private"_s}
            << QString();
        // A hex message is complete when the bytes its length byte announces have arrived, never
        // with a number cut at the first read.
        QTest::newRow("single data message in two reads")
            << QStringList{u"RING\r\n\r\n04123033323131343035353535"_s, u"313233343536374F\r\n"_s}
            << QStringList{u"No Name Sent|5551234567"_s} << QString();
        QTest::newRow("single data message, its line ended before the checksum")
            << QStringList{u"\n04123033323131343035353535"_s, u"31323334353637\r\n"_s}
            << QStringList{u"No Name Sent|5551234567"_s} << QString();
        // The line end arrives before the announced bytes, so the text is no call and all of it
        // stays.
        QTest::newRow("multiple data message cut by its line end is no call")
            << QStringList{u"\n8019070B5445535420\r\n"_s} << QStringList() << u"\n8019070B5445535420\r\n"_s;
        QTest::newRow("single data message after MESG=, in two reads")
            << QStringList{u"MESG=041230333231313430353535"_s, u"35313233343536374F\r\n"_s}
            << QStringList{u"No Name Sent|5551234567"_s} << QString();
        // Modems that send the reason first (MESG, DATE, TIME, NMBR), line by line: one call, once
        // the line is quiet (a NAME line may still follow).
        QTest::newRow("MESG first, line by line") << QStringList{u"MESG=110101\r\n"_s, u"DATE=0321\r\n"_s,
                                                                 u"TIME=1405\r\n"_s, u"NMBR=5555551212\r\n"_s, Quiet}
                                                  << QStringList{u"No Name Sent|5555551212"_s} << QString();
        // This row and the row above differ in the MESG value and expect different names, so with
        // no NAME line the MESG value decides the name.
        QTest::newRow("MESG first with the name's reason, the number in pieces")
            << QStringList{u"MESG=080150\r\n"_s, u"DATE=0321\r\nTIME=1405\r\n"_s, u"NMBR=55555"_s, u"51212\r\n"_s,
                           Quiet}
            << QStringList{u"Private|5555551212"_s} << QString();
        // A MESG line after a finished block is no call and leaves the next call alone.
        QTest::newRow("MESG after a block, then a call without a name")
            << QStringList{u"RING\r\n"_s + block, u"MESG=080150\r\n"_s, u"RING\r\n"_s, numberOnly, u"RING\r\n"_s}
            << QStringList{u"SMITH JOHN|5555551212"_s, u"No Name Sent|5555551212"_s} << QString();
        QTest::newRow("MESG after a block, then a whole block")
            << QStringList{block, u"MESG=080150\r\n"_s,
                           u"DATE=0322\r\nTIME=0910\r\nNMBR=3135550000\r\nNAME=DOE JANE\r\n"_s}
            << QStringList{u"SMITH JOHN|5555551212"_s, u"DOE JANE|3135550000"_s} << QString();
        // Text that names no caller is no call: it waits in the buffer.
        QTest::newRow("date and time alone, then RING") << QStringList{u"DATE=0321\r\nTIME=1405\r\n"_s, u"RING\r\n"_s}
                                                        << QStringList() << u"DATE=0321\r\nTIME=1405\r\nRING\r\n"_s;
        // A reason with no number is kept, unchanged, for a block that may follow.
        QTest::newRow("MESG alone") << QStringList{u"MESG=080150\r\n"_s} << QStringList() << u"MESG=080150\r\n"_s;
        // Every block of a read, in order.
        QTest::newRow("three blocks in one read")
            << QStringList{block + u"RING\r\n"_s + u"DATE=0322\r\nTIME=0910\r\nNMBR=3135550000\r\nNAME=DOE JANE\r\n"_s
                           + u"\r\n040930333231313430355013\r\n"_s}
            << QStringList{u"SMITH JOHN|5555551212"_s, u"DOE JANE|3135550000"_s, u"No Name Sent|Private"_s}
            << QString();
        // QString(numberOnly) copies before replace, which edits in place; the second DATE line
        // starts a new block, giving two calls.
        QTest::newRow("number-only blocks one after the other")
            << QStringList{numberOnly + QString(numberOnly).replace(u"5555551212"_s, u"3135550000"_s), u"RING\r\n"_s}
            << QStringList{u"No Name Sent|5555551212"_s, u"No Name Sent|3135550000"_s} << QString();
        // The rest begins exactly at the second DATE, so the first block's text goes out with its
        // call.
        QTest::newRow("two blocks, the second not finished")
            << QStringList{block + u"DATE=0322\r\nTIME=0910\r\nNMBR=31355"_s} << QStringList{u"SMITH JOHN|5555551212"_s}
            << u"DATE=0322\r\nTIME=0910\r\nNMBR=31355"_s;
        // Control characters in tagged values are blanks, as in hex messages.
        QTest::newRow("escape sequence and NUL in the name")
            << QStringList{u"DATE=0321\r\nTIME=1405\r\nNMBR=555\x00"
                           "5551212\r\nNAME=\x1b[1mSMITH\x00JOHN\r\n"_s}
            << QStringList{u"[1mSMITH JOHN|555 5551212"_s} << QString();
        // Sessions of real modems.
        QTest::newRow("DDN_NMBR is the number line") << QStringList{u"RING\r\n\r\n"_s,
                                                                    u"DATE = 0321\r\n"_s,
                                                                    u"TIME = 1405\r\n"_s,
                                                                    u"DDN_NMBR = 6175550143\r\n"_s,
                                                                    u"NAME = SMITH JOHN\r\n"_s,
                                                                    u"\r\n"_s,
                                                                    u"RING\r\n"_s}
                                                     << QStringList{u"SMITH JOHN|6175550143"_s} << u"\r\nRING\r\n"_s;
        // The empty line after DDN_NMBR and the next RING together finish the block, leaving
        // nothing behind.
        QTest::newRow("DDN_NMBR without a name, then RING")
            << QStringList{u"RING\r\n\r\nDATE = 0321\r\nTIME = 1405\r\nDDN_NMBR = 6175550143\r\n\r\n"_s, u"RING\r\n"_s}
            << QStringList{u"No Name Sent|6175550143"_s} << QString();
        // The second NMBR line is ignored and the first number kept; the call comes out at NAME,
        // so the later empty line and RING remain.
        QTest::newRow("two NMBR lines, line by line: one call, the first number")
            << QStringList{u"RING\r\n\r\n"_s,
                           u"DATE = 0321\r\n"_s,
                           u"TIME = 1405\r\n"_s,
                           u"NMBR = 6175550199\r\n"_s,
                           u"NMBR = O\r\n"_s,
                           u"NAME = SMITH JOHN\r\n"_s,
                           u"\r\n"_s,
                           u"RING\r\n"_s}
            << QStringList{u"SMITH JOHN|6175550199"_s} << u"\r\nRING\r\n"_s;
        // Read at once, the trailing empty line goes out with the block, so the rest is empty.
        QTest::newRow("two NMBR lines in one read")
            << QStringList{u"RING\r\n\r\nDATE = 0321\r\nTIME = 1405\r\nNMBR = 6175550199\r\nNMBR = O\r\nNAME = SMITH JOHN\r\n\r\n"_s}
            << QStringList{u"SMITH JOHN|6175550199"_s} << QString();
        // Even with NAME arriving, a block begun by MESG comes out only at quiet.
        QTest::newRow("MESG first, line by line, then NAME")
            << QStringList{u"MESG = 110101\r\n"_s,     u"DATE = 0321\r\n"_s,       u"TIME = 1405\r\n"_s,
                           u"NMBR = 6175550143\r\n"_s, u"NAME = SMITH JOHN\r\n"_s, Quiet}
            << QStringList{u"SMITH JOHN|6175550143"_s} << QString();
        // A caller who hangs up before the next RING: the block is decoded when the line goes quiet.
        QTest::newRow("number only, then quiet")
            << QStringList{u"RING\r\n"_s, numberOnly, Quiet} << QStringList{u"No Name Sent|5555551212"_s} << QString();
        // Quiet also finishes a block already ended by an empty line, with the same single call.
        QTest::newRow("number only and an empty line, then quiet")
            << QStringList{u"RING\r\n\r\n"_s, numberOnly + u"\r\n"_s, Quiet}
            << QStringList{u"No Name Sent|5555551212"_s} << QString();
        // Quiet never finishes an unended line: the half NAME line and its block stay whole.
        QTest::newRow("a last line without its line end waits, even when quiet")
            << QStringList{numberOnly + u"NAME=SMITH"_s, Quiet} << QStringList() << numberOnly + u"NAME=SMITH"_s;
        // An empty line ends a block: a number after it is another call's.
        QTest::newRow("two number-only blocks apart by an empty line")
            << QStringList{u"NMBR=5555551212\r\n\r\nNMBR=3135550000\r\n"_s, Quiet}
            << QStringList{u"No Name Sent|5555551212"_s, u"No Name Sent|3135550000"_s} << QString();
        // A block with all four tags is finished: a tag after it starts the next block.
        QTest::newRow("MESG after a block, then a whole block, in one read")
            << QStringList{block + u"MESG=080150\r\nDATE=0322\r\nTIME=0910\r\nNMBR=3135550000\r\nNAME=DOE JANE\r\n"_s}
            << QStringList{u"SMITH JOHN|5555551212"_s, u"DOE JANE|3135550000"_s} << QString();
        // OK lines and garbage between calls are discarded, so nothing is left at the end.
        QTest::newRow("OK and garbage between calls")
            << QStringList{u"OK\r\n"_s, block, u"\r\nOK\r\n~~#garbage\r\n"_s, u"RING\r\n"_s,
                           u"DATE=0322\r\nTIME=0910\r\nNMBR=3135550000\r\nNAME=DOE JANE\r\n"_s}
            << QStringList{u"SMITH JOHN|5555551212"_s, u"DOE JANE|3135550000"_s} << QString();
    }

    // Each read goes to Take, or to TakeFinished when it is the Quiet marker, and every call found
    // is flattened to "name|number" for the comparison with the row.
    void transcript()
    {
        QFETCH(QStringList, reads);
        QFETCH(QStringList, calls);
        QFETCH(QString, rest);
        QString buffer;
        QStringList found;
        for (const QString &read : reads) {
            const ModemBuffer::Outcome outcome =
                read == Quiet ? ModemBuffer::TakeFinished(buffer) : ModemBuffer::Take(buffer, read);
            // These transcripts are far below MaxChars, so no read may drop text.
            QVERIFY(!outcome.dropped);
            // Calls may only come out of an Outcome that also reports complete.
            if (!outcome.calls.isEmpty())
                QVERIFY(outcome.complete);
            for (const CIDEntry &call : outcome.calls)
                found.append(call.CIDName + u'|' + call.CIDNumber);
        }
        QCOMPARE(found, calls);
        QCOMPARE(buffer, rest);
    }

    // The modem's bytes are characters one for one, whatever their value.
    void bytesAreLatin1()
    {
        // One byte of each value, 0 to 255, in order.
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const QString text = ModemBuffer::FromBytes(all);
        QCOMPARE(text.size(), 256);
        // Each byte becomes the code point of the same value, Latin-1 style, with none lost or
        // merged.
        for (int b = 0; b < 256; ++b)
            QCOMPARE(text.at(b).unicode(), char16_t(b));
    }

    void lineKinds_data()
    {
        using K = ModemBuffer::LineKind;
        QTest::addColumn<QString>("line");
        // The kind is stored as an int so QCOMPARE compares plain values.
        QTest::addColumn<int>("kind");
        QTest::newRow("RING") << u"RING"_s << int(K::Ring);
        QTest::newRow("ring with blanks") << u" ring "_s << int(K::Ring);
        // A RING line is RING alone, blanks and case aside; a longer word is Other.
        QTest::newRow("RINGING is no RING") << u"RINGING"_s << int(K::Other);
        QTest::newRow("a name with RING in it") << u"NAME=SPRINGER"_s << int(K::Tag);
        QTest::newRow("lower-case tag after blanks") << u"  nmbr=5551212"_s << int(K::Tag);
        QTest::newRow("MESG") << u"MESG=080150"_s << int(K::Tag);
        QTest::newRow("multiple data message") << u"8019070B"_s << int(K::Hex);
        QTest::newRow("single data message") << u"0412"_s << int(K::Hex);
        QTest::newRow("OK") << u"OK"_s << int(K::Other);
        QTest::newRow("empty") << QString() << int(K::Other);
        // A tag after other text on the line still makes it a Tag.
        QTest::newRow("tag not at the start") << u"X NMBR=1"_s << int(K::Tag);
        QTest::newRow("DDN_NMBR") << u"DDN_NMBR=6175550143"_s << int(K::Tag);
        // An equals sign alone is not enough; the text before it must be a known tag.
        QTest::newRow("equals sign without a tag") << u"ATS0=0"_s << int(K::Other);
    }

    void lineKinds()
    {
        QFETCH(QString, line);
        QFETCH(int, kind);
        QCOMPARE(int(ModemBuffer::Classify(line)), kind);
    }

    // Random bytes on the line, 10 MB of them in reads of any size, name no caller; the call that
    // follows is still decoded.
    void randomBytesMakeNoCall()
    {
        // A fixed seed makes every run feed the same bytes, so a failing read can be reproduced.
        QRandomGenerator random(20261216);
        QString buffer;
        qsizetype sent = 0;
        while (sent < 10 * 1024 * 1024) {
            // bounded(1, 8192) gives reads of 1 to 8191 bytes.
            QByteArray read(qsizetype(random.bounded(1, 8192)), Qt::Uninitialized);
            for (char &c : read)
                c = char(random.bounded(256));
            sent += read.size();
            const ModemBuffer::Outcome outcome = ModemBuffer::Take(buffer, ModemBuffer::FromBytes(read));
            // value(0) gives a default entry when the list is empty, as on every passing read,
            // where at(0) would be out of range while the message is built.
            QVERIFY2(outcome.calls.isEmpty(),
                     qPrintable(outcome.calls.value(0).CIDName + u'|' + outcome.calls.value(0).CIDNumber));
            QVERIFY(buffer.size() <= ModemBuffer::MaxChars);
        }
        // The leading CRLF ends whatever partial random line is still buffered, so the call starts
        // on a fresh line.
        const ModemBuffer::Outcome call = ModemBuffer::Take(
            buffer, u"\r\nRING\r\nDATE=0321\r\nTIME=1405\r\nNMBR=5555551212\r\nNAME=SMITH JOHN\r\n"_s);
        QCOMPARE(call.calls.size(), 1);
        QCOMPARE(call.calls[0].CIDNumber, u"5555551212"_s);
        QCOMPARE(call.calls[0].CIDName, u"SMITH JOHN"_s);
    }

    // Text that never makes a block cannot grow the buffer without end, and what is dropped ends
    // at a line boundary, so the next call still decodes.
    void bufferIsCapped()
    {
        QString buffer;
        int drops = 0;
        // About 2000 short noise lines, enough to pass MaxChars several times over.
        for (int i = 0; i < 2000; ++i) {
            const ModemBuffer::Outcome outcome = ModemBuffer::Take(buffer, u"+++ NOISE %1\r\n"_s.arg(i));
            QVERIFY(outcome.calls.isEmpty());
            QVERIFY(buffer.size() <= ModemBuffer::MaxChars);
            if (outcome.dropped) {
                ++drops;
                // After a drop the buffer begins at the start of a noise line, never in the middle
                // of one.
                QVERIFY(buffer.startsWith(u"+++ NOISE "_s));
            }
        }
        QVERIFY(drops > 0);
        QVERIFY(drops < 20);  // cut seldom, not at every read
        // The cap must have left line boundaries intact for this block to decode.
        const ModemBuffer::Outcome call =
            ModemBuffer::Take(buffer, u"DATE=0321\r\nTIME=1405\r\nNMBR=5555551212\r\nNAME=SMITH JOHN\r\n"_s);
        QCOMPARE(call.calls.size(), 1);
        QCOMPARE(call.calls[0].CIDNumber, u"5555551212"_s);
        QCOMPARE(call.calls[0].CIDName, u"SMITH JOHN"_s);
    }

    void lineLongerThanTheCapIsDropped()
    {
        QString buffer;
        // A single line ten characters longer than MaxChars, with no line end, is dropped whole
        // and leaves an empty buffer.
        const ModemBuffer::Outcome outcome = ModemBuffer::Take(buffer, QString(ModemBuffer::MaxChars + 10, u'Z'));
        QVERIFY(outcome.dropped);
        QVERIFY(buffer.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestModemBuffer)
#include "tst_modembuffer.moc"
