/*
 * Parses bytes holding any number of vCards into VCard records. PhysicalLines splits the bytes at
 * line breaks. LogicalLine joins folded lines and quoted-printable soft breaks into one content
 * line, capped at VCardMaxLineBytes. parseContentLine splits each line into group, name,
 * parameters and value, and CardBuilder turns the lines of the current card into fields, using
 * rawText to undo transfer encoding and character set. parseVCards tracks how deeply cards are
 * embedded so that inner cards are skipped, and it draws cards and phone or label values from one
 * VCardLimits shared by the whole call.
 */
#include "platform/VCard.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool sameText(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Only spaces and tabs are trimmed; line breaks never reach here because PhysicalLines has already
// split them off.
QByteArrayView trimmed(QByteArrayView v)
{
    while (!v.isEmpty() && isBlank(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && isBlank(v.back()))
        v.chop(1);
    return v;
}

bool startsWithNoCase(QStringView text, QLatin1StringView prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

// ---- Physical lines -------------------------------------------------------------------------

// Splits bytes at CR LF, LF or a lone CR.
class PhysicalLines
{
public:
    explicit PhysicalLines(QByteArrayView data)
        : m_data(data)
    {
    }

    // Returns false only once every byte is consumed, so a trailing break yields no extra empty
    // line: "a\n\nb" gives "a", "" and "b", while "a\n" gives just "a".
    bool next(QByteArrayView &line)
    {
        if (m_pos >= m_data.size())
            return false;
        const qsizetype start = m_pos;
        qsizetype end = start;
        while (end < m_data.size() && m_data[end] != '\n' && m_data[end] != '\r')
            ++end;
        line = m_data.sliced(start, end - start);
        m_pos = end;
        // CR LF counts as one break, and so does a lone CR or a lone LF.
        if (m_pos < m_data.size() && m_data[m_pos] == '\r')
            ++m_pos;
        if (m_pos < m_data.size() && m_data[m_pos] == '\n')
            ++m_pos;
        return true;
    }

private:
    QByteArrayView m_data;
    // Index of the first byte not yet returned.
    qsizetype m_pos = 0;
};

// ---- Content lines --------------------------------------------------------------------------

struct Param
{
    QByteArray name;           // upper case: TYPE for the bare types of 2.1
    QList<QByteArray> values;  // without quotes; TYPE lists split at commas
};

struct ContentLine
{
    QByteArray group;  // upper case; empty when none
    QByteArray name;   // upper case
    QList<Param> params;
    QByteArrayView value;

    // Exact match: parseParam upper-cases names, so `wanted` must be upper case.
    const Param *param(QByteArrayView wanted) const
    {
        for (const Param &p : params) {
            if (p.name == wanted)
                return &p;
        }
        return nullptr;
    }

    // First value of the first parameter with that name; empty when the parameter is absent or has
    // no values.
    QByteArray paramValue(QByteArrayView wanted) const
    {
        const Param *p = param(wanted);
        return p && !p->values.isEmpty() ? p->values.constFirst() : QByteArray();
    }

    // Every TYPE parameter is searched, and values are compared ignoring case because parseParam
    // keeps the case of values.
    bool hasType(QByteArrayView type) const
    {
        for (const Param &p : params) {
            if (p.name != "TYPE")
                continue;
            for (const QByteArray &v : p.values) {
                if (sameText(v, type))
                    return true;
            }
        }
        return false;
    }

    // A bare 2.1 QUOTED-PRINTABLE has become ENCODING=QUOTED-PRINTABLE in parseParam, so both
    // forms match here.
    bool isQuotedPrintable() const { return sameText(paramValue("ENCODING"), "QUOTED-PRINTABLE"); }

    bool isBase64() const
    {
        const QByteArray e = paramValue("ENCODING");
        return sameText(e, "B") || sameText(e, "BASE64");
    }
};

// A line with more parameter values than this is no line of a real card: it is skipped.
constexpr qsizetype MaxParameterValues = 64;

// One parameter; nullopt when it would take the line past MaxParameterValues (`used` counts them).
std::optional<Param> parseParam(QByteArrayView text, qsizetype &used)
{
    Param p;
    QByteArray values;
    const qsizetype eq = text.indexOf('=');
    // No '=' means a bare value. For example "HOME" becomes TYPE=HOME, and "BASE64" becomes
    // ENCODING=BASE64.
    if (eq < 0) {
        // 2.1 lets a parameter be written by its value alone: HOME, CELL, QUOTED-PRINTABLE, BASE64.
        const QByteArrayView v = trimmed(text);
        const bool isEncoding =
            sameText(v, "QUOTED-PRINTABLE") || sameText(v, "BASE64") || sameText(v, "8BIT") || sameText(v, "7BIT");
        p.name = isEncoding ? QByteArray("ENCODING") : QByteArray("TYPE");
        values = v.toByteArray();
    } else {
        // The parameter name is upper-cased; its values keep their case.
        p.name = trimmed(text.first(eq)).toByteArray().toUpper();
        values = trimmed(text.sliced(eq + 1)).toByteArray();
    }
    // Every double quote is removed, not only the enclosing pair.
    values.replace('"', QByteArrayView());
    // A parameter other than TYPE keeps its whole value as one item and counts once towards the
    // limit.
    if (p.name != "TYPE") {
        if (++used > MaxParameterValues)
            return std::nullopt;
        p.values.append(values);
        return p;
    }
    qsizetype start = 0;
    // The `<=` lets the piece after the last comma be read. Empty pieces are skipped and not
    // counted, so "HOME, ,CELL" yields HOME and CELL and adds 2 to `used`. An empty value leaves
    // TYPE with no values.
    while (start <= values.size()) {
        qsizetype comma = values.indexOf(',', start);
        if (comma < 0)
            comma = values.size();
        const QByteArrayView t = trimmed(QByteArrayView(values).sliced(start, comma - start));
        if (!t.isEmpty()) {
            if (++used > MaxParameterValues)
                return std::nullopt;
            p.values.append(t.toByteArray());
        }
        start = comma + 1;
    }
    return p;
}

// [group "."] name *(";" param) ":" value. Colons and semicolons inside double quotes belong to
// a parameter value.
std::optional<ContentLine> parseContentLine(QByteArrayView line)
{
    qsizetype pos = 0;
    // The name ends at the first ';' or ':'. A line with neither, such as stray text, is not a
    // content line.
    while (pos < line.size() && line[pos] != ';' && line[pos] != ':')
        ++pos;
    if (pos >= line.size())
        return std::nullopt;
    ContentLine cl;
    const QByteArrayView fullName = trimmed(line.first(pos));
    // The group is everything before the last dot, so "item1.TEL" gives group ITEM1 and name TEL.
    const qsizetype dot = fullName.lastIndexOf('.');
    if (dot >= 0) {
        cl.group = fullName.first(dot).toByteArray().toUpper();
        cl.name = fullName.sliced(dot + 1).toByteArray().toUpper();
    } else {
        cl.name = fullName.toByteArray().toUpper();
    }
    // Lines such as ":x" or "grp.:x" have no name and are rejected.
    if (cl.name.isEmpty())
        return std::nullopt;

    qsizetype used = 0;
    // Indexing is in range here: pos was checked above and is checked again after each parameter.
    // The loop ends at the ':' that starts the value.
    while (line[pos] == ';') {
        const qsizetype start = ++pos;
        bool quoted = false;
        // Each '"' toggles quoting, so ';' and ':' inside quotes stay part of the parameter.
        while (pos < line.size() && (quoted || (line[pos] != ';' && line[pos] != ':'))) {
            if (line[pos] == '"')
                quoted = !quoted;
            ++pos;
        }
        // Reaching the end without a ':' (for instance, after an unclosed quote) rejects the whole
        // line.
        if (pos >= line.size())
            return std::nullopt;
        const QByteArrayView text = line.sliced(start, pos - start);
        // Empty parameters such as ";;" are skipped.
        if (trimmed(text).isEmpty())
            continue;
        std::optional<Param> param = parseParam(text, used);
        if (!param)
            return std::nullopt;
        cl.params.append(std::move(*param));
    }
    // Later colons belong to the value ("NOTE:a:b" gives "a:b"). The value views the line's bytes,
    // so it is valid only while those bytes live.
    cl.value = line.sliced(pos + 1);
    return cl;
}

// ---- Value decoding -------------------------------------------------------------------------

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QByteArray decodeQuotedPrintable(QByteArrayView in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c != '=') {
            out.append(c);
            continue;
        }
        // "=41" becomes one byte. A '=' that is not followed by two hex digits is kept literally,
        // unless it is the last byte of the value.
        if (i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            out.append(char(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2])));
            i += 2;
        } else if (i + 1 == in.size()) {
            // A soft line break at the very end of the value.
        } else {
            out.append(c);
        }
    }
    return out;
}

