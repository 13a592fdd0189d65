// Feeds any bytes to the NCID client's line reader: the first byte sets the size of each read,
// the rest is the stream, in which every byte FE stands for 8 KiB of text so that short inputs
// reach lines over the cap. The buffer stays within its cap, the lines do not depend on how the
// stream was cut, nothing is lost unless a drop was reported, and every line is read without
// harm. Call and log lines that the server could have written read back as written, whatever their
// names and numbers read (key words, a line word and its colon): no text in a name or number can
// add a line or a field to one, nor make it a glued line, nor hide a line glued to it cut short.
// A replayed line reads the same whatever its values read, but for DATE's and TIME's. A caller's
// name as a server writes it, asterisks and all, is read from a replay as it is live. A message,
// notice or relayed text is one line whatever its text: no call is read from it alone, nor from it
// glued to a log line of ours cut short (but for that line's own call, whole but for its line end,
// and an older server's message after it).
// The same stream, cut at its first two "|" into a stored row's date, number and name, makes the
// log line that the long way makes of it, when it makes one at all; and read as what a client
// says before its call log, it gives the same answer however it is cut, within its cap.

#include "records/SQLDateTime.h"
#include "sources/NCIDLines.h"
#include "sources/NetworkText.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

using namespace Qt::StringLiterals;

