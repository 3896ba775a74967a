#pragma once
// Integers stored least significant byte first, as the wire records, the queue files and the picture files
// hold them, read and written byte by byte whatever the host's order and alignment.

#include <cstdint>

inline uint16_t ReadLittleEndian16(const void* bytes)
{
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t ReadLittleEndian32(const void* bytes)
{
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// The four bytes as a signed 32-bit value (two's complement).
inline int32_t ReadLittleEndianInt32(const void* bytes)
{
    return static_cast<int32_t>(ReadLittleEndian32(bytes));
}

inline void WriteLittleEndian16(void* bytes, uint16_t value)
{
    uint8_t* b = static_cast<uint8_t*>(bytes);
    b[0] = static_cast<uint8_t>(value);
    b[1] = static_cast<uint8_t>(value >> 8);
}

inline void WriteLittleEndian32(void* bytes, uint32_t value)
{
    uint8_t* b = static_cast<uint8_t*>(bytes);
    b[0] = static_cast<uint8_t>(value);
    b[1] = static_cast<uint8_t>(value >> 8);
    b[2] = static_cast<uint8_t>(value >> 16);
    b[3] = static_cast<uint8_t>(value >> 24);
}