// Decodes strictly as UTF-8. Any invalid sequence makes the whole value read as Latin-1, one
// character per byte. Stateless keeps hasError about this call only.
QString fromUtf8OrLatin1(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

QString fromWindows1252(QByteArrayView bytes)
{
    // 0x80 to 0x9F; the five unassigned bytes read as their Latin-1 code.
    static constexpr char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    // Each byte becomes exactly one character, so the string is sized up front.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char ch : bytes) {
        // Converting to unsigned keeps bytes of 0x80 and above positive for the range test and the
        // table index; all other bytes map to the same code point.
        const auto b = static_cast<unsigned char>(ch);
        *out++ = QChar(char16_t((b >= 0x80 && b <= 0x9F) ? high[b - 0x80] : b));
    }
    return text;
}

QString decodeCharset(QByteArrayView bytes, const QByteArray &charset)
{
    // No charset, or an unknown charset, or one that fails to decode, goes through the
    // UTF-8-then-Latin-1 path. Latin-1 and ASCII names are read as Latin-1, so high bytes still
    // show. Windows-1252 uses the table above.
    if (charset.isEmpty() || sameText(charset, "UTF-8") || sameText(charset, "UTF8"))
        return fromUtf8OrLatin1(bytes);
    if (sameText(charset, "ISO-8859-1") || sameText(charset, "LATIN1") || sameText(charset, "US-ASCII")
        || sameText(charset, "ASCII"))
        return QString::fromLatin1(bytes);
    if (sameText(charset, "WINDOWS-1252") || sameText(charset, "CP1252"))
        return fromWindows1252(bytes);
    // Any other charset name is looked up in Qt's converters by name.
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (decoder.isValid()) {
        QString text = decoder(bytes);
        if (!decoder.hasError())
            return text;
    }
    return fromUtf8OrLatin1(bytes);
}

