#pragma once
// The font of the table's texts (the panels' lines, the stacks' totals, "WIN"): a bold fixed-width
// sans-serif whose characters are TABLE_CHAR_WIDTH pixels wide, so the table's centring rule
// (8 pixels a character) centres the texts as drawn. Window thread only.

#include <QFont>
#include <QPoint>
#include <QRgb>
#include <string>

class QPainter;

constexpr int TABLE_CHAR_WIDTH = 8;
// The height of a line of the table font, and the table picture that every text stays on.
constexpr int TABLE_FONT_HEIGHT = 16;
constexpr int TABLE_PICTURE_WIDTH = 800;
constexpr int TABLE_PICTURE_HEIGHT = 520;

// The table font; a narrower character width gives a smaller font of the same kind, for a text that
// would not fit its place otherwise.
QFont TableFont(int charWidth = TABLE_CHAR_WIDTH);
// Draws a text with its top-left at a point, in a colour, with a transparent background.
void DrawTableText(QPainter* painter, QPoint topLeft, const std::string& text, QRgb colour,
                   int charWidth = TABLE_CHAR_WIDTH);
