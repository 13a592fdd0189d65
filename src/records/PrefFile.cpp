/*
 * Implements prefFileItem as an ordered two-level map of sections and keys whose names match
 * ignoring case, with typed readers and writers and conversion to and from the file's text.
 * NameMap pairs a list in first-insertion order with a hash from each case-folded name to its list
 * position, and every change keeps the two in step. Every typed read or write goes through
 * readItem or writeItem. getText binds the object to a path in the preferences folder and loads it
 * through loadFileText; putText hands toFileText to TextFile::Save at that path, so it needs a
 * getText first.
 */
#include "records/PrefFile.h"

#include "records/FileError.h"
#include "records/Globals.h"
#include "records/TextFile.h"

#include <QDir>
#include <QFileInfo>

#include <limits>

// ---- NameMap ----------------------------------------------------------------------------------

template <typename V>
const V *prefFileItem::NameMap<V>::find(const QString &name) const
{
    // Each lookup folds the name first, so "Main" and "MAIN" reach one entry; the pointer points
    // into the list and holds only until the map next changes.
    const auto it = index.constFind(name.toCaseFolded());
    return it == index.cend() ? nullptr : &list.at(*it).value;
}

template <typename V>
V *prefFileItem::NameMap<V>::find(const QString &name)
{
    const auto it = index.constFind(name.toCaseFolded());
    return it == index.cend() ? nullptr : &list[*it].value;
}

// An existing entry keeps its place but takes the new spelling: storing "portname" after
// "PortName" leaves the key where it was and writes "portname" to the file. A new entry starts
// with a value-initialised V.
template <typename V>
V &prefFileItem::NameMap<V>::slot(const QString &name)
{
    const QString folded = name.toCaseFolded();
    const auto it = index.constFind(folded);
    if (it != index.cend()) {
        Entry &entry = list[*it];
        entry.name = name;
        return entry.value;
    }
    // The recorded position is list.size() before the append, which is the index the new entry
    // then takes.
    index.insert(folded, list.size());
    list.append(Entry{name, V{}});
    return list.last().value;
}

template <typename V>
void prefFileItem::NameMap<V>::remove(const QString &name)
{
    const auto it = index.constFind(name.toCaseFolded());
    if (it == index.cend())
        return;
    // removeAt shifts every later entry down by one, so each stored position after it would be
    // stale; the index is rebuilt from the list instead of being patched.
    list.removeAt(*it);
    index.clear();
    for (qsizetype i = 0; i < list.size(); ++i)
        index.insert(list.at(i).name.toCaseFolded(), i);
}

template <typename V>
void prefFileItem::NameMap<V>::clear()
{
    list.clear();
    index.clear();
}

// ---- prefFileItem -----------------------------------------------------------------------------

namespace {

const QString TrueText = QStringLiteral("TRUE");
const QString FalseText = QStringLiteral("FALSE");

// An optional sign and the leading decimal digits; 0 without digits; clamped to 32 bits.
int leadingInteger(const QString &text)
{
    // The magnitude saturates at 2147483648, one past the int maximum, so a negated value still
    // reaches the int minimum and long digit runs can't overflow qint64: "-99999999999" gives
    // -2147483648, "3000000000" gives 2147483647.
    constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
    qsizetype i = 0;
    bool negative = false;
    // Only a sign at the very start counts and blanks are not skipped, so " 12" reads as 0.
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    qint64 magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        magnitude = qMin(magnitude * 10 + (text[i].unicode() - u'0'), limit);
    const qint64 value = negative ? -magnitude : magnitude;
    return int(qBound(qint64(std::numeric_limits<int>::min()), value, qint64(std::numeric_limits<int>::max())));
}

}  // namespace

void prefFileItem::writeItem(const QString &section, const QString &key, const QString &value)
{
    fileStruct.slot(section).slot(key) = value;
}

QString prefFileItem::readItem(const QString &section, const QString &key) const
{
    const Section *items = fileStruct.find(section);
    if (!items)
        return {};
    const QString *value = items->find(key);
    return value ? *value : QString();
}

