#pragma once

// The preferences window's rules on values, free of widgets: how a number field's text becomes a
// setting, which ports are usable, and how Save keeps the number-to-script rows that the main
// window's sheet stored while the window was open.

#include "records/CIDEntry.h"

#include <QList>
#include <QString>

namespace OptionsValues {

// The whole number that a field's text begins with: leading blanks are skipped, then an optional
// "+" or "-", then the digits up to the first other character ("12abc" is 12, "3.7" is 3). A text
// without such a number is 0. A number beyond the 32-bit range becomes the nearest 32-bit value,
// so that no setting ever wraps around to another one.
int NumberFromText(const QString &text);

// A TCP or UDP port that a source can listen on or connect to.
inline constexpr int LowestPort = 1;
inline constexpr int HighestPort = 65535;
inline bool IsUsablePort(int port)
{
    return port >= LowestPort && port <= HighestPort;
}

// The number-to-script rows that Save stores. `edited` are the window's rows, `loaded` the list
// as the window copied it when it opened, `current` the list as it stands at Save, which the main
// window's sheet may have changed meanwhile: it changes rows in place and appends new ones. A row
// that the sheet changed replaces its old row among the window's rows, or is appended when the
// window no longer holds the old row; a row that the sheet appended is appended unless the window
// already holds the very same row. So no row that the sheet stored is lost.
QList<SubEntry> MergeSubList(const QList<SubEntry> &loaded, const QList<SubEntry> &current, QList<SubEntry> edited);

}  // namespace OptionsValues
