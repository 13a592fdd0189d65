#pragma once

// Text that arrives from another computer: how its bytes become characters, and what of it may
// reach the call list, the logs and the displays. Shared by the codecs of every network source.

#include <QByteArrayView>
#include <QChar>
#include <QString>

namespace NetworkText {

// UTF-8 when the bytes are valid UTF-8 (a byte-order mark stays as a character), otherwise every
// byte as one Latin-1 character: a peer that sends another 8-bit encoding still gets readable text.
QString Decode(QByteArrayView bytes);

// C0 controls, DEL and the C1 controls.
bool IsControl(QChar c);

// Every control character made a blank, so that a name or number cannot break a log line, a
// list row or a line that the program's own servers send on.
QString Blanked(QString text);

}  // namespace NetworkText
