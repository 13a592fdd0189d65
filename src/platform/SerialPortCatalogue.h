#pragma once

#include <QStringList>

// The system's serial ports, as the settings and the modem connection see them: their names,
// sorted by name. A port's number is its index in this list.
class SerialPortCatalogue
{
public:
    virtual ~SerialPortCatalogue() = default;
    virtual QStringList portNames() const = 0;
};
