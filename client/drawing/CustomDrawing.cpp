/*
 * Implements the sprite. SetPicture is the one place that sets the picture, the key, both sizes
 * and the masked copy, and the loaders and CopyImageFrom all go through it or copy what it built.
 * Drawing paints the masked copy at GetRect and requests nothing. Moving only asks the owner
 * window to repaint rectangles, so the window's paintEvent redraws the scene. StartAnimation
 * precomputes the path, takes its first point at once and leaves the rest to a timer; the timer's
 * last tick stops it and, when asked, deletes the sprite through the event loop.
 */
#include "client/drawing/CustomDrawing.h"

#include "client/drawing/AssetFolder.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

// Nothing is drawn for a null painter, a null picture or an empty target. Smooth transforms are
// off, so a scaled picture samples the nearest pixels, and save/restore hands the caller's hints
// back.
void DrawKeyedPicture(QPainter* painter, const QRect& target, const QImage& masked)
{
    if (painter == nullptr || masked.isNull() || target.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (target.size() == masked.size())
        painter->drawImage(target.topLeft(), masked);
    else
        painter->drawImage(target, masked);
    painter->restore();
}

CCustomDrawing::CCustomDrawing() = default;

CCustomDrawing::~CCustomDrawing()
{
    StopAnimation();
}

void CCustomDrawing::SetPicture(const QImage& picture, QRgb key)
{
    // constBits does not detach, so a picture assigned from m_image has the same pointer; setting
    // that picture again with the same key keeps the existing mask.
    const bool samePicture = picture.constBits() == m_image.constBits() && picture.size() == m_image.size();
    const bool sameKey = key == m_key;
    m_image = picture;
    m_key = key;
    m_imageWidth = picture.width();
    m_imageHeight = picture.height();
    // The drawn size comes only from the first picture with a height; later pictures update only
    // the picture sizes.
    if (m_height == 0) {
        m_width = m_imageWidth;
        m_height = m_imageHeight;
    }
    if (!(samePicture && sameKey) || m_masked.isNull())
        m_masked = MaskKeyColour(picture, key);
}

bool CCustomDrawing::LoadBitmapFile(const std::string& path)
{
    SetPicture(LoadSharedPicture(path), m_key);
    return !m_image.isNull();
}

bool CCustomDrawing::LoadImage(const std::string& path, QRgb key)
{
    SetPicture(LoadSharedPicture(path), key);
    return !m_image.isNull();
}

void CCustomDrawing::CopyImageFrom(const CCustomDrawing& source, QRgb key)
{
    // Sharing needs the same key and a mask already built; otherwise SetPicture masks the source
    // picture with the new key.
    if (key == source.m_key && !source.m_masked.isNull()) {
        // Share both pictures: no pixel is copied or masked again.
        m_image = source.m_image;
        m_masked = source.m_masked;
        m_key = key;
        m_imageWidth = m_image.width();
        m_imageHeight = m_image.height();
        if (m_height == 0) {
            m_width = m_imageWidth;
            m_height = m_imageHeight;
        }
        return;
    }
    SetPicture(source.m_image, key);
}

void CCustomDrawing::CopyImageFrom(const QImage& picture, QRgb key)
{
    SetPicture(picture, key);
}

void CCustomDrawing::RestoreBackground(bool invalidate)
{
    // m_x starts at -1, so a sprite never placed at a positive x requests nothing.
    if (m_x <= 0)
        return;
    if (invalidate)
        Invalidate();
}

void CCustomDrawing::DrawTransparent(QPainter* painter, QRgb key) const
{
    if (key == m_key) {
        DrawKeyedPicture(painter, GetRect(), m_masked);
        return;
    }
    // A key other than the sprite's own builds a fresh masked copy on every draw.
    DrawKeyedPicture(painter, GetRect(), MaskKeyColour(m_image, key));
}

void CCustomDrawing::DrawSprite(QPainter* painter) const
{
    DrawTransparent(painter, m_key);
}

void CCustomDrawing::Draw(QPainter* painter, int x, int y, QRgb key)
{
    m_x = x;
    m_y = y;
    DrawTransparent(painter, key);
}

void CCustomDrawing::MoveTo(int x, int y)
{
    if (m_x == -1) {
        m_x = x;
        m_y = y;
        Invalidate();
        return;
    }
    RestoreBackground(false);
    Invalidate(); // the old rectangle
    m_x = x;
    m_y = y;
    Invalidate(); // the new one
}

void CCustomDrawing::Invalidate()
{
    if (m_owner != nullptr)
        m_owner->update(GetRect());
}

std::vector<QPoint> CCustomDrawing::AnimationPath(int x0, int y0, int x1, int y1, int steps)
{
    if (steps < 1)
        steps = 1;
    const int dx = (x1 - x0) / steps, dy = (y1 - y0) / steps;
    std::vector<QPoint> path;
    for (int k = 0; k < steps; ++k)
        path.emplace_back(x0 + k * dx, y0 + k * dy);
    // The end point is appended unless the path already reached it: (0,0) to (10,0) in 4 steps
    // gives dx 2 and visits 0, 2, 4, 6, then 10.
    if (path.back() != QPoint(x1, y1))
        path.emplace_back(x1, y1);
    return path;
}

void CCustomDrawing::StartAnimation(int x0, int y0, int x1, int y1, int steps, int delayMs,
                                    bool deleteWhenDone)
{
    StopAnimation();
    if (steps < 1)
        steps = 1;
    m_path = AnimationPath(x0, y0, x1, y1, steps);
    m_pathIndex = 0;
    m_deleteWhenDone = deleteWhenDone;
    // Step k is taken at k x delay; the closing move to the end point follows the last step's delay.
    MoveTo(m_path[0].x(), m_path[0].y());
    m_pathIndex = 1;
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(delayMs < 0 ? 0 : delayMs);
    // The timer is the connection's context, so deleting the timer also drops the lambda that
    // holds this.
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { AnimationTick(); });
    m_timer->start();
    m_stepsLeft = steps; // timeouts still to come: steps - 1 moves and the closing one
}

void CCustomDrawing::AnimationTick()
{
    --m_stepsLeft;
    if (m_pathIndex < m_path.size()) {
        const QPoint next = m_path[m_pathIndex++];
        MoveTo(next.x(), next.y());
    }
    if (m_stepsLeft > 0)
        return;
    m_timer->stop();
    // The tick runs inside the timer's own timeout, so the timer is released here and deleted
    // later by the event loop.
    m_timer.release()->deleteLater();
    m_path.clear();
    if (m_deleteWhenDone) {
        CCustomDrawing* self = this;
        // The delete waits for the event loop so this call finishes first; the sprite must have
        // been created with new.
        QTimer::singleShot(0, QCoreApplication::instance(), [self] { delete self; });
    }
}

void CCustomDrawing::StopAnimation()
{
    m_timer.reset();
    m_path.clear();
}

bool CCustomDrawing::IsAnimating() const
{
    return m_timer != nullptr;
}
