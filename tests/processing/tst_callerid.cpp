/*
 * Drives the caller-ID decoder Globals::ParseCIDData through a table of modem texts and checks the
 * call it reports: whether one was found, and its name, number and date. Every case gets a fresh
 * TestState whose clock is pinned to decodingTime, so any date part the text lacks comes from that
 * moment. The table covers tagged DATE/TIME/NMBR/NAME/MESG lines, hex multiple and single data
 * messages, and the choices made for cut-off or malformed input. A seeded random run then feeds
 * thousands of texts through the decoder and checks that each ends with a valid date and, for
 * texts read as hex, printable text.
 */
#include "TestState.h"
#include "processing/CallerIdDecoder.h"
#include "records/Globals.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The clock of every case: a moment far from every date in the samples.
const QDateTime decodingTime(QDate(2026, 11, 5), QTime(9, 41, 33));

// Expected call moments carry the clock's year 2026 and zero seconds, because the TIME fields in
// the samples give only hours and minutes; at(3, 21, 14, 5) is what DATE=0321 with TIME=1405 is
// expected to give.
QDateTime at(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute, 0));
}

// One call in tagged form, one field per line with CR LF ends; the rows below expect it to give
// TEST CALLER, 5551234567 and at(3, 21, 14, 5).
const QString block = u"DATE=0321\r\nTIME=1405\r\nNMBR=5551234567\r\nNAME=TEST CALLER\r\n"_s;
// The same call as a hex multiple data message, and on the next line as a single data message; the
// rows expect both to give the number and date of block, and the multiple message also its name.
const QString mdmFull = u"802301083033323131343035020A35353531323334353637070B544553542043414C4C455288"_s;
const QString sdmFull = u"04123033323131343035353535313233343536374F"_s;

}  // namespace

