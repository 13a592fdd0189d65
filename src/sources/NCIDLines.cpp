#include "sources/NCIDLines.h"

#include "records/SQLDateTime.h"
#include "sources/NetworkText.h"

#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <span>
#include <utility>

using namespace Qt::StringLiterals;

namespace NCIDLines {

namespace {

constexpr QByteArrayView CrLf("\r\n");

QByteArray withCrLf(const QString &line)
{
    return line.toUtf8().append(CrLf);
}

QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

// A name or number as a field of our own lines: CR, LF, NUL and "*" would end the line or the field
// early and let a caller's name (from any source, the network included) add lines or fields, such
// as another number, at every client. They become blanks.
QString fieldText(QString text)
{
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == u'\n' || u == u'\0' || u == u'*')
            c = u' ';
    }
    return text;
}

// The same in bytes, appended to `out`: the bytes concerned are ASCII and are never part of a
// longer UTF-8 sequence.
void appendField(QByteArray &out, QByteArrayView text)
{
    const qsizetype start = out.size();
    out.append(text);
    for (char *c = out.data() + start, *end = out.data() + out.size(); c != end; ++c) {
        if (*c == '\r' || *c == '\n' || *c == '\0' || *c == '*')
            *c = ' ';
    }
}

// Whether the text is SQL date-time text of a real day and time of the years 1000 to 9999.
bool isDateTimeText(QByteArrayView date)
{
    constexpr quint64 FirstKeyOfTheYear1000 = 1000ULL * 10'000'000'000ULL;
    quint64 key = 0;
    return Globals::SQLDateTimeKey(date, key) && key >= FirstKeyOfTheYear1000 && Globals::IsRealDateTimeKey(key);
}

// Whether the start of `text` is `word`, in any letter case; then `text` is what follows it.
bool skipWord(QByteArrayView &text, QByteArrayView word)
{
    if (text.size() < word.size() || qstrnicmp(text.data(), word.data(), word.size()) != 0)
        return false;
    text = text.sliced(word.size()).trimmed();
    return true;
}

QByteArray callLine(QLatin1StringView firstWord, const QDateTime &when, const QString &number, const QString &name)
{
    const QDateTime local = when.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    const QString line = firstWord + u"*DATE*"_s + twoDigits(date.month()) + twoDigits(date.day())
                         + QString::number(date.year()) + u"*TIME*"_s + twoDigits(time.hour())
                         + twoDigits(time.minute()) + u"*NMBR*"_s + fieldText(number) + u"*MESG*NONE*NAME*"_s
                         + fieldText(name) + u"*"_s;
    return withCrLf(line);
}

struct Key
{
    QLatin1StringView word;
    std::optional<QString> Fields::*field;
    bool blanked;  // a name or number, which must not carry control characters on
};

// In the order the server writes them; a call line knows the last three only.
constexpr std::array<Key, 5> Keys{{
    {"DATE"_L1, &Fields::date, false},
    {"TIME"_L1, &Fields::time, false},
    {"NMBR"_L1, &Fields::number, true},
    {"MESG"_L1, &Fields::name, true},
    {"NAME"_L1, &Fields::name, true},
}};

// A line's elements after its type word: the texts between its asterisks, the last one after its
// final asterisk. Asterisks right after the type word (one sent twice) all open the first key, as
// a key is never empty.
using Elements = QVarLengthArray<QStringView, 32>;

Elements elementsOf(QStringView line)
{
    Elements elements;
    qsizetype start = line.indexOf(u'*');
    if (start < 0)
        return elements;
    while (start < line.size() && line[start] == u'*')
        ++start;
    for (;;) {
        const qsizetype star = line.indexOf(u'*', start);
        if (star < 0) {
            elements.append(line.sliced(start));
            return elements;
        }
        elements.append(line.sliced(start, star - start));
        start = star + 1;
    }
}

// The key of the kind (a span of Keys) that the element names; none when it is no key word.
const Key *keyOf(QStringView element, std::span<const Key> keys)
{
    for (const Key &key : keys) {
        if (element.compare(key.word, Qt::CaseInsensitive) == 0)
            return &key;
    }
    return nullptr;
}

void take(Fields &fields, const Key &key, QStringView value)
{
    fields.*key.field = key.blanked ? NetworkText::Blanked(value.toString()) : value.toString();
    if (&key == &Keys.back())
        fields.named = true;
}

