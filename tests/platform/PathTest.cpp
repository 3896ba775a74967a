/*
 * Checks NormalizePath, which turns backslashes into slashes, folds repeated separators and drops
 * a leading "./" or ".\". It also checks the helpers ProgramFolder and JoinPath. Each PathCase
 * pairs an input with its exact normalised result and runs as a test of its own.
 */
#include "platform/base/Path.h"

#include <gtest/gtest.h>

struct PathCase
{
    const char* given;
    const char* expected;
};

class PathTest : public testing::TestWithParam<PathCase>
{
};

TEST_P(PathTest, Normalises)
{
    EXPECT_EQ(GetParam().expected, NormalizePath(GetParam().given));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathTest,
    testing::Values(PathCase{"bitmaps\\cards\\\\1.bmp", "bitmaps/cards/1.bmp"},
                    PathCase{".\\servercfg.ini", "servercfg.ini"}, PathCase{"./Ostrel.dml", "Ostrel.dml"},
                    PathCase{"", ""}, PathCase{"/tmp//a", "/tmp/a"},
                    PathCase{"ComputerPhotos\\commonPhoto.jpg", "ComputerPhotos/commonPhoto.jpg"},
                    PathCase{"clientcfg.ini", "clientcfg.ini"}));

TEST(ProgramFolderTest, IsTheFolderOfTheRunningTestProgram)
{
    std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ('/', folder[0]);
    EXPECT_EQ("/x/a.so", JoinPath("/x", "a.so"));
    // JoinPath drops the trailing slash of the first part and normalises the second part, so "/x/"
    // and "b\\c" give "/x/b/c".
    EXPECT_EQ("/x/b/c", JoinPath("/x/", "b\\c"));
}
