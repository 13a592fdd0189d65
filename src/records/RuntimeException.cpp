// Boost.Stacktrace with the libbacktrace back end, from its shared library.
#define BOOST_STACKTRACE_LINK
#define BOOST_STACKTRACE_USE_BACKTRACE

#include "records/RuntimeException.h"

#include "records/FileError.h"
#include "records/Globals.h"

#include <boost/stacktrace.hpp>

#include <any>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <variant>

// Only the return addresses are kept here, so taking a trace stays cheap; Frames() resolves them
// to text later. Because the trace is counted in frames, this function must not be inlined, and
// the header marks it noinline.
StackTrace StackTrace::Capture(int skip)
{
    StackTrace trace;
    // One more frame to skip: this function's own.
    const boost::stacktrace::stacktrace frames(std::size_t(qMax(skip, 0)) + 1, std::size_t(MaxFrames));
    trace.addresses.reserve(frames.size());
    for (const boost::stacktrace::frame &frame : frames)
        trace.addresses.push_back(frame.address());
    return trace;
}

QStringList StackTrace::Frames() const
{
    QStringList texts;
    texts.reserve(size());
    for (const void *address : addresses) {
        // Symbol and line lookup happens only here, one frame at a time.
        const boost::stacktrace::frame frame(address);
        QString text = QString::fromStdString(boost::stacktrace::to_string(frame));
        // A frame for which the back end finds nothing is shown as its bare address in hexadecimal
        // after "0x", so every address still gives a line.
        if (text.isEmpty())
            text = QStringLiteral("0x") + QString::number(quintptr(address), 16);
        texts.append(text);
    }
    return texts;
}

// utf8 is built from message, which is declared before it and so already set. what() returns a
// pointer into utf8, which is valid for as long as the exception lives. The stack is in a shared
// pointer, so copies of the exception share one trace.
RuntimeException::RuntimeException(QString message_, qint32 errorNumber_)
    : message(std::move(message_))
    , utf8(message.toUtf8())
    , errorNumber(errorNumber_)
    , stack(std::make_shared<const StackTrace>(StackTrace::Capture(1)))
{
}

const char *RuntimeException::what() const noexcept
{
    return utf8.constData();
}

namespace Globals {

namespace {

RuntimeExceptionInfo standard(ExceptionKind kind, const std::exception &e, qint32 errorNumber = 0)
{
    return {kind, QString::fromUtf8(e.what()), errorNumber, {}};
}

}  // namespace

// The exception is rethrown so that the catch order can sort it. RuntimeException comes first, so
// the program's own types keep their Kind() and their stack. std::bad_any_cast is caught as
// std::bad_cast. Both std::system_error and FileError must come before std::exception to keep
// their error numbers. A null pointer gives "no exception" rather than rethrowing.
RuntimeExceptionInfo DescribeException(const std::exception_ptr &error)
{
    if (!error)
        return {ExceptionKind::Other, QStringLiteral("no exception"), 0, {}};
    try {
        std::rethrow_exception(error);
    } catch (const RuntimeException &e) {
        return {e.Kind(), e.Message(), e.ErrorNumber(), e.Stack().Frames()};
    } catch (const std::bad_cast &e) {  // std::bad_any_cast too
        return standard(ExceptionKind::TypeMismatch, e);
    } catch (const std::bad_variant_access &e) {
        return standard(ExceptionKind::TypeMismatch, e);
    } catch (const std::bad_typeid &e) {
        return standard(ExceptionKind::TypeMismatch, e);
    } catch (const std::bad_weak_ptr &e) {
        return standard(ExceptionKind::NilObject, e);
    } catch (const std::bad_function_call &e) {
        return standard(ExceptionKind::NilObject, e);
    } catch (const std::out_of_range &e) {
        return standard(ExceptionKind::OutOfBounds, e);
    } catch (const std::system_error &e) {
        return standard(ExceptionKind::Other, e, e.code().value());
    } catch (const FileError &e) {
        return standard(ExceptionKind::Other, e, qint32(e.code));
    } catch (const std::exception &e) {
        return standard(ExceptionKind::Other, e);
    } catch (...) {
        return {ExceptionKind::Other, QStringLiteral("an exception of an unknown kind"), 0, {}};
    }
}

// Only the program's own types carry a stack. For any other exception the trace is taken here, at
// the catch site; the extra skipped frame is this function's own, so the trace starts with the
// caller that caught it.
RuntimeExceptionInfo DescribeCaughtException(const std::exception_ptr &error, int skip)
{
    RuntimeExceptionInfo info = DescribeException(error);
    if (info.stack.isEmpty())
        info.stack = StackTrace::Capture(qMax(skip, 0) + 1).Frames();
    return info;
}

// Only the Other kind adds its message and error number. For example, Other with message "disk
// full", number 28 and location "Save" gives "RUNTIME EXCEPTION: URE in Save Message=[disk
// full(28)]".
QString ExceptionLogLine(const RuntimeExceptionInfo &info, const QString &location)
{
    const QString head = QStringLiteral("RUNTIME EXCEPTION: ");
    switch (info.kind) {
    case ExceptionKind::TypeMismatch:
        return head + QStringLiteral("Type Mismatch in ") + location;
    case ExceptionKind::NilObject:
        return head + QStringLiteral("Empty Object in ") + location;
    case ExceptionKind::OutOfBounds:
        return head + QStringLiteral("OOB in ") + location;
    case ExceptionKind::Other:
        break;
    }
    return head + QStringLiteral("URE in ") + location + QStringLiteral(" Message=[") + info.message + QLatin1Char('(')
           + QString::number(info.errorNumber) + QStringLiteral(")]");
}

// The kind texts match the log line's, except that Other is written as, for example, "URE:disk
// full (28)".
QString ExceptionKindText(const RuntimeExceptionInfo &info)
{
    switch (info.kind) {
    case ExceptionKind::TypeMismatch:
        return QStringLiteral("Type Mismatch");
    case ExceptionKind::NilObject:
        return QStringLiteral("Empty Object");
    case ExceptionKind::OutOfBounds:
        return QStringLiteral("OOB");
    case ExceptionKind::Other:
        break;
    }
    return QStringLiteral("URE:") + info.message + QStringLiteral(" (") + QString::number(info.errorNumber)
           + QLatin1Char(')');
}

// Two frames give four lines: "Stack Dump Start---", "[0] …", "[1] …" and "Stack Dump End---",
// which is why the list reserves two lines more than the stack has. An empty stack gives the
// single "not available" line.
QStringList StackDumpLogLines(const QStringList &stack)
{
    if (stack.isEmpty())
        return {QStringLiteral("Stack Dump Not Available")};
    QStringList lines;
    lines.reserve(stack.size() + 2);
    lines.append(QStringLiteral("Stack Dump Start---"));
    for (qsizetype i = 0; i < stack.size(); ++i)
        lines.append(QLatin1Char('[') + QString::number(i) + QStringLiteral("] ") + stack.at(i));
    lines.append(QStringLiteral("Stack Dump End---"));
    return lines;
}

// The log line comes first and then each dump line, each as its own console write.
void WriteExceptionToLog(const RuntimeExceptionInfo &info, const QString &location)
{
    WriteToConsole(ExceptionLogLine(info, location));
    for (const QString &line : StackDumpLogLines(info.stack))
        WriteToConsole(line);
}

}  // namespace Globals
