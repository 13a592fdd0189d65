#pragma once

// The call tokens of the message and speech templates.

#include "records/CIDEntry.h"

#include <QString>

namespace Globals {

// The template with its call tokens replaced, in this order and ignoring case:
//   "%CIDTIME%"   -> the call's short time, a blank and its abbreviated date (the call list's time text)
//   "%CIDNAME%"   -> CIDConvertedName
//   "%CIDNUMBER%" -> CIDConvertedNumber
// Every occurrence is replaced. Each step works on the result of the one before, so a token
// inside an inserted value is replaced only by a later step: a name holding "%CIDNUMBER%" ends
// up with the number in its place, while "%CIDTIME%" inside a name or number stays as it is.
// Pure: neither argument is changed.
QString CIDTokenReplace(const QString &text, const CIDEntry &entry);

}  // namespace Globals
