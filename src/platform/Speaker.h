#pragma once

// Spoken announcements through the desktop's speech synthesizer.

#include <QString>

class Speaker
{
public:
    enum class Availability {
        Pending,      // the engine is not made yet; what is said now is spoken once it is ready
        Available,    // an engine with a voice
        Unavailable,  // no engine or no voice: nothing is ever spoken
    };

    virtual ~Speaker() = default;

    virtual Availability availability() const = 0;

    // Starts speaking the text with the default voice and returns at once. Text said while the
    // engine is Pending waits for it; text said while it is Unavailable is dropped.
    virtual void say(const QString &text) = 0;
};
