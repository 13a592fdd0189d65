/*
 * Fills a call record's shown fields. ConvertName copies the received name, formats the number and
 * asks FindAddressBookPerson for a contact. That lookup keys the number by its digits without
 * leading zeros and caches each hit. When no contact matches and ReformatName is set, the received
 * name is title-cased instead. Last, the script is taken from the first SubList row whose number
 * has the call's digits. Without one it comes from the last default row, and with neither it is
 * NoScript.
 */
#include "processing/NameConversion.h"

#include "platform/AddressBook.h"
#include "processing/Numbers.h"
#include "records/DataFolder.h"
#include "records/Globals.h"

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// True when the digits of the text are exactly `digits` (a text of digits only), in order.
bool hasDigits(const QString &text, const QString &digits)
{
    qsizetype next = 0;
    for (const QChar c : text) {
        if (!isDigit(c))
            continue;
        // Non-digits are skipped. Example: "(555) 123-4" has the digits of "5551234", but against
        // "555123" its seventh digit finds no place and the check fails.
        if (next == digits.size() || c != digits.at(next))
            return false;
        ++next;
    }
    // A text with fewer digits than `digits` also fails. An empty `digits` matches only a text
    // with no digits at all.
    return next == digits.size();
}

// The lookup key of a number: its digits without their leading zeros.
QString lookupKey(const QString &number)
{
    const QString digits = Globals::NormalizeNumber(number);
    qsizetype zeros = 0;
    while (zeros < digits.size() && digits.at(zeros) == QLatin1Char('0'))
        ++zeros;
    // Example: the digits "00441234" give the key "441234".
    return digits.sliced(zeros);
}

QString nameOf(const AddressBookPerson &person)
{
    QString name;
    if (person.isCompany)
        name = person.organization;
    else if (!person.nickname.isEmpty())
        name = person.nickname;
    else
        name = person.firstName + QLatin1Char(' ') + person.lastName;
    // A contact whose name fields are all empty still has its full-name text.
    if (name.trimmed().isEmpty())
        return person.fullName;
    return name;
}

void appendCodePoint(QString &out, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

}  // namespace

namespace Globals {

QString TitleCase(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool inWord = false;
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text.at(i).unicode();
        qsizetype units = 1;
        // A surrogate pair is read as one code point, so letters beyond the 16-bit range are cased
        // too. A lone surrogate passes through as it is.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
        // Marks count as word characters, so a combining accent doesn't start a new word. Example:
        // "o'NEIL mcdonald" becomes "O'Neil Mcdonald", because the apostrophe ends the first word.
        const bool wordCharacter = QChar::isLetterOrNumber(c) || QChar::isMark(c);
        if (!wordCharacter)
            appendCodePoint(out, c);
        else
            appendCodePoint(out, inWord ? QChar::toLower(c) : QChar::toTitleCase(c));
        inWord = wordCharacter;
        i += units;
    }
    return out;
}

bool FindAddressBookPerson(CIDEntry &entry)
{
    const QString key = lookupKey(entry.CIDNumber);
    // Keys of three digits or fewer never match, and an empty key stops here too.
    if (key.size() <= 3)
        return false;

    State &s = state();
    const auto cached = s.ABCache.constFind(key);
    // A cached key reuses the earlier match without asking the address book. Misses are not
    // cached, so each call from an unknown number asks the book again.
    if (cached != s.ABCache.cend()) {
        const QStringList &match = *cached;
        entry.CIDABUniqueID = match.value(0);
        entry.CIDConvertedName = match.value(1);
        entry.CIDNumberType = match.value(2);
        entry.CIDConvertedNumber = match.value(3);
        return true;
    }

    AddressBook *book = services().addressBook;
    if (!book)
        return false;
    const QList<AddressBookPerson> persons = book->personsWithPhoneEndingIn(key);
    for (const AddressBookPerson &person : persons) {
        for (const AddressBookPhone &phone : person.phones) {
            // Each phone's own digits must end in the key. The first such phone of the first such
            // person wins.
            if (!NormalizeNumber(phone.text).endsWith(key))
                continue;
            // The phone's label is set only for a contact with several phones. ConvertName has
            // cleared the type before this point.
            if (person.phones.size() > 1)
                entry.CIDNumberType = phone.label;
            entry.CIDABUniqueID = person.uniqueId;
            entry.CIDConvertedName = nameOf(person);
            entry.CIDConvertedNumber = phone.text;
            s.ABCache.insert(
                key, {entry.CIDABUniqueID, entry.CIDConvertedName, entry.CIDNumberType, entry.CIDConvertedNumber});
            return true;
        }
    }
    return false;
}

CIDEntry ConvertName(const CIDEntry &entry)
{
    // A copy carries the received fields and the date; the shown fields start afresh.
    CIDEntry c = entry;
    if (!c.CIDDate.isValid())
        c.CIDDate = Now();
    c.CIDConvertedName = entry.CIDName;
    c.CIDConvertedNumber = FormatCIDNumber(entry.CIDNumber);
    c.CIDNumberType.clear();
    c.CIDABUniqueID.clear();

    const State &s = state();
    // A contact's name wins over the received one. ReformatName title-cases the received name only
    // when no contact matches.
    if (!FindAddressBookPerson(c) && s.ReformatName)
        c.CIDConvertedName = TitleCase(c.CIDName);

    const QString digits = NormalizeNumber(c.CIDNumber);
    const SubEntry *fallback = nullptr;
    const SubEntry *match = nullptr;
    for (const SubEntry &row : s.SubList) {
        // Rows holding DefaultNumber never match by digits. The last one seen is used only when no
        // row's digits match.
        if (row.ONumber.compare(DefaultNumber, Qt::CaseInsensitive) == 0) {
            fallback = &row;
        } else if (hasDigits(row.ONumber, digits)) {
            match = &row;
            break;
        }
    }
    if (!match)
        match = fallback;
    c.CIDScript = match ? match->OScript : QString(NoScript);
    return c;
}

}  // namespace Globals
