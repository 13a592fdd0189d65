#include "sources/NCIDClientProtocol.h"

NCIDClientProtocol::NCIDClientProtocol(QObject *parent)
    : QObject(parent)
{
}
