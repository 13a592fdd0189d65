/*
 * Tests how the older text call log is read, piece by piece. Globals::DecodeDate turns five
 * bar-separated integers into a date and lets out-of-range fields roll over, while DBDateTime
 * renders the result for comparison. Globals::OldCallLogSplitter cuts a byte stream into lines
 * across feed calls. DecodeOldCallLogLine and ParseOldCallLogLine turn one line into a name, a
 * number and a date. The splitter is fed the same bytes in many piece sizes, so that line ends and
 * the byte-order mark are found even when they straddle a piece boundary.
 */
#include "records/CallLog.h"
#include "records/OldCallLog.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// The older text log's dates, lines and line ends, read without a database.
class TestOldCallLog : public QObject
{
    Q_OBJECT

private slots:
    void decodeDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");  // SQL date-time text, empty: invalid
        QTest::newRow("plain") << u"2005|3|14|9|5"_s << u"2005-03-14 09:05:00"_s;
        // Blanks around a field are ignored and leading zeros are accepted.
        QTest::newRow("leading zeros and blanks") << u" 2005 |03|04 |00| 07"_s << u"2005-03-04 00:07:00"_s;
        // Only the first five fields count; a sixth does not set the seconds, which stay 0
        // (checked below).
        QTest::newRow("sixth field ignored") << u"2005|3|14|9|5|59"_s << u"2005-03-14 09:05:00"_s;
        // Out-of-range fields carry over instead of being rejected: month 13 becomes January of
        // the next year, and month 0 becomes December of the year before.
        QTest::newRow("month 13") << u"2005|13|1|0|0"_s << u"2006-01-01 00:00:00"_s;
        QTest::newRow("month 0") << u"2005|0|15|0|0"_s << u"2004-12-15 00:00:00"_s;
        // Day 0 is the last day of the previous month, here the 28th of February in a non-leap
        // year.
        QTest::newRow("day 0") << u"2005|3|0|12|0"_s << u"2005-02-28 12:00:00"_s;
        // A leap-year February has 29 days, so day 31 runs two days into March.
        QTest::newRow("day 31 of February") << u"2004|2|31|12|0"_s << u"2004-03-02 12:00:00"_s;
        // Hour 24 rolls into the next day, which here also carries into the next month and year.
        QTest::newRow("hour 24") << u"2005|12|31|24|0"_s << u"2006-01-01 00:00:00"_s;
        QTest::newRow("minute 60") << u"2005|3|14|9|60"_s << u"2005-03-14 10:00:00"_s;
        // Negative fields borrow: minute -1 after hour 9 gives 8:59.
        QTest::newRow("negative minute") << u"2005|3|14|9|-1"_s << u"2005-03-14 08:59:00"_s;
        QTest::newRow("empty") << QString() << QString();
        // Fewer than five fields, an empty field, a word or a fraction each make the date invalid.
        QTest::newRow("four fields") << u"2005|3|14|9"_s << QString();
        QTest::newRow("empty field") << u"2005||14|9|5"_s << QString();
        QTest::newRow("word") << u"2005|March|14|9|5"_s << QString();
        QTest::newRow("fraction") << u"2005|3|14|9.5|5"_s << QString();
        // A ten-digit field is rejected even though its value fits in an int.
        QTest::newRow("ten digits") << u"2005|3|14|9|1000000000"_s << QString();
        // A result outside years 1 to 9999 is invalid, whether the year is given that way or
        // reached by rollover from month 13 of 9999.
        QTest::newRow("year 0") << u"0|6|1|0|0"_s << QString();
        QTest::newRow("year 10000") << u"9999|13|1|0|0"_s << QString();
    }
    void decodeDate()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QDateTime date = Globals::DecodeDate(text);
        // An empty expected text marks the rows that must decode to an invalid date.
        QCOMPARE(date.isValid(), !expected.isEmpty());
        if (date.isValid()) {
            QCOMPARE(Globals::DBDateTime(date), expected);
            QCOMPARE(date.time().second(), 0);
        }
    }

    void splitsLinesInAnyPieces_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("LF") << "a\nb\n"_ba << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("CR") << "a\rb\r"_ba << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("CR LF") << "a\r\nb\r\n"_ba << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("no last end") << "a\r\nb"_ba << QStringList{u"a"_s, u"b"_s};
        // Every line end yields a line, even with nothing before it. CR LF is one end, so LF, CR,
        // CR LF and LF give four empty lines.
        QTest::newRow("empty lines") << "\n\r\r\n\n"_ba << QStringList{QString(), QString(), QString(), QString()};
        // LF followed by CR is not a pair: two ends, with an empty line between them.
        QTest::newRow("LF CR is two ends") << "a\n\rb"_ba << QStringList{u"a"_s, QString(), u"b"_s};
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBFx\ny"_ba << QStringList{u"x"_s, u"y"_s};
        // A mark alone leaves nothing to split, so no line is produced, not even an empty one.
        QTest::newRow("only a mark") << "\xEF\xBB\xBF"_ba << QStringList();
        // Only one leading mark is dropped. The second stays, and collect's Latin-1 decoding shows
        // it as three characters.
        QTest::newRow("a second mark stays") << "\xEF\xBB\xBF\xEF\xBB\xBFx"_ba << QStringList{u"\u00EF\u00BB\u00BFx"_s};
        QTest::newRow("short") << "ab"_ba << QStringList{u"ab"_s};
        QTest::newRow("nothing") << QByteArray() << QStringList();
        // A line over MaxLineBytes is reported once with tooLong set instead of its bytes, and the
        // line after it is read normally.
        QTest::newRow("too long") << QByteArray(Globals::OldCallLogSplitter::MaxLineBytes + 1, 'x') + "\nok"_ba
                                  << QStringList{u"<too long>"_s, u"ok"_s};
        // A line of exactly MaxLineBytes passes, even as a last line with no end.
        QTest::newRow("just long enough") << QByteArray(Globals::OldCallLogSplitter::MaxLineBytes, 'y')
                                          << QStringList{QString(Globals::OldCallLogSplitter::MaxLineBytes, u'y')};
    }
    void splitsLinesInAnyPieces()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        // Every piece size gives the same lines, down to one byte at a time.
        const qsizetype largest = qMin<qsizetype>(bytes.size(), 40);
        for (qsizetype piece = 1; piece <= qMax<qsizetype>(largest, 1); ++piece) {
            // Each piece size gets its own splitter, so no unfinished line from an earlier pass
            // carries over.
            Globals::OldCallLogSplitter splitter;
            QStringList got;
            const auto collect = [&got](QByteArrayView line, bool tooLong) {
                // Latin-1 keeps each byte as one character, so the comparison sees the raw bytes
                // of each line.
                got.append(tooLong ? u"<too long>"_s : QString::fromLatin1(line));
            };
            for (qsizetype i = 0; i < bytes.size(); i += piece)
                splitter.feed(QByteArrayView(bytes).sliced(i, qMin(piece, bytes.size() - i)), collect);
            // finish hands over a last line that has no line end.
            splitter.finish(collect);
            QCOMPARE(got, lines);
        }
    }

    void oldLogLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("date");
        // Punctuation and blanks are stripped from the number, leaving only its digits.
        QTest::newRow("full") << "Ann\t(555) 123-4567\t2005|3|14|9|5"_ba << u"Ann"_s << u"5551234567"_s
                              << u"2005-03-14 09:05:00"_s;
        // A number with no digits at all is kept as written.
        QTest::newRow("number without digits")
            << "Bob\tPRIVATE\t2005|3|14|9|5"_ba << u"Bob"_s << u"PRIVATE"_s << u"2005-03-14 09:05:00"_s;
        // Fields after the third, the date, are ignored.
        QTest::newRow("fourth field") << "C\t1\t2005|3|14|9|5\textra"_ba << u"C"_s << u"1"_s
                                      << u"2005-03-14 09:05:00"_s;
        // A line with no tab gives only a name. The number stays empty, and the invalid date
        // renders as empty text.
        QTest::newRow("name only") << "Dora"_ba << u"Dora"_s << QString() << QString();
        // Bytes that are not valid UTF-8 are read as Latin-1, while valid UTF-8 is read as UTF-8,
        // so both rows give the same name.
        QTest::newRow("Latin-1") << "Jos\xe9\t1\t2005|3|14|9|5"_ba << u"José"_s << u"1"_s << u"2005-03-14 09:05:00"_s;
        QTest::newRow("UTF-8") << "Jos\xc3\xa9\t1\t2005|3|14|9|5"_ba << u"José"_s << u"1"_s << u"2005-03-14 09:05:00"_s;
    }
    void oldLogLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(QString, date);
        const Globals::OldCallLogLine line = Globals::ParseOldCallLogLine(Globals::DecodeOldCallLogLine(bytes));
        QCOMPARE(line.name, name);
        QCOMPARE(line.number, number);
        QCOMPARE(Globals::DBDateTime(line.date), date);
    }
};

QTEST_GUILESS_MAIN(TestOldCallLog)
#include "tst_oldcalllog.moc"
