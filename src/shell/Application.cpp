#include "shell/Application.h"

#include "records/Guarded.h"

#include <QIcon>

using namespace Qt::StringLiterals;

RingmarkXApplication::RingmarkXApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(u"RingmarkX"_s);
    setWindowIcon(QIcon(u":/128.png"_s));
    setQuitOnLastWindowClosed(false);
}

bool RingmarkXApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        Globals::HandleCaughtException(std::current_exception(), u"App:UnhandledException"_s);
        return true;
    }
}
