#pragma once

// The text size of the windows' controls, which their layouts give in pixels.

#include <QFont>

// The application's font at the given pixel size; a size of 0 keeps the application's size.
QFont pixelFont(int pixels);
