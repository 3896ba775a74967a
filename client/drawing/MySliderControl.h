#pragma once
// The bet slider of the table window (control 1064): a track bar that draws itself over the table's own
// picture. It is a transparent child widget: the table window paints the scene under it, and the slider
// draws only its tick marks, a sunken edge around its channel and an elliptic thumb (the highlight
// colour while it is dragged, the button face colour otherwise). Window thread only.

#include <QColor>
#include <QRect>
#include <QSlider>

class CMySliderControl : public QSlider
{
    Q_OBJECT
public:
    explicit CMySliderControl(QWidget* parent = nullptr);

    // The channel: the thumb's travel, 4 pixels across, in the middle of the control.
    QRect ChannelRect() const;
    QRect ThumbRect() const;
    // The sunken edge around a channel: 2 pixels taller above and below for a channel wider than tall,
    // 1 pixel wider on each side otherwise.
    static QRect ChannelEdgeRect(const QRect& channel);
    // The thumb's fill.
    QColor ThumbColour(bool dragging) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