// The keys of a log line, or of a call line (the last three).
std::span<const Key> keysOf(Kind kind)
{
    return kind == Kind::Log ? std::span<const Key>(Keys) : std::span<const Key>(Keys).last(3);
}

// Key and value in turn: a value is never looked at as a key. A key that is the last element has
// no value. `inStep` false when a key word stands in a value place and in no key place: an
// asterisk sent twice has moved the keys after it into value places (a caller named NMBR in a
// sound line leaves NMBR a key place too). `keyTwice` true when a key stands in two key places.
Fields readInTurn(const Elements &elements, std::span<const Key> keys, bool &inStep, bool *keyTwice = nullptr)
{
    Fields fields;
    unsigned inKeyPlaces = 0;
    unsigned inValuePlaces = 0;
    bool twice = false;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const Key *key = keyOf(elements[i], keys);
        if (!key)
            continue;
        const unsigned bit = 1U << (key - keys.data());
        if (i % 2 != 0) {
            inValuePlaces |= bit;
        } else {
            twice = twice || (inKeyPlaces & bit) != 0;
            inKeyPlaces |= bit;
            if (i + 1 < elements.size())
                take(fields, *key, elements[i + 1]);
        }
    }
    inStep = (inValuePlaces & ~inKeyPlaces) == 0;
    if (keyTwice)
        *keyTwice = twice;
    return fields;
}

// By the key words wherever they stand: each takes the element after it, which is then no key.
Fields readByKeyWords(const Elements &elements, std::span<const Key> keys)
{
    Fields fields;
    for (qsizetype i = 0; i + 1 < elements.size(); ++i) {
        if (const Key *key = keyOf(elements[i], keys)) {
            take(fields, *key, elements[i + 1]);
            ++i;
        }
    }
    return fields;
}

// The decimal digits the text begins with; -1 when it begins with none. Used on at most four
// characters, so it cannot overflow.
int numericValue(const QString &text)
{
    int value = -1;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            break;
        value = std::max(value, 0) * 10 + (c.unicode() - u'0');
    }
    return value;
}

// The words of the lines an NCID server sends: calls and their log, hang-ups, blocked, outgoing and
// other calls, messages, notices and relayed texts, and the server's information and option lines.
constexpr std::array<QLatin1StringView, 31> LineWords{{
    "CIDLOG"_L1, "CIDINFO"_L1, "CID"_L1,  "HUPLOG"_L1, "HUP"_L1, "BLKLOG"_L1, "BLK"_L1,    "OUTLOG"_L1,
    "OUT"_L1,    "PIDLOG"_L1,  "PID"_L1,  "PUTLOG"_L1, "PUT"_L1, "WIDLOG"_L1, "WID"_L1,    "RIDLOG"_L1,
    "RID"_L1,    "MWILOG"_L1,  "MWI"_L1,  "MSGLOG"_L1, "MSG"_L1, "NOTLOG"_L1, "NOT"_L1,    "RLYLOG"_L1,
    "RLY"_L1,    "ENDLOG"_L1,  "END"_L1,  "OPT"_L1,    "INFO"_L1, "RESP"_L1,  "ACK"_L1,
}};

// Messages, notices and relayed texts, live and logged: their text comes first, whatever it holds
// (a client may send any text, a call line it quotes included), their pairs after it.
constexpr std::array<QLatin1StringView, 6> MessageWords{
    {"MSGLOG"_L1, "MSG"_L1, "NOTLOG"_L1, "NOT"_L1, "RLYLOG"_L1, "RLY"_L1}};

bool isLineWord(QStringView word)
{
    return std::any_of(LineWords.begin(), LineWords.end(),
                       [&](QLatin1StringView w) { return word.compare(w, Qt::CaseInsensitive) == 0; });
}

// The words of the lines whose text comes before their pairs.
bool isMessageWord(QStringView word)
{
    return std::any_of(MessageWords.begin(), MessageWords.end(),
                       [&](QLatin1StringView w) { return word.compare(w, Qt::CaseInsensitive) == 0; });
}

// Where DATE stands when the text after a line word's colon begins the pairs of a call's line:
// blanks, its asterisk (or more: one sent twice) and DATE, the first key of every such line, with
// the asterisk that ends it; -1 when it doesn't. The text of a value (a name "Jack: cell") has none
// of that after its colon.
qsizetype callPairsAfter(QStringView line, qsizetype colon)
{
    qsizetype i = colon + 1;
    while (i < line.size() && line[i].isSpace())
        ++i;
    if (i == line.size() || line[i] != u'*')
        return -1;
    while (i < line.size() && line[i] == u'*')
        ++i;
    return line.sliced(i).startsWith("DATE*"_L1, Qt::CaseInsensitive) ? i : -1;
}

