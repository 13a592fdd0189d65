#pragma once

#include "platform/Alerts.h"

// Alerts shown as Qt message boxes, titled with the program's name and centred on the screen.
class MessageBoxAlerts final : public Alerts
{
public:
    // Window-modal to nothing and deleted when closed, so the event loop goes on while it is up.
    void showStandardAlert(const QString &message, const QString &explanation) override;
    // Application-modal, answered in a nested event loop.
    Answer runCautionAlert(const QString &message, const QString &explanation, const QString &action,
                           const QString &other) override;
};
