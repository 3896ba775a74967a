#pragma once
// Where the table's pictures and sounds are found, and the one loader of keyed pictures. The files are
// named as the windows give them ("bitmaps\\chips-1.bmp", "bitmaps//bet.wav"), relative to the asset
// root: the working directory unless a program or a test sets another folder. Window thread only.

#include <QImage>
#include <QRgb>
#include <string>

// The folder that relative asset names start from; empty means the working directory.
void SetAssetRoot(const std::string& folder);
const std::string& GetAssetRoot();
// The normalised path of a file named relative to the asset root.
std::string AssetPath(const std::string& name);

// A picture file decoded once per process and shared by every user (implicitly shared QImage). A file
// that is missing or does not decode gives an empty picture of size 0, reported once in the log.
QImage LoadSharedPicture(const std::string& name);

// The picture with every pixel of the key colour made transparent (ARGB32 premultiplied), for drawing
// with the key colour left out. The alpha channel of the source is ignored.
QImage MaskKeyColour(const QImage& picture, QRgb key);

// Windows colour values (0x00BBGGRR) as the table's drawing code computes with them.
inline uint32_t ColorRef(int r, int g, int b)
{
    return static_cast<uint32_t>(r & 0xFF) | static_cast<uint32_t>(g & 0xFF) << 8 |
           static_cast<uint32_t>(b & 0xFF) << 16;
}
inline QRgb RgbFromColorRef(uint32_t colour)
{
    return qRgb(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}
