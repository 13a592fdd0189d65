#pragma once

// Handing a caught exception to the application's central error reporting (the ErrorHandler in
// Globals::services()).

#include "platform/ErrorHandler.h"

#include <QString>

#include <exception>

namespace Globals {

// Hands the exception to the installed handler; without one, writes "Error in <location>: <what>"
// to the application log.
void HandleError(std::exception_ptr error, const QString &location);

// The description of an exception: what() of a standard exception, otherwise a fixed text.
QString ExceptionText(const std::exception_ptr &error);

}  // namespace Globals
