#pragma once
// Dialog units to pixels, one conversion for every window of both programs (an 8-point sans-serif font at
// 96 dpi: 1.5 pixels a horizontal unit, 1.625 a vertical one). Positions that the windows give in dialog
// units go through here; drawing coordinates given in pixels stay pixels.

#include <QFont>
#include <QRect>

class QWidget;

int DluX(int x);
int DluY(int y);
QRect DluRect(int x, int y, int width, int height);
// Places a child at a dialog-unit rectangle.
void PlaceDlu(QWidget* widget, int x, int y, int width, int height);
// The client size of a dialog of width x height dialog units.
void SizeDlu(QWidget* dialog, int width, int height);

// The platform's sans-serif font at a pixel height; the windows' "System" and named fonts map to it.
QFont UiFont(int pixelHeight, bool bold = false);
// The dialogs' own font (8 points at 96 dpi).
QFont DialogFont();
