#pragma once

#include "platform/Clock.h"

#include <QDateTime>

// The system's wall clock.
class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
};
