#include "records/Guarded.h"

#include "records/ErrorHandler.h"
#include "records/RuntimeException.h"

namespace Globals {

namespace {

// The log lines of an exception that is not handled further. Nothing may escape from here.
void logOnly(const std::exception_ptr &error, const QString &location) noexcept
{
    try {
        WriteExceptionToLog(DescribeCaughtException(error, 1), location);
    } catch (...) {
        // Nothing is left to report with.
    }
}

}  // namespace

void HandleCaughtException(std::exception_ptr error, const QString &location) noexcept
{
    thread_local bool handling = false;
    if (handling) {
        logOnly(error, location);
        return;
    }
    handling = true;
    try {
        HandleError(std::move(error), location);
    } catch (...) {
        logOnly(std::current_exception(), location);
    }
    handling = false;
}

}  // namespace Globals