namespace {

const QDateTime Now(QDate(2026, 3, 21), QTime(14, 5, 7));

bool clean(const std::optional<QString> &text)
{
    return !text || std::none_of(text->cbegin(), text->cend(), NetworkText::IsControl);
}

// A value that the protocol can carry: no asterisk. A key word is a value like any other.
bool carried(const QString &text)
{
    return !text.contains(u'*');
}

// A name or number as our server's lines carry it and the client reads it back: CR, LF, NUL and
// "*" written as blanks, control characters read as blanks.
QString carriedForm(QString text)
{
    for (QChar &c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\0' || c == u'*')
            c = u' ';
    }
    return NetworkText::Blanked(text);
}

// The line with the values of its pairs, read key and value in turn from its first asterisk (more
// asterisks after it open the first key), made to read otherwise: key words, a line word and its
// colon, nothing. DATE's and TIME's values stay, and so do values that read MESG (a line with a
// MESG in a value place and none in a key place has lost its step), and the last element.
QString withOtherValues(const QString &line)
{
    qsizetype start = line.indexOf(u'*');
    if (start < 0)
        return line;
    while (start < line.size() && line[start] == u'*')
        ++start;
    QStringList elements = line.sliced(start).split(u'*');
    const QString others[]{u"NMBR"_s, u"NAME"_s, u"date"_s, u"Time"_s, u"Jack: cell"_s, u"SMS MSG: "_s, QString()};
    for (qsizetype i = 1; i + 1 < elements.size(); i += 2) {
        const QString &key = elements[i - 1];
        if (key.compare("DATE"_L1, Qt::CaseInsensitive) == 0 || key.compare("TIME"_L1, Qt::CaseInsensitive) == 0
            || elements[i].compare("MESG"_L1, Qt::CaseInsensitive) == 0)
            continue;
        elements[i] = others[(i / 2) % std::size(others)];
    }
    return line.first(start) + elements.join(u'*');
}

// The words of the lines whose text comes before their pairs.
const QLatin1StringView MessageWords[]{"MSGLOG"_L1, "MSG"_L1, "NOTLOG"_L1, "NOT"_L1, "RLYLOG"_L1, "RLY"_L1};

// The keys of a log line.
const QLatin1StringView KeyWords[]{"DATE"_L1, "TIME"_L1, "NMBR"_L1, "MESG"_L1, "NAME"_L1};

// The pairs that ncidd 1.6 writes after a message's text.
const QString MessagePairs = u" ***DATE*12182026*TIME*0009*NAME*NO NAME*NMBR*NO-NUMBER*LINE*NO-LINE*MTYPE*-*"_s;

// Whether the line begins with a message word and its colon.
bool opensMessage(const QString &line)
{
    return std::any_of(std::begin(MessageWords), std::end(MessageWords), [&](QLatin1StringView word) {
        return line.startsWith(word, Qt::CaseInsensitive) && line.sliced(word.size()).startsWith(u':');
    });
}

// The line that the client takes a call from when the server replays this one, as the client reads
// it: from where the last glued line begins, a log line read strictly or a live call line; empty
// when it takes none.
QString replayedCall(QString line)
{
    for (;;) {
        const NCIDLines::Kind kind = NCIDLines::Classify(line);
        if (kind == NCIDLines::Kind::Call)
            return line;
        if (kind != NCIDLines::Kind::Log && kind != NCIDLines::Kind::Other)
            return {};
        const qsizetype glued = NCIDLines::GluedLineStart(line, kind == NCIDLines::Kind::Log);
        if (glued > 0) {
            line = line.sliced(glued);
            continue;
        }
        if (kind == NCIDLines::Kind::Log && NCIDLines::ReadLogCall(line).reading == NCIDLines::LogCall::Reading::Call)
            return line;
        return {};
    }
}

// Which of a line's fields are there.
unsigned present(const NCIDLines::Fields &fields)
{
    return (fields.date ? 1U : 0U) | (fields.time ? 2U : 0U) | (fields.number ? 4U : 0U) | (fields.name ? 8U : 0U)
           | (fields.named ? 16U : 0U);
}

QList<QByteArray> takeOne(const QByteArray &line)
{
    QByteArray buffer;
    return NCIDLines::Take(buffer, line).lines;
}

void readLine(const QByteArray &bytes)
{
    const QString line = NCIDLines::DecodeLine(bytes);
    const NCIDLines::Kind kind = NCIDLines::Classify(line);
    (void)NCIDLines::GreetingText(line);
    (void)NCIDLines::MessageText(line);
    const NCIDLines::Fields fields = NCIDLines::ReadFields(line, kind);
    if (!clean(fields.number) || !clean(fields.name))
        __builtin_trap();
    if ((kind != NCIDLines::Kind::Log && kind != NCIDLines::Kind::Call) && (fields.number || fields.name))
        __builtin_trap();
    // A line's own date is a whole minute, and only a line with both DATE and TIME has one.
    const QDateTime logged = NCIDLines::LogDateTime(fields);
    if (logged.isValid() && (logged.time().second() != 0 || !fields.date || !fields.time))
        __builtin_trap();
    const QDateTime when = logged.isValid() ? logged : Now;
    // A call line's stamp is its DATE and TIME read as a log line's.
    const QDateTime stamp = NCIDLines::CallStamp(line);
    if (stamp.isValid() && stamp != NCIDLines::LogDateTime(NCIDLines::ReadFields(line, NCIDLines::Kind::Log)))
        __builtin_trap();
    // A line's type never begins with what DecodeLine drops, and a line the client reads has the
    // form of an NCID line.
    if (!line.isEmpty() && (line.front() == u'\0' || line.front() == u' ' || line.front() == u'\t'))
        __builtin_trap();
    if ((kind == NCIDLines::Kind::Greeting || kind == NCIDLines::Kind::Info) && !NCIDLines::IsKnownLine(line))
        __builtin_trap();
    // A replayed call read strictly is one the lenient rules read alike, with its keys and widths.
    const NCIDLines::LogCall strict = NCIDLines::ReadLogCall(line);
    if (strict.reading == NCIDLines::LogCall::Reading::Call
        && (kind != NCIDLines::Kind::Log || !strict.fields.number || !strict.fields.named
            || strict.fields.date->size() != 8 || strict.fields.time->size() != 4 || !strict.day.isValid()
            || !strict.time.isValid() || QDateTime(strict.day, strict.time) != QDateTime(logged.date(), logged.time())))
        __builtin_trap();
    // Strictly or not, a replayed line reads the same whatever its values read: the same fields
    // are there, and it is the same kind of line, of the same date.
    const QString other = withOtherValues(line);
    if (present(NCIDLines::ReadFields(other, NCIDLines::Kind::Log))
        != present(NCIDLines::ReadFields(line, NCIDLines::Kind::Log)))
        __builtin_trap();
    // But for a name or number that holds a replayed line's word with its colon, or a name that
    // holds a message's word with its colon (with an asterisk after it): a line glued into it.
    const auto holdsLineWord = [](const std::optional<QString> &value) {
        return value && NCIDLines::HoldsReplayedLineWord(*value);
    };
    const auto gluedInto = [&](const NCIDLines::LogCall &read) {
        return holdsLineWord(read.fields.name) || holdsLineWord(read.fields.number)
               || (read.fields.name && NCIDLines::HoldsMessageWord(*read.fields.name));
    };
    const NCIDLines::LogCall otherStrict = NCIDLines::ReadLogCall(other);
    if (!gluedInto(strict) && !gluedInto(otherStrict)
        && (otherStrict.reading != strict.reading || otherStrict.day != strict.day || otherStrict.time != strict.time))
        __builtin_trap();
    // The text as the name a server writes as it got it, asterisks and all: its replayed line is the
    // call its live line is, with the same name (the text before the first asterisk) and number.
    // But for a key word after an asterisk (the name's pieces read as pairs), and the limits: a
    // replayed line's word with its colon in the name, or a message's word with its colon when an
    // asterisk follows.
    {
        const QString pairs = u"*DATE*12172026*TIME*1400*LINE*POTS*NMBR*3135550100*MESG*NONE*NAME*"_s + line + u'*';
        const NCIDLines::Fields live = NCIDLines::ReadFields(u"CID: "_s + pairs, NCIDLines::Kind::Call);
        const QStringList pieces = line.split(u'*');
        const bool keyAfterAsterisk = std::any_of(pieces.cbegin() + 1, pieces.cend(), [](const QString &piece) {
            return std::any_of(std::begin(KeyWords), std::end(KeyWords),
                               [&](QLatin1StringView key) { return piece.compare(key, Qt::CaseInsensitive) == 0; });
        });
        const QString name = live.name.value_or(u"?"_s);
        if (!keyAfterAsterisk && !NCIDLines::HoldsReplayedLineWord(name)
            && !(NCIDLines::HoldsMessageWord(name) && pieces.size() > 1)) {
            const QString logged = u"CIDLOG: "_s + pairs;
            const NCIDLines::LogCall replayed = NCIDLines::ReadLogCall(logged);
            if (replayed.reading != NCIDLines::LogCall::Reading::Call || replayed.fields.name != live.name
                || replayed.fields.number != live.number || live.number != u"3135550100"_s
                || NCIDLines::GluedLineStart(logged, true) != -1 || NCIDLines::GluedLineStart(logged, false) != -1
                || NCIDLines::MayEndInGluedCall(logged))
                __builtin_trap();
        }
    }
    // A glued line begins inside the line, at a word the line holds.
    int pieces = -1;
    const qsizetype glued = NCIDLines::GluedLineStart(line, true, &pieces);
    if (glued == 0 || glued >= line.size() || pieces < 0 || (glued < 0 && pieces != 0)
        || (glued > 0 && !NCIDLines::IsKnownLine(line.sliced(glued))))
        __builtin_trap();

    // Whatever a name or number holds, our server writes it as one line whose fields read back as
    // the line's own: nothing in them can add a line or a field.
    const QByteArray built = NCIDLines::CallLine(Now, line, line);
    const QList<QByteArray> injected = takeOne(built);
    if (injected.size() != (built.size() - 2 <= NCIDLines::MaxLineBytes ? 1 : 0))
        __builtin_trap();
    if (injected.isEmpty())
        return;
    const NCIDLines::Fields own = NCIDLines::ReadFields(NCIDLines::DecodeLine(injected[0]), NCIDLines::Kind::Call);
    if (own.number != carriedForm(line) || own.name != carriedForm(line))
        __builtin_trap();
    // The same in a log line: read strictly, it is our call, and no line is glued into it.
    const QList<QByteArray> ownLog = takeOne(NCIDLines::LogLine(Now, line, line));
    if (ownLog.size() == 1) {
        const QString logLine = NCIDLines::DecodeLine(ownLog[0]);
        const NCIDLines::LogCall read = NCIDLines::ReadLogCall(logLine);
        const bool ownCall = !NCIDLines::HoldsReplayedLineWord(carriedForm(line));
        if (read.reading != (ownCall ? NCIDLines::LogCall::Reading::Call : NCIDLines::LogCall::Reading::Damaged)
            || read.fields.number != carriedForm(line) || read.fields.name != carriedForm(line)
            || NCIDLines::GluedLineStart(logLine, true) != -1 || NCIDLines::GluedLineStart(logLine, false) != -1)
            __builtin_trap();
        // Glued to an older server's replayed message cut short, whatever the names hold: the line
        // may be a call glued on exactly when it reads as one; a live message's text it is.
        for (QLatin1StringView word : MessageWords) {
            const bool replayed = word.endsWith("LOG"_L1);
            if (NCIDLines::MayEndInGluedCall(word + u": Hel"_s + logLine) != (replayed && ownCall))
                __builtin_trap();
        }
        // Cut short after its first character, with a line a server logs glued to it (a message's
        // text first): the glued line begins where the cut is, whatever the names hold; but a call
        // line after a name holding a message word and its colon is that message's text, and no
        // call comes of it.
        static const QString Glued[]{
            u"CIDLOG: *DATE*12022025*TIME*0800*NMBR*1*MESG*NONE*NAME*A*"_s,
            u"HUPLOG: *DATE*12022025*TIME*0800*NMBR*1*MESG*NONE*NAME*A*"_s,
            u"MSGLOG: Hello there ***DATE*12022025*TIME*0800*NAME*-*NMBR*-*LINE*-*MTYPE*SYS*"_s,
            u"NOTLOG: Hi ###DATE*12022025*TIME*0800*NAME*-*NMBR*-*LINE*-*MTYPE*SYS*"_s,
            u"MSG: Jack: cell ###DATE*12022025*TIME*0800*NAME*-*NMBR*-*LINE*-*MTYPE*USER*"_s,
            u"NOT:***DATE*12022025*TIME*0800*NAME*-*NMBR*-*LINE*-*MTYPE*USER*"_s,
            u"RLYLOG: relayed ***DATE*12022025*TIME*0800*NAME*R*NMBR*1*LINE*-*MTYPE*IN*"_s,
        };
        const qsizetype cut = 1 + line.size() % logLine.size();
        const qsizetype which = line.size() % qsizetype(std::size(Glued));
        const QString cutLine = logLine.first(cut) + Glued[which];
        int pieces = -1;
        const qsizetype start = NCIDLines::GluedLineStart(cutLine, true, &pieces);
        if (pieces != 0
            || (start != cut
                && (which > 1 || start < 1 || start > cut || !opensMessage(cutLine.sliced(start))
                    || !replayedCall(cutLine).isEmpty())))
            __builtin_trap();

        // A message of any text glued where the line is cut, and an older server's message (its text
        // alone) quoting our line or ending in asterisks: the client takes no call of the line but
        // its own, when it was whole but for its line end and the message is an older server's.
        const QLatin1StringView word = MessageWords[line.size() % std::size(MessageWords)];
        QString asterisks = line;
        asterisks.replace(u'*', u' ');
        const QString messages[]{word + u": "_s + line + MessagePairs, word + u": "_s + logLine,
                                 word + u": "_s + asterisks + u" ***"_s};
        for (const QString &message : messages) {
            const QString taken = replayedCall(logLine.first(cut) + message);
            if (taken.isEmpty())
                continue;
            const NCIDLines::LogCall own = NCIDLines::ReadLogCall(taken);
            if (&message != &messages[2] || cut != logLine.size() || taken != logLine + message
                || own.reading != NCIDLines::LogCall::Reading::Call || own.fields.number != carriedForm(line)
                || own.fields.name != carriedForm(line))
                __builtin_trap();
        }
    }

    // A message, notice or relayed text alone is no call, whatever its text (an older server's has
    // its text alone, which then holds no message's pairs).
    for (QLatin1StringView word : MessageWords) {
        if (!replayedCall(word + u": "_s + line + MessagePairs).isEmpty())
            __builtin_trap();
        if (!line.contains("***DATE*"_L1, Qt::CaseInsensitive) && !line.contains("###DATE*"_L1, Qt::CaseInsensitive)
            && !replayedCall(word + u": "_s + line).isEmpty())
            __builtin_trap();
    }

    const QString number = fields.number.value_or(QString());
    const QString name = fields.name.value_or(QString());
    if (!carried(number) || !carried(name))
        return;
    const QList<QByteArray> call = takeOne(NCIDLines::CallLine(when, number, name));
    if (call.size() != 1)
        __builtin_trap();
    const NCIDLines::Fields back = NCIDLines::ReadFields(NCIDLines::DecodeLine(call[0]), NCIDLines::Kind::Call);
    if (back.number != number || back.name != name || back.date || back.time)
        __builtin_trap();
    if (when.date().year() >= 1000 && when.date().year() <= 9999) {
        const QList<QByteArray> log = takeOne(NCIDLines::LogLine(when, number, name));
        if (log.size() != 1)
            __builtin_trap();
        const QDateTime readBack =
            NCIDLines::LogDateTime(NCIDLines::ReadFields(NCIDLines::DecodeLine(log[0]), NCIDLines::Kind::Log));
        if (readBack != QDateTime(when.date(), QTime(when.time().hour(), when.time().minute())))
            __builtin_trap();
        // Our own log line is a sound one, unless a value holds a replayed line's word and colon.
        const NCIDLines::LogCall own = NCIDLines::ReadLogCall(NCIDLines::DecodeLine(log[0]));
        const bool ownCall = !NCIDLines::HoldsReplayedLineWord(number) && !NCIDLines::HoldsReplayedLineWord(name);
        if (readBack.isValid()
            && (own.reading != (ownCall ? NCIDLines::LogCall::Reading::Call : NCIDLines::LogCall::Reading::Damaged)
                || own.fields.number != number || own.fields.name != name))
            __builtin_trap();
    }
}

void storedRow(const QByteArray &stream)
{
    const qsizetype first = stream.indexOf('|');
    const qsizetype second = first < 0 ? -1 : stream.indexOf('|', first + 1);
    if (second < 0)
        return;
    const QByteArray date = stream.first(first);
    const QByteArray number = stream.sliced(first + 1, second - first - 1);
    const QByteArray name = stream.sliced(second + 1);
    QByteArray out = "kept";
    if (!NCIDLines::AppendLogLine(out, date, number, name)) {
        if (out != "kept")
            __builtin_trap();
        return;
    }
    const QDateTime when = Globals::ParseSQLDateTime(QString::fromUtf8(date));
    if (!when.isValid() || out != "kept" + NCIDLines::LogLine(when, QString::fromUtf8(number), QString::fromUtf8(name)))
        __builtin_trap();
}

void hello(const QByteArray &stream, qsizetype chunk)
{
    NCIDLines::HelloReader whole;
    const NCIDLines::Hello once = NCIDLines::TakeHello(whole, stream);
    NCIDLines::HelloReader reader;
    NCIDLines::Hello cut;
    for (qsizetype at = 0; at < stream.size() && !cut.command; at += chunk) {
        cut = NCIDLines::TakeHello(reader, QByteArrayView(stream).sliced(at, std::min(chunk, stream.size() - at)));
        if (reader.pending.size() > NCIDLines::MaxHelloLineBytes + 1)
            __builtin_trap();
    }
    if (cut.command != once.command || cut.noLog != once.noLog || (once.noLog && !once.command))
        __builtin_trap();
}

}  // namespace

