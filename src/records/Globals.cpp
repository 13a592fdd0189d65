#include "records/Globals.h"

#include "platform/Alerts.h"
#include "platform/SystemClock.h"
#include "records/SQLDateTime.h"

#include <QFile>

namespace Globals {

namespace {

// Constant-initialised, so that records made while the state itself is built can read the clock.
constinit Services theServices{};

void appendLine(const QString &fileName, const QString &line)
{
    const State &s = state();
    if (s.LogsFolder.isEmpty())
        return;
    QFile file(s.LogsFolder + QLatin1Char('/') + fileName);
    // A file that can't be opened loses the line: the logs never report or fail.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write((line + QLatin1Char('\n')).toUtf8());
}

}  // namespace

State &state()
{
    static State s;
    return s;
}

Services &services()
{
    return theServices;
}

void resetState()
{
    theServices = Services{};
    state() = State{};
}

QDateTime Now()
{
    if (const Clock *clock = theServices.clock)
        return clock->now();
    static const SystemClock systemClock;
    return systemClock.now();
}

void WriteToConsole(const QString &text)
{
    appendLine(QStringLiteral("RingmarkX.log"), SQLDateTime(Now()) + QStringLiteral(": ") + text);
}

void WriteToModemConsole(const QString &text, bool sent)
{
    const QChar mark = sent ? QLatin1Char('>') : QLatin1Char('<');
    appendLine(QStringLiteral("RingmarkX Modem.log"), SQLDateTime(Now()) + mark + text + mark);
}

void ShowStandardAlert(const QString &message, const QString &explanation, bool)
{
    if (Alerts *alerts = theServices.alerts) {
        alerts->showStandardAlert(message, explanation);
        return;
    }
    WriteToConsole(QStringLiteral("Alert: ") + message + QStringLiteral(" - ") + explanation);
}

}  // namespace Globals
