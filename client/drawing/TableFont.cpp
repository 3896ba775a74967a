/*
 * TableFont sizes a monospace font for a character width, and DrawTableText draws a text with it
 * from a top-left point.
 */
#include "client/drawing/TableFont.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

QFont TableFont(int charWidth)
{
    if (charWidth < 1)
        charWidth = 1;
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    // The pixel size scales 13 with the width and is rounded: 8 gives 13, and 6 gives (78 + 4) / 8
    // = 10.
    font.setPixelSize(std::max(1, (13 * charWidth + TABLE_CHAR_WIDTH / 2) / TABLE_CHAR_WIDTH));
    font.setBold(true);
    // Make every character exactly charWidth pixels wide.
    const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
    if (advance > 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, charWidth - advance);
    return font;
}

void DrawTableText(QPainter* painter, QPoint topLeft, const std::string& text, QRgb colour, int charWidth)
{
    if (painter == nullptr || text.empty())
        return;
    const QFont font = TableFont(charWidth);
    painter->save();
    painter->setFont(font);
    painter->setPen(QColor(colour));
    painter->setBackgroundMode(Qt::TransparentMode);
    const QFontMetrics metrics(font);
    // drawText takes the baseline, so the ascent is added to put the text's top at topLeft.
    painter->drawText(QPoint(topLeft.x(), topLeft.y() + metrics.ascent()), QString::fromStdString(text));
    painter->restore();
}