void prefFileItem::deleteItem(const QString &section, const QString &key)
{
    if (Section *items = fileStruct.find(section))
        items->remove(key);
}

void prefFileItem::deleteSection(const QString &section)
{
    fileStruct.remove(section);
}

int prefFileItem::getText(const QString &fileName)
{
    const QString folder = Globals::state().PrefsFolderForApp;
    if (folder.isEmpty())
        throw FileError(fileName, QFileDevice::OpenError, QStringLiteral("no preferences folder is known"));
    // fileInfo is set before the existence check, so after a missing file putText creates the file
    // at this path.
    fileInfo = QDir(folder).filePath(fileName);
    if (!QFileInfo::exists(fileInfo)) {
        fileStruct.clear();
        return 1;
    }
    // loadFileText replaces only the sections the file holds; the structure is not emptied first.
    loadFileText(TextFile::ReadAll(fileInfo));
    return 0;
}

void prefFileItem::putText() const
{
    TextFile::Save(fileInfo, toFileText());
}

void prefFileItem::writeBoolean(const QString &section, const QString &key, bool value)
{
    writeItem(section, key, value ? TrueText : FalseText);
}

bool prefFileItem::readBoolean(const QString &section, const QString &key, bool defaultValue) const
{
    const QString value = readItem(section, key);
    if (value.isEmpty())
        return defaultValue;
    // "true" also counts as true, while "yes" or "1" is false.
    return value.compare(TrueText, Qt::CaseInsensitive) == 0;
}

void prefFileItem::writeInteger(const QString &section, const QString &key, int value)
{
    writeItem(section, key, QString::number(value));
}

int prefFileItem::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    const QString value = readItem(section, key);
    return value.isEmpty() ? defaultValue : leadingInteger(value);
}

QString prefFileItem::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const QString value = readItem(section, key);
    return value.isEmpty() ? defaultValue : value;
}

void prefFileItem::writeString(const QString &section, const QString &key, const QString &value)
{
    writeItem(section, key, value);
}

void prefFileItem::Reset()
{
    fileStruct.clear();
}

QByteArray prefFileItem::toFileText() const
{
    QString text;
    // A section whose keys were all removed still writes its "[name]" line.
    for (const auto &section : fileStruct.entries()) {
        text += u'[' + section.name + QStringLiteral("]\n");
        for (const auto &item : section.value.entries()) {
            if (item.name.isEmpty())
                continue;
            QString value = item.value;
            value.remove(u'\r').remove(u'\n');
            text += item.name + u'=' + value + u'\n';
        }
    }
    return text.toUtf8();
}

void prefFileItem::loadFileText(const QByteArray &bytes)
{
    bool sectionOpen = false;
    QString sectionName;
    Section section;
    // A section is collected in a local map and stored only when the next header or the end of the
    // text closes it.
    const auto closeSection = [&] {
        if (sectionOpen)
            fileStruct.slot(sectionName) = std::move(section);
    };

    const QStringList lines = TextFile::SplitLines(bytes);
    for (const QString &line : lines) {
        // The marker is looked for anywhere in the line, so a key line whose value contains it is
        // dropped too.
        if (line.isEmpty() || line.contains(u"This file created with Quillset", Qt::CaseInsensitive))
            continue;
        if (line.front() == u'[') {
            closeSection();
            // Only the first "]" is removed and what follows it stays in the name: "[Main] x"
            // opens section "Main x".
            sectionName = line.sliced(1);
            if (const qsizetype close = sectionName.indexOf(u']'); close >= 0)
                sectionName.remove(close, 1);
            section = Section();
            sectionOpen = true;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // The key ends at the first "=", so a value may hold "="; a line without "=" is stored
        // with itself as key and value ("Flag" gives Flag=Flag).
        const QString key = equals < 0 ? line : line.first(equals);
        // An empty key, or a key line before any section header, belongs nowhere.
        if (key.isEmpty() || !sectionOpen)
            continue;
        // A key repeated within one section takes the later value but keeps its first position.
        section.slot(key) = equals < 0 ? line : line.sliced(equals + 1);
    }
    closeSection();
}
