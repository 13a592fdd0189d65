#pragma once

// Contacts held in memory, for tests.

#include "platform/AddressBook.h"

#include <QHash>

class FakeAddressBook final : public AddressBook
{
public:
    // A person with these numbers; each phone is "label=text" or just "text".
    static AddressBookPerson person(const QString &id, const QString &first, const QString &last,
                                    const QStringList &phones);

    QList<AddressBookPerson> personsWithPhoneEndingIn(const QString &digits) override;
    QByteArray pictureOf(const QString &uniqueId) override { return pictures.value(uniqueId); }

    QList<AddressBookPerson> persons;     // in the contacts' order
    QHash<QString, QByteArray> pictures;  // by unique id
    int searches = 0;                     // calls of personsWithPhoneEndingIn
};
