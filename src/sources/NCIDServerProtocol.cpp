#include "sources/NCIDServerProtocol.h"

NCIDServerProtocol::NCIDServerProtocol(QObject *parent)
    : QObject(parent)
{
}