// The property's value as text: transfer encoding and character set undone, escapes kept.
QString rawText(const ContentLine &cl)
{
    // Transfer decoding comes before charset decoding, so multi-byte characters split into =XX
    // escapes are put together again.
    if (cl.isQuotedPrintable())
        return decodeCharset(decodeQuotedPrintable(cl.value), cl.paramValue("CHARSET"));
    if (cl.isBase64())
        return decodeCharset(QByteArray::fromBase64(cl.value.toByteArray()), cl.paramValue("CHARSET"));
    return decodeCharset(cl.value, cl.paramValue("CHARSET"));
}

// Undoes the backslash escapes of a text value: \n \N \\ \, \; \:. Other backslashes stay.
QString unescaped(QStringView text)
{
    // Values without a backslash are copied unchanged.
    if (!text.contains(QLatin1Char('\\')))
        return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A trailing lone backslash is kept.
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out.append(c);
            continue;
        }
        const QChar n = text[i + 1];
        if (n == QLatin1Char('n') || n == QLatin1Char('N'))
            out.append(QLatin1Char('\n'));
        else if (n == QLatin1Char('\\') || n == QLatin1Char(',') || n == QLatin1Char(';') || n == QLatin1Char(':'))
            out.append(n);
        else {
            // Unknown escapes keep both characters, so "\t" stays a backslash and a t.
            out.append(c);
            out.append(n);
        }
        // Skips the escaped character, so "\\n" gives a backslash followed by n, not a newline.
        ++i;
    }
    return out;
}

