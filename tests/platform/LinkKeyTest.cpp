/*
 * Checks CLinkKey, which keeps a shared key in a file. LoadOrCreate reads that file or, on the
 * first start, writes a new random key readable only by its owner. Prove answers a random
 * challenge with the key, and Verify checks such an answer. Two objects agree only when they
 * loaded the same file. Bad files are refused with a reason that does not echo their text, and an
 * object without a key neither proves nor verifies.
 */
#include "platform/base/LinkKey.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

namespace {

// Keeps only the permission bits, so the result compares directly with octal values such as 0600.
unsigned Mode(const std::string& path)
{
    return static_cast<unsigned>(std::filesystem::status(path).permissions() & std::filesystem::perms::mask);
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(LinkKeyTest, TheFirstStartMakesAnOwnerOnlyRandomKeyThatLaterStartsRead)
{
    CTempFolder folder;
    const std::string path = folder.File("linkkey.dat");
    CLinkKey made;
    ASSERT_TRUE(made.LoadOrCreate(path));
    EXPECT_EQ(Mode(path), 0600u);
    // Has the same length the next test gets by writing 64 characters and a line end.
    EXPECT_EQ(ReadText(path).size(), 65u);

    // Another start reads the same key: its proofs verify with the first one; another folder's do not.
    CLinkKey again;
    ASSERT_TRUE(again.LoadOrCreate(path));
    CTempFolder other;
    CLinkKey stranger;
    ASSERT_TRUE(stranger.LoadOrCreate(other.File("linkkey.dat")));
    // Files in two folders differ, so each first start draws a fresh key.
    EXPECT_NE(ReadText(path), ReadText(other.File("linkkey.dat")));
    uint8_t challenge[CLinkKey::CHALLENGE_BYTES];
    CLinkKey::NewChallenge(challenge);
    uint8_t proof[CLinkKey::PROOF_BYTES];
    ASSERT_TRUE(again.Prove(challenge, proof));
    EXPECT_TRUE(made.Verify(challenge, proof));
    ASSERT_TRUE(stranger.Prove(challenge, proof));
    EXPECT_FALSE(made.Verify(challenge, proof));
    // A proof answers its own challenge only.
    ASSERT_TRUE(again.Prove(challenge, proof));
    uint8_t other_challenge[CLinkKey::CHALLENGE_BYTES];
    CLinkKey::NewChallenge(other_challenge);
    EXPECT_FALSE(made.Verify(other_challenge, proof));
}

TEST(LinkKeyTest, LooseFilesAreMadeOwnerOnlyAndBadOnesRefusedWithoutTheKeyInTheReason)
{
    CTempFolder folder;
    const std::string path = folder.File("linkkey.dat");
    const std::string key(64, 'a');
    {
        std::ofstream out(path);
        out << key << "\n";
    }
    // Loosens the file to 0644, so the next load must accept the key and tighten the file back to
    // 0600.
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(0644));
    CLinkKey loaded;
    ASSERT_TRUE(loaded.LoadOrCreate(path));
    EXPECT_EQ(Mode(path), 0600u);

    struct Case
    {
        const char* what;
        std::string text;
    };
    // The bad files are one empty, one two characters short of 64, and one of the right length
    // made of non-hexadecimal characters.
    const Case bad[] = {
        {"empty", ""},
        {"too short", std::string(62, 'b')},
        {"not hexadecimal", std::string(64, 'z')},
    };
    for (const Case& test : bad) {
        SCOPED_TRACE(test.what);
        {
            std::ofstream out(path, std::ios::trunc);
            out << test.text;
        }
        CLinkKey refused;
        std::string error;
        EXPECT_FALSE(refused.LoadOrCreate(path, &error));
        EXPECT_FALSE(refused.IsSet());
        EXPECT_FALSE(error.empty());
        if (!test.text.empty()) {
            // The reason must not quote the file's text, since that text may be a key.
            EXPECT_EQ(error.find(test.text), std::string::npos);
        }
    }
    CLinkKey unset;
    // Zeroed buffers suffice, because an object with no key fails Prove and Verify whatever they
    // hold.
    uint8_t challenge[CLinkKey::CHALLENGE_BYTES] = {};
    uint8_t proof[CLinkKey::PROOF_BYTES] = {};
    EXPECT_FALSE(unset.Prove(challenge, proof));
    EXPECT_FALSE(unset.Verify(challenge, proof));
}