// Whether the line holds a message's pairs at `date`: "***" or "###" before it, then DATE, eight
// digits and TIME, each with its asterisks. No sound line holds them: a value has no asterisk, so
// there the DATE would end a value and its eight digits stand as a key, which no server writes.
bool opensMessagePairs(QStringView line, qsizetype date)
{
    if (date < 3 || line.size() - date < 19)
        return false;
    const QChar run = line[date - 1];
    if ((run != u'*' && run != u'#') || line[date - 2] != run || line[date - 3] != run)
        return false;
    const QStringView digits = line.sliced(date + 5, 8);
    return line.sliced(date).startsWith("DATE*"_L1, Qt::CaseInsensitive)
           && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })
           && line.sliced(date + 13).startsWith("*TIME*"_L1, Qt::CaseInsensitive);
}

// Where DATE stands in every message's pairs of the line, in order.
QVarLengthArray<qsizetype, 8> messagePairsOf(QStringView line)
{
    QVarLengthArray<qsizetype, 8> dates;
    for (qsizetype date = line.indexOf("DATE*"_L1, 3, Qt::CaseInsensitive); date >= 0;
         date = line.indexOf("DATE*"_L1, date + 1, Qt::CaseInsensitive)) {
        if (opensMessagePairs(line, date))
            dates.append(date);
    }
    return dates;
}

// A line word followed by its colon inside a line: where it may begin another line.
struct WordAt
{
    qsizetype start;  // the word's first character
    qsizetype colon;
    bool message;        // a message's word: its text comes first
    qsizetype callDate;  // where DATE stands when the start of a call's line follows; -1 otherwise
};

// Whether the text holds one of `words` as servers write it, in capitals, with its colon after it.
// A line glued where another was cut short brings its word whole, whatever came before it.
template <size_t N>
bool holdsWord(QStringView text, const std::array<QLatin1StringView, N> &words, bool replayedOnly)
{
    for (qsizetype colon = text.indexOf(u':'); colon > 0; colon = text.indexOf(u':', colon + 1)) {
        const QStringView before = text.first(colon);
        for (QLatin1StringView word : words) {
            if ((!replayedOnly || word.endsWith("LOG"_L1)) && before.endsWith(word, Qt::CaseSensitive))
                return true;
        }
    }
    return false;
}

// Whether the name that the line's NAME key gives had an asterisk in it, before the line's final
// one (the asterisk a server writes after every name, sent twice too). Read in turn, NAME stands
// in one key place.
bool asteriskInName(const Elements &elements)
{
    for (qsizetype i = 0; i + 1 < elements.size(); i += 2) {
        if (elements[i].compare("NAME"_L1, Qt::CaseInsensitive) == 0)
            return i + 2 < elements.size() - 1;
    }
    return false;
}

// Whether the text is exactly `count` ASCII digits.
bool strictDigits(const QString &text, qsizetype count)
{
    return text.size() == count
           && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// MMDDYYYY of a real day; the digits checked by strictDigits.
bool strictDate(const QString &text, QDate &day)
{
    if (!strictDigits(text, 8))
        return false;
    day = QDate(numericValue(text.right(4)), numericValue(text.left(2)), numericValue(text.mid(2, 2)));
    return day.isValid() && day.year() >= 1;
}

// hhmm of a real time of day.
bool strictTime(const QString &text, QTime &time)
{
    if (!strictDigits(text, 4))
        return false;
    time = QTime(numericValue(text.left(2)), numericValue(text.right(2)));
    return time.isValid();
}

}  // namespace

QByteArray GreetingLine(const QString &shortVersion)
{
    return withCrLf(u"200 RingmarkX v"_s + shortVersion + u" Network CallerID (NCID) Server"_s);
}

QByteArray LogLine(const QDateTime &when, const QString &number, const QString &name)
{
    return callLine("CIDLOG: "_L1, when, number, name);
}

QByteArray CallLine(const QDateTime &when, const QString &number, const QString &name)
{
    return callLine("CID: "_L1, when, number, name);
}

