/*
 * Defines the main section's settings table and reads and writes the NUMBERFORMATS section of a
 * preferences file. MainSettingKeys lists one entry per key: its name, its encoding, where its
 * value lives, and two values that differ for some text and seconds keys. A value lives in a State
 * member, in a protocol setting held by the protocol objects, or in the version text.
 * ReadNumberFormats and WriteNumberFormats store the formats as a last-index count plus one
 * numbered key per format, and each reverses the other.
 */
#include "records/SettingsTable.h"

#include "records/DataFolder.h"
#include "records/PrefFile.h"

namespace Globals {

// A function rather than a constant so that the table can take it as a value; the %…% markers stay
// in the text as written.
QString DefaultSMTPEmailText()
{
    return QStringLiteral("Time: %CIDTIME%\nName: %CIDNAME%\nPH.#: %CIDNUMBER%");
}

const QList<SettingKey> &MainSettingKeys()
{
    using E = Encoding;
    using P = ProtocolSetting;
    using L = QLatin1StringView;
    // Only the first call's copy of this text reaches the table, because the list below is built
    // once.
    const QString broadcast = QStringLiteral("255.255.255.255");
    // A function-local static, so the list is built on the first call and shared afterwards. The
    // Version entry has no State member and empty values; its value is the version text
    // (PrefsVersionText). Entries naming a ProtocolSetting are kept in the protocol objects, not
    // in State.
    static const QList<SettingKey> keys{
        {L("Version"), E::Text, VersionText{}, {}, {}},
        {L("CallShow"), E::Boolean, &State::CallShow, true, true},
        {L("HasCIDModem"), E::Boolean, &State::HasCIDModem, false, false},
        {L("KITEServer"), E::Boolean, &State::KITEServer, false, false},
        {L("KITEServer.ListenPort"), E::Integer, P::KITEServerListenPort, 4550, 4550},
        {L("NCIDServer"), E::Boolean, &State::NCIDServer, false, false},
        {L("NCIDServer.ServerPort"), E::Integer, P::NCIDServerServerPort, 3333, 3333},
        {L("NCIDServerSendCallsToClients"), E::Boolean, &State::NCIDServerSendCallsToClients, false, false},
        {L("NCIDServerNumberCallsToSend"), E::Integer, &State::NCIDServerNumberCallsToSend, 10, 10},
        {L("KITEClient"), E::Boolean, &State::KITEClient, false, false},
        {L("KITEClient.ClientServerIP"), E::Text, P::KITEClientClientServerIP, broadcast, broadcast},
        {L("KITEClient.ClientServerPort"), E::Integer, P::KITEClientClientServerPort, 4550, 4550},
        {L("KITEClient.ListenPort"), E::Integer, P::KITEClientListenPort, 4551, 4551},
        {L("KITEClient.ClientResubscribeTime"), E::Integer, P::KITEClientClientResubscribeTime, 300, 300},
        {L("KITEClientLogCalls"), E::Boolean, &State::KITEClientLogCalls, true, true},
        {L("NCIDClient"), E::Boolean, &State::NCIDClient, false, false},
        {L("NCIDClient.ClientServerIP"), E::Text, P::NCIDClientClientServerIP, broadcast, broadcast},
        {L("NCIDClient.ClientServerPort"), E::Integer, P::NCIDClientClientServerPort, 3333, 3333},
        {L("NCIDClientLogCalls"), E::Boolean, &State::NCIDClientLogCalls, false, false},
        {L("NCIDClientAcceptCalls"), E::Boolean, &State::NCIDClientAcceptCalls, true, true},
        {L("YACClient"), E::Boolean, &State::YACClient, false, false},
        {L("YACClient.ClientListenPort"), E::Integer, P::YACClientClientListenPort, 10629, 10629},
        {L("YACClientLogCalls"), E::Boolean, &State::YACClientLogCalls, true, true},
        {L("EmailAddr"), E::Text, &State::EmailAddr, QString(), QString()},
        {L("EmailFromAddr"), E::Text, &State::EmailFromAddr, QString(), QString()},
        {L("ShouldSpeak"), E::Boolean, &State::ShouldSpeak, false, false},
        {L("CIDSpeech"), E::Text, &State::CIDSpeech, QString(DefaultCIDSpeech), QString()},
        {L("LoadCalls"), E::Boolean, &State::LoadCalls, true, true},
        {L("SendEMail"), E::Boolean, &State::SendEmail, false, false},
        {L("SMTPServer"), E::Text, &State::SMTPServer, QString(), QString()},
        {L("SMTPPort"), E::Integer, &State::SMTPPort, 25, 25},
        {L("SMTPSecure"), E::Boolean, &State::SMTPSecure, false, false},
        {L("SMTPUserName"), E::Text, &State::SMTPUserName, QString(), QString()},
        {L("SMTPSubject"), E::Base64Text, &State::SMTPSubject, QString(DefaultSMTPSubject), QString()},
        {L("SMTPEmailText"), E::Base64Text, &State::SMTPEmailText, DefaultSMTPEmailText(), QString()},
        {L("MainTop"), E::Integer, &State::MainTop, 60, 60},
        {L("MainLeft"), E::Integer, &State::MainLeft, 40, 40},
        {L("MainHeight"), E::Integer, &State::MainHeight, 345, 345},
        {L("MainColWidths"), E::Text, &State::MainColWidths, QStringLiteral("150,150,150,0,0,0"),
         QStringLiteral("150,150,150")},
        {L("SmallTop"), E::Integer, &State::SmallTop, -9999, -9999},
        {L("SmallLeft"), E::Integer, &State::SmallLeft, -9999, -9999},
        {L("PortName"), E::Text, &State::PortName, QStringLiteral("none"), QString()},
        {L("AutoHide"), E::Boolean, &State::AutoHide, false, false},
        {L("AutoHideSeconds"), E::Integer, &State::AutoHideSeconds, 15, 0},
        {L("ClearSeconds"), E::Integer, &State::ClearMainDisplaySeconds, 15, 0},
        {L("ClearMainDisplay"), E::Boolean, &State::ClearMainDisplay, true, true},
        {L("InitString"), E::Text, &State::InitString, QStringLiteral("ats0=0#cid=1"), QString()},
        {L("DeInitString"), E::Text, &State::DeInitString, QStringLiteral("ats0=0#cid=0"), QString()},
        {L("ResetModemAfterEveryCall"), E::Boolean, &State::ResetModemAfterEveryCall, false, false},
        {L("ModemName"), E::Text, &State::ModemName, QString(), QString()},
        {L("LastScript"), E::Text, &State::LastScript, QString(NoScript), QString()},
        {L("ReformatName"), E::Boolean, &State::ReformatName, true, true},
        {L("SendConvertedToClient"), E::Boolean, &State::SendConvertedToClient, true, true},
        {L("SendFormattedNumberToClient"), E::Boolean, &State::SendFormattedNumberToClient, true, true},
        {L("ShowBig"), E::Boolean, &State::ShowBig, true, true},
    };
    return keys;
}

QStringList ReadNumberFormats(const prefFileItem &file)
{
    // The count comes from the file: bound it before it drives the loop.
    const int last = qMin(file.readInteger(SectionNumberFormats, KeyNumberFormatsCount, -1), MaxNumberFormats - 1);
    QStringList formats;
    for (int i = 0; i <= last; ++i)
        formats.append(file.readItem(SectionNumberFormats, KeyFormatPrefix + QString::number(i)));
    return formats;
}

void WriteNumberFormats(prefFileItem &file, const QStringList &formats)
{
    // Storing size minus one keeps the last-index rule: three formats store 2 with keys ending in
    // 0, 1 and 2, and an empty list stores -1.
    file.writeInteger(SectionNumberFormats, KeyNumberFormatsCount, int(formats.size()) - 1);
    for (qsizetype i = 0; i < formats.size(); ++i)
        file.writeItem(SectionNumberFormats, KeyFormatPrefix + QString::number(i), formats.at(i));
}

}  // namespace Globals
