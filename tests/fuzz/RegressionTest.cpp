// Replays the inputs that fuzzing once found, kept in fuzz/regressions/<Entity>/, through the entry function
// of that entity's fuzz program, built into this test program with the normal build's sanitizers. One test
// per kept input; a fault that comes back ends its test with the sanitizer's report or the program's own
// check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef KELVANE_REGRESSION_DIR
#error "KELVANE_REGRESSION_DIR must name the folder of kept inputs (tests/CMakeLists.txt sets it)"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::string> KeptInputs()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(KELVANE_REGRESSION_DIR, error))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A test name from a file name: letters and digits stay, everything else becomes an underscore.
std::string TestName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class Regression : public ::testing::TestWithParam<std::string>
{
};

} // namespace

TEST_P(Regression, KeptInputRunsClean)
{
    const std::string path = std::string(KELVANE_REGRESSION_DIR) + "/" + GetParam();
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Kept, Regression, ::testing::ValuesIn(KeptInputs()), TestName);
