#pragma once

// What the settings read from and write to the live windows.

#include "records/Prefs.h"

class wMain;
class wSmallCID;

class ShellPrefsWindows final : public PrefsWindowSide
{
public:
    // Both windows must outlive this object.
    ShellPrefsWindows(wMain &main, wSmallCID &mini);

    // Positions are the windows' own (frame included), as they are placed again at start.
    Geometry geometry() const override;
    int mainMinimumHeight() const override;

private:
    wMain &mMain;
    wSmallCID &mMini;
};