// The parts of a structured or list value, split at separators that are not escaped, each
// unescaped.
QStringList components(QStringView text, QChar separator)
{
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\')) {
            // The character after a backslash is skipped, so "\;" never splits. The escape stays
            // in the slice and unescaped removes it.
            ++i;
        } else if (text[i] == separator) {
            parts.append(unescaped(text.sliced(start, i - start)));
            start = i + 1;
        }
    }
    // There is always at least one part ("" for empty text). "Doe;John;;;" gives Doe, John and
    // three empty parts.
    parts.append(unescaped(text.sliced(std::min(start, text.size()))));
    return parts;
}

QString firstComponent(QStringView text, QChar separator)
{
    // Safe on empty text because components never returns an empty list.
    return components(text, separator).constFirst();
}

// The number a tel: URI holds ("tel:+1-555-555-1212;ext=22" gives +1-555-555-1212).
QString telNumber(const QString &value)
{
    // Values without the "tel:" prefix (any case) are returned unchanged.
    if (!startsWithNoCase(value, QLatin1StringView("tel:")))
        return value;
    QStringView number = QStringView(value).sliced(4);
    const qsizetype semicolon = number.indexOf(QLatin1Char(';'));
    // URI parameters after the first ';', such as ";ext=22", are dropped.
    if (semicolon >= 0)
        number = number.first(semicolon);
    // Percent escapes are undone, and the bytes are read as UTF-8.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(number.toUtf8()));
}

// A data: URI's bytes; empty for any other value (pictures behind a URL are never fetched).
QByteArray dataUriBytes(QByteArrayView value)
{
    value = trimmed(value);
    // The "data:" prefix is matched ignoring case. Shorter values, and values with no comma, give
    // no bytes.
    if (value.size() < 5 || !sameText(value.first(5), "data:"))
        return {};
    const qsizetype comma = value.indexOf(',');
    if (comma < 0)
        return {};
    const QByteArrayView header = value.sliced(5, comma - 5);
    const QByteArray payload = value.sliced(comma + 1).toByteArray();
    // A header ending in ";base64" (any case) means Base64; anything else is percent-decoded. For
    // example, "data:image/png;base64,AAAA" has the header "image/png;base64".
    if (header.size() >= 7 && sameText(header.last(7), ";base64"))
        return QByteArray::fromBase64(payload);
    return QByteArray::fromPercentEncoding(payload);
}

QString appleLabel(const QString &text)
{
    const QLatin1StringView open("_$!<");
    const QLatin1StringView close(">!$_");
    // Only text wrapped in the _$!< and >!$_ markers is translated. Anything else, such as a
    // user's own label, is returned as it stands.
    if (text.size() < open.size() + close.size() || !text.startsWith(open) || !text.endsWith(close))
        return text;
    const QString key = text.sliced(open.size(), text.size() - open.size() - close.size());
    static const struct
    {
        const char *key;
        QString label;
    } known[] = {
        {"Mobile", QStringLiteral("mobile")},      {"Home", QStringLiteral("home")},
        {"Work", QStringLiteral("work")},          {"Main", QStringLiteral("main")},
        {"HomeFAX", QStringLiteral("home fax")},   {"WorkFAX", QStringLiteral("work fax")},
        {"OtherFAX", QStringLiteral("other fax")}, {"Pager", QStringLiteral("pager")},
        {"Other", QStringLiteral("other")},        {"iPhone", QStringLiteral("iPhone")},
    };
    for (const auto &k : known) {
        if (key.compare(QLatin1StringView(k.key), Qt::CaseInsensitive) == 0)
            return k.label;
    }
    // An unknown key is returned without the markers: "_$!<Custom>!$_" gives "Custom", and
    // "_$!<>!$_" gives an empty string, which finish then ignores.
    return key;
}

