/*
 * Sets up the data folder and the number-to-script list. ReadPrefsPreparation picks the parent
 * folder, makes the data and Scripts folders, stores their paths in the shared state, loads the
 * list file into SubList, ensures a Default row and appends the modem table. SubEntryFromLine and
 * SubEntryToLine turn one line into a row and back; ParseSubList and SubListText do the same for
 * whole files, and WriteSubList saves SubList to the path that ReadPrefsPreparation set.
 */
#include "records/DataFolder.h"

#include "platform/Paths.h"
#include "records/FileError.h"
#include "records/Globals.h"
#include "records/TextFile.h"

#include <QDir>
#include <QFileInfo>

namespace Globals {

namespace {

// The child folder `name` of `parent`, created when it does not exist. A failure to create it is
// deliberately not reported: whatever needs the folder fails on its own later.
QString ensuredChildFolder(const QString &parent, const QString &name)
{
    const QString folder = QDir(parent).filePath(name);
    // The result of mkdir is ignored.
    if (!QFileInfo::exists(folder))
        QDir(parent).mkdir(name);
    return folder;
}

// The folder that holds the data folder: the application data folder when it exists, otherwise
// the documents folder, created when missing.
QString dataFolderParent(const Paths &paths)
{
    const QString applicationSupport = paths.applicationSupportFolder();
    // isDir also passes over a plain file that has this name.
    if (!applicationSupport.isEmpty() && QFileInfo(applicationSupport).isDir())
        return applicationSupport;
    const QString documents = paths.documentsFolder();
    if (documents.isEmpty())
        throw FileError(QString(), QFileDevice::OpenError, QStringLiteral("no folder can hold the data folder"));
    // mkpath also creates any missing parent folders; its result is not checked.
    if (!QFileInfo::exists(documents))
        QDir().mkpath(documents);
    return documents;
}

}  // namespace

void ReadPrefsPreparation(const Paths &paths)
{
    State &s = state();
    s.AppName = AppNameText;

    // The data folder must be settled first: every path below is built inside it.
    s.RMKAppSupportFI = ensuredChildFolder(dataFolderParent(paths), AppNameText);
    const QDir data(s.RMKAppSupportFI);
    s.CallLogFI = data.filePath(CallLogFileName);
    s.ScriptsFI = ensuredChildFolder(s.RMKAppSupportFI, ScriptsFolderName);
    s.SubListFI = data.filePath(SubListFileName);

    bool hasDefault = false;
    // Without a list file SubList gets only the Default row added below.
    if (QFileInfo::exists(s.SubListFI)) {
        const QList<SubEntry> rows = ParseSubList(TextFile::ReadAll(s.SubListFI));
        for (const SubEntry &row : rows) {
            s.SubList.append(row);
            // Matched without case, so a row named "default" also counts as the Default row.
            if (row.ONumber.compare(DefaultNumber, Qt::CaseInsensitive) == 0)
                hasDefault = true;
        }
    }
    if (!hasDefault)
        s.SubList.append(SubEntry{DefaultNumber, NoScript});

    s.ModemDefs.append(BuiltInModemDefs());
}

SubEntry SubEntryFromLine(const QString &line)
{
    SubEntry entry;
    // Example: "555|x|Script|y" gives first 3, second 5, third 12, so the number is "555" and the
    // script is sliced(6, 6), "Script".
    const qsizetype first = line.indexOf(u'|');
    if (first < 0) {
        entry.ONumber = line;
        return entry;
    }
    entry.ONumber = line.first(first);
    const qsizetype second = line.indexOf(u'|', first + 1);
    if (second < 0)
        return entry;
    const qsizetype third = line.indexOf(u'|', second + 1);
    entry.OScript = third < 0 ? line.sliced(second + 1) : line.sliced(second + 1, third - second - 1);
    return entry;
}

QString SubEntryToLine(const SubEntry &entry)
{
    // Writes "||" so that reading the line back finds the second "|" right after the first:
    // "555||Script" yields "555" and "Script".
    QString line = entry.ONumber + QStringLiteral("||") + entry.OScript;
    return line.remove(u'\r').remove(u'\n');
}

QList<SubEntry> ParseSubList(const QByteArray &bytes)
{
    QList<SubEntry> rows;
    const QStringList lines = TextFile::SplitLines(bytes);
    rows.reserve(lines.size());
    for (const QString &line : lines)
        rows.append(SubEntryFromLine(line));
    return rows;
}

QByteArray SubListText(const QList<SubEntry> &rows)
{
    QString text;
    // Every row ends with LF, so an empty list gives empty bytes.
    for (const SubEntry &row : rows)
        text += SubEntryToLine(row) + u'\n';
    return text.toUtf8();
}

void WriteSubList()
{
    const State &s = state();
    TextFile::Save(s.SubListFI, SubListText(s.SubList));
}

QList<ModemDef> BuiltInModemDefs()
{
    const auto row = [](const char *name, const char *init, const char *deInit) {
        return ModemDef{QString::fromLatin1(name), QString::fromLatin1(init), QString::fromLatin1(deInit)};
    };
    // Row order is kept as the menu order; "Custom" comes first with empty strings.
    return {
        row("Custom", "", ""),
        row("Supra/Diamond/SonicBlue", "ats0=0#cid=2", "at#cid=0"),
        row("Hayes", "ats0=0%ccid=1", "at%ccid=0"),
        row("Hayes Accura", "ats0=0#cid=1", "at#cid=0"),
        row("Global Village Teleport", "ats0=0#cid=1", "at#cid=0"),
        row("USRobotics", "ats0=0#cid=1", "at#cid=0"),
        row("Zoom", "AT+VCID=1", "AT+VCID=0"),
        row("Apple USB Modem", "AT+VCID=1", "AT+VCID=0"),
        row("Generic Conexant USB Modem", "AT+VCID=1", "AT+VCID=0"),
    };
}

}  // namespace Globals
