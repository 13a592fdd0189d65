/*
 * Imports an old call log file into the call log database as one transaction, then renames the
 * file so it is not found again. OldCallLogSplitter cuts the raw bytes into lines, whatever the
 * chunk boundaries. DecodeOldCallLogLine turns each line into text, and ParseOldCallLogLine takes
 * its tab-separated name, number and date. DecodeDate reads the date's five fields. A line whose
 * date can't be read is skipped and named in the application log, while a read or commit failure
 * leaves nothing imported.
 */
#include "records/OldCallLog.h"

#include "records/CallLog.h"
#include "records/Globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace Globals {

namespace {

// The number's digits when it has any, otherwise the text as it is (the rule of StripOutNumber).
QString numberDigits(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    // Example: "(555) 123-4567" gives "5551234567", while "Private" has no digits and stays
    // "Private".
    return digits.isEmpty() ? text : digits;
}

// A field of a date: blanks, an optional sign, one to nine decimal digits, blanks.
bool decimalField(QStringView field, qint64 &value)
{
    field = field.trimmed();
    bool negative = false;
    if (!field.isEmpty() && (field.front() == u'-' || field.front() == u'+')) {
        negative = field.front() == u'-';
        field = field.sliced(1);
    }
    // A sign alone is refused, and nine digits at most keep the value under 10^9, so the products
    // in DecodeDate (months times 12, hours times 60) stay far from overflowing qint64.
    if (field.isEmpty() || field.size() > 9)
        return false;
    qint64 v = 0;
    for (const QChar c : field) {
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c.unicode() - u'0');
    }
    value = negative ? -v : v;
    return true;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    // Rounds toward negative infinity where C++ division truncates: floorDiv(-1, 12) is -1, since
    // -1 / 12 is 0 with a remainder of -1 and the signs differ.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Undoes an unfinished transaction when the import ends early.
struct Transaction
{
    CallLogDatabase &db;
    bool open = false;
    ~Transaction()
    {
        if (open)
            db.execute("rollback");
    }
};

// The name the imported file takes: "Old " in front, and a number after it when an earlier
// import already took that name. False when no such name could be taken.
bool renameImported(const QString &path)
{
    const QFileInfo info(path);
    const QString base = ImportedOldCallLogPrefix + info.fileName();
    // Tries up to 99 names. A name already taken is skipped, and a rename that fails for any other
    // cause moves on to the next number too.
    for (int n = 1; n <= 99; ++n) {
        const QString name = n == 1 ? base : base + QLatin1Char(' ') + QString::number(n);
        const QString target = info.dir().filePath(name);
        if (QFileInfo::exists(target))
            continue;
        // rename never replaces an existing file.
        if (QFile::rename(path, target))
            return true;
    }
    return false;
}

}  // namespace

QDateTime DecodeDate(const QString &text)
{
    qint64 v[5];
    qsizetype start = 0;
    for (int i = 0; i < 5; ++i) {
        qsizetype end = text.indexOf(u'|', start);
        // The first four fields must each end at a '|'. The fifth runs to the next '|' or to the
        // end of the text, and anything after it is ignored.
        if (end < 0) {
            if (i < 4)
                return {};
            end = text.size();
        }
        if (!decimalField(QStringView(text).sliced(start, end - start), v[i]))
            return {};
        start = end + 1;
    }
    // Carry months into years, minutes into days, then days into the calendar.
    const qint64 months = v[0] * 12 + (v[1] - 1);
    // Out-of-range fields carry over. Example 2023|13|1|25|-30: months = 24288, so the year is
    // 2024 and the month 1. The minutes come to 1470, giving one extra day and minute 30 of the
    // day, so the result is 2024-01-02 00:30.
    const qint64 year = floorDiv(months, 12);
    const int month = int(months - year * 12) + 1;
    if (year < 1 || year > 9999)
        return {};
    const qint64 minutes = v[3] * 60 + v[4];
    const qint64 extraDays = floorDiv(minutes, 24 * 60);
    const int minuteOfDay = int(minutes - extraDays * 24 * 60);
    const QDate date = QDate(int(year), month, 1).addDays(v[2] - 1 + extraDays);
    // addDays may still carry the date outside years 1 to 9999 after the year check passed, for
    // example with a large day field.
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return {};
    return QDateTime(date, QTime(minuteOfDay / 60, minuteOfDay % 60, 0));
}

OldCallLogLine ParseOldCallLogLine(const QString &line)
{
    OldCallLogLine result;
    // A line without a tab is all name, with an empty date that DecodeDate rejects, so the line is
    // skipped. Fields after a third tab are ignored.
    const qsizetype firstTab = line.indexOf(u'\t');
    result.name = firstTab < 0 ? line : line.first(firstTab);
    QString number;
    QString date;
    if (firstTab >= 0) {
        const qsizetype secondTab = line.indexOf(u'\t', firstTab + 1);
        number = secondTab < 0 ? line.sliced(firstTab + 1) : line.sliced(firstTab + 1, secondTab - firstTab - 1);
        if (secondTab >= 0) {
            const qsizetype thirdTab = line.indexOf(u'\t', secondTab + 1);
            date = thirdTab < 0 ? line.sliced(secondTab + 1) : line.sliced(secondTab + 1, thirdTab - secondTab - 1);
        }
    }
    result.number = numberDigits(number);
    result.date = DecodeDate(date);
    return result;
}

