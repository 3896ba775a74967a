#pragma once
// A sprite of the table window: one picture drawn with a transparent key colour at a position, moved in
// steps by a timer on the window thread. The window composes its whole scene in paintEvent, so a sprite
// keeps no copy of the pixels under it: "taking it off" is a repaint request for its old rectangle, and
// drawing never requests a repaint (that would paint forever). Window thread only.
//
// Pictures are shared (implicitly shared QImage): a chip copies its denomination's picture without
// copying pixels. A picture that is missing draws nothing (sizes 0). Keyed pictures are drawn at their
// exact size or scaled by nearest neighbour, so the key colour never blends into the picture.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QTimer;
class QWidget;

class CCustomDrawing
{
public:
    CCustomDrawing();
    virtual ~CCustomDrawing();
    CCustomDrawing(const CCustomDrawing&) = delete;
    CCustomDrawing& operator=(const CCustomDrawing&) = delete;

    // Loads a picture file (named relative to the asset root) at its own size. The display size is set
    // from the first picture only. False when the file is missing or does not decode.
    bool LoadBitmapFile(const std::string& path);
    // LoadBitmapFile, then the key colour.
    bool LoadImage(const std::string& path, QRgb key);
    // Takes the picture of another sprite (shared, no pixel copy) with a key colour.
    void CopyImageFrom(const CCustomDrawing& source, QRgb key);
    void CopyImageFrom(const QImage& picture, QRgb key);

    const QImage& GetImage() const { return m_image; }
    QRgb GetKeyColor() const { return m_key; }
    void SetOwnerWindow(QWidget* owner) { m_owner = owner; }
    QWidget* GetOwnerWindow() const { return m_owner; }

    // Repaint request for the sprite's old rectangle, when it was ever drawn at x > 0.
    void RestoreBackground(bool invalidate);
    // Draws the picture at the current position with a key colour (the picture's own for DrawSprite).
    void DrawTransparent(QPainter* painter, QRgb key) const;
    void DrawSprite(QPainter* painter) const;
    // Sets the position and draws there.
    void Draw(QPainter* painter, int x, int y, QRgb key);
    // Moves the sprite: sets the position and asks for a repaint of the old and the new rectangle.
    void MoveTo(int x, int y);
    // Asks the owner window to repaint the sprite's rectangle.
    virtual void Invalidate();

    // Moves from (x0, y0) to (x1, y1) in steps (at least 1) with delayMs between them, on a timer of the
    // window thread; returns at once. Visits x0 + k * dx for k = 0..steps-1 (dx cut toward zero), then
    // the end point when that was not reached. With deleteWhenDone the sprite deletes itself afterwards.
    void StartAnimation(int x0, int y0, int x1, int y1, int steps, int delayMs, bool deleteWhenDone = false);
    void StopAnimation();
    bool IsAnimating() const;
    // The positions an animation visits, in order.
    static std::vector<QPoint> AnimationPath(int x0, int y0, int x1, int y1, int steps);

    int GetX() const { return m_x; }
    int GetY() const { return m_y; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetImageWidth() const { return m_imageWidth; }
    int GetImageHeight() const { return m_imageHeight; }
    QRect GetRect() const { return QRect(m_x, m_y, m_width, m_height); }
    // Sets the position without any repaint request.
    void SetPosition(int x, int y)
    {
        m_x = x;
        m_y = y;
    }

private:
    void SetPicture(const QImage& picture, QRgb key);
    void AnimationTick();

    QImage m_image;
    QImage m_masked; // m_image with the key colour transparent
    QRgb m_key = 0;
    int m_width = 0;
    int m_height = 0;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    int m_x = -1;
    int m_y = 0;
    QWidget* m_owner = nullptr;

    std::unique_ptr<QTimer> m_timer;
    std::vector<QPoint> m_path;
    size_t m_pathIndex = 0;
    int m_stepsLeft = 0;
    bool m_deleteWhenDone = false;
};

// A chip of a chip stack: a sprite with its denomination.
class CChipDrawing : public CCustomDrawing
{
public:
    int m_value = 0;
};

// Draws a keyed picture (the key already transparent) at a rectangle, scaled by nearest neighbour.
void DrawKeyedPicture(QPainter* painter, const QRect& target, const QImage& masked);
