#include "platform/XdgPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace {

// An XDG base directory: the variable when it holds an absolute path, else the default below HOME.
QString xdgFolder(const char *variable, const QString &defaultBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + defaultBelowHome);
}

// The folder, created with its parents when missing; empty when it cannot be made.
QString ensured(const QString &folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    return folder;
}

}  // namespace

QString XdgPaths::preferencesFolder() const
{
    return ensured(xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")));
}

QString XdgPaths::applicationSupportFolder() const
{
    return ensured(xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")));
}

QString XdgPaths::documentsFolder() const
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/Documents");
    return ensured(folder);
}

QString XdgPaths::logsFolder() const
{
    return ensured(xdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/RingmarkX"));
}
