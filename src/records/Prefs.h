#pragma once

// Reading and writing the settings: the preferences file "com.larkspur.Ringmark" in the
// preferences folder (keys in records/SettingsTable.h), the number-to-script list file, the
// number formats and the SMTP password, which lives only in the credential store.

#include "records/SettingsTable.h"

#include <QLatin1StringView>
#include <QString>

#include <variant>

class Paths;

// What the settings need of the live windows, implemented by the program's shell.
class PrefsWindowSide
{
public:
    virtual ~PrefsWindowSide() = default;

    struct Geometry
    {
        int mainTop = 0;
        int mainLeft = 0;
        int mainHeight = 0;
        QString columnWidths;  // the call list's widths, comma-separated, as the list takes them
        int smallTop = 0;      // the mini window's last position
        int smallLeft = 0;
    };
    // The live windows, as the settings are written from them.
    virtual Geometry geometry() const = 0;
    // The main window's smallest height.
    virtual int mainMinimumHeight() const = 0;
};

// What the settings need of the call sources' protocol objects, implemented by their owner.
class PrefsProtocolSide
{
public:
    virtual ~PrefsProtocolSide() = default;

    // Where a setting of a protocol object is kept: an int for the ports and the resubscription
    // time, a QString for the addresses; null for a value that names no setting.
    using Field = std::variant<int *, QString *>;
    virtual Field protocolField(Globals::ProtocolSetting which) const = 0;

    // The setting's value, as its field holds it; and as the text that edits it.
    Globals::SettingValue protocolSetting(Globals::ProtocolSetting which) const;
    QString protocolText(Globals::ProtocolSetting which) const;
    // Stores the value in the setting's field; a number given as text is read as a number.
    void setProtocolSetting(Globals::ProtocolSetting which, const Globals::SettingValue &value);
};

namespace Globals {

// Where the settings that are not kept in Globals live; either may be null (then the first-run
// values are written for them and what is read for them is dropped).
struct PrefsSides
{
    const PrefsWindowSide *windows = nullptr;
    PrefsProtocolSide *protocols = nullptr;
};

// The credential-store entry of the SMTP password.
inline constexpr QLatin1StringView SecretStoreService{"RingmarkX"};
inline constexpr QLatin1StringView SMTPPasswordSecretKey{"SMTPPassword"};

// The value of "Version": the program's version, " (build ", the build number and ")".
QString PrefsVersionText();

// Start-up: prepares the data folder and its lists (ReadPrefsPreparation), moves an older
// preferences file to the current name (never over an existing file), then reads every setting of
// the settings table into Globals and the protocol objects, the number formats and the SMTP
// password; on the first run (no preferences file) sets the first-run values and writes the files
// at once. Then looks the serial port up by name and clears IsQuitting.
//
// A file that can't be read is logged and the program goes on with the first-run values; that
// file is then not replaced during the run. Nothing waits for the credential store: with e-mail on,
// the password is asked for and comes later (records/SMTPPassword.h); with e-mail off the store is
// not asked. A password that can't be read is logged and stays unknown: it is never replaced by an
// empty one. A plain password found in an older file is in use at once; it is handed to the store
// and taken out of the file only once the store has answered that it holds it.
void ReadPrefs(const Paths &paths, const PrefsSides &sides);

// What a write of the settings could not do that the user should hear of.
struct PrefsWriteOutcome
{
    // The credential store refused the SMTP password (no keyring running, a locked or missing
    // collection, no store at all). The password stays in Globals for the run, so that e-mail
    // still logs in until the program quits; it is never written anywhere else.
    bool passwordRefused = false;
    QString passwordError;  // the store's reason; never holds the password
};

// Writes every setting: the SMTP password to the credential store (only when it changed, and an
// empty one never over a password that could not be read), the number-to-script list file, and
// the preferences file with section MAIN (geometry from the live windows, ports and addresses from
// the protocol objects) and NUMBERFORMATS. Each file that can't be written is logged and the
// others are still written; nothing is thrown. A password the store refused is logged with the
// store's reason and reported in the outcome.
PrefsWriteOutcome WritePrefs(const PrefsSides &sides);

// The first-run value of an integer setting of the settings table, such as a window's place when
// the stored one is of no use; 0 for a member that no key is read into.
int FirstRunValue(int State::*setting);

// The widths rule: the first three fields of a stored widths text, each followed by ",", then
// "0,0,0" ("200,120,90,10,10,10" gives "200,120,90,0,0,0"; missing fields are empty).
QString ColumnWidthsFromFile(const QString &stored);

}  // namespace Globals
