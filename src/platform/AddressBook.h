#pragma once

// The user's contacts, as the caller lookup sees them: persons (and companies) with their names
// and telephone numbers.

#include <QByteArray>
#include <QList>
#include <QString>

// One telephone number of a person.
struct AddressBookPhone
{
    QString label;  // as the user sees it ("mobile", "work", a text of the user's own); empty when none
    QString text;   // the number exactly as the contacts store it
};

// What the lookup reads of one person.
struct AddressBookPerson
{
    QString uniqueId;        // never empty
    bool isCompany = false;  // shown as a company: its name is the organisation
    QString nickname;
    QString firstName;
    QString lastName;
    QString organization;
    QString fullName;                // the contact's own full-name text
    QList<AddressBookPhone> phones;  // in the contact's order
};

class AddressBook
{
public:
    virtual ~AddressBook() = default;

    // The persons that have a telephone number whose digits ("0" to "9", every other character
    // left out) end with `digits`, in the contacts' order. `digits` holds four or more digits and
    // nothing else; anything shorter or other gives an empty list. Groups and other contacts that
    // are not persons or companies are never returned.
    virtual QList<AddressBookPerson> personsWithPhoneEndingIn(const QString &digits) = 0;

    // The picture of the person with this unique id; empty when there is none or no such person.
    virtual QByteArray pictureOf(const QString &uniqueId) = 0;
};
