#pragma once

// The lines of the NCID protocol: those the program's NCID server writes (greeting, logged calls,
// new calls) and how its NCID client frames, classifies and reads the lines of a server. Free of
// sockets: the server writes what the builders return, the client hands each read to Take.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace NCIDLines {

// Building. Each line is UTF-8 ending in CR LF, to be written in one write. The protocol has no
// escape: a CR, LF, NUL or "*" in a number or a name goes out as a blank.

// "200 RingmarkX v<version> Network CallerID (NCID) Server".
QByteArray GreetingLine(const QString &shortVersion);

// "CIDLOG: *DATE*MMDDYYYY*TIME*hhmm*NMBR*<number>*MESG*NONE*NAME*<name>*", the local date and
// time of `when`, month, day, hour and minute with two digits, the year unpadded.
QByteArray LogLine(const QDateTime &when, const QString &number, const QString &name);

// The same as LogLine, beginning "CID: ".
QByteArray CallLine(const QDateTime &when, const QString &number, const QString &name);

// The log line of a logged call straight from its stored UTF-8 texts, as LogLine writes it:
// `date` is SQL date-time text (YYYY-MM-DD HH:MM:SS) and goes out as it reads, `number` and
// `name` go out as they are but for the blanks. Appends the line to `out` and returns true.
// Returns false and leaves `out` as it was when `date` is no valid date and time of the years
// 1000 to 9999 in that form, or when `number` or `name` is not valid UTF-8: LogLine takes those.
bool AppendLogLine(QByteArray &out, QByteArrayView date, QByteArrayView number, QByteArrayView name);

// What an NCID client may say right after it connects, before the server sends its call log:
// lines such as "HELLO: IDENT: client ncid 1.0" and "HELLO: CMD: no_log", each ending at LF (a
// CR before the LF is no part of the line). Other lines are passed over, and so is a line longer
// than MaxHelloLineBytes, whole.
inline constexpr qsizetype MaxHelloLineBytes = 256;

// The reading state of one connection: start it empty and hand the same one to every read.
struct HelloReader
{
    QByteArray pending;       // the start of the line being received; never over MaxHelloLineBytes + 1
    bool discarding = false;  // that line is too long and is passed over up to its LF
};

struct Hello
{
    bool command = false;  // a "HELLO: CMD:" line has come: the client has said what it will say
    bool noLog = false;    // and its command is "no_log": it wants no call log
};

// One read of the client, up to its first "HELLO: CMD:" line, which ends the reading: what
// follows that line in the read is not looked at. Key words in any letter case.
Hello TakeHello(HelloReader &reader, QByteArrayView received);

// Framing.

// The pending text of one connection never takes more than this many bytes.
inline constexpr qsizetype MaxBufferBytes = 16 * 1024;
// The longest line (without its CR LF) that is handed on; a longer one is dropped whole, so that
// what comes out does not depend on how the stream was cut into reads.
inline constexpr qsizetype MaxLineBytes = MaxBufferBytes - 2;

struct Outcome
{
    QList<QByteArray> lines;  // the complete lines of this read, in order, without CR LF
    bool dropped = false;     // a line went over MaxLineBytes in this read and is being dropped
};

// One read of a connection. `buffer` is the connection's framing state: start it empty and hand
// the same one to every read. A line ends only at CR LF (a lone CR or LF is text); text after the
// last CR LF waits for later reads. A line that grows past MaxLineBytes is reported once and
// then discarded up to its CR LF, where reading picks up again; meanwhile the buffer is held at
// exactly MaxBufferBytes, which is how it remembers that it is discarding.
Outcome Take(QByteArray &buffer, QByteArrayView received);

// Reading.

// The line's text: UTF-8, or Latin-1 when the bytes are not valid UTF-8. NUL bytes and white space
// before the line's first word are dropped: a server may repeat a byte of its stream when its send
// buffer is full, and a line's type never begins with them.
QString DecodeLine(QByteArrayView bytes);

enum class Kind {
    Greeting,  // "200 "
    Log,       // "CIDLOG:"
    Call,      // "CID:"
    Message,   // "MSG:"
    Info,      // "CIDINFO:", recognised and without effect
    Other,     // anything else, an empty line included
};

// By the start of the line, in any letter case.
Kind Classify(const QString &line);

// The values of a log or call line; absent when the line lacks the key.
struct Fields
{
    std::optional<QString> date;    // log lines only
    std::optional<QString> time;    // log lines only
    std::optional<QString> number;  // control characters made blanks
    std::optional<QString> name;    // the later of MESG and NAME; control characters made blanks
    bool named = false;             // the line has a NAME key with a value
};

// Splits the line at every "*" from its first (more asterisks right after the type word count as
// that one) and reads the elements as key and value in turn, so that a value is a value whatever
// its text: a caller named NMBR is a name. A key is a key word of the kind in any letter case;
// other keys (ncidd 1.6's LINE) are passed over with their values. The last occurrence of a key
// wins. A key that is the line's last element has no value and is passed over: an earlier value
// of that key stands. A name with an asterisk ends before it. Kinds other than Log and Call have
// no keys.
// A call line whose key word (NMBR, MESG or NAME) stands in a value place and in no key place has
// lost its step (an asterisk sent twice moves every key after it into a value place): it is read
// by its key words instead, each taking the element after it as its value, which is then no key.
// Its call comes only once, and its key words are where the server put its keys: the element
// after each is the value the server wrote for it, or the empty element of the doubled asterisk.
// A log line is read in turn only (see ReadLogCall).
Fields ReadFields(const QString &line, Kind kind);

