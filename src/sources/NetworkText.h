#pragma once

// Text that arrives from another computer: how its bytes become characters, and what of it may
// reach the call list, the logs and the displays. Shared by the codecs of every network source.

#include "platform/ControlCharacters.h"

#include <QByteArrayView>
#include <QChar>
#include <QString>

namespace NetworkText {

// UTF-8 when the bytes are valid UTF-8 (a byte-order mark stays as a character), otherwise every
// byte as one Latin-1 character: a peer that sends another 8-bit encoding still gets readable text.
QString Decode(QByteArrayView bytes);

// What of it may reach the list, the logs and the lines the program's own servers send on: the
// rule that holds for the modem's texts and the e-mail headers too.
using ControlCharacters::Blanked;
using ControlCharacters::IsControl;

}  // namespace NetworkText
