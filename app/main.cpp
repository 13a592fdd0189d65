// RingmarkX: builds the platform adapters, hands them to the program and enters the event loop.

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "records/Globals.h"
#include "shell/App.h"
#include "shell/MessageBoxAlerts.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("RingmarkX"));
    QApplication::setQuitOnLastWindowClosed(true);

    XdgPaths paths;
    SystemClock clock;
    MessageBoxAlerts alerts;
    Globals::services().clock = &clock;
    Globals::services().alerts = &alerts;
    Globals::state().LogsFolder = paths.logsFolder();

    Globals::WriteToConsole(App::StartLine());

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("RingmarkX"));
    window.resize(400, 300);
    window.show();

    const int result = app.exec();
    Globals::resetState();
    return result;
}
