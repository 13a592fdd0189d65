/*
 * Lists the serial ports Qt finds. It adds the saved port name when that is an existing non-folder
 * path under /dev/pts/ that holds no "..". Duplicates are then dropped and the names sorted.
 */
#include "platform/SystemSerialPorts.h"

#include <QFileInfo>
#include <QSerialPortInfo>

using namespace Qt::StringLiterals;

SystemSerialPorts::SystemSerialPorts(std::function<QString()> savedPortName)
    : mSavedPortName(std::move(savedPortName))
{
}

QStringList SystemSerialPorts::portNames() const
{
    QStringList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports)
        names.append(port.portName());
    const QString saved = mSavedPortName ? mSavedPortName() : QString();
    const QFileInfo pts(saved);
    if (saved.startsWith(u"/dev/pts/"_s) && !saved.contains(u".."_s) && pts.exists() && !pts.isDir())
        names.append(saved);
    names.removeDuplicates();
    names.sort();
    return names;
}