bool AppendLogLine(QByteArray &out, QByteArrayView date, QByteArrayView number, QByteArrayView name)
{
    if (!isDateTimeText(date) || !number.isValidUtf8() || !name.isValidUtf8())
        return false;
    out.reserve(out.size() + 64 + number.size() + name.size());
    out.append("CIDLOG: *DATE*");
    out.append(date.sliced(5, 2)).append(date.sliced(8, 2)).append(date.first(4));
    out.append("*TIME*").append(date.sliced(11, 2)).append(date.sliced(14, 2));
    out.append("*NMBR*");
    appendField(out, number);
    out.append("*MESG*NONE*NAME*");
    appendField(out, name);
    out.append("*\r\n");
    return true;
}

Hello TakeHello(HelloReader &reader, QByteArrayView received)
{
    while (!received.isEmpty()) {
        const qsizetype end = received.indexOf('\n');
        const QByteArrayView part = end < 0 ? received : received.first(end);
        // Room for the longest line and a CR.
        if (!reader.discarding && reader.pending.size() + part.size() > MaxHelloLineBytes + 1) {
            reader.discarding = true;
            reader.pending.clear();
        }
        if (!reader.discarding)
            reader.pending.append(part);
        if (end < 0)
            break;
        received = received.sliced(end + 1);
        const bool passedOver = std::exchange(reader.discarding, false);
        const QByteArray line = std::exchange(reader.pending, {});
        QByteArrayView text(line);
        if (text.endsWith('\r'))
            text.chop(1);
        if (passedOver || text.size() > MaxHelloLineBytes)
            continue;
        text = text.trimmed();
        if (skipWord(text, "HELLO:") && skipWord(text, "CMD:"))
            return {true, text.compare("no_log", Qt::CaseInsensitive) == 0};
    }
    return {};
}

Outcome Take(QByteArray &buffer, QByteArrayView received)
{
    Outcome outcome;
    bool discarding = buffer.size() >= MaxBufferBytes;
    // While discarding, only the last byte counts: it may be the CR of the CR LF that ends the
    // long line.
    QByteArray text = discarding ? buffer.right(1) : std::move(buffer);
    // The kept text holds no CR LF: only its last byte can begin one. Searching from there keeps
    // a long line that arrives in small reads from being scanned again at every read.
    const qsizetype searchFrom = std::max<qsizetype>(0, text.size() - 1);
    text.append(received);

    qsizetype start = 0;
    for (qsizetype end = text.indexOf(CrLf, searchFrom); end >= 0; end = text.indexOf(CrLf, start)) {
        const qsizetype length = end - start;
        if (discarding)
            discarding = false;
        else if (length > MaxLineBytes)
            outcome.dropped = true;
        else
            outcome.lines.append(text.sliced(start, length));
        start = end + CrLf.size();
    }
    text.remove(0, start);

    // A final CR may still become the start of a CR LF, so it does not count against the line.
    const qsizetype pending = text.size() - (text.endsWith('\r') ? 1 : 0);
    if (!discarding && pending > MaxLineBytes) {
        outcome.dropped = true;
        discarding = true;
    }
    if (!discarding) {
        buffer = std::move(text);
        return outcome;
    }
    if (buffer.size() != MaxBufferBytes)
        buffer = QByteArray(MaxBufferBytes, '\0');
    if (!text.isEmpty())
        buffer.back() = text.back();
    return outcome;
}

QString DecodeLine(QByteArrayView bytes)
{
    qsizetype start = 0;
    while (start < bytes.size() && (bytes[start] == '\0' || QByteArrayView(" \t\r\n\v\f").contains(bytes[start])))
        ++start;
    return NetworkText::Decode(bytes.sliced(start));
}

Kind Classify(const QString &line)
{
    // "CIDLOG:" and "CIDINFO:" do not begin with "CID:", so the order of the tests does not matter.
    const auto startsWith = [&](QLatin1StringView word) { return line.startsWith(word, Qt::CaseInsensitive); };
    if (startsWith("200 "_L1))
        return Kind::Greeting;
    if (startsWith("CIDLOG:"_L1))
        return Kind::Log;
    if (startsWith("CID:"_L1))
        return Kind::Call;
    if (startsWith("MSG:"_L1))
        return Kind::Message;
    if (startsWith("CIDINFO:"_L1))
        return Kind::Info;
    return Kind::Other;
}

Fields ReadFields(const QString &line, Kind kind)
{
    if (kind != Kind::Log && kind != Kind::Call)
        return {};
    const std::span<const Key> keys = keysOf(kind);
    const Elements elements = elementsOf(line);
    bool inStep = true;
    Fields fields = readInTurn(elements, keys, inStep);
    // A call comes only once: a call line that lost its step is read by its key words. A log line
    // comes again with every replay and is left as read (ReadLogCall counts it).
    if (kind == Kind::Call && !inStep)
        return readByKeyWords(elements, keys);
    return fields;
}

