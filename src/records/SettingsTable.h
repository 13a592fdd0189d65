#pragma once

// The settings table: every key of the preferences file, spelled once, with its encoding, what it
// is read into and written from, the value of the first run and the value a missing key gives.

#include "records/Globals.h"

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

class prefFileItem;

namespace Globals {

// The preferences file in the preferences folder, and the older names it is moved from at start:
// "Ringmark" becomes "com.larkspur.RingmarkX", which becomes "com.larkspur.Ringmark".
inline constexpr QLatin1StringView PrefsFileName{"com.larkspur.Ringmark"};
inline constexpr QLatin1StringView PrefsFileOlderName{"com.larkspur.RingmarkX"};
inline constexpr QLatin1StringView PrefsFileOldestName{"Ringmark"};

// Sections of the preferences file.
inline constexpr QLatin1StringView SectionMain{"MAIN"};
inline constexpr QLatin1StringView SectionNumberFormats{"NUMBERFORMATS"};

// Section NUMBERFORMATS: "NumberFormatsCount" holds the index of the last format (-1: none),
// "Format0", "Format1", ... the formats in list order.
inline constexpr QLatin1StringView KeyNumberFormatsCount{"NumberFormatsCount"};
inline constexpr QLatin1StringView KeyFormatPrefix{"Format"};
// At most this many formats are taken from a file, whatever its count says.
inline constexpr int MaxNumberFormats = 1000;

// An older file may hold the SMTP password in plain text under this key of MAIN; it is moved to
// the credential store and the key removed.
inline constexpr QLatin1StringView KeyLegacySMTPPassword{"SMTPPassword"};

// What an empty spoken text, subject or body becomes when the settings are read; also their
// first-run values. The body's lines are joined by the platform's line end.
inline constexpr QLatin1StringView DefaultCIDSpeech{"Call from %CIDNAME%."};
inline constexpr QLatin1StringView DefaultSMTPSubject{"Call Received"};
QString DefaultSMTPEmailText();

// How a value is kept in the file.
enum class Encoding {
    Boolean,     // "TRUE" or "FALSE"; a missing key gives the missing value, any other text false
    Integer,     // decimal text
    Text,        // unchanged
    Base64Text,  // standard Base64 on one line; the text may hold line breaks
};

// Settings kept on the call sources' protocol objects of the main window, not in Globals; their
// owner says where each is kept (PrefsProtocolSide::protocolField).
enum class ProtocolSetting {
    KITEServerListenPort,             // the KITE server's ListenPort
    NCIDServerServerPort,             // the NCID server's ServerPort
    KITEClientClientServerIP,         // the KITE client's ClientServerIP
    KITEClientClientServerPort,       // the KITE client's ClientServerPort
    KITEClientListenPort,             // the KITE client's ListenPort
    KITEClientClientResubscribeTime,  // the KITE client's ClientResubscribeTime
    NCIDClientClientServerIP,         // the NCID client's ClientServerIP
    NCIDClientClientServerPort,       // the NCID client's ClientServerPort
    YACClientClientListenPort,        // the YAC listener's ClientListenPort
};

// The target of "Version": the program's version text, " (build ", the build number and ")",
// written at every write and never read.
struct VersionText
{
    friend bool operator==(VersionText, VersionText) = default;
};

// What a key is read into and written from. The geometry properties (MainTop, MainLeft,
// MainHeight, MainColWidths, SmallTop, SmallLeft) are read into Globals but written from the live
// windows.
using SettingTarget = std::variant<VersionText, bool State::*, int State::*, QString State::*, ProtocolSetting>;

// A value of the type the encoding holds: bool for Boolean, int for Integer, QString for the two
// texts; none for "Version".
using SettingValue = std::variant<std::monostate, bool, int, QString>;

struct SettingKey
{
    QLatin1StringView key;
    Encoding encoding;
    SettingTarget target;
    SettingValue firstRun;  // set on the first run, when there is no preferences file
    SettingValue missing;   // read when the file exists but lacks the key
};

// The keys of section MAIN, in the order they are written.
const QList<SettingKey> &MainSettingKeys();

// The number formats of section NUMBERFORMATS: the formats 0 to the stored count, an absent
// format key giving the empty text; none when the count is missing, empty or negative; never more
// than MaxNumberFormats.
QStringList ReadNumberFormats(const prefFileItem &file);
// Stores the count (the number of formats minus 1) and the format keys in NUMBERFORMATS.
void WriteNumberFormats(prefFileItem &file, const QStringList &formats);

}  // namespace Globals
