#pragma once

// The application's unhandled-exception event: where code that catches an exception it can't
// handle itself hands it on. The shell's central error reporting implements it and main.cpp
// installs it in Globals::services().errorHandler.

#include <QString>

#include <exception>

class ErrorHandler
{
public:
    virtual ~ErrorHandler() = default;
    // `location` names the code that caught the exception, such as "RingmarkX:PrepareDB".
    virtual void HandleError(std::exception_ptr error, const QString &location) = 0;
};
