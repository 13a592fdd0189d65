/*
 * Reports exceptions: with a handler installed HandleError passes the exception to it, otherwise
 * it writes the location and ExceptionText's description to the application log.
 */
#include "records/ErrorHandler.h"

#include "records/Globals.h"

namespace Globals {

QString ExceptionText(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("no exception");
    try {
        // Rethrowing is the only way to learn the stored exception's type; ExceptionText itself
        // throws nothing.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("an exception of an unknown kind");
    }
}

void HandleError(std::exception_ptr error, const QString &location)
{
    if (ErrorHandler *handler = services().errorHandler) {
        handler->HandleError(std::move(error), location);
        return;
    }
    WriteToConsole(QStringLiteral("Error in ") + location + QStringLiteral(": ") + ExceptionText(error));
}

}  // namespace Globals
