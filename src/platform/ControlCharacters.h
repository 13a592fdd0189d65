#pragma once

// The characters that text from outside (a caller's name and number from any source, a server's
// reply) may not carry into a list row, a log line, a display, a line the program's own servers
// send on, or an e-mail header. One rule for every source and every output.

#include <QChar>
#include <QString>

namespace ControlCharacters {

// Unicode's control characters (C0, DEL and C1: the category Cc) and its line and paragraph
// separators (U+2028, U+2029). Each of them can end a line, a field or a header where the text is
// written, or cut it short where it is shown (a NUL); no caller's name or number needs one.
inline bool IsControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

// Every such character replaced by `blank`: a blank, or another character where a blank is not
// allowed either (an e-mail address takes "_").
QString Blanked(QString text, QChar blank = QLatin1Char(' '));

}  // namespace ControlCharacters
