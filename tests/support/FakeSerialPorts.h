#pragma once

#include "platform/SerialPortCatalogue.h"

// Serial ports that the test names, in the order it gives them.
class FakeSerialPorts final : public SerialPortCatalogue
{
public:
    QStringList portNames() const override { return names; }
    QStringList names;
};
