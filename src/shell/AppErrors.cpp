#include "shell/AppErrors.h"

#include "records/Globals.h"

#include <QThread>

using namespace Qt::StringLiterals;

AppErrors::AppErrors(std::function<void()> quit_, QObject *parent)
    : QObject(parent)
    , quit(std::move(quit_))
{
}

AppErrors::~AppErrors() = default;

void AppErrors::HandleError(std::exception_ptr error, const QString &location)
{
    HandleError(std::move(error), location, true);
}

void AppErrors::HandleError(std::exception_ptr error, const QString &location, bool show)
{
    if (QThread::currentThread() != thread()) {
        // The stack is taken here, where the exception was caught, not on the event loop.
        const RuntimeExceptionInfo exception = Globals::DescribeCaughtException(error);
        QMetaObject::invokeMethod(
            this, [this, exception, location, show] { HandleError(exception, location, show); }, Qt::QueuedConnection);
        return;
    }
    RuntimeExceptionInfo exception;
    try {
        exception = Globals::DescribeCaughtException(error);
    } catch (...) {
        exception = {ExceptionKind::Other, QStringLiteral("an exception of an unknown kind"), 0, {}};
    }
    HandleError(exception, location, show);
}

void AppErrors::HandleError(const RuntimeExceptionInfo &exception, const QString &location, bool show)
{
    if (handling) {
        // Reached again from inside the report: the log only, never a second round.
        try {
            Globals::WriteExceptionToLog(exception, location);
        } catch (...) {
        }
        return;
    }
    handling = true;
    try {
        report(exception, location, show);
    } catch (...) {
        try {
            Globals::WriteExceptionToLog(Globals::DescribeCaughtException(std::current_exception()),
                                         u"App:HandleError"_s);
        } catch (...) {
        }
    }
    handling = false;
}

void AppErrors::report(const RuntimeExceptionInfo &exception, const QString &location, bool show)
{
    Globals::WriteExceptionToLog(exception, location);
    if (!show)
        return;
    if (!errorWindow) {
        errorWindow = std::make_unique<wRTError>();
        if (quit)
            errorWindow->Quit = quit;
    }
    errorWindow->ShowError(Globals::ExceptionKindText(exception), location, exception);
}
