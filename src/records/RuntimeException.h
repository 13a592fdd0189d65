#pragma once

// Runtime exceptions as the error report sees them: a kind, a message, an error number and the
// call stack. The program's own exception types remember the stack where they were made; for any
// other exception the stack is taken where it is caught.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <exception>
#include <memory>
#include <utility>
#include <vector>

// The kinds the report tells apart, tested in this order.
enum class ExceptionKind {
    TypeMismatch,  // std::bad_cast (and std::bad_any_cast), std::bad_variant_access, std::bad_typeid
    NilObject,     // std::bad_weak_ptr, std::bad_function_call
    OutOfBounds,   // std::out_of_range
    Other,         // everything else
};

// The call stack of one moment: the return addresses, innermost first. Cheap to take; the frames
// are turned into text only when asked.
class StackTrace
{
public:
    StackTrace() = default;
    // The current stack, leaving out the `skip` innermost frames of the caller's own code
    // (0: starting with the function that takes it). At most MaxFrames frames.
    [[gnu::noinline]] static StackTrace Capture(int skip = 0);
    static constexpr int MaxFrames = 128;

    bool isEmpty() const { return addresses.empty(); }
    qsizetype size() const { return qsizetype(addresses.size()); }
    // One text per frame: "function at file:line", or what is known of it.
    QStringList Frames() const;

private:
    std::vector<const void *> addresses;
};

// The constructors of the kinds below are always inlined, so that the stack a RuntimeException
// takes starts in the code that made the exception, whatever the build's optimisation.
#define RMX_EXCEPTION_CONSTRUCTOR [[gnu::always_inline]] inline

// The program's own runtime exception: what() is the message in UTF-8. Copies share the stack.
class RuntimeException : public std::exception
{
public:
    [[gnu::noinline]] explicit RuntimeException(QString message = {}, qint32 errorNumber = 0);
    const char *what() const noexcept override;

    virtual ExceptionKind Kind() const { return ExceptionKind::Other; }
    const QString &Message() const noexcept { return message; }
    qint32 ErrorNumber() const noexcept { return errorNumber; }
    // The stack where the exception was made (its constructor's caller first).
    const StackTrace &Stack() const noexcept { return *stack; }

private:
    QString message;
    QByteArray utf8;
    qint32 errorNumber;
    std::shared_ptr<const StackTrace> stack;
};

// A value was not of the type the code needed.
class TypeMismatchException : public RuntimeException
{
public:
    RMX_EXCEPTION_CONSTRUCTOR explicit TypeMismatchException(QString message = {}, qint32 errorNumber = 0)
        : RuntimeException(std::move(message), errorNumber)
    {
    }
    ExceptionKind Kind() const override { return ExceptionKind::TypeMismatch; }
};

// An object the code needed was not there.
class NilObjectException : public RuntimeException
{
public:
    RMX_EXCEPTION_CONSTRUCTOR explicit NilObjectException(QString message = {}, qint32 errorNumber = 0)
        : RuntimeException(std::move(message), errorNumber)
    {
    }
    ExceptionKind Kind() const override { return ExceptionKind::NilObject; }
};

// An index or position outside its list, text or buffer.
class OutOfBoundsException : public RuntimeException
{
public:
    RMX_EXCEPTION_CONSTRUCTOR explicit OutOfBoundsException(QString message = {}, qint32 errorNumber = 0)
        : RuntimeException(std::move(message), errorNumber)
    {
    }
    ExceptionKind Kind() const override { return ExceptionKind::OutOfBounds; }
};

// What the error report reads of an exception.
struct RuntimeExceptionInfo
{
    ExceptionKind kind = ExceptionKind::Other;
    QString message;
    qint32 errorNumber = 0;
    QStringList stack;  // one text per frame, innermost first; may be empty
};

namespace Globals {

// Kind, message and error number of an exception; the stack when the exception carries one (the
// program's own types), otherwise empty. The message is what() for a standard exception; the error
// number is the code of a std::system_error, the file error code of a FileError, otherwise 0.
// An exception that is no std::exception is of the other kind with a fixed message.
RuntimeExceptionInfo DescribeException(const std::exception_ptr &error);

// The log line of the exception's kind, such as "RUNTIME EXCEPTION: OOB in <location>".
QString ExceptionLogLine(const RuntimeExceptionInfo &info, const QString &location);

// The kind text of the report, such as "OOB" or "URE:<message> (<error number>)".
QString ExceptionKindText(const RuntimeExceptionInfo &info);

// The stack dump lines of the log: "Stack Dump Not Available", or "Stack Dump Start---", one
// "[i] frame" line per frame and "Stack Dump End---".
QStringList StackDumpLogLines(const QStringList &stack);

// Writes the exception's log line and its stack dump to the application log.
void WriteExceptionToLog(const RuntimeExceptionInfo &info, const QString &location);

// Describes the exception and, when it carries no stack, takes the stack of the caller (the place
// that caught it), leaving out `skip` frames more.
[[gnu::noinline]] RuntimeExceptionInfo DescribeCaughtException(const std::exception_ptr &error, int skip = 0);

}  // namespace Globals
