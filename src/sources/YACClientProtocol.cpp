#include "sources/YACClientProtocol.h"

YACClientProtocol::YACClientProtocol(QObject *parent)
    : QObject(parent)
{
}
