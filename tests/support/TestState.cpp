/*
 * Gives each test a fresh Globals state using its own clock and logs folder, resetting Globals
 * again on destruction; the log readers return empty text for a file that can't be opened.
 */
#include "TestState.h"

#include "TestFiles.h"
#include "records/Globals.h"

namespace {

QString textOf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TestState::TestState()
    : paths(mFolder.path())
{
    resetState();
}

TestState::~TestState()
{
    Globals::resetState();
}

void TestState::resetState()
{
    Globals::resetState();
    Globals::services().clock = &clock;
    Globals::state().LogsFolder = paths.logs;
}

QString TestState::appLogPath() const
{
    return paths.logs + QStringLiteral("/RingmarkX.log");
}

QString TestState::modemLogPath() const
{
    return paths.logs + QStringLiteral("/RingmarkX Modem.log");
}

QString TestState::appLog() const
{
    return textOf(appLogPath());
}

QString TestState::modemLog() const
{
    return textOf(modemLogPath());
}

QStringList TestState::appLogLines() const
{
    // The prefix is the clock's current moment, so a line logged at another time keeps its date
    // and is marked "<no prefix> ".
    return loggedLines(paths.logs, Globals::SQLDateTime(clock.current) + QStringLiteral(": "));
}