QString labelFromTypes(const ContentLine &cl)
{
    // Order decides between types. FAX combines with HOME or WORK, then the first match below
    // wins: TYPE=CELL,HOME gives "mobile". The result is empty when nothing matches.
    if (cl.hasType("FAX")) {
        if (cl.hasType("HOME"))
            return QStringLiteral("home fax");
        if (cl.hasType("WORK"))
            return QStringLiteral("work fax");
        return QStringLiteral("fax");
    }
    if (cl.hasType("IPHONE"))
        return QStringLiteral("iPhone");
    if (cl.hasType("CELL"))
        return QStringLiteral("mobile");
    if (cl.hasType("PAGER"))
        return QStringLiteral("pager");
    if (cl.hasType("MAIN"))
        return QStringLiteral("main");
    if (cl.hasType("HOME"))
        return QStringLiteral("home");
    if (cl.hasType("WORK"))
        return QStringLiteral("work");
    if (cl.hasType("OTHER"))
        return QStringLiteral("other");
    return {};
}

// ---- Cards ----------------------------------------------------------------------------------

class CardBuilder
{
public:
    // valuesLeft refers to the caller's counter, which every card of one parse draws from.
    CardBuilder(bool withPhotos, qsizetype &valuesLeft)
        : m_withPhotos(withPhotos)
        , m_valuesLeft(valuesLeft)
    {
    }

    bool isVersion21() const { return m_version21; }

    void add(const ContentLine &cl)
    {
        const QByteArray &n = cl.name;
        if (n == "VERSION") {
            // Only "2.1" sets the flag. It affects how later lines of this card unfold, so lines
            // folded before VERSION are unfolded the later way.
            m_version21 = trimmed(cl.value) == "2.1";
        } else if (n == "TEL") {
            // Each TEL uses one value from the shared budget; once the budget is spent, phones are
            // dropped.
            if (!takeValue())
                return;
            m_card.phones.append({labelFromTypes(cl), telNumber(unescaped(rawText(cl)))});
            // Kept parallel to m_card.phones so that finish can match each phone with its group's
            // label.
            m_phoneGroups.append(cl.group);
        } else if (n == "X-ABLABEL") {
            // Only the first X-ABLabel of each named group is stored, and only a stored label uses
            // a value. Labels without a group are ignored.
            if (!cl.group.isEmpty() && !m_groupLabels.contains(cl.group) && takeValue())
                m_groupLabels.insert(cl.group, appleLabel(unescaped(rawText(cl))));
        } else if (n == "N") {
            // Only the first N counts. Parts 0 and 1 are the last and first name, and value()
            // gives empty for missing parts.
            if (!m_haveN) {
                m_haveN = true;
                // Raw text is passed, not unescaped text: components splits first and then
                // unescapes each part, so an escaped ';' stays inside its part.
                const QStringList parts = components(rawText(cl), QLatin1Char(';'));
                m_card.lastName = parts.value(0);
                m_card.firstName = parts.value(1);
            }
        } else if (n == "FN") {
            setOnce(m_card.formattedName, m_haveFN, unescaped(rawText(cl)));
        } else if (n == "NICKNAME") {
            // Only the first name of a comma-separated list is taken.
            setOnce(m_card.nickname, m_haveNickname, firstComponent(rawText(cl), QLatin1Char(',')));
        } else if (n == "ORG") {
            // Only the first ';' component, the organisation's name, is taken.
            setOnce(m_card.organization, m_haveOrg, firstComponent(rawText(cl), QLatin1Char(';')));
        } else if (n == "UID") {
            setOnce(m_card.uid, m_haveUid, unescaped(rawText(cl)).trimmed());
        } else if (n == "X-ABUID") {
            // Kept aside; finish uses it only when the card has no UID.
            setOnce(m_abUid, m_haveAbUid, unescaped(rawText(cl)).trimmed());
        } else if (n == "KIND" || n == "X-ADDRESSBOOKSERVER-KIND") {
            // Compared as raw bytes, without decoding. "org" marks a company, and group, location,
            // application or device mark the card as not a person. Any other kind changes nothing.
            const QByteArrayView kind = trimmed(cl.value);
            if (sameText(kind, "org"))
                m_card.isCompany = true;
            else if (sameText(kind, "group") || sameText(kind, "location") || sameText(kind, "application")
                     || sameText(kind, "device"))
                m_card.isPerson = false;
        } else if (n == "X-ABSHOWAS") {
            if (sameText(trimmed(cl.value), "COMPANY"))
                m_card.isCompany = true;
        } else if (n == "PHOTO") {
            // The first PHOTO that yields bytes wins. A PHOTO pointing at a URL yields none, so a
            // later PHOTO can still fill it.
            if (m_withPhotos && m_card.photo.isEmpty())
                m_card.photo = cl.isBase64() ? QByteArray::fromBase64(cl.value.toByteArray()) : dataUriBytes(cl.value);
        }
    }

