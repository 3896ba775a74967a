// The generated pictures and sounds: every file the programs open by name exists in the build's runtime
// folder with its size and key colour, the numbered resources are compiled in, and two runs of the
// generator write the same bytes.

#include "client/lobby/TarvexDlg.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Resources.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempFolder.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Comes from the build definition; every generated file is read from this folder.
const std::string RUNTIME = KELVANE_RUNTIME_DIR;

struct SPictureCase
{
    std::string file;
    int width, height; // 0: at least the minimum below
    QRgb key;          // 0: no key colour
};

constexpr QRgb CARD_KEY = 0xFF53FFA4;   // RGB(83,255,164)
constexpr QRgb CHIP_KEY = 0xFF127627;   // RGB(18,118,39)
constexpr QRgb DEALER_KEY = 0xFF0F21F7; // RGB(15,33,247)
constexpr QRgb RED_KEY = 0xFFFF0000;

// Lists 78 cases: 52 faces (13 ranks by 4 suits), 3 backs, 8 chips, the dealer button, a JPEG and
// a thumbnail for each of 3 tables, 3 backgrounds and 5 photos.
std::vector<SPictureCase> PictureCases()
{
    std::vector<SPictureCase> cases;
    const char* ranks[] = {"2", "3", "4", "5", "6", "7", "8", "9", "t", "j", "q", "k", "a"};
    for (const char* rank : ranks)
        for (const char* suit : {"s", "c", "h", "d"})
            cases.push_back({std::string("bitmaps/") + rank + suit + ".bmp", 50, 70, CARD_KEY});
    for (const char* back : {"blue", "red", "yellow"})
        cases.push_back({std::string("bitmaps/sback-") + back + ".bmp", 50, 70, CARD_KEY});
    for (const char* chip : {"1", "2", "5", "10", "25", "50", "100", "1k"})
        cases.push_back({std::string("bitmaps/chips-") + chip + ".bmp", 30, 22, CHIP_KEY});
    cases.push_back({"bitmaps/button.bmp", 22, 22, DEALER_KEY});
    for (const char* table : {"blue", "gray", "tile"}) {
        // The JPEGs get key 0, so the key-colour check below is skipped for them.
        cases.push_back({std::string("bitmaps/table-10-") + table + ".jpg", 800, 520, 0});
        cases.push_back({std::string("bitmaps/table-") + table + "-thumb.bmp", 67, 49, 0});
    }
    cases.push_back({"bitmaps/mainbk.jpg", 690, 480, 0});
    cases.push_back({"bitmaps/serverbak.jpg", 1000, 800, 0});
    cases.push_back({"bitmaps/photo1.jpg", 96, 96, 0});
    for (const char* photo : {"commonPhoto", "Amber", "Bruno", "Cleo", "Dario"})
        cases.push_back({std::string("ComputerPhotos/") + photo + ".jpg", 96, 96, 0});
    return cases;
}

class AssetGeneratorTest : public testing::Test
{
protected:
    void SetUp() override { EnsureQtApp(); }
};

TEST_F(AssetGeneratorTest, EveryNamedPictureHasItsSizeAndKeyColour)
{
    for (const SPictureCase& c : PictureCases()) {
        const std::string path = RUNTIME + "/" + c.file;
        QImage image(QString::fromStdString(path));
        // Stops at the first missing file, because the size and pixel checks would mean nothing on
        // a null image.
        ASSERT_FALSE(image.isNull()) << path;
        EXPECT_EQ(image.width(), c.width) << c.file;
        EXPECT_EQ(image.height(), c.height) << c.file;
        if (c.key != 0) {
            // The key shows at every corner and nowhere in the middle of the face.
            for (QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(0, image.height() - 1),
                                  QPoint(image.width() - 1, image.height() - 1)})
                EXPECT_EQ(image.pixel(corner), c.key)
                    << c.file << " corner " << corner.x() << "," << corner.y();
            // The centre pixel must differ from the key, so a picture that is all key colour
            // fails.
            EXPECT_NE(image.pixel(image.width() / 2, image.height() / 2), c.key) << c.file;
        }
    }
}

