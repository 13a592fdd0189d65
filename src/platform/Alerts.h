#pragma once

#include <QString>

// A one-button alert with the information icon: the message as its main text, the explanation
// below it, and "OK". It does not block the caller: the alert stays up until the user closes it.
class Alerts
{
public:
    virtual ~Alerts() = default;
    virtual void showStandardAlert(const QString &message, const QString &explanation) = 0;
};
