/*
 * Exercises the profile picture dialog: a chosen image is loaded, scaled to 50 by 50, encoded and
 * handed to a send callback. Here that callback either forwards the body to a logged-on protocol
 * client or just records its size. The tests swap in a file chooser and an encoder through
 * setters, so no real file dialog opens and the encoded size can be set byte for byte. They also
 * check the size limit, a file that is no image, the working folder after choosing, and the file
 * filter text.
 */
#include "client/dialogs/ProfileDlg.h"

#include "platform/ui/ControlId.h"
#include "platform/ui/UiServices.h"

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

#include "tests/support/QtApp.h"
#include "tests/support/ServiceHarness.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

namespace {
// Fills a w by h image with pseudo-random pixels from a fixed seed, so every run writes the same
// picture. It saves the image under name in folder, with the format picked from the extension.
std::string SaveNoise(const CTempFolder& folder, const std::string& name, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    std::string path = folder.File(name);
    image.save(QString::fromStdString(path));
    return path;
}
} // namespace

class ProfileDlgTest : public testing::Test
{
protected:
    void SetUp() override { EnsureQtApp(); }
    CTempFolder folder;
    CScriptedMessageBoxes boxes;
};

TEST_F(ProfileDlgTest, AChosenPictureIsScaledUploadedAndStoredByTheLogOnServer)
{
    CServiceHarness harness;
    int accountId = harness.AddUser("alice", "pw", 1000);
    ASSERT_GT(accountId, 0);
    CProtocolClient client;
    // Logs alice on, so the server can store the uploaded photo under her account id.
    MsgLogonReply reply = harness.ConnectAndLogOn(client, "alice", "pw");
    ASSERT_EQ(1, reply.result);

    QImage lobbyPhoto;
    std::vector<std::vector<uint8_t>> sent;
    // The send callback records each body and forwards it over the logged-on connection; its
    // result is what the dialog gets back.
    CProfileDlg dialog(&lobbyPhoto, [&](const std::vector<uint8_t>& body) {
        sent.push_back(body);
        return client.SendFrame(body.data(), body.size());
    });
    dialog.show();
    std::string picture = SaveNoise(folder, "me.png", 300, 200);
    QString before = QDir::currentPath();
    // Stands in for the file dialog and changes the working folder, as a real chooser may. The
    // check after the click shows the dialog puts the folder back.
    dialog.SetFileChooser([&](QWidget*) {
        QDir::setCurrent(QString::fromStdString(folder.Path().string()));
        return picture;
    });
    QPushButton* apply = FindControl<QPushButton>(&dialog, 1061);
    // Apply stays hidden until a picture has been chosen.
    EXPECT_FALSE(apply->isVisible());
    QTest::mouseClick(FindControl<QWidget>(&dialog, 1060), Qt::LeftButton);
    EXPECT_EQ(before, QDir::currentPath());
    ASSERT_TRUE(apply->isVisible());
    QTest::mouseClick(apply, Qt::LeftButton);

    ASSERT_EQ(1u, sent.size());
    MsgPhoto photo;
    std::span<const uint8_t> bytes;
    // Splits the sent body into its header and the image bytes; the header carries table id 0.
    ASSERT_TRUE(ReadPhoto(sent[0].data(), static_cast<int>(sent[0].size()), photo, bytes));
    EXPECT_EQ(0, photo.header.tableId);
    QImage uploaded;
    ASSERT_TRUE(uploaded.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "JPG"));
    // The 300 by 200 picture went out, and into the lobby, as 50 by 50.
    EXPECT_EQ(QSize(50, 50), uploaded.size());
    EXPECT_EQ(QSize(50, 50), lobbyPhoto.size());

    std::string stored = harness.File("photos/" + std::to_string(accountId) + ".jpg");
    // WaitUntil polls because the server writes the file under the account id some time after the
    // upload.
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(stored); }));
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(ProfileDlgTest, APhotoOf8000BytesIsSentAndOneByteMoreIsRefused)
{
    QImage lobbyPhoto(50, 50, QImage::Format_RGB32);
    lobbyPhoto.fill(Qt::green);
    std::vector<size_t> sent;
    CProfileDlg dialog(&lobbyPhoto, [&](const std::vector<uint8_t>& body) {
        sent.push_back(body.size());
        return true;
    });
    ASSERT_TRUE(dialog.LoadSelected(SaveNoise(folder, "noise.bmp", 80, 60)));
    // The encoder is replaced so the encoded size is exact, and 8001 bytes is refused below.
    size_t jpegSize = 8001;
    dialog.SetEncoder([&](const QImage& photo) {
        EXPECT_EQ(QSize(50, 50), photo.size());
        return std::vector<uint8_t>(jpegSize, 0xAB);
    });
    dialog.OnApply();
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(1u, boxes.Shown().size());
    EXPECT_EQ("The photo is too big", boxes.Shown()[0].text);
    EXPECT_EQ("Error", boxes.Shown()[0].caption);
    EXPECT_EQ(MB_ICON_ERROR, boxes.Shown()[0].icon);
    // The lobby keeps its picture when nothing went out.
    EXPECT_EQ(QColor(Qt::green).rgb(), lobbyPhoto.pixel(0, 0));

    jpegSize = 8000;
    dialog.OnApply();
    ASSERT_EQ(1u, sent.size());
    // 8000 bytes pass: the body is the photo prefix plus those 8000, no new box appears, and the
    // lobby picture is replaced.
    EXPECT_EQ(static_cast<size_t>(PHOTO_PREFIX_SIZE) + 8000, sent[0]);
    EXPECT_EQ(1u, boxes.Shown().size());
    EXPECT_NE(QColor(Qt::green).rgb(), lobbyPhoto.pixel(0, 0));
}

TEST_F(ProfileDlgTest, AFileThatIsNotAPictureHidesApplyAndCancellingChangesNothing)
{
    QImage lobbyPhoto;
    CProfileDlg dialog(&lobbyPhoto, [](const std::vector<uint8_t>&) { return true; });
    dialog.show();
    std::string junk = folder.File("junk.jpg");
    FILE* f = fopen(junk.c_str(), "wb");
    fputs("not a picture", f);
    fclose(f);
    // Loading the text file fails, and Apply stays hidden.
    EXPECT_FALSE(dialog.LoadSelected(junk));
    EXPECT_FALSE(FindControl<QPushButton>(&dialog, 1061)->isVisible());
    // An empty path from the chooser leaves the working folder and the (null) selection as they
    // were.
    dialog.SetFileChooser([](QWidget*) { return std::string(); });
    QString before = QDir::currentPath();
    dialog.OnSelectPicture();
    EXPECT_EQ(before, QDir::currentPath());
    EXPECT_TRUE(dialog.GetSelected().isNull());
}

TEST(ProfileDlgFilterTest, TheFilterListsAllGraphicsFirstAndChoosesBmp)
{
    QString filter = CProfileDlg::FileFilter();
    EXPECT_TRUE(filter.startsWith("All graphics files (*.bmp *.gif *.jpg"));
    EXPECT_EQ("BMP files (*.bmp)", CProfileDlg::DefaultFilter());
    // Entries are separated by ;;, so 19 parts means 19 filters, with the all-graphics one first.
    EXPECT_EQ(19, filter.split(";;").size());
}
