#include "shell/App.h"

#include "ringmarkx_version.h"

namespace App {

QString StartLine()
{
    return QStringLiteral("Starting RingmarkX v") + QStringLiteral(RINGMARKX_VERSION) + QStringLiteral(" (build ")
           + QStringLiteral(RINGMARKX_BUILD_NUMBER) + QStringLiteral(")");
}

} // namespace App
