/*
 * Decodes JPEG through libjpeg, and BMP by hand, into a temporary CDecoded, and moves its pixels
 * into the CImage only after the whole decode succeeded. Every entry point first calls Clear, so a
 * failure leaves the picture empty. Both decoders check the picture's size with SizeAccepted
 * before they allocate pixels. libjpeg errors and warnings longjmp back to a setjmp in the decoder
 * or encoder, which destroys the codec and returns false. Encoding uses libjpeg's memory
 * destination, and SaveJpeg writes the bytes to a partial file that it then renames over the
 * target.
 */
#include "platform/image/Image.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <jpeglib.h>

#include "platform/base/LittleEndian.h"

namespace {

// Decoded pixels, filled by the decoders and moved into the picture on success.
struct CDecoded
{
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_pixels;
};

// ---- JPEG through libjpeg -------------------------------------------------------------------------

// libjpeg reports errors through a callback that must not return; it jumps back to the caller, which
// then destroys the codec. Warnings (damaged or truncated data) are treated as errors.
struct CJpegError
{
    // The libjpeg error manager is the first member, so the err pointer libjpeg holds can be cast
    // back to the whole CJpegError.
    jpeg_error_mgr m_base;
    jmp_buf m_jump;
};

[[noreturn]] void OnJpegError(j_common_ptr info)
{
    CJpegError* error = reinterpret_cast<CJpegError*>(info->err);
    // Never returns: control resumes at the setjmp of the running decode or encode with a result
    // of 1.
    longjmp(error->m_jump, 1);
}

void OnJpegMessage(j_common_ptr info, int level)
{
    // In libjpeg a negative level is a warning and levels of zero and up are trace messages, so
    // warnings end the decode and trace messages are dropped without being printed.
    if (level < 0)
        OnJpegError(info);
}

// libjpeg's default memory manager keeps everything in memory; this caps what one picture may take.
constexpr long JPEG_MEMORY_LIMIT = 256L * 1024 * 1024;

// Everything the decoder touches after its jump point lives behind pointers set before it.
bool DecodeJpeg(const uint8_t* data, size_t size, CDecoded* out)
{
    // jpeg_mem_src takes an unsigned long length, so larger inputs are refused rather than
    // truncated.
    if (size < 4 || size > ULONG_MAX)
        return false;
    // The unique_ptrs are declared in this frame, so they free the codec state on every return,
    // including the one after a jump.
    auto info = std::make_unique<jpeg_decompress_struct>();
    auto error = std::make_unique<CJpegError>();
    info->err = jpeg_std_error(&error->m_base);
    error->m_base.error_exit = OnJpegError;
    error->m_base.emit_message = OnJpegMessage;
    // setjmp returns 0 when first called and nonzero when OnJpegError jumps back.
    if (setjmp(error->m_jump)) {
        jpeg_destroy_decompress(info.get());
        return false;
    }
    jpeg_create_decompress(info.get());
    // Set after jpeg_create_decompress, which creates the memory manager.
    info->mem->max_memory_to_use = JPEG_MEMORY_LIMIT;
    jpeg_mem_src(info.get(), data, static_cast<unsigned long>(size));
    // The header's size is checked before jpeg_start_decompress, so an oversized picture is
    // refused before the decoder allocates for it.
    if (jpeg_read_header(info.get(), TRUE) != JPEG_HEADER_OK ||
        !CImage::SizeAccepted(info->image_width, info->image_height)) {
        jpeg_destroy_decompress(info.get());
        return false;
    }
    // Asks libjpeg for three-component RGB output, so grayscale input is converted.
    info->out_color_space = JCS_RGB;
    jpeg_start_decompress(info.get());
    // The output dimensions, not the header's, size the buffer, so they are checked as well.
    if (info->output_components != 3 || !CImage::SizeAccepted(info->output_width, info->output_height)) {
        jpeg_destroy_decompress(info.get());
        return false;
    }
    out->m_width = static_cast<int>(info->output_width);
    out->m_height = static_cast<int>(info->output_height);
    const size_t stride = static_cast<size_t>(out->m_width) * 3;
    // For example, 640x480 gives a stride of 1920 bytes and 921600 bytes in all.
    out->m_pixels.assign(stride * static_cast<size_t>(out->m_height), 0);
    while (info->output_scanline < info->output_height) {
        // libjpeg writes each scanline straight into the picture's buffer at the row it is about
        // to produce.
        JSAMPROW row = out->m_pixels.data() + stride * info->output_scanline;
        // Anything other than one row read ends the decode as failed.
        if (jpeg_read_scanlines(info.get(), &row, 1) != 1) {
            jpeg_destroy_decompress(info.get());
            return false;
        }
    }
    jpeg_finish_decompress(info.get());
    jpeg_destroy_decompress(info.get());
    return true;
}

struct CJpegTarget
{
    unsigned char* m_buffer = nullptr; // allocated by libjpeg with malloc
    unsigned long m_size = 0;
};

bool EncodeJpegPixels(const uint8_t* pixels, int width, int height, int quality, std::vector<uint8_t>& out)
{
    auto info = std::make_unique<jpeg_compress_struct>();
    auto error = std::make_unique<CJpegError>();
    // The target lives on the heap, so the buffer pointer libjpeg stores in it can still be freed
    // after a jump.
    auto target = std::make_unique<CJpegTarget>();
    info->err = jpeg_std_error(&error->m_base);
    error->m_base.error_exit = OnJpegError;
    error->m_base.emit_message = OnJpegMessage;
    if (setjmp(error->m_jump)) {
        jpeg_destroy_compress(info.get());
        // Frees any buffer libjpeg had allocated before the error; free does nothing with null.
        std::free(target->m_buffer);
        return false;
    }
    jpeg_create_compress(info.get());
    // jpeg_mem_dest allocates and grows the output buffer itself and writes its pointer and size
    // into the target.
    jpeg_mem_dest(info.get(), &target->m_buffer, &target->m_size);
    info->image_width = static_cast<JDIMENSION>(width);
    info->image_height = static_cast<JDIMENSION>(height);
    info->input_components = 3;
    info->in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the colour space must be set before it.
    jpeg_set_defaults(info.get());
    // TRUE limits the quantization tables to baseline JPEG.
    jpeg_set_quality(info.get(), quality, TRUE);
    jpeg_start_compress(info.get(), TRUE);
    const size_t stride = static_cast<size_t>(width) * 3;
    while (info->next_scanline < info->image_height) {
        // libjpeg takes rows as non-const pointers but only reads them.
        JSAMPROW row = const_cast<uint8_t*>(pixels) + stride * info->next_scanline;
        // Rows are passed top first; next_scanline advances by each row written.
        jpeg_write_scanlines(info.get(), &row, 1);
    }
    jpeg_finish_compress(info.get());
    jpeg_destroy_compress(info.get());
    // The bytes are copied into out, then libjpeg's buffer is freed either way.
    bool made = target->m_buffer && target->m_size > 0;
    if (made)
        out.assign(target->m_buffer, target->m_buffer + target->m_size);
    std::free(target->m_buffer);
    return made;
}

// ---- BMP ------------------------------------------------------------------------------------------

constexpr size_t BMP_FILE_HEADER = 14;
constexpr uint32_t BMP_INFO_HEADER = 40; // the smallest header read here
constexpr uint32_t BMP_LARGEST_HEADER = 124;
constexpr uint32_t BMP_RGB = 0;       // uncompressed
constexpr uint32_t BMP_BITFIELDS = 3; // uncompressed with colour masks (32-bit only here)

// Bitmap file: a 14-byte file header ("BM", file size, reserved, offset of the pixels), an info header of
// 40 bytes or one of its longer versions, an optional palette, then the rows, each padded to 4 bytes, the
// bottom row first unless the height is negative.
bool DecodeBmp(const uint8_t* data, size_t size, CDecoded* out)
{
    // 54 bytes hold the file header and the smallest info header, so every field read below up to
    // offset 50 is in range.
    if (size < BMP_FILE_HEADER + BMP_INFO_HEADER || data[0] != 'B' || data[1] != 'M')
        return false;
    const uint32_t pixelOffset = ReadLittleEndian32(data + 10);
    const uint32_t headerSize = ReadLittleEndian32(data + 14);
    // The header must lie wholly inside the data.
    if (headerSize < BMP_INFO_HEADER || headerSize > BMP_LARGEST_HEADER ||
        headerSize > size - BMP_FILE_HEADER)
        return false;
    // Width and height are signed 32-bit in the file; widened to 64 bits they can be negated and
    // multiplied without overflow. For example, a height of -100 gives a top-down picture of 100
    // rows.
    const int64_t width = static_cast<int32_t>(ReadLittleEndian32(data + 18));
    const int64_t signedHeight = static_cast<int32_t>(ReadLittleEndian32(data + 22));
    const uint16_t planes = ReadLittleEndian16(data + 26);
    const uint16_t bits = ReadLittleEndian16(data + 28);
    const uint32_t compression = ReadLittleEndian32(data + 30);
    const uint32_t colorsUsed = ReadLittleEndian32(data + 46);

    const bool topDown = signedHeight < 0;
    const int64_t height = topDown ? -signedHeight : signedHeight;
    // SizeAccepted also refuses a zero or negative width.
    if (planes != 1 || !CImage::SizeAccepted(width, height))
        return false;
    if (bits != 8 && bits != 24 && bits != 32)
        return false;

    size_t tableEnd = BMP_FILE_HEADER + headerSize;
    if (compression == BMP_BITFIELDS) {
        // Only the ordinary layout (blue, green, red, unused byte) is accepted. With the 40-byte header
        // the three masks follow it; longer headers hold them.
        if (bits != 32)
            return false;
        const size_t masks = BMP_FILE_HEADER + BMP_INFO_HEADER;
        // With a longer header the masks at offset 54 lie inside it; with the 40-byte header their
        // 12 bytes follow it and the palette or pixels start after them.
        if (headerSize == BMP_INFO_HEADER)
            tableEnd += 12;
        // The masks must be exactly red 0x00FF0000, green 0x0000FF00 and blue 0x000000FF, which
        // stores each pixel as blue, green, red and an unused byte.
        if (tableEnd > size || ReadLittleEndian32(data + masks) != 0x00FF0000u ||
            ReadLittleEndian32(data + masks + 4) != 0x0000FF00u ||
            ReadLittleEndian32(data + masks + 8) != 0x000000FFu)
            return false;
    } else if (compression != BMP_RGB) {
        return false;
    }

    uint32_t paletteCount = 0;
    const uint8_t* palette = nullptr;
    if (bits == 8) {
        // A count of 0 means the full 256 entries; each entry is 4 bytes of blue, green, red and
        // unused.
        paletteCount = colorsUsed == 0 ? 256 : colorsUsed;
        // The division compares the room left with the palette without multiplying, so a large
        // count cannot overflow.
        if (paletteCount > 256 || tableEnd > size || (size - tableEnd) / 4 < paletteCount)
            return false;
        palette = data + tableEnd;
        tableEnd += static_cast<size_t>(paletteCount) * 4;
    }

    // Rows are padded to 4 bytes. For example, a width of 3 at 24 bits is 72 bits, rounded up to 3
    // words, so 12 bytes per row, 9 of them used.
    const uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
    // pixelOffset is checked against size first, so size - pixelOffset cannot wrap; then every row
    // must lie within the data.
    if (pixelOffset < tableEnd || pixelOffset > size ||
        stride * static_cast<uint64_t>(height) > size - pixelOffset)
        return false;

    out->m_width = static_cast<int>(width);
    out->m_height = static_cast<int>(height);
    const size_t outStride = static_cast<size_t>(width) * 3;
    out->m_pixels.assign(outStride * static_cast<size_t>(height), 0);
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* source = data + pixelOffset + stride * static_cast<uint64_t>(y);
        // A bottom-up file stores the picture's last row first.
        const int64_t row = topDown ? y : height - 1 - y;
        uint8_t* target = out->m_pixels.data() + outStride * static_cast<size_t>(row);
        for (int64_t x = 0; x < width; ++x, target += 3) {
            const uint8_t* pixel;
            if (bits == 8) {
                const uint32_t index = source[x];
                // An index past the palette refuses the whole picture; the partly filled CDecoded
                // is dropped by Decode.
                if (index >= paletteCount)
                    return false;
                pixel = palette + index * 4;
            } else {
                // 24-bit pixels take 3 bytes and 32-bit pixels 4, of which the fourth is skipped.
                pixel = source + x * (bits / 8);
            }
            // BMP stores blue, green, red; the order is reversed into RGB.
            target[0] = pixel[2];
            target[1] = pixel[1];
            target[2] = pixel[0];
        }
    }
    return true;
}

} // namespace

