#pragma once

#include <QDateTime>
#include <QString>

// One telephone call. Sources fill the received fields; Globals::ConvertName makes a second
// record with the fields that are shown.
struct CIDEntry
{
    QString CIDName;             // as the source delivered it
    QString CIDNumber;           // as the source delivered it
    QDateTime CIDDate;           // local time, whole seconds
    bool CIDFound = false;       // a caller-ID block was recognised in modem text
    QString CIDConvertedName;    // as shown
    QString CIDScript;           // script file name in the Scripts folder, "None" for none
    QString CIDConvertedNumber;  // as shown
    QString CIDNumberType;       // contact's label of the matching number
    QString CIDABUniqueID;       // the matching contact
    // An NCID server's own date and time of a live call (its minute), as its call line gave it;
    // invalid for every other call. The server's replay of the call carries the same stamp.
    QDateTime CIDServerDate;

    // A new record carries the current date and time; every text is empty.
    CIDEntry();
    // One of a known date: a call of a server's log, of which thousands come at once, asks the
    // clock nothing.
    explicit CIDEntry(const QDateTime &date);

    // Turns the private and out-of-area markers into "Private" and "Out of Area", fills
    // "No Name Sent" and "No Number Sent" and trims the name. Changes this record and returns it.
    CIDEntry &CleanedUp();
};

// One row of the number-to-script list.
struct SubEntry
{
    QString ONumber;  // a phone number as typed, or "Default"
    QString OScript;  // a script file name, or "None"
};

// One row of the built-in modem table.
struct ModemDef
{
    QString Name;
    QString InitString;
    QString DeInitString;
};