QString DecodeOldCallLogLine(QByteArrayView bytes)
{
    // Stateless, so each line is decoded on its own. Invalid UTF-8 falls back to Latin-1, which
    // maps every byte to a character.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

void OldCallLogSplitter::feed(QByteArrayView bytes, const LineFunction &line)
{
    // The first bytes are held until three have come, so that a byte order mark split across
    // chunks is still recognized. The recursive call runs with mStarted set and handles the held
    // bytes as ordinary input.
    if (!mStarted) {
        mHead.append(bytes);
        if (mHead.size() < 3)
            return;
        mStarted = true;
        const QByteArray head = std::move(mHead);
        mHead = QByteArray();
        QByteArrayView rest(head);
        if (rest.startsWith("\xEF\xBB\xBF"))
            rest = rest.sliced(3);
        feed(rest, line);
        return;
    }
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n) {
        // A CR ending one chunk and an LF starting the next make one line break, not two.
        if (mAfterCR) {
            mAfterCR = false;
            if (bytes[i] == '\n') {
                ++i;
                continue;
            }
        }
        qsizetype end = i;
        while (end < n && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        const qsizetype room = MaxLineBytes - mPending.size();
        // A line over MaxLineBytes keeps only its first bytes and is flagged too long. Once it is
        // full, room is 0, so its further pieces add nothing.
        if (end - i > room) {
            mPending.append(bytes.sliced(i, room));
            mTooLong = true;
        } else {
            mPending.append(bytes.sliced(i, end - i));
        }
        // No line break in the rest of this chunk: the line stays pending for the next feed or for
        // finish.
        if (end == n)
            break;
        line(mPending, mTooLong);
        mPending.clear();
        mTooLong = false;
        mAfterCR = bytes[end] == '\r';
        i = end + 1;
    }
}

void OldCallLogSplitter::finish(const LineFunction &line)
{
    // Input shorter than three bytes never started feed's normal path, so finish strips the byte
    // order mark and feeds it here.
    if (!mStarted) {
        mStarted = true;
        QByteArray head = std::move(mHead);
        mHead = QByteArray();
        if (head.startsWith("\xEF\xBB\xBF"))
            head.remove(0, 3);
        feed(head, line);
    }
    // Delivers a last line that has no final break. A file ending in a break yields no extra empty
    // line.
    if (!mPending.isEmpty() || mTooLong)
        line(mPending, mTooLong);
    mPending.clear();
    mTooLong = false;
    mAfterCR = false;
}

void ImportOldCallLog(CallLogDatabase &db, const QString &folder)
{
    const QString path = QDir(folder).filePath(OldCallLogFileName);
    if (folder.isEmpty() || !QFileInfo(path).isFile())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        WriteToConsole(QStringLiteral("Old call log not imported: ") + file.errorString());
        return;
    }

    // Every early return below leaves open set, so the destructor rolls back the rows already
    // written.
    Transaction transaction{db};
    if (!db.execute("begin immediate")) {
        WriteToConsole(QStringLiteral("Old call log not imported: ") + db.lastError());
        return;
    }
    transaction.open = true;

    qint64 lineNumber = 0;
    const auto importLine = [&](QByteArrayView bytes, bool tooLong) {
        ++lineNumber;
        // A line too long to be read is skipped like one with an unreadable date. Skipped lines
        // still count, so the reported number matches the file's line.
        const OldCallLogLine line = tooLong ? OldCallLogLine{} : ParseOldCallLogLine(DecodeOldCallLogLine(bytes));
        if (!line.date.isValid()) {
            WriteToConsole(QStringLiteral("Old call log: line ") + QString::number(lineNumber)
                           + QStringLiteral(" skipped, its date could not be read"));
            return;
        }
        // The old log's dates have no seconds.
        WriteCallRow(db, DBDateTime(line.date), line.name, line.number, CallDatePrecision::Minute);
    };

    OldCallLogSplitter splitter;
    QByteArray chunk;
    for (;;) {
        chunk = file.read(64 * 1024);
        if (chunk.isEmpty())
            break;
        splitter.feed(chunk, importLine);
    }
    // An empty read ends the loop both at end of file and on an error; file.error() tells the two
    // apart.
    if (file.error() != QFileDevice::NoError) {
        WriteToConsole(QStringLiteral("Old call log not imported: ") + file.errorString());
        return;
    }
    splitter.finish(importLine);
    file.close();

    if (!db.execute("commit")) {
        WriteToConsole(QStringLiteral("Old call log not imported: ") + db.lastError());
        return;
    }
    transaction.open = false;
    // The file is renamed only after the commit, so an import that failed leaves it under the name
    // that is looked for next time.
    if (!renameImported(path))
        WriteToConsole(QStringLiteral("Old call log imported but not renamed: ") + path);
}

}  // namespace Globals
