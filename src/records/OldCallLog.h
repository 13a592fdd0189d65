#pragma once

// The older text log "RingmarkX Call Log" that earlier versions kept in the data folder: one call
// a line, name TAB number TAB date. It is read once into the call-log database and then renamed,
// so that the next start finds nothing to import.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QLatin1StringView>
#include <QString>

#include <functional>

class CallLogDatabase;

namespace Globals {

// In the data folder: the older text log and the prefix its name takes once it has been imported.
inline constexpr QLatin1StringView OldCallLogFileName{"RingmarkX Call Log"};
inline constexpr QLatin1StringView ImportedOldCallLogPrefix{"Old "};

// A date field of the older text log: year|month|day|hour|minute, the second 0. Values outside
// their range carry over into the next unit (month 13 of 2005 is January 2006). Invalid when a
// field is missing or not a decimal integer (an optional sign and at most nine digits, blanks
// around it allowed), or when the year that results is outside 1 to 9999.
QDateTime DecodeDate(const QString &text);

// One line of the older text log: name TAB number TAB date (missing fields are empty). The
// number keeps only its digits when it has any; the date is DecodeDate of the third field.
struct OldCallLogLine
{
    QString name;
    QString number;
    QDateTime date;  // invalid when the date field does not decode
};
OldCallLogLine ParseOldCallLogLine(const QString &line);

// A line's bytes as text: UTF-8, or Latin-1 when they are not valid UTF-8.
QString DecodeOldCallLogLine(QByteArrayView bytes);

// Cuts the older text log into lines as its bytes arrive: CR, LF and CR LF each end a line (also
// across two pieces), a leading UTF-8 byte-order mark is dropped, a last line without a line end
// counts and a final line end opens no empty line. A line longer than MaxLineBytes is handed
// over as too long, without its text.
class OldCallLogSplitter
{
public:
    static constexpr qsizetype MaxLineBytes = 16 * 1024;
    using LineFunction = std::function<void(QByteArrayView line, bool tooLong)>;

    void feed(QByteArrayView bytes, const LineFunction &line);
    // The last line, when the bytes did not end with a line end.
    void finish(const LineFunction &line);

private:
    QByteArray mPending;
    bool mTooLong = false;
    bool mAfterCR = false;
    bool mStarted = false;
    QByteArray mHead;  // the first bytes, kept until the byte-order mark can be told
};

// Imports the older text log found in `folder` (nothing happens when the folder is empty or holds
// no such file) into the open call log, in one transaction: each line becomes a row through
// WriteCallRow, its date to the minute (a caller already stored in that minute is not stored
// again), a line whose date can't be read is skipped and logged. When the file can't be
// read or the rows can't be committed, nothing is kept and the file stays where it is; otherwise
// it is renamed with ImportedOldCallLogPrefix in front (and " 2", " 3", ... after it when an
// earlier import took that name), and a file that can't be renamed is logged.
void ImportOldCallLog(CallLogDatabase &db, const QString &folder);

}  // namespace Globals
