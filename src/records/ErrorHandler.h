#pragma once

// Where code that catches an exception of its own hands it on: the application's central error
// reporting, which a higher layer installs in Globals::services().errorHandler.

#include <QString>

#include <exception>

class ErrorHandler
{
public:
    virtual ~ErrorHandler() = default;
    // `location` names the code that caught the exception, such as "RingmarkX:PrepareDB".
    virtual void HandleError(std::exception_ptr error, const QString &location) = 0;
};

namespace Globals {

// Hands the exception to the installed handler; without one, writes "Error in <location>: <what>"
// to the application log.
void HandleError(std::exception_ptr error, const QString &location);

// The description of an exception: what() of a standard exception, otherwise a fixed text.
QString ExceptionText(const std::exception_ptr &error);

} // namespace Globals
