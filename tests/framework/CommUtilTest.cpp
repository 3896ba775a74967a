/*
 * Tests the scrambling pair: ScrambleText turns each input byte into two capital letters, and
 * UnscrambleText turns them back when given the same 16-bit key. The cases cover round trips
 * across many lengths and every nonzero byte value, scrambled forms that must never change, the
 * effect of a different key, and hand-edited input that still decodes to some bytes without
 * failing.
 */
#include "framework/CommUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool IsCapital(char c)
{
    return c >= 'A' && c <= 'Z';
}

} // namespace

TEST(CommUtilTest, ScrambledTextsTurnBack)
{
    // The cases range from empty to 39 bytes and include bytes above 0x7F, which must round-trip
    // like ASCII does.
    const std::vector<std::string> texts = {
        "",
        "a",
        "secret",
        "P@ssw0rd!",
        "with space and \"quotes\" ; = [x]",
        std::string(39, 'z'),
        "123456789012345678901234567890123456789",
        "\xC3\xA9t\xC3\xA9 \xFF\x80\x01",
    };
    CCommUtil util;
    for (const std::string& text : texts) {
        std::string scrambled = util.ScrambleText(text, CCommUtil::SCRAMBLE_KEY);
        // The output length is exactly double the input, so an empty text gives an empty text and
        // 39 bytes give 78 letters.
        EXPECT_EQ(scrambled.size(), text.size() * 2) << text;
        EXPECT_EQ(util.UnscrambleText(scrambled, CCommUtil::SCRAMBLE_KEY), text) << text;
    }
}

TEST(CommUtilTest, EveryByteValueSurvivesAndOnlyCapitalsAreWritten)
{
    std::string text;
    for (int c = 1; c <= 255; ++c)
        text.push_back(static_cast<char>(c));
    CCommUtil util;
    // Besides the fixed key, the lowest and highest 16-bit keys are tried.
    for (uint16_t key : {CCommUtil::SCRAMBLE_KEY, uint16_t{0}, uint16_t{0xFFFF}}) {
        std::string scrambled = util.ScrambleText(text, key);
        ASSERT_EQ(scrambled.size(), text.size() * 2);
        for (size_t i = 0; i < scrambled.size(); ++i) {
            ASSERT_TRUE(IsCapital(scrambled[i])) << i;
            // The first letter of each pair stands for x / 26, so it runs from "A" to "J".
            if (i % 2 == 0) {
                ASSERT_LE(scrambled[i], 'J') << i;
            }
        }
        EXPECT_EQ(util.UnscrambleText(scrambled, key), text);
    }
}

TEST(CommUtilTest, ScrambledFormIsFixed)
{
    // Saved passwords must stay readable by every later build: the key and its step never change.
    CCommUtil util;
    // These are pinned outputs: six bytes give twelve letters and nine bytes give eighteen.
    EXPECT_EQ(util.ScrambleText("secret", CCommUtil::SCRAMBLE_KEY), "BPAQGLEUEDJK");
    EXPECT_EQ(util.ScrambleText("P@ssw0rd!", CCommUtil::SCRAMBLE_KEY), "AKAMBZIGHJGMBNIZEJ");
    EXPECT_EQ(util.UnscrambleText("BPAQGLEUEDJK", CCommUtil::SCRAMBLE_KEY), "secret");
}

TEST(CommUtilTest, TheKeyMatters)
{
    CCommUtil util;
    std::string scrambled = util.ScrambleText("secret", CCommUtil::SCRAMBLE_KEY);
    // The two keys differ only in the high byte, so that byte must affect the result in both
    // directions.
    EXPECT_NE(util.ScrambleText("secret", CCommUtil::SCRAMBLE_KEY + 0x100), scrambled);
    EXPECT_NE(util.UnscrambleText(scrambled, CCommUtil::SCRAMBLE_KEY + 0x100), "secret");
}

TEST(CommUtilTest, HandEditedTextsGiveBytesWithoutFailing)
{
    CCommUtil util;
    // An odd last letter is ignored.
    EXPECT_EQ(util.UnscrambleText("BPAQGLEUEDJKX", CCommUtil::SCRAMBLE_KEY), "secret");
    // A single letter forms no pair, so the result is empty.
    EXPECT_EQ(util.UnscrambleText("B", CCommUtil::SCRAMBLE_KEY), "");
    // Characters below "A" and lower-case letters count modulo 256 like any other byte.
    EXPECT_EQ(util.UnscrambleText("az09", CCommUtil::SCRAMBLE_KEY), std::string("#\xD8"));
    EXPECT_EQ(util.UnscrambleText("zz", CCommUtil::SCRAMBLE_KEY), "Y");
    EXPECT_EQ(util.UnscrambleText("ZZ", CCommUtil::SCRAMBLE_KEY), "\xF9");
    // Four raw bytes, including a zero byte, form two pairs and give two bytes, so the zero byte
    // does not end the input.
    EXPECT_EQ(util.UnscrambleText(std::string("\xFF\x80\x01\x00", 4), CCommUtil::SCRAMBLE_KEY).size(), 2u);
}
