/*
 * Computes the slider's geometry itself rather than asking the style. ChannelRect derives the
 * channel from the widget rectangle, ThumbRect places the thumb along it with
 * QStyle::sliderPositionFromValue over the channel's length, and paintEvent draws ticks, edge and
 * thumb from those two rectangles.
 */
#include "client/drawing/MySliderControl.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace {
constexpr int THUMB_LENGTH = 11; // along the channel
constexpr int THUMB_BREADTH = 20;
} // namespace

CMySliderControl::CMySliderControl(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    // Nothing of its own behind the drawing: the table's picture shows through.
    setAttribute(Qt::WA_NoSystemBackground, true);
    // A translucent background leaves every pixel the slider does not paint to its parent.
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAutoFillBackground(false);
}

QRect CMySliderControl::ChannelRect() const
{
    const QRect area = rect();
    if (orientation() == Qt::Horizontal) {
        const int y = area.center().y() - 2;
        // The channel is inset half a thumb plus 2 pixels at each end so the thumb stays inside at
        // either extreme: width 100 gives a channel from x 7 to 91, and the thumb at the maximum
        // spans 87 to 97.
        return QRect(area.left() + THUMB_LENGTH / 2 + 2, y, area.width() - THUMB_LENGTH - 4, 4);
    }
    const int x = area.center().x() - 2;
    return QRect(x, area.top() + THUMB_LENGTH / 2 + 2, 4, area.height() - THUMB_LENGTH - 4);
}

QRect CMySliderControl::ThumbRect() const
{
    const QRect channel = ChannelRect();
    const int span = orientation() == Qt::Horizontal ? channel.width() : channel.height();
    const int offset =
        QStyle::sliderPositionFromValue(minimum(), maximum(), sliderPosition(), span, invertedAppearance());
    if (orientation() == Qt::Horizontal) {
        // Across the channel the thumb is clipped to the widget's breadth less 2, so a low widget
        // still shows it whole.
        const int breadth = qMin(THUMB_BREADTH, height() - 2);
        return QRect(channel.left() + offset - THUMB_LENGTH / 2, channel.center().y() - breadth / 2,
                     THUMB_LENGTH, breadth);
    }
    const int breadth = qMin(THUMB_BREADTH, width() - 2);
    return QRect(channel.center().x() - breadth / 2, channel.top() + offset - THUMB_LENGTH / 2, breadth,
                 THUMB_LENGTH);
}

QRect CMySliderControl::ChannelEdgeRect(const QRect& channel)
{
    // The orientation is read from the channel's own shape, not from the slider.
    if (channel.height() > channel.width())
        return channel.adjusted(-1, 0, 1, 0);
    return channel.adjusted(0, -2, 0, 2);
}

QColor CMySliderControl::ThumbColour(bool dragging) const
{
    return dragging ? palette().color(QPalette::Light) : palette().color(QPalette::Button);
}

void CMySliderControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect channel = ChannelRect();
    // tick marks, black, under a horizontal channel (right of a vertical one)
    if (tickPosition() != NoTicks && maximum() > minimum()) {
        // Without a tick interval the page step is used, at least 1, so the loop always advances;
        // ticks go at the bottom (right) edge whatever the tick position.
        const int interval = tickInterval() > 0 ? tickInterval() : qMax(1, pageStep());
        painter.setPen(QColor(0, 0, 0));
        const int span = orientation() == Qt::Horizontal ? channel.width() : channel.height();
        // A tick at the maximum appears only when the range is a multiple of the interval.
        for (int v = minimum(); v <= maximum(); v += interval) {
            const int at =
                QStyle::sliderPositionFromValue(minimum(), maximum(), v, span, invertedAppearance());
            if (orientation() == Qt::Horizontal)
                painter.drawLine(channel.left() + at, height() - 5, channel.left() + at, height() - 2);
            else
                painter.drawLine(width() - 5, channel.top() + at, width() - 2, channel.top() + at);
        }
    }
    // the sunken edge: dark above and left, light below and right, two pixels deep
    const QRect edge = ChannelEdgeRect(channel);
    const QColor shadow = palette().color(QPalette::Dark), dark = palette().color(QPalette::Shadow);
    const QColor light = palette().color(QPalette::Light), mid = palette().color(QPalette::Midlight);
    // The top and left lines stop a pixel short, so the bottom and right colour owns those
    // corners.
    auto frame = [&](const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
        painter.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
        painter.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
        painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
        painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    };
    frame(edge, shadow, light);
    frame(edge.adjusted(1, 1, -1, -1), dark, mid);
    // the thumb
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Antialiasing starts only at the thumb, so the edge fills above stay pixel-exact; the
    // half-pixel inset below keeps the outline inside ThumbRect.
    painter.setPen(QPen(QColor(0, 0, 0), 1));
    painter.setBrush(ThumbColour(isSliderDown()));
    painter.drawEllipse(QRectF(ThumbRect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