bool CImage::SizeAccepted(int64_t width, int64_t height)
{
    // Each side is checked before the product, so the product cannot overflow. For example,
    // 8192x4096 is 33554432 pixels and refused, while 8192x2048 is accepted.
    return width > 0 && height > 0 && width <= MAX_SIDE && height <= MAX_SIDE && width * height <= MAX_PIXELS;
}

int CImage::DetectFormat(const uint8_t* data, size_t size)
{
    if (!data)
        return FORMAT_UNKNOWN;
    // A JPEG starts with the marker bytes FF D8 followed by the FF of the next marker.
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return FORMAT_JPEG;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return FORMAT_BMP;
    return FORMAT_UNKNOWN;
}

void CImage::Clear()
{
    m_width = 0;
    m_height = 0;
    m_pixels.clear();
    // shrink_to_fit releases the old pixel memory instead of only emptying the vector.
    m_pixels.shrink_to_fit();
}

bool CImage::Decode(const uint8_t* data, size_t size, int format)
{
    Clear();
    if (!data || size == 0)
        return false;
    if (format == FORMAT_UNKNOWN)
        format = DetectFormat(data, size);
    CDecoded decoded;
    bool done = false;
    if (format == FORMAT_JPEG)
        done = DecodeJpeg(data, size, &decoded);
    else if (format == FORMAT_BMP)
        done = DecodeBmp(data, size, &decoded);
    if (!done)
        return false;
    m_width = decoded.m_width;
    m_height = decoded.m_height;
    // The picture's members are set only here, after a full decode.
    m_pixels = std::move(decoded.m_pixels);
    return true;
}

