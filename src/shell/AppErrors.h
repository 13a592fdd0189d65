#pragma once

// The application's central error handling: every exception that code catches with a catch-all,
// that a guarded handler throws or that reaches the event loop ends here. It is written with a
// stack dump to the application log and shown in the error window, and the program runs on.

#include "records/ErrorHandler.h"
#include "records/RuntimeException.h"
#include "shell/wRTError.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class AppErrors final : public QObject, public ErrorHandler
{
    Q_OBJECT

public:
    // `quit` ends the program when the error window is closed; empty: QCoreApplication::exit(0).
    explicit AppErrors(std::function<void()> quit = {}, QObject *parent = nullptr);
    ~AppErrors() override;

    // Logs the exception and shows the report (show true).
    void HandleError(std::exception_ptr error, const QString &location) override;
    // Writes the log lines; with show also the report in the error window, which is created on
    // the first report and reused for every later one. Returns without waiting for the user.
    // Called on another thread, the work is posted to this object's thread. An exception thrown
    // while one is handled is written to the log only, under the location "App:HandleError".
    void HandleError(std::exception_ptr error, const QString &location, bool show);
    // The same for an exception already described (its stack as it should be reported).
    void HandleError(const RuntimeExceptionInfo &exception, const QString &location, bool show);

    // The error window; none until the first report is shown. Never cleared.
    wRTError *ErrorWindowPTR() const { return errorWindow.get(); }

private:
    void report(const RuntimeExceptionInfo &exception, const QString &location, bool show);

    std::function<void()> quit;
    std::unique_ptr<wRTError> errorWindow;
    bool handling = false;
};
