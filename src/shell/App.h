#pragma once

#include <QString>

namespace App {

// "Starting RingmarkX v<version> (build <build number>)", the first line of every run.
QString StartLine();

} // namespace App
