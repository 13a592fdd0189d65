#include "Fakes.h"

#include <QDir>

FakePaths::FakePaths(const QString &root)
    : preferences(root + QStringLiteral("/config"))
    , applicationSupport(root + QStringLiteral("/data"))
    , documents(root + QStringLiteral("/Documents"))
    , logs(root + QStringLiteral("/logs"))
{
    // No root (a temporary folder that could not be made) must not become folders below "/".
    if (root.isEmpty())
        return;
    for (const QString &folder : {preferences, applicationSupport, documents, logs})
        QDir().mkpath(folder);
}