// The local date and time of a log line. DATE: month from its first two characters, day from the
// next two, year from its last four; TIME: hour from its first two, minute from its last two,
// seconds 0. Each is the leading decimal digits of its characters. Invalid when DATE or TIME is
// missing, a part has no leading digit, the parts name no real day or time of day, or a local time
// that the clock skips: the line has no date of its own.
QDateTime LogDateTime(const Fields &fields);

// A call line's DATE and TIME, of the form a replayed log line must have (ReadLogCall): the
// server's own date of the call, which its replay of the call carries again. Invalid when the line
// has none of that form.
QDateTime CallStamp(const QString &line);

// Whether the line is one of the kinds an NCID server sends: a three-digit code followed by a blank
// or nothing, or one of the protocol's line words followed by its colon ("CIDLOG:", "HUPLOG:",
// "OPT:", "MSG:" ...; any letter case, a "+" before it too), or an empty line. A line whose word
// lost its form on the way ("CCIDLOG:", "CIDLOOG:") is none of them.
bool IsKnownLine(const QString &line);

// Reading a server's replayed log. A server that can't send as fast as it writes may damage its
// stream (a byte sent twice, a line cut short and the next one glued to it), and a damaged line
// read by the lenient rules above is another call, or none. So a replayed call is read strictly:
// its type word is "CIDLOG:", it ends with the asterisk after its last value, its keys stand in
// key places (each of DATE, TIME, NMBR and NAME does, and a key word in a value place stands in a
// key place too: an asterisk sent twice moves every key after it into a value place), none of
// them twice, its number and name hold no replayed line's word with its colon ("MSGLOG:": a value
// cut short with another line glued to it), nor its name a message's word with its colon when the
// name had an asterisk (a live message glued on), it holds no message's pairs (a message's that
// quotes the line), DATE is exactly eight digits (MMDDYYYY) and TIME exactly four (hhmm). A name
// is written as the server got it, asterisks and all ("** SPAM **"): the call's name is the text
// before the first one, as live.
// Anything else is counted as a line that could not be read; the server replays its whole log at
// every connection, so the call comes back intact.

// Where the last line that a cut line was glued to begins inside this one: the start of an NCID
// line word, after the line's first character, with the form of the start of a call's line after
// it: its colon, blanks, its asterisk and DATE with the asterisk after it (any letter case). A
// message, notice or relayed text ("MSG:", "MSGLOG:", "NOT:", "NOTLOG:", "RLY:", "RLYLOG:") has
// its text first: its word's colon is followed, anywhere later in the line, by its pairs: "***" or
// "###", DATE, eight digits and TIME, with their asterisks. A colon inside a value ("Jack: cell",
// a word "ACK" before it; "SMS MSG: Hi") is no glued line. Of the words before the same pairs only
// the last is taken. A message's text is one with its message, whatever it holds: a call's line
// it quotes (message pairs follow it with no message word between; or none follow, and a message
// word stands before it after the last pairs, the line's own included) is no glued line, and that
// message word is then the start. `anyWord` false: only "CIDLOG:". -1 when there is none.
// `pieces` gets how many glued lines the line holds before it.
qsizetype GluedLineStart(const QString &line, bool anyWord, int *pieces = nullptr);

// Whether the text holds the word of a line a server replays from its log ("CIDLOG", "MSGLOG" and
// the others ending in LOG) as servers write it, in capitals, with its colon after it. In a
// replayed line such a value is one cut short with another line glued to it, whatever that line's
// text (an older server's message, whose asterisks may leave the line looking whole): the glued
// line brings its whole word, whatever came before it. "SMS MSG: Hi", "Catalog: Sales" and
// "Pidlog: x" hold none.
bool HoldsReplayedLineWord(QStringView text);

// Whether the text holds a message's, notice's or relayed text's word ("MSG", "MSGLOG", "NOT",
// "RLY" ...) in capitals with its colon after it ("SMS MSG: Hi" does).
bool HoldsMessageWord(QStringView text);

// Whether a replayed message, notice or relayed text of an older server (its text alone, no
// message's pairs in the line: "MSGLOG: …") ends in a call's replayed line that reads as one, a
// date that names no day included. NCID 0.69 cuts such a line anywhere after its word and glues
// the next line to it ("MSGLOG: HelCIDLOG: *DATE*…"), which can't be told from a message quoting
// a call line: no call is taken of it, and it counts as a line that could not be read, so that
// its call comes with a later replay.
bool MayEndInGluedCall(const QString &line);

struct LogCall
{
    enum class Reading {
        Call,     // a call: fields, day and time
        Undated,  // sound, but its DATE and TIME name no real day or time of day
        Damaged,  // not a sound log line
    };
    Reading reading = Reading::Damaged;
    Fields fields;  // Call and Undated
    QDate day;      // Call
    QTime time;     // Call
};

// A "CIDLOG:" line of a replay (no other line glued to it) read strictly.
LogCall ReadLogCall(const QString &line);

// Whether the line is an NCID 1.x server's word that its replay of the call log is over: "250 End
// of call log" (or 251, 252, 253: not sent, empty, no log) and "300 End of connection startup".
bool EndsLogReplay(const QString &line);

// A greeting's text: from the fifth character on, unchanged.
QString GreetingText(const QString &line);

// A message line's text: from the fifth character on, without white space at either end.
QString MessageText(const QString &line);

}  // namespace NCIDLines
