/*
 * Builds control fonts from the application font.
 */
#include "preferences/PixelFont.h"

#include <QApplication>

// Copies the application font and changes only its pixel size, when one is given.
QFont pixelFont(int pixels)
{
    QFont font = QApplication::font();
    if (pixels > 0)
        font.setPixelSize(pixels);
    return font;
}
