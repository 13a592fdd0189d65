#pragma once

#include <QString>

class Alerts
{
public:
    virtual ~Alerts() = default;

    // A one-button alert with the information icon: the message as its main text, the explanation
    // below it, and "OK". It does not block the caller: the alert stays up until the user closes it.
    virtual void showStandardAlert(const QString &message, const QString &explanation) = 0;

    // Which button answered a caution alert.
    enum class Answer {
        Action,  // the button named by the caller ("Save")
        Cancel,  // the platform's standard Cancel, also Return, Escape and closing the alert
        Other,   // the second button named by the caller ("Don't Save")
    };

    // A modal alert with the caution (warning) icon: the message as its main text, the explanation
    // below it, and three buttons: `action`, the platform's standard Cancel and `other`. Cancel is
    // the default button. Returns the answer once the user has given it; the event loop runs
    // meanwhile, but the program's windows take no input.
    virtual Answer runCautionAlert(const QString &message, const QString &explanation, const QString &action,
                                   const QString &other) = 0;
};
