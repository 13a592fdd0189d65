#include "shell/Application.h"

#include "records/Guarded.h"

using namespace Qt::StringLiterals;

RingmarkXApplication::RingmarkXApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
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
