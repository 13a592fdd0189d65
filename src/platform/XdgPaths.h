#pragma once

#include "platform/Paths.h"

#include <QString>

// The XDG base directories of a Linux desktop:
//   preferences  $XDG_CONFIG_HOME          (default ~/.config)
//   data         $XDG_DATA_HOME            (default ~/.local/share)
//   logs         $XDG_STATE_HOME/RingmarkX (default ~/.local/state/RingmarkX)
//   documents    the desktop's documents folder (default ~/Documents)
// Each folder is created when it is missing and asked for.
class XdgPaths final : public Paths
{
public:
    QString preferencesFolder() const override;
    QString applicationSupportFolder() const override;
    QString documentsFolder() const override;
    QString logsFolder() const override;
};
