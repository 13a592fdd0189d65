#pragma once

#include "platform/Alerts.h"

// Alerts shown as Qt message boxes. Each one is window-modal to nothing and deletes itself when
// closed, so the event loop goes on while it is up.
class MessageBoxAlerts final : public Alerts
{
public:
    void showStandardAlert(const QString &message, const QString &explanation) override;
};
