/*
 * Tests the image class: encoding pictures as JPEG, decoding JPEG and uncompressed bitmap data
 * into RGB pixels, loading and saving files, and refusing damaged input. Test pictures come from
 * Quarters, which paints four flat colours. MakeBmp builds bitmaps byte by byte from such a
 * picture, so decoded pixels can be compared exactly. JPEG results are lossy and are compared only
 * at the quarter centres, within a tolerance. Truncation, header-damage and garbage cases require
 * every malformed input to be refused rather than decoded.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/base/LittleEndian.h"
#include "platform/image/Image.h"
#include "tests/support/TempFolder.h"

namespace {

// A picture with distinct colours in its four quarters, so that orientation and channel order show.
std::vector<uint8_t> Quarters(int width, int height)
{
    // Three bytes per pixel, red then green then blue, rows from top to bottom; decoded pixels are
    // compared against this layout.
    std::vector<uint8_t> rgb(static_cast<size_t>(width * height * 3));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[static_cast<size_t>((y * width + x) * 3)];
            // Halves round down: with width 5, columns 2 to 4 form the right half, and a 1 by 1
            // picture is all white.
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            if (!right && !bottom) {
                p[0] = 220, p[1] = 30, p[2] = 30; // red
            } else if (right && !bottom) {
                p[0] = 30, p[1] = 200, p[2] = 40; // green
            } else if (!right && bottom) {
                p[0] = 20, p[1] = 40, p[2] = 210; // blue
            } else {
                p[0] = 240, p[1] = 240, p[2] = 240; // white
            }
        }
    }
    return rgb;
}

// Writes a 16- or 32-bit header field at a byte offset in little-endian order, as the bitmap
// format stores them.
void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v)
{
    WriteLittleEndian16(&out[at], v);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    WriteLittleEndian32(&out[at], v);
}

// Builds a bitmap file of 8 (with a palette of the distinct colours), 24 or 32 bits per pixel.
std::vector<uint8_t> MakeBmp(int width, int height, int bits, bool topDown, const std::vector<uint8_t>& rgb)
{
    std::vector<uint32_t> palette;
    std::vector<uint8_t> indexes;
    // For 8 bits, each distinct colour is collected once into a palette in order of first
    // appearance, and every pixel is mapped to its palette index; the four quarters give at most
    // four entries.
    if (bits == 8) {
        for (size_t i = 0; i < rgb.size(); i += 3) {
            // Packed with red in the high byte down to blue in the low byte, so the palette writes
            // below take blue from the low byte.
            uint32_t colour = (uint32_t(rgb[i]) << 16) | (uint32_t(rgb[i + 1]) << 8) | rgb[i + 2];
            size_t k = 0;
            while (k < palette.size() && palette[k] != colour)
                ++k;
            if (k == palette.size())
                palette.push_back(colour);
            indexes.push_back(static_cast<uint8_t>(k));
        }
    }
    // Each row is padded to a multiple of 4 bytes: 5 pixels of 24 bits are 15 bytes, stored in 16.
    const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    // Pixel data starts after the 14-byte file header, the 40-byte info header and four bytes per
    // palette entry.
    const size_t offset = 14 + 40 + palette.size() * 4;
    std::vector<uint8_t> out(offset + stride * static_cast<size_t>(height), 0);
    out[0] = 'B';
    out[1] = 'M';
    // File size goes at offset 2 and pixel data offset at 10, then info header size, width,
    // height, one plane and bits per pixel; the compression field at 30 stays 0.
    Put32(out, 2, static_cast<uint32_t>(out.size()));
    Put32(out, 10, static_cast<uint32_t>(offset));
    Put32(out, 14, 40);
    Put32(out, 18, static_cast<uint32_t>(width));
    // A negative height marks rows stored top-down.
    Put32(out, 22, static_cast<uint32_t>(topDown ? -height : height));
    Put16(out, 26, 1);
    Put16(out, 28, static_cast<uint16_t>(bits));
    // Number of palette colours used, 0 when there is no palette.
    Put32(out, 46, static_cast<uint32_t>(palette.size()));
    for (size_t k = 0; k < palette.size(); ++k) {
        // Palette entries are blue, green, red, with the fourth byte left zero.
        out[54 + k * 4] = static_cast<uint8_t>(palette[k]);
        out[54 + k * 4 + 1] = static_cast<uint8_t>(palette[k] >> 8);
        out[54 + k * 4 + 2] = static_cast<uint8_t>(palette[k] >> 16);
    }
    for (int y = 0; y < height; ++y) {
        // Bottom-up files store the picture's last row first.
        const int fileRow = topDown ? y : height - 1 - y;
        uint8_t* row = &out[offset + stride * static_cast<size_t>(fileRow)];
        for (int x = 0; x < width; ++x) {
            const size_t pixel = static_cast<size_t>(y * width + x);
            if (bits == 8) {
                row[x] = indexes[pixel];
            } else {
                uint8_t* p = row + x * (bits / 8);
                // Pixel bytes are blue, green, red, and for 32 bits an opaque fourth byte.
                p[0] = rgb[pixel * 3 + 2];
                p[1] = rgb[pixel * 3 + 1];
                p[2] = rgb[pixel * 3];
                if (bits == 32)
                    p[3] = 0xFF;
            }
        }
    }
    return out;
}

// Largest difference of any channel at the centre of each quarter, away from the edges that a lossy
// encoding blurs.
int QuarterCentreDifference(const CImage& image, const std::vector<uint8_t>& rgb)
{
    // Samples at a quarter and three quarters of each side, one point inside each colour quarter;
    // for 48 by 32 these are columns 12 and 36 and rows 8 and 24.
    int worst = 0;
    const int w = image.GetWidth();
    const int h = image.GetHeight();
    const std::vector<uint8_t>& pixels = image.GetPixels();
    for (int y : {h / 4, h * 3 / 4}) {
        for (int x : {w / 4, w * 3 / 4}) {
            // Both buffers share the three-bytes-per-pixel row layout; at() throws instead of
            // reading past a decoded picture that is too small.
            const size_t at = static_cast<size_t>((y * w + x) * 3);
            for (size_t c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(pixels.at(at + c)) - int(rgb.at(at + c))));
        }
    }
    return worst;
}

// Uses EXPECT rather than ASSERT, since gtest's fatal assertions can only be used in functions
// returning void.
std::vector<uint8_t> MakeJpeg(int width, int height, int quality = 90)
{
    const std::vector<uint8_t> rgb = Quarters(width, height);
    CImage image;
    EXPECT_TRUE(image.CreateFromRgb(width, height, rgb.data(), rgb.size()));
    std::vector<uint8_t> jpeg;
    EXPECT_TRUE(image.EncodeJpeg(jpeg, quality));
    return jpeg;
}

} // namespace

TEST(ImageTest, JpegEncodesAndDecodesBack)
{
    const std::vector<uint8_t> rgb = Quarters(48, 32);
    const std::vector<uint8_t> jpeg = MakeJpeg(48, 32);
    ASSERT_GT(jpeg.size(), 100u);
    // The encoded bytes must be recognised as JPEG.
    EXPECT_EQ(CImage::DetectFormat(jpeg.data(), jpeg.size()), CImage::FORMAT_JPEG);

    CImage image;
    ASSERT_TRUE(image.Decode(jpeg));
    EXPECT_EQ(image.GetWidth(), 48);
    EXPECT_EQ(image.GetHeight(), 32);
    ASSERT_EQ(image.GetPixels().size(), rgb.size());
    // Lossy, but every quarter keeps its colour and place.
    EXPECT_LT(QuarterCentreDifference(image, rgb), 24);
}

TEST(ImageTest, QualityChangesTheEncodedSize)
{
    std::vector<uint8_t> rgb(64 * 64 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>((i * 37) ^ (i >> 5));
    CImage image;
    ASSERT_TRUE(image.CreateFromRgb(64, 64, rgb.data(), rgb.size()));
    std::vector<uint8_t> low, high, clamped;
    ASSERT_TRUE(image.EncodeJpeg(low, 10));
    ASSERT_TRUE(image.EncodeJpeg(high, 95));
    EXPECT_LT(low.size(), high.size());
    EXPECT_TRUE(image.EncodeJpeg(clamped, 500)) << "out-of-range quality is clamped";
}

TEST(ImageTest, BitmapsOfEveryAcceptedKindDecodeExactly)
{
    struct Case
    {
        int width;
        int height;
        int bits;
        bool topDown;
    };
    // Odd widths make the rows padded; both row orders.
    const Case cases[] = {
        {5, 3, 24, false}, {6, 4, 24, true}, {3, 3, 32, false}, {7, 2, 32, true},
        {5, 4, 8, false},  {9, 3, 8, true},  {1, 1, 24, false},
    };
    // Each case is compared pixel for pixel with the painted picture, so padding, row order,
    // palette lookup and channel order must all be right.
    for (const Case& c : cases) {
        const std::vector<uint8_t> rgb = Quarters(c.width, c.height);
        const std::vector<uint8_t> bmp = MakeBmp(c.width, c.height, c.bits, c.topDown, rgb);
        EXPECT_EQ(CImage::DetectFormat(bmp.data(), bmp.size()), CImage::FORMAT_BMP);
        CImage image;
        ASSERT_TRUE(image.Decode(bmp)) << c.bits << " bits, " << c.width << "x" << c.height;
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(image.GetHeight(), c.height);
        EXPECT_EQ(image.GetPixels(), rgb) << c.bits << " bits, " << c.width << "x" << c.height;
    }
}

TEST(ImageTest, BitmapIsEncodedAgainAsJpeg)
{
    const std::vector<uint8_t> rgb = Quarters(40, 40);
    CImage image;
    // A decoded bitmap holds the same RGB pixels as any other source, so it can be encoded
    // directly.
    ASSERT_TRUE(image.Decode(MakeBmp(40, 40, 24, false, rgb)));
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(image.EncodeJpeg(jpeg, 80));
    CImage again;
    // Decodes with the format named explicitly instead of detected.
    ASSERT_TRUE(again.Decode(jpeg, CImage::FORMAT_JPEG));
    EXPECT_EQ(again.GetWidth(), 40);
    EXPECT_EQ(again.GetHeight(), 40);
    EXPECT_LT(QuarterCentreDifference(again, rgb), 24);
}

TEST(ImageTest, SavesAndLoadsFiles)
{
    CTempFolder folder;
    const std::string bmpPath = folder.File("picture.bmp");
    const std::string jpegPath = folder.File("photo.jpg");
    const std::vector<uint8_t> rgb = Quarters(20, 10);
    const std::vector<uint8_t> bmp = MakeBmp(20, 10, 32, false, rgb);
    // Writes the bitmap bytes as a file for Load.
    std::ofstream(bmpPath, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), bmp.size());

    CImage image;
    ASSERT_TRUE(image.Load(bmpPath));
    EXPECT_EQ(image.GetPixels(), rgb);
    // An existing file at the target must be replaced, and no .partial file may remain after
    // saving.
    std::ofstream(jpegPath) << "an older file that is replaced";
    ASSERT_TRUE(image.SaveJpeg(jpegPath, 85));
    EXPECT_FALSE(std::filesystem::exists(jpegPath + ".partial"));

    CImage loaded;
    ASSERT_TRUE(loaded.Load(jpegPath));
    EXPECT_EQ(loaded.GetWidth(), 20);
    EXPECT_EQ(loaded.GetHeight(), 10);
    EXPECT_FALSE(loaded.Load(bmpPath, CImage::FORMAT_JPEG)) << "a bitmap is no JPEG";
    EXPECT_FALSE(loaded.IsValid()) << "a failed load leaves the picture empty";
    EXPECT_FALSE(loaded.Load(folder.File("missing.jpg")));
    // Saving must fail when the folder does not exist, and an empty picture must write no file at
    // all.
    EXPECT_FALSE(image.SaveJpeg(folder.File("no-such-folder/photo.jpg")));
    EXPECT_FALSE(CImage().SaveJpeg(folder.File("empty.jpg"))) << "nothing to save";
    EXPECT_FALSE(std::filesystem::exists(folder.File("empty.jpg")));
}

TEST(ImageTest, TruncatedJpegIsRefusedAtEveryLength)
{
    const std::vector<uint8_t> jpeg = MakeJpeg(32, 32);
    CImage image;
    // Tries every length up to 64 bytes, where the headers lie, then every seventh length to keep
    // the loop short; the full length is never reached.
    for (size_t length = 0; length < jpeg.size(); length += (length < 64 ? 1 : 7)) {
        std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(length));
        // A failed decode must also leave the image invalid.
        EXPECT_FALSE(image.Decode(cut.data(), cut.size())) << "length " << length;
        EXPECT_FALSE(image.IsValid());
    }
}

TEST(ImageTest, TruncatedBitmapIsRefusedAtEveryLength)
{
    // Every accepted depth is cut at every length short of complete.
    const int kinds[] = {8, 24, 32};
    for (int bits : kinds) {
        const std::vector<uint8_t> bmp = MakeBmp(7, 5, bits, false, Quarters(7, 5));
        CImage image;
        for (size_t length = 0; length < bmp.size(); ++length) {
            // A copy of exactly the cut length, so the sanitizer catches any read beyond it.
            std::vector<uint8_t> cut(bmp.begin(), bmp.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_FALSE(image.Decode(cut.data(), cut.size(), CImage::FORMAT_BMP))
                << bits << " bits, length " << length;
        }
    }
}

TEST(ImageTest, DamagedHeadersAndGarbageAreRefused)
{
    // An intact 4 by 4, 8-bit bitmap; each case damages one header field of a copy.
    const std::vector<uint8_t> good = MakeBmp(4, 4, 8, false, Quarters(4, 4));
    struct Case
    {
        const char* what;
        size_t at;
        uint32_t value;
        int width; // 4 or 2 bytes
    };
    // Offsets are bitmap header fields: 10 pixel data offset, 14 info header size, 18 width, 22
    // height, 26 planes, 28 bits per pixel, 30 compression, 46 palette colours.
    const Case cases[] = {
        {"zero width", 18, 0, 4},
        {"negative width", 18, 0xFFFFFFFFu, 4},
        {"zero height", 22, 0, 4},
        {"huge width", 18, 100000, 4},
        {"huge height", 22, 0x80000000u, 4},
        {"pixels past the end", 10, 0x7FFFFFF0u, 4},
        {"pixels inside the header", 10, 20, 4},
        {"header size too small", 14, 12, 4},
        {"header size too large", 14, 100000, 4},
        {"two planes", 26, 2, 2},
        {"16 bits", 28, 16, 2},
        {"run-length compressed", 30, 1, 4},
        {"bit fields on 8 bits", 30, 3, 4},
        {"palette of 257", 46, 257, 4},
        {"palette too small for the indexes", 46, 1, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        // The field width decides whether a 32- or 16-bit value is written.
        if (c.width == 4)
            Put32(bad, c.at, c.value);
        else
            Put16(bad, c.at, static_cast<uint16_t>(c.value));
        CImage image;
        EXPECT_FALSE(image.Decode(bad)) << c.what;
    }

    CImage image;
    // Bytes from a simple formula rather than a picture; they are then given each format's leading
    // signature, so detection picks a decoder and the body must be refused.
    std::vector<uint8_t> garbage(3000);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<uint8_t>(i * 131 + 7);
    EXPECT_FALSE(image.Decode(garbage));
    garbage[0] = 0xFF, garbage[1] = 0xD8, garbage[2] = 0xFF;
    EXPECT_FALSE(image.Decode(garbage)) << "JPEG signature, garbage after it";
    garbage[0] = 'B', garbage[1] = 'M';
    EXPECT_FALSE(image.Decode(garbage)) << "bitmap signature, garbage after it";
    // Null data of zero length is refused too.
    EXPECT_FALSE(image.Decode(nullptr, 0));

    // A JPEG whose frame header claims a picture far beyond the limits is refused before decoding.
    std::vector<uint8_t> jpeg = MakeJpeg(16, 16);
    bool patched = false;
    // Finds the first baseline or progressive frame header. After the marker and the two-byte
    // length come one precision byte, then height and width as big-endian 16-bit values.
    for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = 0xFF, jpeg[i + 6] = 0x00; // height 65280
            jpeg[i + 7] = 0xFF, jpeg[i + 8] = 0x00; // width 65280
            patched = true;
            break;
        }
    }
    ASSERT_TRUE(patched);
    EXPECT_FALSE(image.Decode(jpeg));

    // An end marker inside the compressed picture data: the rest of the picture is missing.
    std::vector<uint8_t> damaged = MakeJpeg(64, 64);
    size_t scan = 0;
    // Finds the start-of-scan marker; the two bytes after it give its header length, so scan ends
    // at the first byte of compressed data.
    for (size_t i = 0; i + 3 < damaged.size(); ++i) {
        if (damaged[i] == 0xFF && damaged[i + 1] == 0xDA) {
            scan = i + 2 + (size_t(damaged[i + 2]) << 8 | damaged[i + 3]);
            break;
        }
    }
    ASSERT_GT(scan, 0u);
    // There must be room after the scan header for the marker written below.
    ASSERT_LT(scan + 20, damaged.size());
    // An end-of-image marker is written over two bytes a third of the way into the compressed
    // data.
    const size_t cut = scan + (damaged.size() - scan) / 3;
    damaged[cut] = 0xFF;
    damaged[cut + 1] = 0xD9;
    EXPECT_FALSE(image.Decode(damaged));
}

TEST(ImageTest, CreateChecksSizeAndLength)
{
    const std::vector<uint8_t> rgb = Quarters(4, 4);
    CImage image;
    // Data one byte short, zero width, a side over MAX_SIDE and null data must each be refused.
    EXPECT_FALSE(image.CreateFromRgb(4, 4, rgb.data(), rgb.size() - 1));
    EXPECT_FALSE(image.CreateFromRgb(0, 4, rgb.data(), rgb.size()));
    EXPECT_FALSE(image.CreateFromRgb(CImage::MAX_SIDE + 1, 1, rgb.data(), rgb.size()));
    EXPECT_FALSE(image.CreateFromRgb(4, 4, nullptr, rgb.size()));
    EXPECT_TRUE(image.CreateFromRgb(4, 4, rgb.data(), rgb.size()));
    std::vector<uint8_t> out;
    // After Clear there is nothing to encode, and the output must stay empty.
    image.Clear();
    EXPECT_FALSE(image.EncodeJpeg(out));
    EXPECT_TRUE(out.empty());
}