TEST_F(AssetGeneratorTest, TheLobbyBackgroundFillsTheLobbyWithItsFrameWholeAndKeepsClearOfItsButtons)
{
    const QImage picture(QString::fromStdString(RUNTIME + "/bitmaps/mainbk.jpg"));
    ASSERT_FALSE(picture.isNull());
    // The picture must match the lobby's client area exactly, so it is never stretched.
    ASSERT_EQ(picture.size(), QSize(CTarvexDlg::CLIENT_WIDTH, CTarvexDlg::CLIENT_HEIGHT));
    // The gold rule runs about 6 pixels inside every edge; the felt within is green, with little red.
    auto gold = [&](int x, int y) { return picture.pixelColor(x, y).red() > 90; };
    // Looks 3 to 10 pixels in from an edge point along step; from (0, h/2) with step (1,0) it
    // tests x = 3..10, around the rule's expected 6.
    auto goldNear = [&](QPoint from, QPoint step) {
        for (int i = 3; i <= 10; ++i)
            if (gold(from.x() + step.x() * i, from.y() + step.y() * i))
                return true;
        return false;
    };
    const int w = picture.width(), h = picture.height();
    EXPECT_TRUE(goldNear(QPoint(0, h / 2), QPoint(1, 0))) << "left";
    EXPECT_TRUE(goldNear(QPoint(w - 1, h / 2), QPoint(-1, 0))) << "right";
    EXPECT_TRUE(goldNear(QPoint(w / 2, 0), QPoint(0, 1))) << "top";
    EXPECT_TRUE(goldNear(QPoint(w / 2 + 150, h - 1), QPoint(0, -1))) << "bottom";
    // Around the lobby's buttons (at their places before an edition moves them) the picture shows only
    // felt: the banner keeps clear of the Exit button above its right end.
    CTarvexDlg lobby;
    for (int id :
         {int(CTarvexDlg::IDC_NEW_JOURNEY), int(CTarvexDlg::IDC_NEW_USER), int(CTarvexDlg::IDC_GAME_SETTING),
          int(CTarvexDlg::IDC_STATISTICS), int(CTarvexDlg::IDC_EXIT)}) {
        // Each button's rectangle is grown by 4 pixels on every side, and no pixel in it may count
        // as gold.
        const QRect around = FindControl<QPushButton>(&lobby, id)->geometry().adjusted(-4, -4, 4, 4);
        int notFelt = 0;
        for (int y = around.top(); y <= around.bottom(); ++y)
            for (int x = around.left(); x <= around.right(); ++x)
                notFelt += gold(x, y) ? 1 : 0;
        EXPECT_EQ(notFelt, 0) << "button " << id;
    }
}

TEST_F(AssetGeneratorTest, PhotosFitAPhotoMessage)
{
    for (const char* photo : {"commonPhoto", "Amber", "Bruno", "Cleo", "Dario"}) {
        const fs::path path = fs::path(RUNTIME) / "ComputerPhotos" / (std::string(photo) + ".jpg");
        // Each photo file must stay within 8000 bytes.
        EXPECT_LE(fs::file_size(path), 8000u) << path;
    }
}

