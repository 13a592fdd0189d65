// The NCID lines: those the program's server writes, byte for byte (also straight from a stored
// row), how its client frames, classifies and reads what a server sends, however the stream is
// cut into reads, and what the server hears of a client's HELLO lines.

#include "sources/NCIDLines.h"

#include <QtTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(NCIDLines::Kind)

namespace {

// The fields that a line has, "KEY=value" joined by "|"; absent ones are left out, so that an
// absent field and an empty one differ.
QString describe(const NCIDLines::Fields &fields)
{
    QStringList parts;
    const auto add = [&](const char *key, const std::optional<QString> &value) {
        if (value)
            parts.append(QLatin1StringView(key) + u'=' + *value);
    };
    add("DATE", fields.date);
    add("TIME", fields.time);
    add("NMBR", fields.number);
    add("NAME", fields.name);
    return parts.join(u'|');
}

// Feeds the reads one after the other; the buffer must stay within its cap after every read.
NCIDLines::Outcome takeAll(QByteArray &buffer, const QByteArrayList &reads, int *drops = nullptr)
{
    NCIDLines::Outcome all;
    for (const QByteArray &read : reads) {
        const NCIDLines::Outcome outcome = NCIDLines::Take(buffer, read);
        if (buffer.size() > NCIDLines::MaxBufferBytes)
            qFatal("the line buffer went over its cap");
        all.lines += outcome.lines;
        all.dropped = all.dropped || outcome.dropped;
        if (drops && outcome.dropped)
            ++*drops;
    }
    return all;
}

}  // namespace