QDateTime LogDateTime(const Fields &fields)
{
    if (!fields.date || !fields.time)
        return {};
    const QString &date = *fields.date;
    const QString &time = *fields.time;
    const int year = numericValue(date.right(4));
    const QDate day(year, numericValue(date.left(2)), numericValue(date.mid(2, 2)));
    const QTime clock(numericValue(time.left(2)), numericValue(time.right(2)));
    // A part without digits names nothing (QDate takes a negative year).
    if (year < 1 || !day.isValid() || !clock.isValid())
        return {};
    // A local time that the clock skips (the hour a daylight-saving change leaves out) is none.
    const QDateTime when(day, clock);
    return when.isValid() ? when : QDateTime();
}

QDateTime CallStamp(const QString &line)
{
    const Fields fields = ReadFields(line, Kind::Log);
    QDate day;
    QTime time;
    if (!fields.date || !fields.time || !strictDate(*fields.date, day) || !strictTime(*fields.time, time))
        return {};
    const QDateTime when(day, time);
    return when.isValid() ? when : QDateTime();
}

bool IsKnownLine(const QString &line)
{
    if (line.isEmpty())
        return true;
    const auto digit = [&](qsizetype i) { return i < line.size() && line[i] >= u'0' && line[i] <= u'9'; };
    if (digit(0) && digit(1) && digit(2))
        return line.size() == 3 || line[3] == u' ';
    const qsizetype start = line.startsWith(u'+') ? 1 : 0;
    const qsizetype colon = line.indexOf(u':', start);
    return colon > start && isLineWord(QStringView(line).sliced(start, colon - start));
}

qsizetype GluedLineStart(const QString &line, bool anyWord, int *pieces)
{
    // Every glued line's word ends at a colon, and a sound log line has no colon after its own
    // with the form of a line's start after it. A glued line is known by where its pairs begin:
    // a message's text may hold a message word and its colon, and so may a name cut short before
    // a message ("SMS MSG: H"), so of the words before the same pairs only the last is its start.
    const QStringView text(line);
    QVarLengthArray<WordAt, 16> words;
    for (qsizetype colon = line.indexOf(u':', 1); colon > 0; colon = line.indexOf(u':', colon + 1)) {
        // The longest word that ends at the colon: "INFO" in "CIDINFO:" is no word of its own.
        const QStringView before = text.first(colon);
        qsizetype start = colon;
        for (QLatin1StringView word : LineWords) {
            if (before.endsWith(word, Qt::CaseInsensitive))
                start = std::min(start, colon - word.size());
        }
        if (start == colon)
            continue;
        const QStringView word = text.sliced(start, colon - start);
        const bool message = isMessageWord(word);
        // The line's own word matters only as a message's, whose text may quote a call line.
        const bool callWord = start > 0 && (anyWord || word.compare("CIDLOG"_L1, Qt::CaseInsensitive) == 0);
        const qsizetype callDate = callWord ? callPairsAfter(text, colon) : -1;
        if (message || callDate >= 0)
            words.append({start, colon, message, callDate});
    }

    // A message's text may quote a call line, whatever the message's kind, so a call's word is no
    // glued line where it is a message's text: where message pairs follow it with no message word
    // between (the pairs of the message that quotes it; no call line holds such pairs), or where no
    // pairs follow it and a message word stands before it after the last pairs (an older server's
    // message has its text alone). That last word is then the glued line's start.
    const QVarLengthArray<qsizetype, 8> pairs = messagePairsOf(text);
    // The first pairs whose DATE stands after `at`.
    const auto pairsAfter = [&](qsizetype at) { return std::upper_bound(pairs.cbegin(), pairs.cend(), at); };
    QVarLengthArray<bool, 16> quoted(words.size(), false);
    QVarLengthArray<bool, 16> quotes(words.size(), false);
    // The colon of the first message word after each word; the line's size when none follows.
    QVarLengthArray<qsizetype, 16> nextMessageColon(words.size());
    for (qsizetype i = words.size() - 1, colon = line.size(); i >= 0; --i) {
        nextMessageColon[i] = colon;
        if (words[i].message)
            colon = words[i].colon;
    }
    qsizetype lastMessage = -1;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const WordAt &word = words[i];
        if (word.message) {
            lastMessage = i;
            continue;
        }
        if (const auto next = pairsAfter(word.callDate); next != pairs.cend()) {
            quoted[i] = nextMessageColon[i] + 3 >= *next;
        } else if (lastMessage >= 0) {
            const auto before = std::lower_bound(pairs.cbegin(), pairs.cend(), word.start);
            quoted[i] = before == pairs.cbegin() || *(before - 1) < words[lastMessage].colon + 4;
            quotes[lastMessage] = quotes[lastMessage] || quoted[i];
        }
    }

    qsizetype last = -1;
    qsizetype lastKey = -1;
    int found = 0;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const WordAt &word = words[i];
        if (word.start < 1 || quoted[i] || (word.message && !anyWord))
            continue;
        // The glued line's pairs: a call's, or its message's (shared by the words before them).
        qsizetype key = word.callDate;
        if (key < 0 && word.message) {
            const auto own = pairsAfter(word.colon + 3);
            key = own != pairs.cend() ? *own : quotes[i] ? -2 - word.start : -1;
        }
        if (key == -1)
            continue;
        last = word.start;
        if (key != std::exchange(lastKey, key))
            ++found;
    }
    if (pieces)
        *pieces = std::max(0, found - 1);
    return last;
}