bool CImage::Load(const std::string& path, int format)
{
    Clear();
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    // The file's length is found by seeking to its end.
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    // Empty files and files over MAX_FILE_BYTES are refused before anything is allocated.
    if (length <= 0 || length > MAX_FILE_BYTES)
        return false;
    file.seekg(0, std::ios::beg);
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    // The read fails when the file has fewer bytes than measured.
    if (!file.read(reinterpret_cast<char*>(bytes.data()), length))
        return false;
    return Decode(bytes.data(), bytes.size(), format);
}

bool CImage::CreateFromRgb(int width, int height, const uint8_t* rgb, size_t size)
{
    Clear();
    if (!rgb || !SizeAccepted(width, height))
        return false;
    // SizeAccepted bounds the pixel count, so the product fits. Bytes past the needed count are
    // ignored.
    const size_t needed = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    if (size < needed)
        return false;
    m_pixels.assign(rgb, rgb + needed);
    m_width = width;
    m_height = height;
    return true;
}

bool CImage::EncodeJpeg(std::vector<uint8_t>& out, int quality) const
{
    out.clear();
    if (!IsValid())
        return false;
    // For example, a quality of 0 becomes 1 and 150 becomes 100.
    return EncodeJpegPixels(m_pixels.data(), m_width, m_height, std::clamp(quality, 1, 100), out);
}

bool CImage::SaveJpeg(const std::string& path, int quality) const
{
    std::vector<uint8_t> bytes;
    if (path.empty() || !EncodeJpeg(bytes, quality))
        return false;
    // Written beside the target and renamed over it, so a reader never sees half a file.
    const std::string partial = path + ".partial";
    bool written = false;
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        if (file) {
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            file.close();
            // Closing flushes the stream, so failed writes show up in fail() only after close.
            written = !file.fail();
        }
    }
    if (!written) {
        std::error_code ignored;
        // The error_code overload reports failure instead of throwing.
        std::filesystem::remove(partial, ignored);
        return false;
    }
    std::error_code error;
    // On POSIX, rename replaces an existing file in one step when both names are on the same file
    // system.
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::filesystem::remove(partial, error);
        return false;
    }
    return true;
}
