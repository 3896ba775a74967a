#pragma once
// A picture in memory as 8-bit RGB, top row first, with JPEG and BMP decoding and JPEG encoding: player
// photos (decoded from uploads or files, encoded again before they are stored or sent) and computer-player
// photos. JPEG goes through libjpeg; BMP files (24- and 32-bit uncompressed, 8-bit with a palette) are
// read here.
//
// Every length, size and offset of the input is checked before use; damaged, truncated or oversized input
// is refused (false) and never read beyond its end. A failed load or decode leaves the picture empty.
// Not shared between threads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CImage
{
public:
    enum
    {
        FORMAT_UNKNOWN = 0, // find the format from the data's first bytes
        FORMAT_JPEG = 1,
        FORMAT_BMP = 2
    };

    // Largest picture accepted: a side of at most MAX_SIDE pixels and at most MAX_PIXELS pixels in all.
    static constexpr int MAX_SIDE = 8192;
    static constexpr int64_t MAX_PIXELS = 4096 * 4096;
    // Largest file Load reads.
    static constexpr int64_t MAX_FILE_BYTES = 64 * 1024 * 1024;
    static constexpr int DEFAULT_QUALITY = 75;

    // Reads and decodes a file. False when it cannot be read, is too large or does not decode.
    bool Load(const std::string& path, int format = FORMAT_UNKNOWN);
    // Decodes size bytes at data. False for an unknown format and for damaged or truncated data.
    bool Decode(const uint8_t* data, size_t size, int format = FORMAT_UNKNOWN);
    bool Decode(const std::vector<uint8_t>& data, int format = FORMAT_UNKNOWN)
    {
        return Decode(data.data(), data.size(), format);
    }
    // Takes width x height pixels of 3 bytes (red, green, blue), rows top first without padding.
    bool CreateFromRgb(int width, int height, const uint8_t* rgb, size_t size);

    // Encodes the picture as a JPEG of the given quality (1 to 100; values outside are clamped) into out.
    // False, with out empty, when there is no picture or the encoder failed.
    bool EncodeJpeg(std::vector<uint8_t>& out, int quality = DEFAULT_QUALITY) const;
    // Encodes as JPEG and writes the file whole, replacing any file at the path.
    bool SaveJpeg(const std::string& path, int quality = DEFAULT_QUALITY) const;

    bool IsValid() const { return m_width > 0 && m_height > 0; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // 3 bytes per pixel (red, green, blue), GetWidth() pixels per row, top row first.
    const std::vector<uint8_t>& GetPixels() const { return m_pixels; }
    void Clear();

    // FORMAT_JPEG or FORMAT_BMP by the data's signature, else FORMAT_UNKNOWN.
    static int DetectFormat(const uint8_t* data, size_t size);
    // True when a picture of this size is within the limits above.
    static bool SizeAccepted(int64_t width, int64_t height);

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_pixels;
};
