#pragma once

#include <QDateTime>

// The wall clock, to the whole second. Tests replace it to set the time.
class Clock
{
public:
    virtual ~Clock() = default;
    // The current local date and time, milliseconds cut off.
    virtual QDateTime now() const = 0;
};