class TestCallerId : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each case: a fresh fixture, and a clock set to decodingTime, so dates the text
    // leaves out are filled in the same way every time.
    void init()
    {
        // emplace builds a new TestState in place of any earlier one; the case fails here if that
        // state could not be set up.
        QVERIFY(fixture.emplace().isValid());
        fixture->clock.current = decodingTime;
    }
    // Drops the fixture so the next case starts from the fresh one init builds.
    void cleanup() { fixture.reset(); }

    // Each row gives a modem text and what ParseCIDData must report: the found flag, the name and
    // number texts, with fallbacks such as No Name Sent for absent fields, and the call's
    // date-time.
    void decode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QDateTime>("date");

        // Where the text yields no DATE, the expected date is this moment, the clock's current
        // time.
        const QDateTime now = decodingTime;
        const QDateTime call = at(3, 21, 14, 5);

        // No call.
        QTest::newRow("empty") << QString() << false << QString() << QString() << now;
        // Texts a modem sends around a call, such as its OK reply or bare line ends, must not
        // count as a call.
        QTest::newRow("modem OK") << u"\r\nOK\r\n"_s << false << QString() << QString() << now;
        QTest::newRow("RING only") << u"\r\n\r\n\r\n"_s << false << QString() << QString() << now;
        // A NAME line on its own, with no date, time or number, makes no call, unlike the DATE and
        // TIME pair further down.
        QTest::newRow("only NAME= is taken as hex") << u"NAME=TEST CALLER"_s << false << QString() << QString() << now;
        // A MESG line on its own makes no call either.
        QTest::newRow("hex of another type") << u"MESG=0A0930"_s << false << QString() << QString() << now;

        // Tagged text.
        QTest::newRow("tagged block") << block << true << u"TEST CALLER"_s << u"5551234567"_s << call;
        // Anything ahead of the first tag is passed over.
        QTest::newRow("junk before the block")
            << u"\r\n\r\nOK\r\n\r\n"_s + block << true << u"TEST CALLER"_s << u"5551234567"_s << call;
        // DATE and TIME alone are enough for a call; the absent name and number fall back to their
        // No ... Sent texts.
        QTest::newRow("date and time only")
            << u"DATE=0321\r\nTIME=1405\r\n"_s << true << u"No Name Sent"_s << u"No Number Sent"_s << call;
        // Single-letter codes mark withheld fields: P or p gives Private, O or o gives Out of
        // Area, and the rows here match them in either case.
        QTest::newRow("NMBR=P") << u"DATE=0321\r\nTIME=1405\r\nNMBR=P\r\nNAME=A\r\n"_s << true << u"A"_s << u"Private"_s
                                << call;
        QTest::newRow("NMBR=o") << u"DATE=0321\r\nTIME=1405\r\nNMBR=o\r\nNAME=A\r\n"_s << true << u"A"_s
                                << u"Out of Area"_s << call;
        QTest::newRow("NAME=p") << u"DATE=0321\r\nTIME=1405\r\nNMBR=1\r\nNAME=p\r\n"_s << true << u"Private"_s << u"1"_s
                                << call;
        QTest::newRow("no NAME line") << u"DATE=0321\r\nTIME=1405\r\nNMBR=5551234567\r\n"_s << true << u"No Name Sent"_s
                                      << u"5551234567"_s << call;
        // An empty NMBR value, whether ended by a line end or by the end of the text, counts as no
        // number.
        QTest::newRow("NMBR= empty") << u"DATE=0321\r\nTIME=1405\r\nNMBR=\r\nNAME=A\r\n"_s << true << u"A"_s
                                     << u"No Number Sent"_s << call;
        QTest::newRow("NMBR= at the end")
            << u"DATE=0321\r\nTIME=1405\r\nNAME=A\r\nNMBR="_s << true << u"A"_s << u"No Number Sent"_s << call;
        // Leading blanks are cut from the name but kept in the number, which comes back exactly as
        // sent.
        QTest::newRow("name loses blanks, number keeps them")
            << u"DATE=0321\r\nTIME=1405\r\nNMBR= 5551234567\r\nNAME=   TEST CALLER\r\n"_s << true << u"TEST CALLER"_s
            << u" 5551234567"_s << call;
        // A MESG line with a reason code turns a field to Private or Out of Area, and its type
        // decides which field: here the name, in the next two rows the number; a type the decoder
        // does not act on, two rows down, leaves both as sent.
        QTest::newRow("MESG=08 makes the name private") << u"DATE=0321\r\nTIME=1405\r\nNAME=ANY\r\nMESG=080150\r\n"_s
                                                        << true << u"Private"_s << u"No Number Sent"_s << call;
        QTest::newRow("MESG=04 O") << u"DATE=0321\r\nTIME=1405\r\nNMBR=5551234567\r\nMESG=04014F\r\n"_s << true
                                   << u"No Name Sent"_s << u"Out of Area"_s << call;
        QTest::newRow("MESG=04 lower-case p") << u"DATE=0321\r\nTIME=1405\r\nNMBR=5551234567\r\nMESG=040170\r\n"_s
                                              << true << u"No Name Sent"_s << u"Private"_s << call;
        QTest::newRow("MESG of another type")
            << u"DATE=0321\r\nTIME=1405\r\nNMBR=1\r\nNAME=A\r\nMESG=030150\r\n"_s << true << u"A"_s << u"1"_s << call;
        // A MESG ahead of the DATE line leaves no trace, while one inside the block overrides even
        // a NAME that comes after it.
        QTest::newRow("MESG before a full block is dropped")
            << u"MESG=080150\r\n"_s + block << true << u"TEST CALLER"_s << u"5551234567"_s << call;
        QTest::newRow("MESG inside a full block overrides")
            << u"DATE=0321\r\nMESG=080150\r\nTIME=1405\r\nNMBR=5551234567\r\nNAME=TEST CALLER\r\n"_s << true
            << u"Private"_s << u"5551234567"_s << call;
        // DATE without TIME: month and day come from the text, while year and time of day stay the
        // clock's, 09:41:33.
        QTest::newRow("DATE without TIME") << u"DATE=0321\r\nNMBR=1\r\n"_s << true << u"No Name Sent"_s << u"1"_s
                                           << QDateTime(QDate(2026, 3, 21), QTime(9, 41, 33));
        // TIME without DATE changes nothing: the date stays the clock's moment rather than 14:05
        // of that day.
        QTest::newRow("TIME without DATE")
            << u"TIME=1405\r\nNMBR=1\r\n"_s << true << u"No Name Sent"_s << u"1"_s << now;
        // Tags are matched in any case, and bare LF line ends work like CR LF.
        QTest::newRow("lower-case tags") << u"date=0321\r\ntime=1405\r\nnmbr=5551234567\r\nname=Ann\r\n"_s << true
                                         << u"Ann"_s << u"5551234567"_s << call;
        QTest::newRow("LF line ends") << u"\nDATE=0321\nTIME=1405\nNMBR=5551234567\nNAME=TEST CALLER\n"_s << true
                                      << u"TEST CALLER"_s << u"5551234567"_s << call;
        // A DATE value cut off by the end of the text still sets the date; DATE=03 is expected to
        // give March 3rd at the clock's time.
        QTest::newRow("short DATE at the end") << u"NMBR=1\r\nDATE=03"_s << true << u"No Name Sent"_s << u"1"_s
                                               << QDateTime(QDate(2026, 3, 3), QTime(9, 41, 33));
        // Non-digit date characters read as 0, and month 0 of the clock's year 2026 lands on
        // December 2025, day 21, instead of failing.
        QTest::newRow("DATE not digits reads 0") << u"DATE=xx21\r\nNMBR=1\r\n"_s << true << u"No Name Sent"_s << u"1"_s
                                                 << QDateTime(QDate(2025, 12, 21), QTime(9, 41, 33));

        // Hex: multiple data messages.
        QTest::newRow("preferences test text") << u"\r\n801601083036323330373037020A31313131313131313131D2"_s << true
                                               << u"No Name Sent"_s << u"1111111111"_s << at(6, 23, 7, 7);
        // Hex messages are found after a line end, as here, or after CR or MESG= further down; the
        // preferences sample above is expected to give June 23rd 07:07 with a number and no name.
        QTest::newRow("MDM date, number, name")
            << u"\n"_s + mdmFull << true << u"TEST CALLER"_s << u"5551234567"_s << call;
        // Parameter order inside a multiple data message does not matter, and a message with no
        // date parameter keeps the clock's moment.
        QTest::newRow("MDM name first, no date") << u"\n8019070B544553542043414C4C4552020A353535313233343536372B"_s
                                                 << true << u"TEST CALLER"_s << u"5551234567"_s << now;
        // An unknown parameter is stepped over, so the number and the withheld-name code after it
        // are still read.
        QTest::newRow("MDM skips an unknown parameter")
            << u"\n801C01083033323131343035060101020A3535353132333435363708014F54"_s << true << u"Out of Area"_s
            << u"5551234567"_s << call;
        QTest::newRow("MDM private number")
            << u"\n800D0108303332313134303504015066"_s << true << u"No Name Sent"_s << u"Private"_s << call;
        // A message whose stated length runs past the hex that follows is no call, and so is one
        // that falls short only by a lone trailing digit, which does not make a byte.
        QTest::newRow("MDM shorter than its length")
            << u"\n8030070B544553542043414C4C4552"_s << false << QString() << QString() << now;
        QTest::newRow("MDM after MESG=") << u"MESG="_s + mdmFull << true << u"TEST CALLER"_s << u"5551234567"_s << call;
        QTest::newRow("MDM after CR") << u"OK\r"_s + mdmFull << true << u"TEST CALLER"_s << u"5551234567"_s << call;
        QTest::newRow("lone last digit is no byte") << u"\n800307014"_s << false << QString() << QString() << now;
        // Whole bytes that reach the stated length are enough, even when they carry neither name
        // nor number.
        QTest::newRow("length met by whole bytes")
            << u"\n80020701"_s << true << u"No Name Sent"_s << u"No Number Sent"_s << now;

        // Hex: single data messages.
        QTest::newRow("SDM number") << u"\n"_s + sdmFull << true << u"No Name Sent"_s << u"5551234567"_s << call;
        // In these single data message rows the name falls back to No Name Sent; withheld-number
        // codes give Private and Out of Area as in the tagged text.
        QTest::newRow("SDM private") << u"\n040930333231313430355013"_s << true << u"No Name Sent"_s << u"Private"_s
                                     << call;
        QTest::newRow("SDM out of area") << u"\r040930333231313430354F13"_s << true << u"No Name Sent"_s
                                         << u"Out of Area"_s << call;
        QTest::newRow("SDM without a number")
            << u"\n0408303332313134303513"_s << true << u"No Name Sent"_s << u"No Number Sent"_s << call;
        // When a text holds both kinds of message, the single data message decides the call
        // whichever comes first, so the name falls back to No Name Sent.
        QTest::newRow("SDM wins over an earlier MDM")
            << u"\n"_s + mdmFull + u"\r\n"_s + sdmFull << true << u"No Name Sent"_s << u"5551234567"_s << call;
        QTest::newRow("SDM wins over a later MDM")
            << u"\n"_s + sdmFull + u"\n"_s + mdmFull << true << u"No Name Sent"_s << u"5551234567"_s << call;

        // Open points, decided: values end at the text's end; odd pairs read as bytes; no control characters.
        QTest::newRow("SDM cut short keeps what arrived")
            << u"\n04123033323131343035353535"_s << true << u"No Name Sent"_s << u"555"_s << call;
        // A value running past the end of the text keeps the characters that arrived, here 5551,
        // unlike a message short of its overall length, which is dropped.
        QTest::newRow("MDM value past the text's end")
            << u"\n8004020A35353531"_s << true << u"No Name Sent"_s << u"5551"_s << now;
        // Control bytes inside a value become blanks, and a name made only of them ends up as an
        // empty text instead of falling back to No Name Sent.
        QTest::newRow("control bytes become blanks")
            << u"\n800A0705414201434402013500"_s << true << u"AB CD"_s << u"5"_s << now;
        QTest::newRow("name of control bytes is blank")
            << u"\n800A07050D0A00071B02013500"_s << true << u""_s << u"5"_s << now;
        // A pair that is not two hex digits still reads as a byte rather than ending the message;
        // the expected number is then a single blank, so no control character gets through.
        QTest::newRow("non-hex pair reads its leading digit")
            << u"\n800A0705414201434402013G"_s << true << u"AB CD"_s << u" "_s << now;
        QTest::newRow("non-hex pair in a number")
            << u"\n800A070541424344450201G500"_s << true << u"ABCDE"_s << u" "_s << now;
        // A MESG reason code that is not hex is expected to give Out of Area.
        QTest::newRow("MESG reason with non-hex code")
            << u"DATE=0321\r\nNMBR=1\r\nMESG=0801ZZ\r\n"_s << true << u"Out of Area"_s << u"1"_s
            << QDateTime(QDate(2026, 3, 21), QTime(9, 41, 33));
        // Date fields beyond their ranges are not rejected but carried into the larger units,
        // giving the valid moment 2027-02-02 02:39.
        QTest::newRow("date fields out of range roll over")
            << u"\n04093133333232353939353513"_s << true << u"No Name Sent"_s << u"5"_s
            << QDateTime(QDate(2027, 2, 2), QTime(2, 39, 0));
    }

    void decode()
    {
        QFETCH(QString, text);
        QFETCH(bool, found);
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(QDateTime, date);

        // Decoding alone leaves the converted name, script, converted number, number type and
        // address-book id empty, as the loop below demands.
        const CIDEntry e = Globals::ParseCIDData(text);

        QCOMPARE(e.CIDFound, found);
        QCOMPARE(e.CIDName, name);
        QCOMPARE(e.CIDNumber, number);
        QCOMPARE(e.CIDDate, date);
        for (const QString *display :
             {&e.CIDConvertedName, &e.CIDScript, &e.CIDConvertedNumber, &e.CIDNumberType, &e.CIDABUniqueID})
            QVERIFY(display->isEmpty());
    }

    // Whatever the bytes, the decoder ends, and a call's name and number hold no control characters.
    void anyBytesAreSafe()
    {
        // A fixed seed makes every run produce the same 5000 texts, and QVERIFY2 prints the
        // failing text, so a failure can be replayed.
        QRandomGenerator rng(20261216);
        const QString alphabet = u"0123456789ABCDEFabcdefGZ=\r\n |PO"_s;
        // Each text opens like the hex and tagged inputs of decode_data, or with nothing, followed
        // by up to 119 characters drawn from hex digits, non-hex letters, separators and line
        // ends.
        const QStringList starts{u"\n80"_s, u"\r04"_s, u"MESG="_s, u"NMBR="_s, u""_s};
        for (int i = 0; i < 5000; ++i) {
            QString text = starts.at(rng.bounded(int(starts.size())));
            const int n = rng.bounded(120);
            for (int k = 0; k < n; ++k)
                text += alphabet.at(rng.bounded(int(alphabet.size())));
            const CIDEntry e = Globals::ParseCIDData(text);
            // Every result, found or not, must carry a valid date.
            QVERIFY(e.CIDDate.isValid());
            // The character check covers only found calls from texts without '=', those read
            // purely as hex.
            if (!e.CIDFound || text.contains(u"="_s))
                continue;
            // Allowed characters exclude the C0 controls below 0x20, DEL at 0x7F and the C1 range
            // up to 0x9F.
            for (QChar c : e.CIDName + e.CIDNumber)
                QVERIFY2(c.unicode() >= 0x20 && (c.unicode() < 0x7F || c.unicode() > 0x9F), qPrintable(text));
        }
    }

private:
    // Held in an optional so init and cleanup can build and destroy a fresh TestState around each
    // case.
    std::optional<TestState> fixture;
};

// Runs the cases under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCallerId)
#include "tst_callerid.moc"