    VCard finish()
    {
        // Group labels are applied only after all lines are read, so an X-ABLabel may come before
        // or after its TEL. A group label replaces the label taken from TYPE.
        for (qsizetype i = 0; i < m_card.phones.size(); ++i) {
            const QByteArray &group = m_phoneGroups.at(i);
            if (group.isEmpty())
                continue;
            const QString label = m_groupLabels.value(group);
            // An empty group label leaves the TYPE label in place.
            if (!label.isEmpty())
                m_card.phones[i].label = label;
        }
        if (m_card.uid.isEmpty())
            m_card.uid = m_abUid;
        // Moves the card out: the builder must not be used afterwards.
        return std::move(m_card);
    }

private:
    bool takeValue()
    {
        // False once the counter shared by all cards of this parse is spent.
        if (m_valuesLeft <= 0)
            return false;
        --m_valuesLeft;
        return true;
    }

    static void setOnce(QString &field, bool &done, QString value)
    {
        // The first occurrence wins, even when its value is empty.
        if (done)
            return;
        done = true;
        field = std::move(value);
    }

    bool m_withPhotos;
    qsizetype &m_valuesLeft;
    // Set by the VERSION line of this card; false until one is seen.
    bool m_version21 = false;
    bool m_haveN = false;
    bool m_haveFN = false;
    bool m_haveNickname = false;
    bool m_haveOrg = false;
    bool m_haveUid = false;
    bool m_haveAbUid = false;
    QString m_abUid;
    QList<QByteArray> m_phoneGroups;           // the group of each phone, in order
    QHash<QByteArray, QString> m_groupLabels;  // group -> its first X-ABLabel
    VCard m_card;
};

// One content line being put together from physical lines, bounded by VCardMaxLineBytes.
class LogicalLine
{
public:
    bool isOpen() const { return m_open; }
    bool isTooLong() const { return m_tooLong; }
    const QByteArray &bytes() const { return m_bytes; }

    // Marks the line open; parseVCards calls this only with a non-empty physical line.
    void start(QByteArrayView part)
    {
        m_open = true;
        append(part);
    }

    void append(QByteArrayView part)
    {
        if (m_tooLong)
            return;
        // Once the cap would be passed, the bytes are dropped and every later append is ignored
        // until clear, so flush discards the whole logical line.
        if (m_bytes.size() + part.size() > VCardMaxLineBytes) {
            m_tooLong = true;
            m_bytes.clear();
            return;
        }
        m_bytes.append(part);
    }

    // Also resets the cached colon and encoding, which belong to the previous line.
    void clear() { *this = LogicalLine(); }

    // Quoted-printable values of 2.1 continue on the next line after a trailing "=". The colon
    // and the encoding are looked for once per line, so a long line costs no more than its length.
    bool continuesQuotedPrintable()
    {
        // A trailing '=' is a soft break only in a quoted-printable value.
        if (m_tooLong || m_bytes.isEmpty() || m_bytes.back() != '=')
            return false;
        if (m_colon < 0) {
            // The search resumes where the last one stopped, so each byte is scanned at most once
            // however many continuation lines follow.
            const qsizetype colon = m_bytes.indexOf(':', std::min(m_colonSearchedTo, m_bytes.size()));
            m_colonSearchedTo = m_bytes.size();
            if (colon < 0)
                return false;
            m_colon = colon;
        }
        if (m_quotedPrintable < 0) {
            // The marker is searched for only in the name and parameters before the colon,
            // matching any case; the answer is cached because that part no longer changes.
            const QByteArrayView head = QByteArrayView(m_bytes).first(m_colon);
            const QByteArrayView marker("QUOTED-PRINTABLE");
            const auto at = std::search(head.begin(), head.end(), marker.begin(), marker.end(), [](char a, char b) {
                return (a >= 'a' && a <= 'z' ? char(a - 'a' + 'A') : a) == b;
            });
            m_quotedPrintable = at != head.end() ? 1 : 0;
        }
        return m_quotedPrintable == 1;
    }

