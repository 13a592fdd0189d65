/*
 * Finds a script by plain file name in one folder and starts it as a detached process. find
 * rejects names that could leave the folder and anything that is not an executable file; start
 * runs the script in its own folder, with standard input read from the null device.
 */
#include "platform/ProcessScriptRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

QString ProcessScriptRunner::find(const QString &folder, const QString &name) const
{
    if (folder.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return {};
    const QFileInfo script(QDir(folder), name);
    if (!script.isFile() || !script.isExecutable())
        return {};
    return script.absoluteFilePath();
}

bool ProcessScriptRunner::start(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}
