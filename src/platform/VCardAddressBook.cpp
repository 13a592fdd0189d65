/*
 * Answers phone lookups and picture requests from the vCard files in a folder. Before each query,
 * refreshIfDue uses scan to list the .vcf files with their stat stamps. Files that are unchanged
 * and fit the remaining limits are kept; the others are parsed again by read, and rebuildIndex
 * then refills the last-four-digit buckets and the id map. A lookup follows a bucket's Refs into
 * m_files and then checks the full suffix. Pictures are parsed again from the file on request,
 * because read leaves them out. Refs are positions in m_files, so each rebuild makes them invalid.
 */
#include "platform/VCardAddressBook.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <sys/stat.h>

namespace {

// Four digits give the values 0 to 9999, one bucket for each; lastFour's result indexes
// m_byLastFour directly.
constexpr int BucketCount = 10000;

// Keeps only ASCII 0–9, so "+1 (555) 012-3456" becomes "15550123456"; separators, letters and any
// other characters are dropped.
QString digitsOf(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

// Also true for empty text, so callers must check the length themselves.
bool allDigits(const QString &text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// The last four digits as a number; the text holds at least four digits and nothing else.
int lastFour(QStringView digits)
{
    // For "0551234", the last four characters are "1234", which gives 1*1000 + 2*100 + 3*10 + 4 =
    // 1234.
    int value = 0;
    for (const QChar c : digits.last(4))
        value = value * 10 + (c.unicode() - '0');
    return value;
}

}  // namespace

// The cleaned folder path gives generatedId a stable base. The buckets are created here so that
// rebuildIndex only has to clear and refill them.
VCardAddressBook::VCardAddressBook(QString folder, std::chrono::milliseconds recheckInterval, VCardLimits limits)
    : m_folder(QDir::cleanPath(std::move(folder)))
    , m_recheckInterval(recheckInterval)
    , m_limits(limits)
    , m_byLastFour(BucketCount)
{
}

// The bucket narrows the candidates to persons with some number ending in the same four digits.
// endsWith then checks the whole query, so "5551234" matches a stored "15551234". Queries shorter
// than four digits, or holding anything else, return nothing without touching the disk.
QList<AddressBookPerson> VCardAddressBook::personsWithPhoneEndingIn(const QString &digits)
{
    if (digits.size() < 4 || !allDigits(digits))
        return {};
    refreshIfDue();
    QList<AddressBookPerson> persons;
    // A query of "0123456" reads bucket 3456.
    for (const Ref &ref : m_byLastFour[size_t(lastFour(digits))]) {
        const Entry &e = m_files.at(ref.file).entries.at(ref.entry);
        for (const QString &phone : e.phoneDigits) {
            if (phone.endsWith(digits)) {
                persons.append(e.person);
                break;
            }
        }
    }
    return persons;
}

// Pictures are not kept in the index, because read parses with withPhotos false, so the card's
// file is parsed again.
QByteArray VCardAddressBook::pictureOf(const QString &uniqueId)
{
    refreshIfDue();
    const auto found = m_byId.constFind(uniqueId);
    if (found == m_byId.cend())
        return {};
    const File &file = m_files.at(found->file);
    const Entry &entry = file.entries.at(found->entry);
    // Allowing ordinal + 1 cards stops the parse right after the wanted card.
    VCardLimits limits{entry.ordinal + 1, m_limits.phonesAndLabels};
    const QList<VCard> cards = parseVCards(contents(file.stamp.path), true, &limits);
    if (entry.ordinal >= cards.size())
        return {};
    // The file may have changed since it was indexed: the card must still be the same person.
    const VCard &card = cards.at(entry.ordinal);
    // The id is rebuilt exactly as read builds it, so a card without a UID is matched by its path
    // and position.
    const QString id = card.uid.isEmpty() ? generatedId(file.stamp.path, entry.ordinal) : card.uid;
    if (!card.isPerson || id != uniqueId)
        return {};
    return card.photo;
}

// Before the first check the timer is invalid, so the first query always scans. The timer restarts
// before scanning, so the next scan waits a full interval whatever this one finds.
void VCardAddressBook::refreshIfDue()
{
    if (m_sinceCheck.isValid() && m_sinceCheck.elapsed() < m_recheckInterval.count())
        return;
    m_sinceCheck.start();

    const QList<FileStamp> stamps = scan();
    // scan returns files in a fixed order, so a pairwise comparison catches added, removed,
    // renamed or changed files; any difference leads to a rebuild.
    bool same = stamps.size() == m_files.size();
    for (qsizetype i = 0; same && i < stamps.size(); ++i)
        same = stamps.at(i) == m_files.at(i).stamp;
    if (same)
        return;

    QHash<QString, qsizetype> previous;
    for (qsizetype i = 0; i < m_files.size(); ++i)
        previous.insert(m_files.at(i).stamp.path, i);
    QList<File> files;
    files.reserve(stamps.size());
    // Limits are spent across files in scan order, so when the totals run out, the earlier files
    // are the ones kept.
    VCardLimits left = m_limits;
    for (const FileStamp &stamp : stamps) {
        const qsizetype old = previous.value(stamp.path, -1);
        // A file read before is kept when it is unchanged and was read whole within what is left.
        if (old >= 0) {
            File &before = m_files[old];
            // A cut file is always read again, because more of the limits may be left this time.
            if (before.stamp == stamp && !before.cut && before.cardsRead <= left.cards
                && before.phonesAndLabelsRead <= left.phonesAndLabels) {
                left.cards -= before.cardsRead;
                left.phonesAndLabels -= before.phonesAndLabelsRead;
                files.append(std::move(before));
                continue;
            }
        }
        files.append(read(stamp, left));
    }
    m_files = std::move(files);
    rebuildIndex();
}

// Only the folder itself and its direct subfolders are listed, each sorted by name; deeper folders
// are not looked at.
QList<VCardAddressBook::FileStamp> VCardAddressBook::scan() const
{
    QList<FileStamp> stamps;
    const QDir top(m_folder);
    if (m_folder.isEmpty() || !top.exists())
        return stamps;
    const QStringList pattern{QStringLiteral("*.vcf")};
    auto addFiles = [&](const QDir &dir) {
        const QStringList names = dir.entryList(pattern, QDir::Files, QDir::Name);
        for (const QString &name : names) {
            const QString path = dir.filePath(name);
            struct stat st
            {
            };
            // Regular files only: a pipe or a device under a .vcf name is never opened.
            if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            // Times are kept in nanoseconds (seconds * 1e9 + ns), so a rewrite within the same
            // second still changes the stamp.
            stamps.append({path, qint64(st.st_size), qint64(st.st_ino),
                           qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                           qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec});
        }
    };
    addFiles(top);
    const QFileInfoList folders = top.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &folder : folders)
        addFiles(QDir(folder.absoluteFilePath()));
    return stamps;
}

// Returns empty bytes when the file cannot be opened or grows past MaxFileBytes, before or during
// the read; empty bytes parse to no cards.
QByteArray VCardAddressBook::contents(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() > MaxFileBytes)
        return {};
    // Read in pieces: the file may have grown since its size was taken.
    QByteArray bytes;
    bytes.reserve(file.size());
    char piece[64 * 1024];
    for (;;) {
        const qint64 n = file.read(piece, sizeof piece);
        if (n <= 0)
            break;
        if (bytes.size() + n > MaxFileBytes)
            return {};
        bytes.append(piece, n);
    }
    return bytes;
}

