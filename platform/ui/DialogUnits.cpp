/*
 * Scales dialog units to pixels by fixed factors, rounding half away from zero, and builds
 * rectangles, placements, sizes and fonts from them.
 */
#include "platform/ui/DialogUnits.h"

#include <QWidget>
#include <cmath>

int DluX(int x)
{
    // 7 units give 10.5 pixels, which rounds to 11; 10 units give 15.
    return static_cast<int>(std::lround(x * 1.5));
}

int DluY(int y)
{
    // 8 units give 13 pixels; 3 units give 4.875, which rounds to 5.
    return static_cast<int>(std::lround(y * 1.625));
}

QRect DluRect(int x, int y, int width, int height)
{
    return QRect(DluX(x), DluY(y), DluX(width), DluY(height));
}

void PlaceDlu(QWidget* widget, int x, int y, int width, int height)
{
    if (widget != nullptr)
        widget->setGeometry(DluRect(x, y, width, height));
}

void SizeDlu(QWidget* dialog, int width, int height)
{
    if (dialog != nullptr)
        dialog->setFixedSize(DluX(width), DluY(height));
}

QFont UiFont(int pixelHeight, bool bold)
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    // A height of zero or below falls back to 11 pixels.
    font.setPixelSize(pixelHeight > 0 ? pixelHeight : 11);
    font.setBold(bold);
    return font;
}

QFont DialogFont()
{
    return UiFont(11);
}
