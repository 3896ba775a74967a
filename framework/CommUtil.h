#pragma once
// The password scrambler of the client's saved log-on: turns a password into capital letters for
// "clientcfg.ini" and back. It only keeps the password from being read at a glance; it is no cipher.
// A plain utility object without state, usable from any thread.

#include <cstdint>
#include <string>
#include <string_view>

class CCommUtil
{
public:
    // The key that both the saving and the loading side pass, and the two constants of the key step.
    // A text scrambled with other values cannot be read back, so they never change.
    static constexpr uint16_t SCRAMBLE_KEY = 23117;
    static constexpr uint16_t SCRAMBLE_MULTIPLIER = 40503;
    static constexpr uint16_t SCRAMBLE_ADDEND = 12829;

    virtual ~CCommUtil() = default;

    // Every byte of text becomes two letters: "A" to "J" then "A" to "Z". The result is twice as long.
    std::string ScrambleText(std::string_view text, uint16_t key) const;
    // Turns pairs of letters back into bytes; an odd last letter is ignored. Any byte value is accepted, so a
    // hand-edited text gives some bytes but never fails.
    std::string UnscrambleText(std::string_view scrambled, uint16_t key) const;
};