// The log lines carry the stored date and time as they read; the long way goes through the local
// time zone, which here has no hour that the clock skips.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("TZ", "UTC");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype chunk = data[0] + 1;
    QByteArray stream(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    stream.replace('\xfe', QByteArray(8 * 1024, 'x'));

    QByteArray buffer;
    QList<QByteArray> lines;
    bool dropped = false;
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
        const NCIDLines::Outcome outcome =
            NCIDLines::Take(buffer, QByteArrayView(stream).sliced(at, std::min(chunk, stream.size() - at)));
        if (buffer.size() > NCIDLines::MaxBufferBytes)
            __builtin_trap();
        lines += outcome.lines;
        dropped = dropped || outcome.dropped;
    }

    QByteArray whole;
    const NCIDLines::Outcome once = NCIDLines::Take(whole, stream);
    if (once.lines != lines || once.dropped != dropped || whole != buffer)
        __builtin_trap();

    QByteArray joined;
    for (const QByteArray &line : lines) {
        if (line.size() > NCIDLines::MaxLineBytes || line.contains("\r\n"))
            __builtin_trap();
        joined += line + "\r\n";
        readLine(line);
    }
    if (!dropped && joined + buffer != stream)
        __builtin_trap();

    storedRow(stream);
    hello(stream, chunk);
    return 0;
}
