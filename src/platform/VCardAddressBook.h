#pragma once

#include "platform/AddressBook.h"
#include "platform/VCard.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <vector>

// Contacts kept as vCard files: every *.vcf in a folder and in its direct subfolders (the layout
// that contact-sync tools write: one folder per address book, one file per contact), in this order:
// the folder's own files by name, then each subfolder by name with its files by name.
//
// The files are read once into an index by the last four digits of every number. Before a lookup
// the folder is checked for added, removed or changed files (names, sizes, inodes and times), at most once
// per recheck interval; only files that changed are read again. Pictures are read from the file
// when asked for. A file larger than MaxFileBytes is left out, and reading stops after MaxCards
// cards or MaxPhonesAndLabels numbers and labels in all (far beyond the largest address books that
// contact services keep), so that memory stays bounded whatever the files hold.
class VCardAddressBook final : public AddressBook
{
public:
    static constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;
    static constexpr qsizetype MaxCards = 100000;
    static constexpr qsizetype MaxPhonesAndLabels = 1000000;

    explicit VCardAddressBook(QString folder,
                              std::chrono::milliseconds recheckInterval = std::chrono::milliseconds(1000),
                              VCardLimits limits = {MaxCards, MaxPhonesAndLabels});

    QList<AddressBookPerson> personsWithPhoneEndingIn(const QString &digits) override;
    QByteArray pictureOf(const QString &uniqueId) override;

    // How many times a file has been read and parsed so far.
    int filesRead() const { return m_filesRead; }

private:
    struct FileStamp
    {
        QString path;
        qint64 size = 0;
        qint64 inode = 0;
        qint64 modified = 0;  // ns since the epoch
        qint64 changed = 0;   // ns since the epoch (status change)
        friend bool operator==(const FileStamp &, const FileStamp &) = default;
    };
    struct Entry
    {
        AddressBookPerson person;
        QStringList phoneDigits;  // the digits of each phone, in order
        qsizetype ordinal = 0;    // the card's place among all cards of its file
    };
    struct File
    {
        FileStamp stamp;
        QList<Entry> entries;  // the persons of the file, in order
        qsizetype cardsRead = 0;
        qsizetype phonesAndLabelsRead = 0;
        bool cut = false;  // the read ran out of its limits
    };
    struct Ref
    {
        qsizetype file = 0;
        qsizetype entry = 0;
    };

    void refreshIfDue();
    QList<FileStamp> scan() const;
    File read(const FileStamp &stamp, VCardLimits &left);
    QByteArray contents(const QString &path) const;
    QString generatedId(const QString &path, qsizetype ordinal) const;
    void rebuildIndex();

    QString m_folder;
    std::chrono::milliseconds m_recheckInterval;
    VCardLimits m_limits;
    QElapsedTimer m_sinceCheck;
    QList<File> m_files;
    std::vector<QList<Ref>> m_byLastFour;  // 10000 buckets: a phone's last four digits as a number
    QHash<QString, Ref> m_byId;            // the first person with each unique id
    int m_filesRead = 0;
};
