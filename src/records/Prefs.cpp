/*
 * Moves the main settings between Globals::state() and the preferences file, driven by the
 * MainSettingKeys table: each key names a target (a State member, a protocol setting or the
 * version text), an encoding, a first-run value and a value for when it is missing. ReadPrefs
 * prepares, renames older files, loads a fresh prefFileItem and sets each target; WritePrefs
 * rebuilds the whole structure from Globals, the live window geometry and the protocol objects.
 * The SMTP password goes to the secret store, with SMTPPasswordInFile holding an older file's
 * plain password until the store takes it. PrefsFileUnreadable and SubListFileUnreadable keep
 * WritePrefs from overwriting files that failed to read.
 */
#include "records/Prefs.h"

#include "platform/Paths.h"
#include "platform/SecretStore.h"
#include "platform/SerialPortCatalogue.h"
#include "records/DataFolder.h"
#include "records/FileError.h"
#include "records/Globals.h"
#include "records/Guarded.h"
#include "records/PrefFile.h"
#include "records/SMTPPassword.h"

#include "ringmarkx_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Globals {

namespace {

// Text is trimmed and must be a whole decimal integer, else 0: " 42 " gives 42, "4x" gives 0; an
// alternative other than int, bool or text gives 0.
int asInt(const SettingValue &value)
{
    if (const int *i = std::get_if<int>(&value))
        return *i;
    if (const bool *b = std::get_if<bool>(&value))
        return *b ? 1 : 0;
    if (const QString *s = std::get_if<QString>(&value))
        return s->trimmed().toInt();
    return 0;
}

// Only text and int convert; any other alternative, a bool included, gives an empty text.
QString asString(const SettingValue &value)
{
    if (const QString *s = std::get_if<QString>(&value))
        return *s;
    if (const int *i = std::get_if<int>(&value))
        return QString::number(*i);
    return QString();
}

// Text goes through asInt, so "5" is true while "0" and non-numeric text are false.
bool asBool(const SettingValue &value)
{
    if (const bool *b = std::get_if<bool>(&value))
        return *b;
    return asInt(value) != 0;
}

// Sets what the key is read into.
void setTarget(const SettingKey &key, const SettingValue &value, PrefsProtocolSide *protocols)
{
    State &s = state();
    // Dispatches on which pointer-to-member the key targets; a protocol key is dropped when no
    // protocol side is given, and a VersionText key sets nothing.
    if (const auto *flag = std::get_if<bool State::*>(&key.target))
        s.*(*flag) = asBool(value);
    else if (const auto *number = std::get_if<int State::*>(&key.target))
        s.*(*number) = asInt(value);
    else if (const auto *text = std::get_if<QString State::*>(&key.target))
        s.*(*text) = asString(value);
    else if (const auto *protocol = std::get_if<ProtocolSetting>(&key.target)) {
        if (protocols)
            protocols->setProtocolSetting(*protocol, value);
    }
}

bool isMember(const SettingKey &key, int State::*member)
{
    const auto *m = std::get_if<int State::*>(&key.target);
    return m && *m == member;
}

// The first three fields of a widths text, joined by ",".
QString firstThreeWidths(const QString &widths)
{
    // Missing fields come out empty, so "10,20" gives "10,20,".
    const QStringList fields = widths.split(u',');
    return QStringList{fields.value(0), fields.value(1), fields.value(2)}.join(u',');
}

// What the key is written from: the live windows for the geometry, the protocol objects for
// their settings, Globals for the rest.
SettingValue valueToWrite(const SettingKey &key, const PrefsSides &sides)
{
    // Without a window side, geometry comes from Globals; a protocol key without a protocol side
    // writes its first-run value, so the file still gets an entry.
    const PrefsWindowSide *windows = sides.windows;
    const State &s = state();
    if (std::holds_alternative<VersionText>(key.target))
        return PrefsVersionText();
    if (const auto *protocol = std::get_if<ProtocolSetting>(&key.target))
        return sides.protocols ? sides.protocols->protocolSetting(*protocol) : key.firstRun;
    if (const auto *member = std::get_if<QString State::*>(&key.target)) {
        if (*member == &State::MainColWidths)
            return firstThreeWidths(windows ? windows->geometry().columnWidths : s.MainColWidths);
        return s.*(*member);
    }
    if (const auto *member = std::get_if<bool State::*>(&key.target))
        return s.*(*member);
    if (windows) {
        const PrefsWindowSide::Geometry g = windows->geometry();
        // Only these five int members take the live value; every other int member is written from
        // Globals.
        const std::pair<int State::*, int> live[] = {
            {&State::MainTop, g.mainTop},   {&State::MainLeft, g.mainLeft},   {&State::MainHeight, g.mainHeight},
            {&State::SmallTop, g.smallTop}, {&State::SmallLeft, g.smallLeft},
        };
        for (const auto &[member, value] : live) {
            if (isMember(key, member))
                return value;
        }
    }
    if (const auto *member = std::get_if<int State::*>(&key.target))
        return s.*(*member);
    return {};
}

SettingValue readValue(const prefFileItem &file, const SettingKey &key)
{
    // The key's missing value is converted to the encoding's type before it serves as the default.
    switch (key.encoding) {
    case Encoding::Boolean:
        return file.readBoolean(SectionMain, key.key, asBool(key.missing));
    case Encoding::Integer:
        return file.readInteger(SectionMain, key.key, asInt(key.missing));
    case Encoding::Text:
        return file.readString(SectionMain, key.key, asString(key.missing));
    case Encoding::Base64Text: {
        // A missing item decodes to an empty text rather than the key's missing value, and text
        // that is not valid Base64 also gives an empty text.
        const QByteArray stored = file.readItem(SectionMain, key.key).toLatin1();
        const auto decoded = QByteArray::fromBase64Encoding(stored, QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? QString::fromUtf8(*decoded) : QString();
    }
    }
    return {};
}

void writeValue(prefFileItem &file, const SettingKey &key, const SettingValue &value)
{
    switch (key.encoding) {
    case Encoding::Boolean:
        file.writeBoolean(SectionMain, key.key, asBool(value));
        break;
    case Encoding::Integer:
        file.writeInteger(SectionMain, key.key, asInt(value));
        break;
    case Encoding::Text:
        file.writeString(SectionMain, key.key, asString(value));
        break;
    case Encoding::Base64Text:
        // UTF-8 then Base64 lets a text holding line ends survive a file whose values lose CR and
        // LF: "a\nb" is stored as "YQpi".
        file.writeItem(SectionMain, key.key, QString::fromLatin1(asString(value).toUtf8().toBase64()));
        break;
    }
}

// Moves an older preferences file to a newer name; an existing file of that name is never replaced.
void moveOlderFile(const QString &folder, QLatin1StringView from, QLatin1StringView to)
{
    const QDir dir(folder);
    const QString source = dir.filePath(from);
    if (!QFileInfo::exists(source))
        return;
    const QString target = dir.filePath(to);
    if (QFileInfo::exists(target)) {
        WriteToConsole(QStringLiteral("Older settings file not moved, a file of the newer name exists: ") + source);
        return;
    }
    if (!QFile::rename(source, target))
        WriteToConsole(QStringLiteral("Older settings file could not be moved: ") + source);
}

void setFirstRunValues(PrefsProtocolSide *protocols)
{
    for (const SettingKey &key : MainSettingKeys())
        setTarget(key, key.firstRun, protocols);
}

// A failure result standing for an absent store, so both cases take the same path as a refusal.
SecretResult noStore()
{
    SecretResult result;
    result.status = SecretResult::Failed;
    result.error = QStringLiteral("no credential store");
    return result;
}

// The store's answer to the move of an older file's plain password: once it holds the password,
// the password leaves the file.
void plainPasswordMoved(const QString &plain, const SecretResult &stored)
{
    State &s = state();
    // A write of the settings has moved it meanwhile (or this is the answer of a run before).
    if (s.SMTPPasswordInFile != plain)
        return;
    // On failure SMTPPasswordInFile still holds the password, so each later WritePrefs keeps
    // writing it to the file.
    if (stored.status == SecretResult::Failed) {
        WriteToConsole(QStringLiteral("SMTP password left in the settings file, the credential store did not take it: ")
                       + stored.error);
        return;
    }
    s.SMTPPasswordStored = plain;
    s.SMTPPasswordInFile.clear();
    // The file is written at once from the structure as read at start, minus this item, without
    // waiting for a WritePrefs.
    s.MPF.deleteItem(SectionMain, KeyLegacySMTPPassword);
    try {
        s.MPF.putText();
    } catch (const FileError &e) {
        WriteToConsole(QStringLiteral("Settings file not written: ") + QString::fromLocal8Bit(e.what()));
    }
}

// Nothing here waits for the store: an older file's plain password is handed to it, and the stored
// password is asked for only when e-mail is on; both answers come later.
void readPassword()
{
    State &s = state();
    SecretStore *store = services().secretStore;
    const QString plain = s.MPF.readItem(SectionMain, KeyLegacySMTPPassword);
    if (plain.isEmpty()) {
        if (s.SendEmail)
            AskSMTPPassword();
        return;
    }
    // An older file's plain password: it leaves the file only once the store holds it.
    s.SMTPPassword = plain;
    s.SMTPPasswordInFile = plain;
    QObject *context = QCoreApplication::instance();
    if (!store || !context) {
        plainPasswordMoved(plain, noStore());
        return;
    }
    // plain is captured by value because this function returns before the answer arrives, and
    // plainPasswordMoved compares it with the state at that time.
    store->writeSecret(SMTPPasswordSecretKey, plain, context, [plain](const SecretResult &stored) {
        guarded(QStringLiteral("Globals:SMTPPasswordMoved"), [&] { plainPasswordMoved(plain, stored); });
    });
}

// A password the store refuses stays in Globals for the run: it is left for the next write to try
// again, and e-mail goes on using it.
void storePassword(PrefsWriteOutcome &outcome)
{
    State &s = state();
    const QString password = s.SMTPPassword;
    // A plain password still in the file is always sent to the store. Otherwise nothing happens
    // when the stored password is known and equal, or, while it is unknown, when the password is
    // empty, so an empty password never removes a secret that was never read.
    if (s.SMTPPasswordInFile.isEmpty()) {
        // Nothing changed, or nothing known that an empty password could safely replace.
        if (s.SMTPPasswordStored ? *s.SMTPPasswordStored == password : password.isEmpty())
            return;
    }
    SecretStore *store = services().secretStore;
    // An empty password removes the secret; both calls wait for the store's answer.
    const SecretResult result = !store               ? noStore()
                                : password.isEmpty() ? store->removeSecretAndWait(SMTPPasswordSecretKey)
                                                     : store->writeSecretAndWait(SMTPPasswordSecretKey, password);
    // SMTPPasswordInFile is left unchanged, so a password from an older file keeps being written
    // to the settings file until the store takes it.
    if (result.status == SecretResult::Failed) {
        WriteToConsole(QStringLiteral("SMTP password not stored in the credential store: ") + result.error);
        outcome.passwordRefused = true;
        outcome.passwordError = result.error;
        return;
    }
    s.SMTPPasswordStored = password;
    // Clearing it keeps WritePrefs from writing the plain password item.
    s.SMTPPasswordInFile.clear();
}

}  // namespace

QString PrefsVersionText()
{
    return QStringLiteral(RINGMARKX_VERSION) + QStringLiteral(" (build ") + QStringLiteral(RINGMARKX_BUILD_NUMBER)
           + QLatin1Char(')');
}

// 0 when no key targets the member.
int FirstRunValue(int State::*setting)
{
    for (const SettingKey &key : MainSettingKeys()) {
        if (isMember(key, setting))
            return asInt(key.firstRun);
    }
    return 0;
}

// Keeps the first three fields, filling missing ones with empty text, then adds three zero widths:
// "120,80" gives "120,80,,0,0,0" and "1,2,3,4" gives "1,2,3,0,0,0"; firstThreeWidths cuts it back
// to three on write.
QString ColumnWidthsFromFile(const QString &stored)
{
    const QStringList fields = stored.split(u',');
    QString widths;
    for (int i = 0; i < 3; ++i)
        widths += fields.value(i) + u',';
    return widths + QStringLiteral("0,0,0");
}

void ReadPrefs(const Paths &paths, const PrefsSides &sides)
{
    State &s = state();
    const PrefsWindowSide *windows = sides.windows;

    try {
        ReadPrefsPreparation(paths);
    } catch (const FileError &e) {
        WriteToConsole(QStringLiteral("Settings file could not be read: ") + QString::fromLocal8Bit(e.what()));
        // When the failing file is the number-to-script list, the flag keeps WritePrefs from
        // overwriting it.
        if (!s.SubListFI.isEmpty() && e.path == s.SubListFI)
            s.SubListFileUnreadable = true;
        // A row for DefaultNumber is added unless one exists, matched ignoring case so it is never
        // doubled; the built-in modem definitions fill an empty list.
        bool hasDefault = false;
        for (const SubEntry &row : std::as_const(s.SubList))
            hasDefault = hasDefault || row.ONumber.compare(DefaultNumber, Qt::CaseInsensitive) == 0;
        if (!hasDefault)
            s.SubList.append(SubEntry{DefaultNumber, NoScript});
        if (s.ModemDefs.isEmpty())
            s.ModemDefs.append(BuiltInModemDefs());
    }

    // getText reads PrefsFolderForApp, so it is set before the file is loaded.
    s.PrefsFolderForApp = paths.preferencesFolder();
    if (!s.PrefsFolderForApp.isEmpty()) {
        // Oldest to older first, then older to current, so a folder holding only the oldest file
        // ends with the current name in one run.
        moveOlderFile(s.PrefsFolderForApp, PrefsFileOldestName, PrefsFileOlderName);
        moveOlderFile(s.PrefsFolderForApp, PrefsFileOlderName, PrefsFileName);
    }

    // A fresh object, so nothing from an earlier read survives and no file is bound until getText.
    s.MPF = prefFileItem();
    int result = 0;
    try {
        result = s.MPF.getText(PrefsFileName);
    } catch (const FileError &e) {
        WriteToConsole(QStringLiteral("Settings file could not be read: ") + QString::fromLocal8Bit(e.what()));
        s.PrefsFileUnreadable = true;
        result = -1;
    }

    // No file yet: the first-run values, and WritePrefs creates the file at once.
    if (result == 1) {
        setFirstRunValues(sides.protocols);
        s.SMTPPassword.clear();
        WritePrefs(sides);
    } else if (result == -1) {
        // Nothing could be read: the first-run values, and the file stays as it is.
        setFirstRunValues(sides.protocols);
        readPassword();
    } else {
        for (const SettingKey &key : MainSettingKeys()) {
            // The version text is never read; WritePrefs writes the current one each time.
            if (!std::holds_alternative<VersionText>(key.target))
                setTarget(key, readValue(s.MPF, key), sides.protocols);
        }
        readPassword();
        // These texts fall back to their built-in defaults when they come out empty.
        if (s.CIDSpeech.isEmpty())
            s.CIDSpeech = DefaultCIDSpeech;
        if (s.SMTPSubject.isEmpty())
            s.SMTPSubject = DefaultSMTPSubject;
        if (s.SMTPEmailText.isEmpty())
            s.SMTPEmailText = DefaultSMTPEmailText();
        s.MainColWidths = ColumnWidthsFromFile(s.MainColWidths);
        // A height below the main window's minimum is replaced by the window's current height.
        if (windows && s.MainHeight < windows->mainMinimumHeight())
            s.MainHeight = windows->geometry().mainHeight;
        s.NumberFormats.append(ReadNumberFormats(s.MPF));
    }

    // PortNumber is the name's position in the current port list, matched ignoring case; it stays
    // -1 when the port is absent or no port catalogue is known.
    s.PortNumber = -1;
    const QStringList ports = services().serialPorts ? services().serialPorts->portNames() : QStringList();
    for (qsizetype i = 0; i < ports.size(); ++i) {
        if (ports.at(i).compare(s.PortName, Qt::CaseInsensitive) == 0) {
            s.PortNumber = int(i);
            break;
        }
    }
    // A port that is not present now keeps its name, so that the modem is found again once it is
    // back (a USB modem plugged in later); only a file without a port names none.
    if (s.PortName.isEmpty())
        s.PortName = QStringLiteral("none");

    s.IsQuitting = false;
}

PrefsWriteOutcome WritePrefs(const PrefsSides &sides)
{
    State &s = state();
    PrefsWriteOutcome outcome;

    // The credential store first: it may take a while to answer, and the files are then written
    // from one state.
    storePassword(outcome);

    if (s.SubListFileUnreadable) {
        WriteToConsole(QStringLiteral("Number-to-script list not written, it could not be read at start: ")
                       + s.SubListFI);
    } else {
        try {
            WriteSubList();
        } catch (const FileError &e) {
            WriteToConsole(QStringLiteral("Number-to-script list not written: ") + QString::fromLocal8Bit(e.what()));
        }
    }

    // The structure is rebuilt from scratch, so only the table's keys, the plain password item and
    // what WriteNumberFormats writes reach the file.
    s.MPF.Reset();
    for (const SettingKey &key : MainSettingKeys()) {
        if (std::holds_alternative<VersionText>(key.target))
            s.MPF.writeString(SectionMain, key.key, PrefsVersionText());
        else
            writeValue(s.MPF, key, valueToWrite(key, sides));
    }
    // The plain password is written only while the store has not yet taken it.
    if (!s.SMTPPasswordInFile.isEmpty())
        s.MPF.writeString(SectionMain, KeyLegacySMTPPassword, s.SMTPPasswordInFile);
    WriteNumberFormats(s.MPF, s.NumberFormats);

    // The structure is still rebuilt in memory, but a file that could not be read at start is
    // never overwritten; the outcome still carries the password result.
    if (s.PrefsFileUnreadable) {
        WriteToConsole(QStringLiteral("Settings file not written, it could not be read at start"));
        return outcome;
    }
    try {
        s.MPF.putText();
    } catch (const FileError &e) {
        WriteToConsole(QStringLiteral("Settings file not written: ") + QString::fromLocal8Bit(e.what()));
    }
    return outcome;
}

}  // namespace Globals

Globals::SettingValue PrefsProtocolSide::protocolSetting(Globals::ProtocolSetting which) const
{
    // A null field pointer gives an empty SettingValue.
    return std::visit([](const auto *field) { return field ? Globals::SettingValue(*field) : Globals::SettingValue(); },
                      protocolField(which));
}

QString PrefsProtocolSide::protocolText(Globals::ProtocolSetting which) const
{
    return Globals::asString(protocolSetting(which));
}

// The value is converted to the field's type; a null field pointer leaves everything untouched.
void PrefsProtocolSide::setProtocolSetting(Globals::ProtocolSetting which, const Globals::SettingValue &value)
{
    const Field field = protocolField(which);
    if (int *const *number = std::get_if<int *>(&field); number && *number)
        **number = Globals::asInt(value);
    else if (QString *const *text = std::get_if<QString *>(&field); text && *text)
        **text = Globals::asString(value);
}