bool HoldsReplayedLineWord(QStringView text)
{
    return holdsWord(text, LineWords, true);
}

bool HoldsMessageWord(QStringView text)
{
    return holdsWord(text, MessageWords, false);
}

bool MayEndInGluedCall(const QString &line)
{
    const QStringView text(line);
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0 || !isMessageWord(text.first(colon)) || !text.first(colon).endsWith("LOG"_L1, Qt::CaseInsensitive)
        || !messagePairsOf(text).isEmpty())
        return false;
    // Where the last call's line in its text begins: "CIDLOG:" with the start of its pairs after it.
    qsizetype last = -1;
    for (qsizetype c = text.indexOf(u':', colon + 1); c > 0; c = text.indexOf(u':', c + 1)) {
        if (text.first(c).endsWith("CIDLOG"_L1, Qt::CaseInsensitive) && callPairsAfter(text, c) >= 0)
            last = c - 6;
    }
    return last > 0 && ReadLogCall(line.sliced(last)).reading != LogCall::Reading::Damaged;
}

LogCall ReadLogCall(const QString &line)
{
    LogCall call;
    // The first element is the type word with its blanks; the last, after the final asterisk, is
    // empty. A line cut short has no final asterisk.
    const qsizetype firstStar = line.indexOf(u'*');
    if (firstStar < 0 || !line.endsWith(u'*')
        || QStringView(line).first(firstStar).trimmed().compare("CIDLOG:"_L1, Qt::CaseInsensitive) != 0)
        return call;
    bool inStep = true;
    bool keyTwice = false;
    const Elements elements = elementsOf(line);
    call.fields = readInTurn(elements, Keys, inStep, &keyTwice);
    const Fields &f = call.fields;
    // No server writes a key twice in a line: the later one is another line's, glued into this one
    // where GluedLineStart did not know it, and would give the call its date or its caller. A
    // message glued into a name cut short would make the message the caller: a replayed one
    // brings its word ("PMSGLOG: Dinner ready ***"), a live one its word and, unless it ends in a
    // single asterisk, asterisks after it ("PMSG: Dinner ready ***"). A message's pairs after a
    // call's line are the message's that quotes it.
    if (!inStep || keyTwice || !f.date || !f.time || !f.number || !f.named || HoldsReplayedLineWord(*f.number)
        || HoldsReplayedLineWord(*f.name) || (HoldsMessageWord(*f.name) && asteriskInName(elements))
        || !messagePairsOf(line).isEmpty())
        return call;
    QDate day;
    QTime time;
    if (!strictDigits(*f.date, 8) || !strictDigits(*f.time, 4))
        return call;
    if (!strictDate(*f.date, day) || !strictTime(*f.time, time)) {
        call.reading = LogCall::Reading::Undated;
        return call;
    }
    call.reading = LogCall::Reading::Call;
    call.day = day;
    call.time = time;
    return call;
}

bool EndsLogReplay(const QString &line)
{
    for (QLatin1StringView code : {"250 "_L1, "251 "_L1, "252 "_L1, "253 "_L1, "300 "_L1}) {
        if (line.startsWith(code))
            return true;
    }
    return false;
}

QString GreetingText(const QString &line)
{
    return line.mid(4);
}

QString MessageText(const QString &line)
{
    return line.mid(4).trimmed();
}

}  // namespace NCIDLines
