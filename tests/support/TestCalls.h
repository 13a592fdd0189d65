#pragma once

// Calls as the name conversion leaves them, for tests of the call list and the windows.

#include "records/CIDEntry.h"

#include <QDateTime>
#include <QString>

// A converted call: received name in capitals, shown name as given, shown number "(555) " + number.
inline CIDEntry convertedCall(const QString &name, const QString &number, const QDateTime &date,
                              const QString &label = {})
{
    CIDEntry e;
    e.CIDName = name.toUpper();
    e.CIDNumber = number;
    e.CIDDate = date;
    e.CIDConvertedName = name;
    e.CIDConvertedNumber = QStringLiteral("(555) ") + number;
    e.CIDNumberType = label;
    return e;
}

// A call as a source hands it over: the name and number as received, nothing shown yet.
inline CIDEntry receivedCall(const QString &name, const QString &number)
{
    CIDEntry e;
    e.CIDName = name;
    e.CIDNumber = number;
    return e;
}
