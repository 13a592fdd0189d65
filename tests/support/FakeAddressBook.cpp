/*
 * Builds test contacts from phone strings and answers searches by the trailing digits of each
 * phone, counting every search.
 */
#include "FakeAddressBook.h"

namespace {

QString digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

}  // namespace

AddressBookPerson FakeAddressBook::person(const QString &id, const QString &first, const QString &last,
                                          const QStringList &phones)
{
    AddressBookPerson p;
    p.uniqueId = id;
    p.firstName = first;
    p.lastName = last;
    for (const QString &phone : phones) {
        // The split is at the first '=', so "home=1=2" has the label "home" and the text "1=2".
        const qsizetype eq = phone.indexOf(QLatin1Char('='));
        if (eq < 0)
            p.phones.append({QString(), phone});
        else
            p.phones.append({phone.first(eq), phone.sliced(eq + 1)});
    }
    return p;
}

QList<AddressBookPerson> FakeAddressBook::personsWithPhoneEndingIn(const QString &digits)
{
    ++searches;
    QList<AddressBookPerson> found;
    // A query under four characters, or one holding a non-digit, returns nothing but still counts
    // as a search; "12-34" fails because its digits "1234" differ from it.
    if (digits.size() < 4 || digitsOf(digits) != digits)
        return found;
    for (const AddressBookPerson &p : persons) {
        for (const AddressBookPhone &phone : p.phones) {
            // Phone text is reduced to digits first, so "(555) 555-1212" matches "1212". The break
            // adds a person once even when several phones match.
            if (digitsOf(phone.text).endsWith(digits)) {
                found.append(p);
                break;
            }
        }
    }
    return found;
}
