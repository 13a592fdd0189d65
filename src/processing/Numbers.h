#pragma once

// Telephone numbers as text: laid out for display, reduced to their digits, compared.

#include <QString>

namespace Globals {

// The display form of a received number: a number made of digits only takes the first of
// Globals::state().NumberFormats whose count of "#" equals its count of digits, each "#" replaced
// by the next digit; any other number (empty, with punctuation, a text such as "Private", or one
// that no format fits) is returned as it is.
QString FormatCIDNumber(const QString &number);

// The characters "0" to "9" of the text, in order, when it holds at least one; otherwise the text
// unchanged.
QString StripOutNumber(const QString &text);

// The digits "0" to "9" of the text, in order; an empty text when there are none. Numbers are
// compared by this.
QString NormalizeNumber(const QString &text);

}  // namespace Globals
