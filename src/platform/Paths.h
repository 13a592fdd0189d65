#pragma once

#include <QString>

// Where the program keeps its files.
class Paths
{
public:
    virtual ~Paths() = default;
    // The folder that holds the preferences file.
    virtual QString preferencesFolder() const = 0;
    // The per-user data folder in which the program's "RingmarkX" data folder lies
    // (empty when there is none that can be used).
    virtual QString applicationSupportFolder() const = 0;
    // The user's documents folder: where the data folder goes when the one above is unusable.
    virtual QString documentsFolder() const = 0;
    // The folder that holds the application log and the modem log.
    virtual QString logsFolder() const = 0;
};