class TestNCIDLines : public QObject
{
    Q_OBJECT

private slots:
    void built_data()
    {
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("expected");

        const QDateTime call(QDate(2026, 3, 5), QTime(9, 7, 42));
        QTest::newRow("greeting") << NCIDLines::GreetingLine(u"0.1.0"_s)
                                  << QByteArray("200 RingmarkX v0.1.0 Network CallerID (NCID) Server\r\n");
        QTest::newRow("call line")
            << NCIDLines::CallLine(call, u"5555551212"_s, u"SMITH JOHN"_s)
            << QByteArray("CID: *DATE*03052026*TIME*0907*NMBR*5555551212*MESG*NONE*NAME*SMITH JOHN*\r\n");
        QTest::newRow("log line")
            << NCIDLines::LogLine(call, u"5555551212"_s, u"SMITH JOHN"_s)
            << QByteArray("CIDLOG: *DATE*03052026*TIME*0907*NMBR*5555551212*MESG*NONE*NAME*SMITH JOHN*\r\n");
        QTest::newRow("midnight, 1 December")
            << NCIDLines::CallLine(QDateTime(QDate(2026, 12, 1), QTime(0, 0)), u"1"_s, u"A"_s)
            << QByteArray("CID: *DATE*12012026*TIME*0000*NMBR*1*MESG*NONE*NAME*A*\r\n");
        QTest::newRow("a minute before midnight")
            << NCIDLines::CallLine(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)), u"1"_s, u"A"_s)
            << QByteArray("CID: *DATE*12312026*TIME*2359*NMBR*1*MESG*NONE*NAME*A*\r\n");
        QTest::newRow("year below 1000 unpadded")
            << NCIDLines::CallLine(QDateTime(QDate(999, 1, 2), QTime(3, 4)), u"1"_s, u"A"_s)
            << QByteArray("CID: *DATE*0102999*TIME*0304*NMBR*1*MESG*NONE*NAME*A*\r\n");
        QTest::newRow("empty number and name")
            << NCIDLines::CallLine(call, {}, {})
            << QByteArray("CID: *DATE*03052026*TIME*0907*NMBR**MESG*NONE*NAME**\r\n");
        QTest::newRow("texts go out as UTF-8")
            << NCIDLines::CallLine(call, u"+1 (555)"_s, u"Zoë X"_s)
            << QByteArray("CID: *DATE*03052026*TIME*0907*NMBR*+1 (555)*MESG*NONE*NAME*Zo\xc3\xab X*\r\n");
        // A name or number can't add a field or a line at the clients.
        QTest::newRow("field and line breaks in texts are blanks")
            << NCIDLines::CallLine(call, u"555*NMBR*1\r\n"_s, u"A*NMBR*666\r\nCID: *NMBR*777*\0X"_s)
            << QByteArray(
                   "CID: *DATE*03052026*TIME*0907*NMBR*555 NMBR 1  *MESG*NONE*NAME*A NMBR 666  CID:  NMBR 777  X*\r\n");
    }

    void built()
    {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, expected);
        QCOMPARE(built, expected);
    }

    // A log line made straight from a stored row is the line LogLine makes of it; a row whose
    // date is not SQL date-time text of a real moment, or whose texts are not UTF-8, is left to
    // LogLine (nothing appended).
    void fromStoredRow_data()
    {
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("expected");  // empty: left to LogLine

        const QByteArray line = "CIDLOG: *DATE*03052026*TIME*0907*NMBR*5555551212*MESG*NONE*NAME*SMITH JOHN*\r\n";
        QTest::newRow("a call") << "2026-03-05 09:07:42"_ba
                                << "5555551212"_ba
                                << "SMITH JOHN"_ba << line;
        QTest::newRow("midnight, 1 December, empty texts")
            << "2026-12-01 00:00:00"_ba << QByteArray() << QByteArray()
            << "CIDLOG: *DATE*12012026*TIME*0000*NMBR**MESG*NONE*NAME**\r\n"_ba;
        QTest::newRow("29 February of a leap year")
            << "2024-02-29 23:59:59"_ba
            << "1"_ba
            << "A"_ba
            << "CIDLOG: *DATE*02292024*TIME*2359*NMBR*1*MESG*NONE*NAME*A*\r\n"_ba;
        QTest::newRow("UTF-8, field and line breaks as blanks")
            << "2026-03-05 09:07:42"_ba
            << "555*1\r\n"_ba << QByteArray("Zo\xc3\xab*NMBR*6\r\nCID: \0X", 20)
            << QByteArray(
                   "CIDLOG: *DATE*03052026*TIME*0907*NMBR*555 1  *MESG*NONE*NAME*Zo\xc3\xab NMBR 6  CID:  X*\r\n");
        // Dates that are not SQL date-time text of a real moment of the years 1000 to 9999.
        const std::pair<const char *, QByteArray> notStoredForm[]{
            {"30 February", "2026-02-30 09:07:42"_ba},      {"29 February of 1900", "1900-02-29 09:07:42"_ba},
            {"hour 24", "2026-03-05 24:00:00"_ba},          {"second 60", "2026-03-05 09:07:60"_ba},
            {"year below 1000", "0999-03-05 09:07:42"_ba},  {"a T between", "2026-03-05T09:07:42"_ba},
            {"milliseconds", "2026-03-05 09:07:42.000"_ba}, {"a sign in a field", "2026-+3-05 09:07:42"_ba},
        };
        for (const auto &[row, date] : notStoredForm)
            QTest::newRow(row) << date << "1"_ba
                               << "A"_ba << QByteArray();
        QTest::newRow("name not UTF-8") << "2026-03-05 09:07:42"_ba
                                        << "1"_ba
                                        << "Zo\xeb"_ba << QByteArray();
        QTest::newRow("number not UTF-8") << "2026-03-05 09:07:42"_ba
                                          << "\xff"_ba
                                          << "A"_ba << QByteArray();
    }
    void fromStoredRow()
    {
        QFETCH(QByteArray, date);
        QFETCH(QByteArray, number);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, expected);
        QByteArray out = "before\r\n";
        QCOMPARE(NCIDLines::AppendLogLine(out, date, number, name), !expected.isEmpty());
        QCOMPARE(out, "before\r\n" + expected);
        if (expected.isEmpty())
            return;
        const QDateTime when = QDateTime::fromString(QString::fromUtf8(date), u"yyyy-MM-dd HH:mm:ss"_s);
        QCOMPARE(expected, NCIDLines::LogLine(when, QString::fromUtf8(number), QString::fromUtf8(name)));
    }

    // What a client says before its call log: its first "HELLO: CMD:" line ends the reading and
    // tells whether it declines the log, however the text is cut into reads; other lines, and
    // lines too long, are passed over.
    void hello_data()
    {
        QTest::addColumn<QByteArrayList>("reads");
        QTest::addColumn<bool>("command");
        QTest::addColumn<bool>("noLog");

        const QByteArray longest = "HELLO: CMD: no_log" + QByteArray(NCIDLines::MaxHelloLineBytes - 18, ' ');
        QTest::newRow("IDENT, then no_log")
            << QByteArrayList{"HELLO: IDENT: client ncid 1.6\nHELLO: CMD: no_log\n"} << true << true;
        QTest::newRow("CR LF, other letter case, blanks")
            << QByteArrayList{"  hello:cmd:   No_Log \r\n"} << true << true;
        QTest::newRow("cut anywhere") << QByteArrayList{"HEL", "LO: CMD: no", "_log\r", "\n"} << true << true;
        QTest::newRow("another command") << QByteArrayList{"HELLO: CMD: log\n"} << true << false;
        QTest::newRow("the first command counts")
            << QByteArrayList{"HELLO: CMD: log\nHELLO: CMD: no_log\n"} << true << false;
        QTest::newRow("IDENT alone") << QByteArrayList{"HELLO: IDENT: client\n"} << false << false;
        QTest::newRow("no LF yet") << QByteArrayList{"HELLO: CMD: no_log", "\r"} << false << false;
        QTest::newRow("not a HELLO line") << QByteArrayList{"CMD: no_log\nXHELLO: CMD: no_log\n"} << false << false;
        QTest::newRow("no_log with more after it") << QByteArrayList{"HELLO: CMD: no_log please\n"} << true << false;
        QTest::newRow("the longest line") << QByteArrayList{longest + "\r\n"} << true << true;
        QTest::newRow("one byte longer") << QByteArrayList{longest + " \n"} << false << false;
        QTest::newRow("one byte longer, in pieces")
            << QByteArrayList{longest.first(100), longest.sliced(100) + " ", "\r\n"} << false << false;
        QTest::newRow("after a long line")
            << QByteArrayList{QByteArray(5000, 'x'), "x\nHELLO: CMD: no_log\n"} << true << true;
    }
    void hello()
    {
        QFETCH(QByteArrayList, reads);
        QFETCH(bool, command);
        QFETCH(bool, noLog);
        NCIDLines::HelloReader reader;
        NCIDLines::Hello hello;
        for (const QByteArray &read : reads) {
            hello = NCIDLines::TakeHello(reader, read);
            QVERIFY(reader.pending.size() <= NCIDLines::MaxHelloLineBytes + 1);
            if (hello.command)
                break;
        }
        QCOMPARE(hello.command, command);
        QCOMPARE(hello.noLog, noLog);
    }

    void framing_data()
    {
        QTest::addColumn<QByteArrayList>("reads");
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<QByteArray>("rest");

        QTest::newRow("two lines in one read") << QByteArrayList{"CID: *NMBR*1*\r\nMSG: hi\r\n"}
                                               << QByteArrayList{"CID: *NMBR*1*", "MSG: hi"} << QByteArray();
        QTest::newRow("a line over three reads") << QByteArrayList{"CIDLOG: *DA", "TE*0305", "2026*\r\n"}
                                                 << QByteArrayList{"CIDLOG: *DATE*03052026*"} << QByteArray();
        QTest::newRow("CR and LF in different reads")
            << QByteArrayList{"MSG: a\r", "\nMSG: b\r", "\n"} << QByteArrayList{"MSG: a", "MSG: b"} << QByteArray();
        QTest::newRow("a lone CR or LF is text")
            << QByteArrayList{"a\rb\nc\n\r\r\n"} << QByteArrayList{"a\rb\nc\n\r"} << QByteArray();
        QTest::newRow("LF CR ends nothing") << QByteArrayList{"a\n\r", "b"} << QByteArrayList{} << QByteArray("a\n\rb");
        QTest::newRow("empty lines") << QByteArrayList{"\r\n\r\n"} << QByteArrayList{"", ""} << QByteArray();
        QTest::newRow("text after the last CR LF waits")
            << QByteArrayList{"200 hi\r\nCID: *NMBR*1"} << QByteArrayList{"200 hi"} << QByteArray("CID: *NMBR*1");
        QTest::newRow("NUL bytes are text")
            << QByteArrayList{QByteArray("a\0b\r\n", 5)} << QByteArrayList{QByteArray("a\0b", 3)} << QByteArray();
    }

    void framing()
    {
        QFETCH(QByteArrayList, reads);
        QFETCH(QByteArrayList, lines);
        QFETCH(QByteArray, rest);
        QByteArray buffer;
        const NCIDLines::Outcome outcome = takeAll(buffer, reads);
        QCOMPARE(outcome.lines, lines);
        QVERIFY(!outcome.dropped);
        QCOMPARE(buffer, rest);
    }

    // The longest line passes and one byte more is dropped, whether the line comes in one read,
    // in many, or with its CR and LF in different reads; the lines around it are not disturbed.
    void lineLength_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<int>("chunk");  // bytes per read; 0: one read; -1: split between CR and LF
        QTest::addColumn<bool>("kept");

        for (const bool kept : {true, false}) {
            const qsizetype length = NCIDLines::MaxLineBytes + (kept ? 0 : 1);
            const char *what = kept ? "longest line" : "one byte too long";
            QTest::addRow("%s, one read", what) << length << 0 << kept;
            QTest::addRow("%s, reads of 1000 bytes", what) << length << 1000 << kept;
            QTest::addRow("%s, CR and LF apart", what) << length << -1 << kept;
        }
    }

    void lineLength()
    {
        QFETCH(qsizetype, length);
        QFETCH(int, chunk);
        QFETCH(bool, kept);

        const QByteArray line(length, 'x');
        const QByteArray stream = "MSG: before\r\n" + line + "\r\nMSG: after\r\n";
        QByteArrayList reads;
        if (chunk > 0) {
            for (qsizetype at = 0; at < stream.size(); at += chunk)
                reads.append(stream.mid(at, chunk));
        } else if (chunk < 0) {
            const qsizetype lf = stream.indexOf("\r\n", 13) + 1;
            reads = {stream.left(lf), stream.mid(lf)};
        } else {
            reads = {stream};
        }

        QByteArray buffer;
        int drops = 0;
        const NCIDLines::Outcome outcome = takeAll(buffer, reads, &drops);
        const QByteArrayList expected =
            kept ? QByteArrayList{"MSG: before", line, "MSG: after"} : QByteArrayList{"MSG: before", "MSG: after"};
        QCOMPARE(outcome.lines, expected);
        QCOMPARE(drops, kept ? 0 : 1);
        QVERIFY(buffer.isEmpty());
    }

    // A peer that sends text without end holds the buffer at its cap, is reported once, and the
    // stream reads normally again from the line after the next CR LF.
    void endlessTextIsBounded()
    {
        QByteArray buffer;
        int drops = 0;
        const QByteArrayList noise(300, QByteArray(4096, 'x'));
        QVERIFY(takeAll(buffer, noise, &drops).lines.isEmpty());
        QCOMPARE(drops, 1);
        const NCIDLines::Outcome after = takeAll(buffer, {"still noise\r", "\nCID: *NMBR*1*\r\n"}, &drops);
        QCOMPARE(after.lines, QByteArrayList{"CID: *NMBR*1*"});
        QCOMPARE(drops, 1);
        QVERIFY(buffer.isEmpty());
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTF-8") << QByteArray("MSG: Zo\xc3\xab \xe6\x9d\x8e") << u"MSG: Zoë 李"_s;
        QTest::newRow("Latin-1 when not UTF-8") << QByteArray("MSG: Zo\xeb") << u"MSG: Zoë"_s;
        QTest::newRow("cut-off UTF-8 at the end") << QByteArray("Zo\xc3") << u"ZoÃ"_s;
        QTest::newRow("overlong UTF-8") << QByteArray("\xc0\xaf") << u"À¯"_s;
        QTest::newRow("UTF-8 of a surrogate") << QByteArray("\xed\xa0\x80") << u"í\u00a0\u0080"_s;
        QTest::newRow("byte-order mark stays") << QByteArray("\xef\xbb\xbf"
                                                             "200 x")
                                               << u"\ufeff200 x"_s;
        // A server that repeats a byte when its send buffer is full puts it before a line's type.
        const QByteArray nul(1, '\0');
        QTest::newRow("NUL before the type") << nul + "CIDLOG: *NMBR*1*" << u"CIDLOG: *NMBR*1*"_s;
        QTest::newRow("NULs and blanks before the type")
            << nul + " " + nul + "\t CIDLOG: *NMBR*1*" << u"CIDLOG: *NMBR*1*"_s;
        QTest::newRow("a line feed before the type") << QByteArray("\nCID: *NMBR*1*") << u"CID: *NMBR*1*"_s;
        QTest::newRow("NUL and blanks inside stay") << "MSG: a" + nul + " b " << u"MSG: a\u0000 b "_s;
        QTest::newRow("other bytes before the type stay") << QByteArray("xCIDLOG: *") << u"xCIDLOG: *"_s;
        QTest::newRow("only NULs and blanks") << nul + " " + nul << QString();
    }

    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(NCIDLines::DecodeLine(bytes), text);
    }

    void classify_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<NCIDLines::Kind>("kind");
        QTest::addColumn<QString>("text");  // greeting and message lines: their text

        using K = NCIDLines::Kind;
        QTest::newRow("greeting") << u"200 Server ready"_s << K::Greeting << u"Server ready"_s;
        QTest::newRow("greeting text unchanged") << u"200  two blanks \t"_s << K::Greeting << u" two blanks \t"_s;
        QTest::newRow("other three-digit number") << u"201 Server ready"_s << K::Other << QString();
        QTest::newRow("200 without its blank") << u"200"_s << K::Other << QString();
        QTest::newRow("log") << u"CIDLOG: *DATE*03052026*"_s << K::Log << QString();
        QTest::newRow("log, small letters") << u"cidlog: *date*"_s << K::Log << QString();
        QTest::newRow("call") << u"CID: *NMBR*1*"_s << K::Call << QString();
        QTest::newRow("call, mixed case") << u"Cid:*NMBR*1*"_s << K::Call << QString();
        QTest::newRow("information") << u"CIDINFO: *LINE*1*RING*2*"_s << K::Info << QString();
        QTest::newRow("message, trimmed") << u"MSG:   Hello  "_s << K::Message << u"Hello"_s;
        QTest::newRow("message, small letters") << u"msg:\tHi there\t"_s << K::Message << u"Hi there"_s;
        QTest::newRow("message, empty") << u"MSG:"_s << K::Message << QString();
        QTest::newRow("empty line") << QString() << K::Other << QString();
        QTest::newRow("CID without colon") << u"CID *NMBR*1*"_s << K::Other << QString();
        QTest::newRow("blank before CID:") << u" CID: *NMBR*1*"_s << K::Other << QString();
    }

    void classify()
    {
        QFETCH(QString, line);
        QFETCH(NCIDLines::Kind, kind);
        QFETCH(QString, text);
        QCOMPARE(NCIDLines::Classify(line), kind);
        if (kind == NCIDLines::Kind::Greeting)
            QCOMPARE(NCIDLines::GreetingText(line), text);
        if (kind == NCIDLines::Kind::Message)
            QCOMPARE(NCIDLines::MessageText(line), text);
    }

    void fields_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<NCIDLines::Kind>("kind");
        QTest::addColumn<QString>("fields");

        using K = NCIDLines::Kind;
        const QString written = u"CID: *DATE*03052026*TIME*0907*NMBR*5555551212*MESG*NONE*NAME*SMITH JOHN*"_s;
        QTest::newRow("call line: no date or time") << written << K::Call << u"NMBR=5555551212|NAME=SMITH JOHN"_s;
        QTest::newRow("read as a log line: all four")
            << written << K::Log << u"DATE=03052026|TIME=0907|NMBR=5555551212|NAME=SMITH JOHN"_s;
        QTest::newRow("small letters throughout")
            << u"cidlog: *date*03052026*time*0907*nmbr*5551212*mesg*none*name*smith*"_s << K::Log
            << u"DATE=03052026|TIME=0907|NMBR=5551212|NAME=smith"_s;
        QTest::newRow("later MESG wins over NAME") << u"CID: *NAME*A*MESG*B*"_s << K::Call << u"NAME=B"_s;
        QTest::newRow("MESG alone gives the name") << u"CID: *MESG*HELLO*"_s << K::Call << u"NAME=HELLO"_s;
        QTest::newRow("last occurrence wins") << u"CID: *NMBR*1*NMBR*2*"_s << K::Call << u"NMBR=2"_s;
        QTest::newRow("a value that is a key word is a value") << u"CID: *NAME*NMBR*"_s << K::Call << u"NAME=NMBR"_s;
        QTest::newRow("asterisk in a name ends it")
            << u"CID: *NMBR*1*MESG*NONE*NAME*A*B*"_s << K::Call << u"NMBR=1|NAME=A"_s;
        QTest::newRow("empty values") << u"CID: *NMBR**MESG*NONE*NAME***"_s << K::Call << u"NMBR=|NAME="_s;
        QTest::newRow("values are not trimmed") << u"CID: *NAME* SMITH *"_s << K::Call << u"NAME= SMITH "_s;
        QTest::newRow("control characters become blanks")
            << u"CID: *NMBR*55\u0001\u009f5*NAME*A\tB\rC\u007f*"_s << K::Call << u"NMBR=55  5|NAME=A B C "_s;
        QTest::newRow("key at the end of the line has no value") << u"CID: *NMBR*1*NAME"_s << K::Call << u"NMBR=1"_s;
        QTest::newRow("key at the end keeps the earlier value")
            << u"CID: *NAME*X*NMBR*1*NAME"_s << K::Call << u"NMBR=1|NAME=X"_s;
        QTest::newRow("line without asterisks") << u"CID: NMBR 1"_s << K::Call << QString();
        QTest::newRow("asterisks twice after the type") << u"CID: **NMBR*1*NAME*A*"_s << K::Call << u"NMBR=1|NAME=A"_s;
        QTest::newRow("an unknown key's value is passed over whatever it reads")
            << u"CID: *LINE*NAME*NMBR*1*MESG*NONE*NAME*A*"_s << K::Call << u"NMBR=1|NAME=A"_s;
        QTest::newRow("a number that is a key word")
            << u"CID: *NMBR*NAME*MESG*NONE*NAME*A*"_s << K::Call << u"NMBR=NAME|NAME=A"_s;
        // A caller whose name is a key word, in a call line and in a log line.
        const QString call = u"CID: *DATE*03052026*TIME*0907*NMBR*5555551212*MESG*NONE*NAME*%1*"_s;
        const QString log = u"CIDLOG: *DATE*03052026*TIME*0907*NMBR*5555551212*MESG*NONE*NAME*%1*"_s;
        for (const char *word : {"DATE", "TIME", "NMBR", "MESG", "NAME", "nmbr"}) {
            const QString name = QLatin1StringView(word);
            QTest::addRow("call line, a caller named %s", word)
                << call.arg(name) << K::Call << u"NMBR=5555551212|NAME="_s + name;
            QTest::addRow("log line, a caller named %s", word)
                << log.arg(name) << K::Log << u"DATE=03052026|TIME=0907|NMBR=5555551212|NAME="_s + name;
        }
        // A byte sent twice: an asterisk doubled puts the keys after it in value places. A log line
        // is read in turn all the same (its replay is read strictly and comes again); a call line
        // whose keys stand only in value places is read by its key words, each taking the element
        // after it as its value.
        QTest::newRow("log line, an asterisk twice after NMBR")
            << u"CIDLOG: *DATE*03052026*TIME*0907*NMBR**5555551212*MESG*NONE*NAME*SMITH JOHN*"_s << K::Log
            << u"DATE=03052026|TIME=0907|NMBR="_s;
        QTest::newRow("call line, an asterisk twice after NMBR")
            << u"CID: *DATE*03052026*TIME*0907*NMBR**5555551212*MESG*NONE*NAME*SMITH JOHN*"_s << K::Call
            << u"NMBR=|NAME=SMITH JOHN"_s;
        QTest::newRow("call line, an asterisk twice before NMBR")
            << u"CID: *DATE*03052026*TIME*0907**NMBR*5555551212*MESG*NONE*NAME*SMITH JOHN*"_s << K::Call
            << u"NMBR=5555551212|NAME=SMITH JOHN"_s;
        QTest::newRow("call line, an asterisk twice after the number, a caller named NMBR")
            << u"CID: *DATE*03052026*TIME*0907*NMBR*5555551212**MESG*NONE*NAME*NMBR*"_s << K::Call
            << u"NMBR=5555551212|NAME=NMBR"_s;
        QTest::newRow("other kinds have no keys") << u"MSG: *NMBR*1*NAME*X*"_s << K::Message << QString();
    }

    void fields()
    {
        QFETCH(QString, line);
        QFETCH(NCIDLines::Kind, kind);
        QFETCH(QString, fields);
        QCOMPARE(describe(NCIDLines::ReadFields(line, kind)), fields);
    }

    // A log line's own date and time, to the minute; none when DATE or TIME is missing or names
    // no real day or time of day (the line is then no call of a known date).
    void logDateTime_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QDateTime>("when");  // invalid: none

        const QDateTime none;
        QTest::newRow("date and time") << u"CIDLOG: *DATE*03052026*TIME*0907*"_s
                                       << QDateTime(QDate(2026, 3, 5), QTime(9, 7));
        QTest::newRow("no date") << u"CIDLOG: *TIME*0907*"_s << none;
        QTest::newRow("no time") << u"CIDLOG: *DATE*12312025*"_s << none;
        QTest::newRow("neither") << u"CIDLOG: *NMBR*1*"_s << none;
        QTest::newRow("leading digits of each part")
            << u"CIDLOG: *DATE*3x5y2026*TIME*9a7b*"_s << QDateTime(QDate(2026, 3, 5), QTime(9, 7));
        QTest::newRow("month 13") << u"CIDLOG: *DATE*13012026*TIME*0907*"_s << none;
        QTest::newRow("30 February") << u"CIDLOG: *DATE*02302026*TIME*0907*"_s << none;
        QTest::newRow("29 February of a leap year")
            << u"CIDLOG: *DATE*02292024*TIME*0907*"_s << QDateTime(QDate(2024, 2, 29), QTime(9, 7));
        QTest::newRow("29 February of another year") << u"CIDLOG: *DATE*02292026*TIME*0907*"_s << none;
        QTest::newRow("no digits: month 0") << u"CIDLOG: *DATE*MMDDYYYY*TIME*0907*"_s << none;
        QTest::newRow("empty date") << u"CIDLOG: *DATE**TIME*2359*"_s << none;
        QTest::newRow("empty time") << u"CIDLOG: *DATE*03052026*TIME**"_s << none;
        QTest::newRow("no digits in the time") << u"CIDLOG: *DATE*03052026*TIME*hhmm*"_s << none;
        QTest::newRow("no digits in the year") << u"CIDLOG: *DATE*0305YYYY*TIME*0907*"_s << none;
        QTest::newRow("year 0") << u"CIDLOG: *DATE*03050000*TIME*0907*"_s << none;
        QTest::newRow("hour 24") << u"CIDLOG: *DATE*03052026*TIME*2400*"_s << none;
        QTest::newRow("25:61") << u"CIDLOG: *DATE*03052026*TIME*2561*"_s << none;
        QTest::newRow("minute 60") << u"CIDLOG: *DATE*03052026*TIME*0960*"_s << none;
        QTest::newRow("midnight") << u"CIDLOG: *DATE*01012026*TIME*0000*"_s
                                  << QDateTime(QDate(2026, 1, 1), QTime(0, 0));
        QTest::newRow("long values: first and last characters")
            << u"CIDLOG: *DATE*0305xx2026*TIME*09xx07*"_s << QDateTime(QDate(2026, 3, 5), QTime(9, 7));
    }

    void logDateTime()
    {
        QFETCH(QString, line);
        QFETCH(QDateTime, when);
        const QDateTime read = NCIDLines::LogDateTime(NCIDLines::ReadFields(line, NCIDLines::Kind::Log));
        QCOMPARE(read.isValid(), when.isValid());
        if (when.isValid())
            QCOMPARE(read, when);
    }

    // A call line's DATE and TIME: the server's own date of the call.
    void callStamp_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QDateTime>("when");  // invalid: none

        QTest::newRow("as written") << u"CID: *DATE*03052026*TIME*0907*NMBR*5551212*MESG*NONE*NAME*SMITH*"_s
                                    << QDateTime(QDate(2026, 3, 5), QTime(9, 7));
        QTest::newRow("with a 1.x server's line") << u"CID: *DATE*03212026*TIME*0815*LINE*POTS*NMBR*1*NAME*A*"_s
                                                  << QDateTime(QDate(2026, 3, 21), QTime(8, 15));
        QTest::newRow("no date") << u"CID: *NMBR*5551212*MESG*NONE*NAME*SMITH*"_s << QDateTime();
        QTest::newRow("no day") << u"CID: *DATE*02302026*TIME*0907*NMBR*1*"_s << QDateTime();
        // A stamp must find the replayed line, which is read strictly.
        QTest::newRow("a date of six digits") << u"CID: *DATE*030526*TIME*0907*NMBR*1*"_s << QDateTime();
        QTest::newRow("a time of three digits") << u"CID: *DATE*03052026*TIME*097*NMBR*1*"_s << QDateTime();
    }

    void callStamp()
    {
        QFETCH(QString, line);
        QFETCH(QDateTime, when);
        const QDateTime read = NCIDLines::CallStamp(line);
        QCOMPARE(read.isValid(), when.isValid());
        if (when.isValid())
            QCOMPARE(read, when);
    }

    // The kinds of line a server sends, known to the client's actions or not; a line that lost its
    // form on the way is none of them.
    void knownLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("known");

        QTest::newRow("log line") << u"CIDLOG: *DATE*03052026*"_s << true;
        QTest::newRow("a kind the client passes over") << u"HUPLOG: *DATE*03052026*"_s << true;
        QTest::newRow("a message of the log") << u"MSGLOG: Server restarted ***DATE*03052024*"_s << true;
        QTest::newRow("option") << u"OPT: hangup"_s << true;
        QTest::newRow("relayed call") << u"+CID: *NMBR*1*"_s << true;
        QTest::newRow("a relayed text of the log")
            << u"RLYLOG: relayed text ***DATE*12172026*TIME*1211*NAME*R*NMBR*5550002222*LINE*-*MTYPE*IN*"_s << true;
        QTest::newRow("a relayed text") << u"RLY: relayed text ***DATE*12172026*TIME*1211*"_s << true;
        QTest::newRow("a notice of the log") << u"NOTLOG: Hi ***DATE*12172026*TIME*1211*"_s << true;
        QTest::newRow("a message waiting of the log")
            << u"MWILOG: *DATE*12172026*TIME*1211*LINE*-*NMBR*5550002222*MESG*NONE*NAME*VOICEMAIL*"_s << true;
        QTest::newRow("small letters") << u"cidlog: *DATE*"_s << true;
        QTest::newRow("status code") << u"250 End of call log"_s << true;
        QTest::newRow("status code alone") << u"300"_s << true;
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("first letter twice") << u"CCIDLOG: *DATE*03052026*"_s << false;
        QTest::newRow("a letter inside twice") << u"CIIDLOG: *DATE*03052026*"_s << false;
        QTest::newRow("another letter inside twice") << u"CIDLOOG: *DATE*03052026*"_s << false;
        QTest::newRow("stray byte before the type") << u"xCIDLOG: *DATE*03052026*"_s << false;
        QTest::newRow("control character before the type") << u"\u0005CIDLOG: *DATE*"_s << false;
        QTest::newRow("no colon") << u"CIDLOG *DATE*"_s << false;
        QTest::newRow("a word no server sends") << u"FOO: bar"_s << false;
        QTest::newRow("digits then letters") << u"25X End"_s << false;
        QTest::newRow("a digit twice") << u"2500 End"_s << false;
        QTest::newRow("colon alone") << u":"_s << false;
    }

    void knownLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, known);
        QCOMPARE(NCIDLines::IsKnownLine(line), known);
    }

    // A replayed call read strictly: damaged lines (a byte twice in the type word, a key or a
    // field, an asterisk twice that puts the keys after it in value places, a line cut short, a
    // key twice, an empty element where a key stands) are no call, and neither is a line whose date or time is of the
    // wrong width; a sound line whose date or time names no real one is undated. What the lenient rules pass over still
    // is: small letters, a 1.x server's pairs, a name cut at an asterisk. A value is a value whatever it reads.
    void logCall_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("read");  // "Damaged", "Undated", or the call: "date time|NMBR|NAME"

        const QString damaged = u"Damaged"_s;
        const QString undated = u"Undated"_s;
        const QString smith = u"2025-12-01 12:33|3135550100|SMITH JOHN"_s;
        QTest::newRow("sound") << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*3135550100*MESG*NONE*NAME*SMITH JOHN*"_s
                               << smith;
        QTest::newRow("1.x pairs") << u"CIDLOG: *DATE*12012025*TIME*1233*LINE*POTS*NMBR*3135550100*MESG*NONE*"
                                      "NAME*SMITH JOHN*"_s
                                   << smith;
        QTest::newRow("small letters")
            << u"cidlog: *date*12012025*time*1233*nmbr*3135550100*mesg*NONE*name*SMITH JOHN*"_s << smith;
        QTest::newRow("a blank twice after the type")
            << u"CIDLOG:  *DATE*12012025*TIME*1233*NMBR*3135550100*MESG*NONE*NAME*SMITH JOHN*"_s << smith;
        QTest::newRow("an asterisk twice before DATE")
            << u"CIDLOG: **DATE*12012025*TIME*1233*NMBR*3135550100*MESG*NONE*NAME*SMITH JOHN*"_s << smith;
        QTest::newRow("MESG's tag damaged: NAME stands")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*3135550100*MESSG*NONE*NAME*SMITH JOHN*"_s << smith;
        QTest::newRow("name cut at an asterisk")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*3135550100*MESG*NONE*NAME*SMITH*JOHN*"_s
            << u"2025-12-01 12:33|3135550100|SMITH"_s;
        QTest::newRow("empty name and number")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR**MESG*NONE*NAME**"_s << u"2025-12-01 12:33||"_s;
        QTest::newRow("NAME's tag damaged: MESG would be the name")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*3135550100*MESG*NONE*NAAME*SMITH JOHN*"_s << damaged;
        QTest::newRow("NMBR's tag damaged: the number would be empty")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMMBR*3135550100*MESG*NONE*NAME*SMITH JOHN*"_s << damaged;
        QTest::newRow("DATE's tag damaged")
            << u"CIDLOG: *DATTE*12012025*TIME*1233*NMBR*3135550100*MESG*NONE*NAME*SMITH JOHN*"_s << damaged;
        QTest::newRow("TIME's tag damaged")
            << u"CIDLOG: *DATE*12012025*TIIME*1233*NMBR*3135550100*MESG*NONE*NAME*SMITH JOHN*"_s << damaged;
        QTest::newRow("a colon twice in the type")
            << u"CIDLOG:: *DATE*12012025*TIME*1233*NMBR*3135550100*MESG*NONE*NAME*SMITH JOHN*"_s << damaged;
        QTest::newRow("DATE of four digits: not the year 1201")
            << u"CIDLOG: *DATE*1201*TIME*1233*NMBR*3135550100*MESG*NONE*NAME*SMITH JOHN*"_s << damaged;
        QTest::newRow("DATE of six digits: not the year 0125")
            << u"CIDLOG: *DATE*120125*TIME*1233*NMBR*3135550100*MESG*NONE*NAME*SMITH JOHN*"_s << damaged;
        QTest::newRow("DATE with a digit twice")
            << u"CIDLOG: *DATE*120012025*TIME*1233*NMBR*3135550100*MESG*NONE*NAME*SMITH JOHN*"_s << damaged;
        QTest::newRow("TIME of five digits: not 12:33")
            << u"CIDLOG: *DATE*12012025*TIME*12334*NMBR*3135550100*MESG*NONE*NAME*SMITH JOHN*"_s << damaged;
        QTest::newRow("TIME of three digits: not 12:04")
            << u"CIDLOG: *DATE*12012025*TIME*124*NMBR*3135550100*MESG*NONE*NAME*SMITH JOHN*"_s << damaged;
        QTest::newRow("TIME with a letter") << u"CIDLOG: *DATE*12012025*TIME*12x3*NMBR*1*NAME*A*"_s << damaged;
        QTest::newRow("no DATE") << u"CIDLOG: *TIME*1233*NMBR*3135550100*MESG*NONE*NAME*SMITH JOHN*"_s << damaged;
        QTest::newRow("no NMBR") << u"CIDLOG: *DATE*12012025*TIME*1233*MESG*NONE*NAME*SMITH JOHN*"_s << damaged;
        QTest::newRow("no NAME") << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*3135550100*MESG*SMITH JOHN*"_s << damaged;
        QTest::newRow("cut short") << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*3135550100*MESG*NONE*NAME*SMI"_s
                                   << damaged;
        QTest::newRow("another type") << u"HUPLOG: *DATE*12012025*TIME*1233*NMBR*1*NAME*A*"_s << damaged;
        // A value is a value whatever it reads: callers named as the keys are calls.
        for (const char *word : {"DATE", "TIME", "NMBR", "MESG", "NAME", "date"}) {
            QTest::addRow("a caller named %s", word)
                << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*3135550100*MESG*NONE*NAME*%1*"_s.arg(QLatin1StringView(word))
                << u"2025-12-01 12:33|3135550100|"_s + QLatin1StringView(word);
        }
        QTest::newRow("a number that reads NAME")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*NAME*MESG*NONE*NAME*SMITH JOHN*"_s
            << u"2025-12-01 12:33|NAME|SMITH JOHN"_s;
        QTest::newRow("a line named NMBR")
            << u"CIDLOG: *DATE*12012025*TIME*1233*LINE*NMBR*NMBR*3135550100*MESG*NONE*NAME*SMITH JOHN*"_s << smith;
        // An asterisk sent twice puts the keys after it in value places: the line is damaged.
        QTest::newRow("an asterisk twice after NMBR: the number would be empty")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR**3135550100*MESG*NONE*NAME*SMITH JOHN*"_s << damaged;
        QTest::newRow("an asterisk twice after the number")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*3135550100**MESG*NONE*NAME*SMITH JOHN*"_s << damaged;
        QTest::newRow("an asterisk twice after MESG")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*3135550100*MESG**NONE*NAME*SMITH JOHN*"_s << damaged;
        QTest::newRow("an asterisk twice after DATE")
            << u"CIDLOG: *DATE**12012025*TIME*1233*NMBR*3135550100*MESG*NONE*NAME*SMITH JOHN*"_s << damaged;
        QTest::newRow("an asterisk twice after the number, a caller named NAME")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*3135550100**MESG*NONE*NAME*NAME*"_s << damaged;
        QTest::newRow("an asterisk twice after the name")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*3135550100*MESG*NONE*NAME*SMITH JOHN**"_s << smith;
        // No server writes a key twice in a line: the second is another line's, glued into this one.
        for (const char *key : {"DATE*12022025", "TIME*0800", "NMBR*1", "MESG*NONE", "NAME*A", "name*A"}) {
            QTest::addRow("%s twice", key)
                << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*3135550100*MESG*NONE*NAME*SMITH JOHN*%1*"_s.arg(
                       QLatin1StringView(key))
                << damaged;
        }
        QTest::newRow("LINE twice: passed over")
            << u"CIDLOG: *DATE*12012025*TIME*1233*LINE*POTS*NMBR*3135550100*MESG*NONE*NAME*SMITH JOHN*LINE*-*"_s
            << smith;
        // A message or notice (its text before its pairs) glued to a line cut short: its pairs stand
        // in the cut line's key places.
        for (const char *cut : {"CIDLOG: *DATE*1201", "CIDLOG: *DATE*12012025*TIME*1233*NMBR*31355",
                                "CIDLOG: *DATE*12012025*TIME*1233*NMBR*3135550100*MESG*NONE*NAME*SMI"}) {
            for (const char *word : {"MSGLOG", "NOTLOG"}) {
                QTest::addRow("%s glued to %s", word, cut)
                    << QLatin1StringView(cut) + QLatin1StringView(word)
                           + u": Hello there ***DATE*12022025*TIME*0800*NAME*-*NMBR*-*LINE*-*MTYPE*SYS*"_s
                    << damaged;
            }
        }
        // An older server's message (its text alone, any text) glued where a line was cut short: its
        // asterisks leave an empty element where a key stands, which no server writes.
        const QString obrien =
            u"CIDLOG: *DATE*11112012*TIME*1435*LINE*-*NMBR*5550064924*MESG*NONE*NAME*O'BRIEN PATRICK*"_s;
        const std::pair<const char *, qsizetype> cutIn[]{
            {"its date", obrien.indexOf(u"1111"_s) + 4},       {"its number", obrien.indexOf(u"5550"_s) + 4},
            {"its name", obrien.indexOf(u"O'BRIEN"_s) + 9},    {"just before its final asterisk", obrien.size() - 1},
            {"its name, empty", obrien.indexOf(u"O'BRIEN"_s)},
        };
        for (const auto &[where, cut] : cutIn) {
            for (const char *word : {"MSGLOG", "NOTLOG", "RLYLOG", "MSG"}) {
                for (const char *text :
                     {"Dinner ready ***", "*** urgent ***", "a *** b *", "Dinner ready ****", "Hi *", "a * b *"}) {
                    // With a single final asterisk and none before it, it reads as a whole line:
                    // glued to a cut name, a replayed line's word tells it; a live word such as
                    // "MSG" can't be told from a name that holds it ("SMS MSG: Hi").
                    if (qstrcmp(text, "Hi *") == 0 && qstrcmp(word, "MSG") == 0)
                        continue;
                    QTest::addRow("cut in %s, %s: %s glued", where, word, text)
                        << obrien.first(cut) + QLatin1StringView(word) + u": "_s + QLatin1StringView(text) << damaged;
                }
            }
        }
        QTest::newRow("an empty name, the final asterisk twice")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*3135550100*MESG*NONE*NAME***"_s
            << u"2025-12-01 12:33|3135550100|"_s;
        QTest::newRow("an empty number, the final asterisk twice")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR**MESG*NONE*NAME*SMITH JOHN**"_s
            << u"2025-12-01 12:33||SMITH JOHN"_s;
        // A call line that a message quotes, read with the message's pairs after it, is no call.
        for (const char *run : {"***", "###", " ***"}) {
            QTest::addRow("a quoted call line and a message's pairs after %s", run)
                << u"CIDLOG: *DATE*12172026*TIME*1203*LINE*-*NMBR*5550009992*MESG*NONE*NAME*FAKE LOG* %1DATE*12182026*"
                   "TIME*0009*NAME*NO NAME*NMBR*NO-NUMBER*LINE*NO-LINE*MTYPE*-*"_s.arg(QLatin1StringView(run))
                << damaged;
        }
        // A name with a colon after a word is a name, unless the word is a replayed line's.
        for (const char *name : {"Catalog: Sales", "Backlog: Q1", "SMS MSG: Hi", "Weekend: Pizza", "LOG: x"}) {
            QTest::addRow("named %s", name)
                << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*3135550100*MESG*NONE*NAME*%1*"_s.arg(QLatin1StringView(name))
                << u"2025-12-01 12:33|3135550100|%1"_s.arg(QLatin1StringView(name));
        }
        QTest::newRow("a number with a replayed line's word")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*31355CIDLOG: x*MESG*NONE*NAME*A*"_s << damaged;
        // Servers write their lines' words in capitals: a value's own word ending in "log" is a
        // value.
        QTest::newRow("a number with a replayed line's word in small letters")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*31355cidlog: x*MESG*NONE*NAME*A*"_s
            << u"2025-12-01 12:33|31355cidlog: x|A"_s;
        // A name holding a replayed line's word with its colon, as servers write it, is a line
        // glued into a name cut short; so is a message's word with its colon and an asterisk after
        // it: an older server's message, its asterisks after the caller's name.
        for (const char *name : {"PIDLOG: x", "Mr ENDLOG: x", "MSGLOG: hi", "SMS MSG: Hi**", "NOT: x *", "RLY: ***"}) {
            QTest::addRow("named %s", name)
                << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*3135550100*MESG*NONE*NAME*%1*"_s.arg(QLatin1StringView(name))
                << damaged;
        }
        QTest::newRow("no real day") << u"CIDLOG: *DATE*02302025*TIME*1233*NMBR*1*NAME*A*"_s << undated;
        QTest::newRow("day first") << u"CIDLOG: *DATE*25122025*TIME*1233*NMBR*1*NAME*A*"_s << undated;
        QTest::newRow("year 0") << u"CIDLOG: *DATE*12010000*TIME*1233*NMBR*1*NAME*A*"_s << undated;
        QTest::newRow("no real time") << u"CIDLOG: *DATE*12012025*TIME*2460*NMBR*1*NAME*A*"_s << undated;
    }

    void logCall()
    {
        QFETCH(QString, line);
        QFETCH(QString, read);
        const NCIDLines::LogCall call = NCIDLines::ReadLogCall(line);
        switch (call.reading) {
        case NCIDLines::LogCall::Reading::Damaged:
            QCOMPARE(u"Damaged"_s, read);
            break;
        case NCIDLines::LogCall::Reading::Undated:
            QCOMPARE(u"Undated"_s, read);
            break;
        case NCIDLines::LogCall::Reading::Call:
            QCOMPARE(call.day.toString(u"yyyy-MM-dd"_s) + u' ' + call.time.toString(u"HH:mm"_s) + u'|'
                         + call.fields.number.value_or(u"?"_s) + u'|' + call.fields.name.value_or(u"?"_s),
                     read);
            break;
        }
    }

    // A caller's name as real servers write it into their log, as they got it (asterisks and all,
    // from a user's alias file): its replayed line is the call that its live line is, with the
    // same number and the same name, the text before the first asterisk; no line is glued into it.
    void replayedAsLive_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("read");  // the name read live
        QTest::addColumn<bool>("lineKey");  // with ncidd 1.6's LINE pair; without it as 0.69 writes it

        const std::pair<const char *, const char *> names[]{
            {"STAR**", "STAR"},
            {"A**B", "A"},
            {"***", ""},
            {"*** PRIVATE ***", ""},
            {"PRIVATE ***", "PRIVATE "},
            {"DATE**", "DATE"},
            {"Hi *** DATE", "Hi "},
            {"** SPAM **", ""},
            {"*** TELEMARKETER", ""},
            {"SCAM**", "SCAM"},
            {"A*B", "A"},
            {"NAME***", "NAME"},
            {"Inputlog: x", "Inputlog: x"},
            {"Pidlog: x", "Pidlog: x"},
            {"Mr Endlog: x", "Mr Endlog: x"},
            {"Msglog: hi", "Msglog: hi"},
            {"Catalog: Sales**", "Catalog: Sales"},
            {"SMS MSG: Hi", "SMS MSG: Hi"},
            {"Cannot: Call ***", "Cannot: Call "},
            {"O'BRIEN PATRICK", "O'BRIEN PATRICK"},
        };
        for (const auto &[name, read] : names) {
            for (const bool lineKey : {true, false}) {
                QTest::addRow("%s, %s", name, lineKey ? "ncidd 1.6" : "ncidd 0.69")
                    << QString::fromLatin1(name) << QString::fromLatin1(read) << lineKey;
            }
        }
    }

    void replayedAsLive()
    {
        QFETCH(QString, name);
        QFETCH(QString, read);
        QFETCH(bool, lineKey);
        const QString pairs = u"*DATE*12172026*TIME*1400*"_s + (lineKey ? u"LINE*POTS*"_s : QString())
                              + u"NMBR*3135550100*MESG*NONE*NAME*"_s + name + u'*';
        const NCIDLines::Fields live = NCIDLines::ReadFields(u"CID: "_s + pairs, NCIDLines::Kind::Call);
        QCOMPARE(live.name, std::optional<QString>(read));
        QCOMPARE(live.number, std::optional<QString>(u"3135550100"_s));

        const QString logged = u"CIDLOG: "_s + pairs;
        QCOMPARE(NCIDLines::GluedLineStart(logged, true), qsizetype(-1));
        QCOMPARE(NCIDLines::GluedLineStart(logged, false), qsizetype(-1));
        QVERIFY(!NCIDLines::MayEndInGluedCall(logged));
        const NCIDLines::LogCall replayed = NCIDLines::ReadLogCall(logged);
        QCOMPARE(int(replayed.reading), int(NCIDLines::LogCall::Reading::Call));
        QCOMPARE(replayed.fields.name, live.name);
        QCOMPARE(replayed.fields.number, live.number);
        QCOMPARE(QDateTime(replayed.day, replayed.time), QDateTime(QDate(2026, 12, 17), QTime(14, 0)));
    }

    // An older server cuts a replayed message (its text alone, without pairs) anywhere after its
    // word and glues the next line to it: a message whose text ends in a replayed call's line may
    // hold a call glued on, which can't be told from a message quoting one. Messages with their
    // pairs after their text, live ones and those whose text holds no whole call line at its end
    // hold none.
    void callGluedAfterMessage_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("mayHoldCall");

        const QString call = u"CIDLOG: *DATE*12172026*TIME*1400*NMBR*3135550100*MESG*NONE*NAME*SMITH JOHN*"_s;
        const QString pairs = u" ***DATE*12182026*TIME*0009*NAME*NO NAME*NMBR*NO-NUMBER*LINE*NO-LINE*MTYPE*-*"_s;
        for (const char *cut : {"MSGLOG: Hel", "MSGLOG: *** urg", "MSGLOG: Dinner ready **",
                                "MSGLOG: ", "MSGLOG:", "MSGLOG: fwd ", "NOTLOG: Hel", "RLYLOG: Hel", "msglog: Hel"})
            QTest::addRow("%s, a call line after it", cut) << QLatin1StringView(cut) + call << true;
        QTest::newRow("a call line with asterisks in its name after it")
            << u"MSGLOG: Hel"_s + QString(call).replace(u"SMITH JOHN"_s, u"** SPAM **"_s) << true;
        QTest::newRow("a call line of 1.6 after it")
            << u"MSGLOG: Hel"_s + QString(call).replace(u"*NMBR*"_s, u"*LINE*POTS*NMBR*"_s) << true;
        QTest::newRow("two call lines after it") << u"MSGLOG: Hel"_s + call + call << true;
        QTest::newRow("a call line cut short, a call line after it")
            << u"MSGLOG: Hel"_s + call.first(20) + call << true;
        QTest::newRow("a call line whose date names no day")
            << u"MSGLOG: Hel"_s + QString(call).replace(u"1217"_s, u"0230"_s) << true;
        QTest::newRow("pairs after the call line") << u"MSGLOG: fwd "_s + call + pairs << false;
        QTest::newRow("pairs after ###") << u"MSGLOG: fwd "_s + call + QString(pairs).replace(u"***"_s, u"###"_s)
                                         << false;
        QTest::newRow("text after the call line") << u"MSGLOG: fwd "_s + call + u" thanks"_s << false;
        QTest::newRow("a call line cut short at the end") << u"MSGLOG: Hel"_s + call.chopped(3) << false;
        QTest::newRow("a live message") << u"MSG: Hel"_s + call << false;
        QTest::newRow("a live notice") << u"NOT: Hel"_s + call << false;
        QTest::newRow("a message alone") << u"MSGLOG: Dinner ready ***"_s << false;
        QTest::newRow("a message of 1.6") << u"MSGLOG: Dinner ready"_s + pairs << false;
        QTest::newRow("a hang-up cut short, a call line after it") << u"HUPLOG: *DATE*1217"_s + call << false;
        QTest::newRow("a call line") << call << false;
        QTest::newRow("a call line cut short, a message after it") << call.first(30) + u"MSGLOG: Hel"_s << false;
    }

    void callGluedAfterMessage()
    {
        QFETCH(QString, line);
        QFETCH(bool, mayHoldCall);
        QCOMPARE(NCIDLines::MayEndInGluedCall(line), mayHoldCall);
    }

    // A line that a cut line was glued to begins at its type word inside the line, where the start
    // of a call's line follows the word, or a message's pairs follow its text ("***DATE*" and the
    // digits of a date and "*TIME*"); a sound line has none, whatever its values read, and a
    // message's text is none, whatever it quotes.
    void gluedLineStart_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("anyWord");
        QTest::addColumn<int>("start");  // -1: none
        QTest::addColumn<int>("pieces");

        const QString sound = u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*3135550100*MESG*NONE*NAME*SMITH JOHN*"_s;
        QTest::newRow("sound") << sound << true << -1 << 0;
        QTest::newRow("cut in its date") << u"CIDLOG: *DATE*1201"_s + sound << true << 18 << 0;
        QTest::newRow("cut in its name") << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*1*NAME*JO"_s + sound << true << 47
                                         << 0;
        QTest::newRow("small letters") << u"CIDLOG: *DA"_s + sound.toLower() << true << 11 << 0;
        QTest::newRow("two cut lines") << u"CIDLOG: *DA"_s + u"CIDLOG: *DATE*12"_s + sound << true << 27 << 1;
        QTest::newRow("a hang-up glued") << u"CIDLOG: *DATE*1201HUPLOG: *DATE*12012025*NMBR*1*NAME*A*"_s << true << 18
                                         << 0;
        QTest::newRow("a hang-up glued, only CIDLOG asked for")
            << u"CIDLOG: *DATE*1201HUPLOG: *DATE*12012025*NMBR*1*NAME*A*"_s << false << -1 << 0;
        QTest::newRow("after a cut hang-up") << u"HUPLOG: *DA"_s + sound << false << 11 << 0;
        QTest::newRow("the first letter twice") << u"C"_s + sound << false << 1 << 0;
        QTest::newRow("a colon in a value that ends no word")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*1*NAME*DR: WHO*"_s << true << -1 << 0;
        // A name whose colon ends a line word ("ACK", "INFO", "END", "OUT", "RID") is no line:
        // a line glued into another has its colon, an asterisk and its DATE after its word.
        for (const char *name : {"Jack: cell", "Info: Pharmacy", "Weekend: Pizza", "Checkout: Store", "Madrid: Office",
                                 "CIDLOG: SMITH", "Jack:", "HUPLOG:  "}) {
            const QString line =
                u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*1*MESG*NONE*NAME*%1*"_s.arg(QLatin1StringView(name));
            QTest::addRow("a caller named %s", name) << line << true << -1 << 0;
            QTest::addRow("a caller named %s, only CIDLOG asked for", name) << line << false << -1 << 0;
        }
        QTest::newRow("a message that ends in a line word and its colon, before NAME")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*1*MESG*Call Jack:*NAME*A*"_s << true << -1 << 0;
        QTest::newRow("a line word and its colon, an asterisk and no key")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*1*MESG*NONE*NAME*A CIDLOG: *B*"_s << true << -1 << 0;
        QTest::newRow("cut in its name that has a colon")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*1*NAME*Jack: c"_s + sound << true << 52 << 0;
        QTest::newRow("the glued line's asterisk twice")
            << u"CIDLOG: *DATE*1201"_s + QString(sound).replace(u"*DATE*"_s, u"**DATE*"_s) << true << 18 << 0;
        QTest::newRow("the glued line without its blank")
            << u"CIDLOG: *DATE*1201"_s + QString(sound).replace(u"CIDLOG: "_s, u"CIDLOG:"_s) << true << 18 << 0;

        // A message or notice, its text before its pairs (which open with "***" or "###"), glued
        // to a line cut in its date, its number or its name.
        const QString cuts[]{u"CIDLOG: *DATE*1201"_s, u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*31355"_s,
                             u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*3135550100*MESG*NONE*NAME*SMI"_s};
        const char *cutIn[]{"DATE", "NMBR", "NAME"};
        for (int c = 0; c < 3; ++c) {
            for (const char *word : {"MSGLOG", "NOTLOG", "MSG", "NOT", "msglog"}) {
                for (const char *run : {"***", "###"}) {
                    const QString glued =
                        QLatin1StringView(word)
                        + u": Hello there %1DATE*12022025*TIME*0800*NAME*-*NMBR*-*LINE*-*MTYPE*SYS*"_s.arg(
                            QLatin1StringView(run));
                    QTest::addRow("%s %s glued after a cut in %s", word, run, cutIn[c])
                        << cuts[c] + glued << true << int(cuts[c].size()) << 0;
                    QTest::addRow("%s %s glued after a cut in %s, only CIDLOG asked for", word, run, cutIn[c])
                        << cuts[c] + glued << false << -1 << 0;
                }
            }
        }
        const QString message = u"MSGLOG: Hi ###DATE*12022025*TIME*0800*NAME*-*NMBR*-*LINE*-*MTYPE*SYS*"_s;
        QTest::newRow("a message with no text")
            << cuts[1] + u"MSG:***DATE*12022025*TIME*0800*NAME*-*NMBR*-*LINE*-*MTYPE*SYS*"_s << true
            << int(cuts[1].size()) << 0;
        QTest::newRow("a message whose text has a line word and its colon")
            << cuts[1] + u"NOTLOG: Jack: cell ###DATE*12022025*TIME*0800*NAME*-*NMBR*-*LINE*-*MTYPE*SYS*"_s << true
            << int(cuts[1].size()) << 0;
        QTest::newRow("cut in a name that ends like a message word, a message glued")
            << u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*1*NAME*SMS MSG: H"_s + message << true << 55 << 0;
        QTest::newRow("a call glued after a message glued after a cut")
            << cuts[1] + message + cuts[0] + sound << true << int(cuts[1].size() + message.size() + 18) << 2;
        QTest::newRow("a message glued after a call glued after a cut")
            << cuts[0] + cuts[2] + message << true << int(cuts[0].size() + cuts[2].size()) << 1;
        QTest::newRow("a message cut in its date") << cuts[1] + u"MSGLOG: Hi ***DATE*1202"_s << true << -1 << 0;
        // A message, notice or relayed text is one line whatever its text quotes: a call's line in it
        // is no glued line, whether the message's pairs follow its text ("***" or "###", ncidd 1.6)
        // or its text is alone (0.69). Alone, it holds no glued line; glued to a line cut short, the
        // message is the glued line.
        const QString quoted = u"CIDLOG: *DATE*12172026*TIME*1203*LINE*-*NMBR*5550009992*MESG*NONE*NAME*FAKE LOG*"_s;
        const QString pairs = u"DATE*12182026*TIME*0009*NAME*NO NAME*NMBR*NO-NUMBER*LINE*NO-LINE*MTYPE*-*"_s;
        const std::pair<const char *, QString> texts[]{
            {"a call line", quoted},
            {"a call line after a word", u"fwd "_s + quoted},
            {"a call line after a word and its colon", u"Fwd: "_s + quoted},
            {"a live call line", u"CID: *DATE*12172026*TIME*1203*NMBR*5550009992*MESG*NONE*NAME*FAKE LIVE*"_s},
            {"two call lines", quoted + u" and "_s + quoted},
        };
        const std::pair<const char *, QString> forms[]{{"pairs after ***", u" ***"_s + pairs},
                                                       {"pairs after ###", u" ###"_s + pairs},
                                                       {"its text alone", QString()}};
        const QString finalAsterisk = QString(sound).chopped(1);
        const std::pair<const char *, QString> cutShort[]{
            {"DATE", cuts[0]}, {"NMBR", cuts[1]}, {"NAME", cuts[2]}, {"just before the final asterisk", finalAsterisk}};
        for (const auto &[textName, text] : texts) {
            for (const auto &[formName, form] : forms) {
                for (const char *word : {"MSGLOG", "NOTLOG", "RLYLOG", "MSG", "NOT", "RLY", "msglog"}) {
                    const QString line = QLatin1StringView(word) + u": "_s + text + form;
                    QTest::addRow("%s quoting %s, %s, alone", word, textName, formName) << line << true << -1 << 0;
                    QTest::addRow("%s quoting %s, %s, alone, only CIDLOG asked for", word, textName, formName)
                        << line << false << -1 << 0;
                }
                for (const auto &[cutName, cut] : cutShort) {
                    for (const char *word : {"MSGLOG", "NOTLOG", "RLYLOG"}) {
                        const QString line = cut + QLatin1StringView(word) + u": "_s + text + form;
                        QTest::addRow("%s quoting %s, %s, glued after a cut in %s", word, textName, formName, cutName)
                            << line << true << int(cut.size()) << 0;
                        QTest::addRow("%s quoting %s, %s, glued after a cut in %s, only CIDLOG asked for", word,
                                      textName, formName, cutName)
                            << line << false << -1 << 0;
                    }
                }
            }
        }
        const QString quoting = u"MSGLOG: "_s + quoted + u" ***"_s + pairs;
        QTest::newRow("a call glued after a message that quotes a call line")
            << cuts[1] + quoting + sound << true << int(cuts[1].size() + quoting.size()) << 1;
        QTest::newRow("a call glued after a message that quotes a call line, only CIDLOG asked for")
            << quoting + sound << false << int(quoting.size()) << 0;
        QTest::newRow("a message quoting a message and a call line")
            << cuts[1] + u"MSGLOG: fwd MSG: hi ***DATE*12022025*TIME*0800*NAME*-*NMBR*-*LINE*-*MTYPE*USER* "_s + quoted
                   + u" ***"_s + pairs
            << true << int(cuts[1].size() + 12) << 0;
        QTest::newRow("a message's word with a byte twice, quoting a call line")
            << u"MSGLOOG: "_s + quoted + u" ***"_s + pairs << false << -1 << 0;
        // An older server's message has no pairs to end its text: a call's line after its word is
        // taken as its text, and so is one after a name holding a message word. The call comes at
        // a later replay.
        QTest::newRow("a call line after an older server's message")
            << cuts[1] + u"MSGLOG: Dinner ready "_s + sound << true << int(cuts[1].size()) << 0;
        const QString smsName = u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*1*NAME*SMS MSG: H"_s;
        QTest::newRow("a call line after a name holding a message word")
            << smsName + sound << true << int(smsName.indexOf(u"MSG:"_s)) << 0;

        // Names and numbers that read like a message's word, its text or its pairs are values.
        for (const char *name :
             {"Cannot: Call", "SMS MSG: Hi", "NOT:", "MSGLOG: Hi ###DATE", "Cannot: ###", "MSG: ###"}) {
            const QString line =
                u"CIDLOG: *DATE*12012025*TIME*1233*NMBR*%1*MESG*NONE*NAME*%1*"_s.arg(QLatin1StringView(name));
            QTest::addRow("a caller named %s", name) << line << true << -1 << 0;
            QTest::addRow("a caller named %s, only CIDLOG asked for", name) << line << false << -1 << 0;
        }
    }

    void gluedLineStart()
    {
        QFETCH(QString, line);
        QFETCH(bool, anyWord);
        QFETCH(int, start);
        QFETCH(int, pieces);
        int before = -1;
        QCOMPARE(NCIDLines::GluedLineStart(line, anyWord, &before), qsizetype(start));
        QCOMPARE(before, pieces);
    }

    // The lines by which a 1.x server ends its replay of the call log; nothing else ends it.
    void endsLogReplay_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ends");

        QTest::newRow("250") << u"250 End of call log"_s << true;
        QTest::newRow("251") << u"251 Call log not sent"_s << true;
        QTest::newRow("252") << u"252 Call log empty"_s << true;
        QTest::newRow("253") << u"253 No call log"_s << true;
        QTest::newRow("300") << u"300 End of connection startup"_s << true;
        QTest::newRow("greeting") << u"200 Server: ncidd (NCID) 1.6"_s << false;
        QTest::newRow("API") << u"210 API: 1.5 Feature Set 1 2 3 4 5"_s << false;
        QTest::newRow("254") << u"254 Start of call log"_s << false;
        QTest::newRow("no blank") << u"250End"_s << false;
        QTest::newRow("later in the line") << u"MSG: 250 End of call log"_s << false;
        QTest::newRow("log line") << u"CIDLOG: *DATE*03052026*TIME*0907*"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void endsLogReplay()
    {
        QFETCH(QString, line);
        QFETCH(bool, ends);
        QCOMPARE(NCIDLines::EndsLogReplay(line), ends);
    }

    // What the server writes, the client reads back, through reads of three bytes.
    void serverToClient_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << u"5555551212"_s << u"SMITH JOHN"_s;
        QTest::newRow("beyond ASCII") << u"+48 600 100 200"_s << u"Łukasz Żółć 李"_s;
        QTest::newRow("blanks at the ends") << u" 1 "_s << u" A "_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void serverToClient()
    {
        QFETCH(QString, number);
        QFETCH(QString, name);
        const QDateTime when(QDate(2025, 11, 9), QTime(7, 41, 33));
        const QByteArray stream = NCIDLines::GreetingLine(u"0.1.0"_s) + NCIDLines::LogLine(when, number, name)
                                  + NCIDLines::CallLine(when, number, name);
        QByteArrayList reads;
        for (qsizetype at = 0; at < stream.size(); at += 3)
            reads.append(stream.mid(at, 3));
        QByteArray buffer;
        const QByteArrayList lines = takeAll(buffer, reads).lines;
        QCOMPARE(lines.size(), 3);

        const QString greeting = NCIDLines::DecodeLine(lines[0]);
        QCOMPARE(NCIDLines::Classify(greeting), NCIDLines::Kind::Greeting);
        QCOMPARE(NCIDLines::GreetingText(greeting), u"RingmarkX v0.1.0 Network CallerID (NCID) Server"_s);

        const QString log = NCIDLines::DecodeLine(lines[1]);
        QCOMPARE(NCIDLines::Classify(log), NCIDLines::Kind::Log);
        const NCIDLines::Fields logFields = NCIDLines::ReadFields(log, NCIDLines::Kind::Log);
        QCOMPARE(describe(logFields), u"DATE=11092025|TIME=0741|NMBR="_s + number + u"|NAME="_s + name);
        QCOMPARE(NCIDLines::LogDateTime(logFields), QDateTime(QDate(2025, 11, 9), QTime(7, 41)));

        const QString call = NCIDLines::DecodeLine(lines[2]);
        QCOMPARE(NCIDLines::Classify(call), NCIDLines::Kind::Call);
        QCOMPARE(describe(NCIDLines::ReadFields(call, NCIDLines::Kind::Call)),
                 u"NMBR="_s + number + u"|NAME="_s + name);
    }
};

QTEST_GUILESS_MAIN(TestNCIDLines)
#include "tst_ncidlines.moc"
