#include "framework/CommUtil.h"

namespace {

// The key always advances with the scrambled byte, in both directions.
uint16_t NextKey(uint16_t key, uint8_t scrambled)
{
    uint32_t sum = static_cast<uint32_t>(scrambled) + key;
    return static_cast<uint16_t>(sum * CCommUtil::SCRAMBLE_MULTIPLIER + CCommUtil::SCRAMBLE_ADDEND);
}

} // namespace

std::string CCommUtil::ScrambleText(std::string_view text, uint16_t key) const
{
    std::string result;
    result.reserve(text.size() * 2);
    for (char ch : text) {
        uint8_t x = static_cast<uint8_t>(static_cast<uint8_t>(ch) ^ (key >> 8));
        key = NextKey(key, x);
        result.push_back(static_cast<char>('A' + x / 26));
        result.push_back(static_cast<char>('A' + x % 26));
    }
    return result;
}

std::string CCommUtil::UnscrambleText(std::string_view scrambled, uint16_t key) const
{
    std::string result;
    result.reserve(scrambled.size() / 2);
    for (size_t i = 0; i + 1 < scrambled.size(); i += 2) {
        int high = static_cast<uint8_t>(scrambled[i]) - 'A';
        int low = static_cast<uint8_t>(scrambled[i + 1]) - 'A';
        // Conversion to an unsigned byte is the value modulo 256, also for letters out of range.
        uint8_t x = static_cast<uint8_t>(high * 26 + low);
        result.push_back(static_cast<char>(x ^ (key >> 8)));
        key = NextKey(key, x);
    }
    return result;
}
