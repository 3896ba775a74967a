#include "client/drawing/TableFont.h"

#include <QFontMetrics>
#include <QPainter>

QFont TableFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(13);
    font.setBold(true);
    // Make every character exactly TABLE_CHAR_WIDTH pixels wide.
    const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
    if (advance > 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, TABLE_CHAR_WIDTH - advance);
    return font;
}

void DrawTableText(QPainter* painter, QPoint topLeft, const std::string& text, QRgb colour)
{
    if (painter == nullptr || text.empty())
        return;
    const QFont font = TableFont();
    painter->save();
    painter->setFont(font);
    painter->setPen(QColor(colour));
    painter->setBackgroundMode(Qt::TransparentMode);
    const QFontMetrics metrics(font);
    painter->drawText(QPoint(topLeft.x(), topLeft.y() + metrics.ascent()), QString::fromStdString(text));
    painter->restore();
}
