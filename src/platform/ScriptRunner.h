#pragma once

// The user's per-number scripts: executable files in the Scripts folder.

#include <QString>
#include <QStringList>

class ScriptRunner
{
public:
    virtual ~ScriptRunner() = default;

    // The absolute path of the script `name` in `folder`, or empty when there is none: the name
    // must be a plain file name ("/", "." and ".." are not) of an executable regular file directly
    // in the folder (a link to one counts).
    virtual QString find(const QString &folder, const QString &name) const = 0;

    // Starts the program with exactly these arguments, each handed over as it stands (no shell
    // sees them), and returns at once without waiting for the program; false when it could not be
    // started.
    virtual bool start(const QString &program, const QStringList &arguments) = 0;
};
