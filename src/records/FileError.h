#pragma once

#include <QFileDevice>
#include <QString>

#include <stdexcept>

// A file of the program that could not be opened, read, created or written. The settings code
// catches none of these: they travel up to the central error handling like any other runtime
// error. `what()` gives "<path>: <system text>".
struct FileError : std::runtime_error
{
    FileError(const QString &path, QFileDevice::FileError code, const QString &systemText);

    QString path;                 // the file or folder concerned; empty when none could be named
    QFileDevice::FileError code;  // the kind of failure
    QString systemText;           // the system's description, such as "Permission denied"
};
