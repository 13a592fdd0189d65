// RingmarkX: builds the platform adapters, hands them to the program and enters the event loop.

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "records/DataFolder.h"
#include "records/Globals.h"
#include "shell/App.h"
#include "shell/MessageBoxAlerts.h"
#include "shell/wMain.h"
#include "shell/wSmallCID.h"

#include <QApplication>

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

    Globals::state().AppName = Globals::AppNameText;

    // Both windows exist, hidden, before the settings are read; the mini window first.
    wSmallCID mini;
    mini.hide();
    wMain window(&mini);
    window.hide();
    // The settings are read and the windows placed here by the start-up sequence.
    window.show();
    window.Init();

    const int result = app.exec();
    Globals::resetState();
    return result;
}
