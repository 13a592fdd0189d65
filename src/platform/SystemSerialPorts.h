#pragma once

#include "platform/SerialPortCatalogue.h"

#include <QString>
#include <QStringList>

#include <functional>

// The system's serial ports as Qt finds them, by name (ttyS0, ttyUSB0, ...), sorted.
// Qt never lists a pseudo-terminal; so that a modem can be played on one, the saved port name is
// listed as well when it is the full path of an existing pseudo-terminal under /dev/pts/. No other
// name is ever added.
class SystemSerialPorts final : public SerialPortCatalogue
{
public:
    // `savedPortName` gives the port name of the settings at the moment the ports are listed.
    explicit SystemSerialPorts(std::function<QString()> savedPortName = {});

    QStringList portNames() const override;

private:
    std::function<QString()> mSavedPortName;
};