TEST_F(AssetGeneratorTest, SoundsArePcmWaveFiles)
{
    for (const char* clip : {"bet", "button", "check", "deal", "fold"}) {
        QFile file(QString::fromStdString(RUNTIME + "/bitmaps/" + clip + ".wav"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << clip;
        const QByteArray bytes = file.readAll();
        // A canonical WAV header is 44 bytes, so at least one data byte must follow it.
        ASSERT_GT(bytes.size(), 44) << clip;
        EXPECT_EQ(bytes.left(4), "RIFF");
        EXPECT_EQ(bytes.mid(8, 8), "WAVEfmt ");
        // Little-endian readers; each byte is cast to uint8_t before shifting so a negative char
        // is not sign-extended into the result.
        auto u16 = [&](int at) {
            return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
        };
        auto u32 = [&](int at) {
            return static_cast<uint32_t>(u16(at)) | static_cast<uint32_t>(u16(at + 2)) << 16;
        };
        // Standard header offsets: the format tag at 20, the channel count at 22, the bits per
        // sample at 34, and the data size at 40.
        EXPECT_EQ(u16(20), 1) << "PCM";
        EXPECT_EQ(u16(22), 1) << "mono";
        EXPECT_EQ(u16(34), 16) << "16-bit";
        EXPECT_EQ(u32(40), static_cast<uint32_t>(bytes.size() - 44)) << clip;
        // The RIFF size at offset 4 counts everything after its own first 8 bytes.
        EXPECT_EQ(u32(4), static_cast<uint32_t>(bytes.size() - 8)) << clip;
        // between a tenth and a half of a second at 22050 Hz
        const uint32_t samples = u32(40) / 2;
        EXPECT_GT(samples, 2205u) << clip;
        EXPECT_LT(samples, 11025u) << clip;
    }
}

TEST_F(AssetGeneratorTest, NumberedResourcesAreCompiledIn)
{
    struct SResourceCase
    {
        int id, width, height;
        QRgb key;
    };
    // Sizes of the compiled-in pictures by id; where a key is given, only the top-left pixel is
    // checked for it.
    const SResourceCase cases[] = {{128, 64, 64, 0},       {133, 626, 96, 0},      {134, 80, 45, 0},
                                   {135, 90, 28, 0},       {137, 64, 64, 0},       {143, 92, 34, RED_KEY},
                                   {144, 92, 34, RED_KEY}, {145, 92, 34, RED_KEY}, {146, 92, 34, RED_KEY},
                                   {148, 92, 34, RED_KEY}, {155, 16, 16, 0},       {156, 16, 16, 0}};
    for (const SResourceCase& c : cases) {
        const QImage image = ResourceImage(c.id);
        ASSERT_FALSE(image.isNull()) << c.id;
        EXPECT_EQ(image.size(), QSize(c.width, c.height)) << c.id;
        if (c.key != 0) {
            EXPECT_EQ(image.pixel(0, 0), c.key) << c.id;
        }
    }
    // These icons are read straight from the Qt resource path, not through ResourceImage.
    for (int id : {135, 136, 137, 140, 147})
        EXPECT_EQ(QImage(QStringLiteral(":/kelvane/menu/%1.png").arg(id)).size(), QSize(16, 16)) << id;
    const std::vector<QImage> frames = ResourceFrames(150);
    ASSERT_GE(frames.size(), 8u);
    // With 8 frames this compares frame 0 with frame 2, so an animation whose frames are all the
    // same fails.
    EXPECT_NE(frames[0], frames[frames.size() / 4]) << "the animation moves";
}

// Every file of one folder tree, by relative path, with its bytes.
std::vector<std::pair<std::string, QByteArray>> Contents(const fs::path& root)
{
    std::vector<std::pair<std::string, QByteArray>> files;
    // Directories are skipped, so only files are compared; the list is sorted by relative path
    // afterwards because the iteration order is unspecified, and two trees then compare element by
    // element.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        QFile file(QString::fromStdString(entry.path().string()));
        file.open(QIODevice::ReadOnly);
        files.emplace_back(fs::relative(entry.path(), root).string(), file.readAll());
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return files;
}

// Runs the generator on the offscreen platform so it needs no display; it returns true only if the
// process ends normally with exit code 0 within 60 seconds, so a timeout or crash gives false.
bool RunGenerator(const std::string& runtime, const std::string& resources)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(KELVANE_ASSETGEN, {QString::fromStdString(runtime), QString::fromStdString(resources)});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

TEST_F(AssetGeneratorTest, TwoRunsWriteTheSameBytes)
{
    // Each run writes into its own output and resource folders under one temporary folder.
    CTempFolder folder;
    ASSERT_TRUE(RunGenerator(folder.File("one"), folder.File("one-res")));
    ASSERT_TRUE(RunGenerator(folder.File("two"), folder.File("two-res")));
    const auto one = Contents(folder.File("one"));
    const auto oneResources = Contents(folder.File("one-res"));
    // Guards against two empty or truncated outputs that would also compare equal.
    ASSERT_GT(one.size(), 80u);
    EXPECT_TRUE(one == Contents(folder.File("two")));
    EXPECT_TRUE(oneResources == Contents(folder.File("two-res")));
    // and the build's own copy is the same
    for (const auto& [name, bytes] : one) {
        QFile built(QString::fromStdString(RUNTIME + "/" + name));
        ASSERT_TRUE(built.open(QIODevice::ReadOnly)) << name;
        EXPECT_TRUE(built.readAll() == bytes) << name;
    }
}

} // namespace
