#include "shell/PrefsWindows.h"

#include "shell/wMain.h"
#include "shell/wSmallCID.h"
#include "sources/KITEProtocol.h"
#include "sources/NCIDClientProtocol.h"
#include "sources/NCIDServerProtocol.h"
#include "sources/YACClientProtocol.h"

namespace {

int asInt(const Globals::SettingValue &value)
{
    if (const int *i = std::get_if<int>(&value))
        return *i;
    if (const QString *s = std::get_if<QString>(&value))
        return s->trimmed().toInt();
    if (const bool *b = std::get_if<bool>(&value))
        return *b ? 1 : 0;
    return 0;
}

QString asText(const Globals::SettingValue &value)
{
    if (const QString *s = std::get_if<QString>(&value))
        return *s;
    if (const int *i = std::get_if<int>(&value))
        return QString::number(*i);
    return QString();
}

} // namespace

ShellPrefsWindows::ShellPrefsWindows(wMain &main, wSmallCID &mini)
    : mMain(main)
    , mMini(mini)
{
}

PrefsWindowSide::Geometry ShellPrefsWindows::geometry() const
{
    Geometry g;
    g.mainTop = mMain.y();
    g.mainLeft = mMain.x();
    g.mainHeight = mMain.contentHeight();
    g.columnWidths = mMain.columnWidths();
    g.smallTop = mMini.y();
    g.smallLeft = mMini.x();
    return g;
}

int ShellPrefsWindows::mainMinimumHeight() const
{
    return wMain::smallestContentHeight();
}

Globals::SettingValue ShellPrefsWindows::protocolSetting(Globals::ProtocolSetting which) const
{
    using P = Globals::ProtocolSetting;
    switch (which) {
    case P::KITEServerListenPort:
        return int(mMain.KITEServer->ListenPort);
    case P::NCIDServerServerPort:
        return int(mMain.myNCIDServer->ServerPort);
    case P::KITEClientClientServerIP:
        return mMain.KITEClient->ClientServerIP;
    case P::KITEClientClientServerPort:
        return int(mMain.KITEClient->ClientServerPort);
    case P::KITEClientListenPort:
        return int(mMain.KITEClient->ListenPort);
    case P::KITEClientClientResubscribeTime:
        return int(mMain.KITEClient->ClientResubscribeTime);
    case P::NCIDClientClientServerIP:
        return mMain.myNCIDClient->ClientServerIP;
    case P::NCIDClientClientServerPort:
        return int(mMain.myNCIDClient->ClientServerPort);
    case P::YACClientClientListenPort:
        return int(mMain.myYACClient->ClientListenPort);
    }
    return {};
}

void ShellPrefsWindows::setProtocolSetting(Globals::ProtocolSetting which, const Globals::SettingValue &value)
{
    using P = Globals::ProtocolSetting;
    switch (which) {
    case P::KITEServerListenPort:
        mMain.KITEServer->ListenPort = asInt(value);
        break;
    case P::NCIDServerServerPort:
        mMain.myNCIDServer->ServerPort = asInt(value);
        break;
    case P::KITEClientClientServerIP:
        mMain.KITEClient->ClientServerIP = asText(value);
        break;
    case P::KITEClientClientServerPort:
        mMain.KITEClient->ClientServerPort = asInt(value);
        break;
    case P::KITEClientListenPort:
        mMain.KITEClient->ListenPort = asInt(value);
        break;
    case P::KITEClientClientResubscribeTime:
        mMain.KITEClient->ClientResubscribeTime = asInt(value);
        break;
    case P::NCIDClientClientServerIP:
        mMain.myNCIDClient->ClientServerIP = asText(value);
        break;
    case P::NCIDClientClientServerPort:
        mMain.myNCIDClient->ClientServerPort = asInt(value);
        break;
    case P::YACClientClientListenPort:
        mMain.myYACClient->ClientListenPort = asInt(value);
        break;
    }
}
