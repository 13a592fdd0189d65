#include "shell/PrefsWindows.h"

#include "shell/wMain.h"
#include "shell/wSmallCID.h"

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