    // Drops the soft line break at the end.
    void chopSoftBreak() { m_bytes.chop(1); }

private:
    QByteArray m_bytes;
    bool m_open = false;
    bool m_tooLong = false;
    // Position of the first colon; -1 until found.
    qsizetype m_colon = -1;
    qsizetype m_colonSearchedTo = 0;
    // -1 not yet known, 0 no, 1 yes.
    int m_quotedPrintable = -1;
};

}  // namespace

QList<VCard> parseVCards(QByteArrayView data, bool withPhotos, VCardLimits *limits)
{
    // With no limits given, a default-constructed VCardLimits is used; given limits are
    // decremented in place, so the caller sees what remains.
    VCardLimits unbounded;
    VCardLimits &left = limits ? *limits : unbounded;
    // A leading UTF-8 byte order mark is skipped.
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);

    QList<VCard> cards;
    std::optional<CardBuilder> card;
    int nested = 0;     // depth of cards embedded in the current one (2.1 AGENT)
    bool full = false;  // limits.cards reached: the rest is not read

    auto handle = [&](QByteArrayView line) {
        const std::optional<ContentLine> cl = parseContentLine(line);
        if (!cl)
            return;
        const bool isBegin = cl->name == "BEGIN";
        const bool isEnd = cl->name == "END";
        // BEGIN or END with any value other than VCARD is ignored completely, so it neither opens
        // nor closes a card.
        if ((isBegin || isEnd) && !sameText(trimmed(cl->value), "VCARD"))
            return;
        if (isBegin) {
            // A BEGIN inside a card only deepens the nesting, and the inner card's lines are
            // skipped. A BEGIN with no cards left sets `full`, which stops reading. Otherwise a
            // new builder draws from the shared phone and label budget.
            if (card)
                ++nested;
            else if (left.cards <= 0)
                full = true;
            else
                card.emplace(withPhotos, left.phonesAndLabels);
        } else if (isEnd) {
            // An END closes the innermost embedded card first. An END with no open card is
            // ignored.
            if (nested > 0) {
                --nested;
            } else if (card) {
                cards.append(card->finish());
                card.reset();
                // Counts the finished card against the limit.
                --left.cards;
            }
        } else if (card && nested == 0) {
            // Lines outside any card, and lines of embedded cards, are dropped.
            card->add(*cl);
        }
    };

    LogicalLine logical;
    auto flush = [&] {
        // A too-long logical line is dropped without being parsed. Either way the logical line is
        // reset for the next one.
        if (logical.isOpen() && !logical.isTooLong())
            handle(logical.bytes());
        logical.clear();
    };

    PhysicalLines lines(data);
    QByteArrayView line;
    while (!full && lines.next(line)) {
        // Checked before folding: after a trailing '=', the next physical line is appended as it
        // stands, even when it is empty or starts with a blank.
        if (logical.continuesQuotedPrintable()) {
            logical.chopSoftBreak();
            logical.append(line);
            continue;
        }
        // Folding applies only while a logical line is open. An empty physical line falls through,
        // ends the logical line and starts none.
        if (logical.isOpen() && !line.isEmpty() && isBlank(line.front())) {
            // Folded line. 2.1 folds at white space that belongs to the value; later versions
            // insert one blank that unfolding removes.
            const bool keepBlank = card && nested == 0 && card->isVersion21();
            // Uses the current card's version, so outside a card, or before its VERSION line, the
            // first blank is removed.
            logical.append(keepBlank ? line : line.sliced(1));
            continue;
        }
        // The previous logical line is complete only when a line that continues nothing arrives.
        flush();
        if (!line.isEmpty())
            logical.start(line);
    }
    // When `full` is set, reading stopped at a BEGIN that found no cards left, and flush has
    // already cleared the line.
    if (!full)
        flush();
    // A card still open at the end of the data is finished and counted even though it has no END.
    if (card) {
        cards.append(card->finish());
        --left.cards;
    }
    return cards;
}
