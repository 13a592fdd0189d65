#include "sources/KITEProtocol.h"

KITEProtocol::KITEProtocol(QObject *parent)
    : QObject(parent)
{
}