QString VCardAddressBook::generatedId(const QString &path, qsizetype ordinal) const
{
    // With folder /c, path /c/work/a.vcf and ordinal 0, the result is "work/a.vcf#1".
    return QDir(m_folder).relativeFilePath(path) + QLatin1Char('#') + QString::number(ordinal + 1);
}

VCardAddressBook::File VCardAddressBook::read(const FileStamp &stamp, VCardLimits &left)
{
    File file{stamp, {}};
    // An oversized file gets no entries and is not marked cut, so it is only read again once its
    // stamp changes.
    if (stamp.size > MaxFileBytes)
        return file;
    if (left.cards <= 0 || left.phonesAndLabels <= 0) {
        file.cut = true;
        return file;
    }
    const QByteArray bytes = contents(stamp.path);
    // Counts parses made here only; the reads done by pictureOf are not counted.
    ++m_filesRead;
    const VCardLimits before = left;
    const QList<VCard> cards = parseVCards(bytes, false, &left);
    // What this file used is the drop in the shared limits, and a later refresh subtracts it again
    // when the file is kept.
    file.cardsRead = before.cards - left.cards;
    file.phonesAndLabelsRead = before.phonesAndLabels - left.phonesAndLabels;
    file.cut = left.cards <= 0 || left.phonesAndLabels <= 0;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const VCard &card = cards.at(i);
        if (!card.isPerson)
            continue;
        Entry e;
        // The ordinal counts every card, including those that are not persons, so it matches the
        // index pictureOf uses in a fresh parse.
        e.ordinal = i;
        e.person.uniqueId = card.uid.isEmpty() ? generatedId(stamp.path, i) : card.uid;
        e.person.isCompany = card.isCompany;
        e.person.nickname = card.nickname;
        e.person.firstName = card.firstName;
        e.person.lastName = card.lastName;
        e.person.organization = card.organization;
        e.person.fullName = card.formattedName;
        for (const VCardPhone &phone : card.phones) {
            e.person.phones.append({phone.label, phone.number});
            e.phoneDigits.append(digitsOf(phone.number));
        }
        file.entries.append(std::move(e));
    }
    return file;
}

// m_byId keeps the first person with each id in file order; persons with a duplicate id can still
// be found by phone.
void VCardAddressBook::rebuildIndex()
{
    for (QList<Ref> &bucket : m_byLastFour)
        bucket.clear();
    m_byId.clear();
    for (qsizetype f = 0; f < m_files.size(); ++f) {
        const QList<Entry> &entries = m_files.at(f).entries;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const Entry &e = entries.at(i);
            if (!m_byId.contains(e.person.uniqueId))
                m_byId.insert(e.person.uniqueId, {f, i});
            for (const QString &digits : e.phoneDigits) {
                // Numbers with fewer than four digits are never indexed, so a lookup cannot find
                // them.
                if (digits.size() < 4)
                    continue;
                QList<Ref> &bucket = m_byLastFour[size_t(lastFour(digits))];
                // A person is listed once per bucket, however many of its numbers end alike.
                if (bucket.isEmpty() || bucket.constLast().file != f || bucket.constLast().entry != i)
                    bucket.append({f, i});
            }
        }
    }
}
