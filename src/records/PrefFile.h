#pragma once

// prefFileItem: a text file of named sections holding key=value lines, kept in memory as a
// two-level map and read or written whole.
//
// File format: UTF-8, one item per line. "[name]" opens a section; "key=value" belongs to the
// nearest section header above it. There are no comments and no escapes. A section name holds no
// "[", "]" or line end, a key is not empty and holds no "=" or line end; the callers keep to that.
// Section names and keys match ignoring case; a section or key keeps the spelling of whoever
// stored it last, so the writer's spelling is the one that reaches the file.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

class prefFileItem
{
public:
    // An empty structure, bound to no file yet.
    prefFileItem() = default;

    // Stores `value` under `key` in `section`, creating the section when it is missing.
    void writeItem(const QString &section, const QString &key, const QString &value);
    // The stored value; empty when the section or the key is missing.
    QString readItem(const QString &section, const QString &key) const;
    // Removes the key from the section; nothing when either is missing.
    void deleteItem(const QString &section, const QString &key);
    // Removes the section with its keys; nothing when it is missing.
    void deleteSection(const QString &section);

    // Binds this object to the file `fileName` in the preferences folder (Globals::state()
    // .PrefsFolderForApp) and loads it. Returns 1 when the file does not exist (the structure is
    // then emptied) and 0 when it was read; what is read is stored over what the structure holds.
    // Throws FileError when no preferences folder is known or an existing file can't be read.
    int getText(const QString &fileName);
    // Replaces the file named by the last getText with the whole structure, atomically: on
    // failure FileError is thrown and the file on disk is left as it was.
    void putText() const;

    // "TRUE" or "FALSE".
    void writeBoolean(const QString &section, const QString &key, bool value);
    // Empty or missing: the default; "TRUE" in any case of letters: true; anything else: false.
    bool readBoolean(const QString &section, const QString &key, bool defaultValue) const;
    // Decimal text: a "-" when negative, no leading zeros, no grouping.
    void writeInteger(const QString &section, const QString &key, int value);
    // Empty or missing: the default. Otherwise an optional sign and the leading decimal digits,
    // 0 when there are none ("12abc" is 12, "1.9" is 1, "x" is 0), clamped to the 32-bit range.
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    // Empty or missing: the default; anything else: the value.
    QString readString(const QString &section, const QString &key, const QString &defaultValue) const;
    void writeString(const QString &section, const QString &key, const QString &value);

    // Empties the structure; the file named by getText stays the one putText writes.
    void Reset();

    // The file's text for the structure, as putText writes it: each section as its "[name]"
    // line followed by its "key=value" lines, in the order they were first stored, every line
    // ended by LF. Keys that are empty are left out. CR and LF are dropped from values, so a
    // value can never break its line and add keys of its own.
    QByteArray toFileText() const;
    // Reads a file's text into the structure, as getText does with the file's content. Blank
    // lines and lines holding "This file created with Quillset" are skipped, and so are key lines
    // before the first section header. A section that occurs again replaces the earlier one.
    void loadFileText(const QByteArray &bytes);

private:
    // A map whose names match ignoring case and which keeps the order of first insertion.
    template <typename V>
    class NameMap
    {
    public:
        struct Entry
        {
            QString name;
            V value;
        };
        const V *find(const QString &name) const;
        V *find(const QString &name);
        // The entry for `name`, added at the end when missing; it takes the spelling `name`.
        V &slot(const QString &name);
        void remove(const QString &name);
        void clear();
        const QList<Entry> &entries() const { return list; }

    private:
        QList<Entry> list;
        QHash<QString, qsizetype> index;  // case-folded name -> position in list
    };

    using Section = NameMap<QString>;

    QString fileInfo;             // the file named by the last getText; empty until then
    NameMap<Section> fileStruct;  // section name -> (key -> value)
};
