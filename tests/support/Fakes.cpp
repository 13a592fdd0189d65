#include "Fakes.h"

#include <QDir>

FakePaths::FakePaths(const QString &root)
    : preferences(root + QStringLiteral("/config"))
    , applicationSupport(root + QStringLiteral("/data"))
    , documents(root + QStringLiteral("/Documents"))
    , logs(root + QStringLiteral("/logs"))
{
    for (const QString &folder : {preferences, applicationSupport, documents, logs})
        QDir().mkpath(folder);
}
