#pragma once

#include "records/CIDEntry.h"

#include <QString>

namespace Globals {

// Decodes the text a caller-ID modem reports for one call: tagged lines (DATE=, TIME=, NMBR=,
// NAME=, MESG=) or a Bellcore single (04) or multiple (80) data message written in hex.
// Always returns a new record; CIDFound tells whether the text held a caller-ID block.
CIDEntry ParseCIDData(const QString &data);

}  // namespace Globals
