#pragma once
// A picture decoded from a file or from memory and drawn at a point at its natural size times a
// magnification, plus an optional extra size: the console's background, the lobby's background and the
// table picture. Errors (a file that cannot be opened) are reported as a "CPicture Error" box on the
// window thread and to the log on any other thread. Not shared between threads.

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <string>

class QPainter;

class CPicture
{
public:
    CPicture() = default;
    virtual ~CPicture() = default;
    CPicture(const CPicture&) = delete;
    CPicture& operator=(const CPicture&) = delete;

    // Drops the picture; width, height and byte size become 0 (the drawn sizes stay).
    void ReleasePicture();
    // Decodes a picture from memory. False when no picture resulted.
    bool LoadFromBuffer(const uint8_t* bytes, size_t count);
    // Replaces the picture by the decoded content of a file (the path is normalised). False for a file
    // that cannot be read or does not decode; the object is then empty.
    bool LoadFromFile(const std::string& path);
    // Draws the picture with its top-left at (x, y), (natural size x magnification + extra) in size.
    // False without a painter or a picture.
    bool Draw(QPainter* painter, int x, int y, int extraWidth = 0, int extraHeight = 0,
              double magnificationX = 1.0, double magnificationY = 1.0);

    bool IsEmpty() const { return m_image.isNull(); }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetByteSize() const { return m_byteSize; }
    int GetDrawnWidth() const { return m_drawnWidth; }
    int GetDrawnHeight() const { return m_drawnHeight; }
    const QImage& GetImage() const { return m_image; }

private:
    static void ReportError(const std::string& text);

    QImage m_image;
    int m_width = 0;
    int m_byteSize = 0;
    int m_height = 0;
    int m_drawnWidth = 0;
    int m_drawnHeight = 0;
};
