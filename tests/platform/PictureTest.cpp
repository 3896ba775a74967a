/*
 * Checks CPicture, which loads an image from a file or a buffer, reports its size in pixels and
 * bytes, and draws it scaled through a QPainter. The fixture sets up Qt and catches message boxes
 * in CScriptedMessageBoxes. Each test can therefore check which loads raise an error box: only a
 * missing file does, while an empty or undecodable file fails silently. A failed load or a release
 * leaves the object empty, with zero sizes.
 */
#include "platform/ui/Picture.h"

#include "platform/ui/UiServices.h"

#include <QImage>
#include <QPainter>
#include <fstream>
#include <gtest/gtest.h>

#include "tests/support/QtApp.h"
#include "tests/support/TempFolder.h"

namespace {
// Writes a one-colour image of the given size; Qt picks the format from the extension of name, so
// .png and .bmp files both come from here.
std::string SavePicture(const CTempFolder& folder, const std::string& name, int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    std::string path = folder.File(name);
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
}
} // namespace

class PictureTest : public testing::Test
{
protected:
    // Runs before each test so that Qt is set up before any image work.
    void SetUp() override { EnsureQtApp(); }
    CTempFolder folder;
    CScriptedMessageBoxes boxes;
};

TEST_F(PictureTest, LoadsAPictureAndDrawsItMagnified)
{
    std::string path = SavePicture(folder, "p.png", 100, 50, Qt::red);
    CPicture picture;
    ASSERT_TRUE(picture.LoadFromFile(path));
    EXPECT_EQ(100, picture.GetWidth());
    EXPECT_EQ(50, picture.GetHeight());
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // GetByteSize equals the size of the file on disk, which is measured here by opening the file
    // at its end.
    EXPECT_EQ(static_cast<int>(in.tellg()), picture.GetByteSize());

    QImage target(300, 200, QImage::Format_RGB32);
    target.fill(Qt::black);
    QPainter painter(&target);
    // Draws at (10, 20) from the picture's origin with a scale of 2 both ways, so the 100×50
    // picture covers 200×100 pixels.
    ASSERT_TRUE(picture.Draw(&painter, 10, 20, 0, 0, 2.0, 2.0));
    painter.end();
    EXPECT_EQ(200, picture.GetDrawnWidth());
    EXPECT_EQ(100, picture.GetDrawnHeight());
    // The last covered pixel, at (209, 119), is red, while (211, 70) lies just past the right edge
    // and stays black.
    EXPECT_EQ(QColor(Qt::red).rgb(), target.pixel(10 + 199, 20 + 99));
    EXPECT_EQ(QColor(Qt::black).rgb(), target.pixel(10 + 201, 20 + 50));
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(PictureTest, AnEmptyFileGivesAnEmptyPictureWithoutABox)
{
    std::string path = folder.File("empty.jpg");
    std::ofstream(path).close();
    CPicture picture;
    EXPECT_FALSE(picture.LoadFromFile(path));
    EXPECT_TRUE(picture.IsEmpty());
    EXPECT_EQ(0, picture.GetWidth());
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(PictureTest, AFileThatIsNoPictureLeavesAnEmptyObjectWithoutABox)
{
    CPicture picture;
    ASSERT_TRUE(picture.LoadFromFile(SavePicture(folder, "a.png", 100, 50, Qt::red)));
    std::string path = folder.File("notes.jpg");
    std::ofstream(path) << "not a picture at all";
    // A failed load after a good one clears the earlier picture instead of keeping it.
    EXPECT_FALSE(picture.LoadFromFile(path));
    EXPECT_TRUE(picture.IsEmpty());
    EXPECT_EQ(0, picture.GetWidth());
    EXPECT_EQ(0, picture.GetHeight());
    EXPECT_EQ(0, picture.GetByteSize());
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(PictureTest, DataThatDoesNotDecodeIsAFailure)
{
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    CPicture picture;
    EXPECT_FALSE(picture.LoadFromBuffer(junk, sizeof junk));
    EXPECT_TRUE(picture.IsEmpty());
}

TEST_F(PictureTest, AMissingFileIsReportedOnceAndLeavesTheObjectEmpty)
{
    CPicture picture;
    EXPECT_FALSE(picture.LoadFromFile(folder.File("missing.jpg")));
    ASSERT_EQ(1u, boxes.Shown().size());
    EXPECT_EQ("CPicture Error", boxes.Shown()[0].caption);
    EXPECT_EQ(MB_ICON_ERROR, boxes.Shown()[0].icon);
    // The message text ends in a tab character.
    EXPECT_EQ('\t', boxes.Shown()[0].text.back());
    EXPECT_EQ(0, picture.GetByteSize());
    QImage target(10, 10, QImage::Format_RGB32);
    QPainter painter(&target);
    // Drawing an empty picture fails.
    EXPECT_FALSE(picture.Draw(&painter, 0, 0));
}

TEST_F(PictureTest, ASecondLoadReplacesTheFirst)
{
    CPicture picture;
    ASSERT_TRUE(picture.LoadFromFile(SavePicture(folder, "a.png", 100, 50, Qt::red)));
    ASSERT_TRUE(picture.LoadFromFile(SavePicture(folder, "b.bmp", 30, 40, Qt::blue)));
    EXPECT_EQ(30, picture.GetWidth());
    EXPECT_EQ(40, picture.GetHeight());
    // The blue pixel shows the second image replaced the first instead of being drawn over it.
    EXPECT_EQ(QColor(Qt::blue).rgb(), picture.GetImage().pixel(0, 0));
    picture.ReleasePicture();
    EXPECT_TRUE(picture.IsEmpty());
    EXPECT_EQ(0, picture.GetByteSize());
}
