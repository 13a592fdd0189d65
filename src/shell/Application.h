#pragma once

// The program's application object: it is named RingmarkX, gives the windows the program's icon
// and runs on while its windows are hidden, until an orderly quit ends it. Whatever an event
// handler throws and nothing caught on its way is caught here, before it can cross the event loop,
// and handed to the central error handling with the location "App:UnhandledException"; the event
// counts as handled and the loop runs on.

#include <QApplication>

class RingmarkXApplication : public QApplication
{
    Q_OBJECT

public:
    RingmarkXApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
