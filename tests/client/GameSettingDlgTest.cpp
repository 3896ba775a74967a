/*
 * Drives the game-setting dialog through its controls, found by numeric id, and checks what its
 * getters report after OK (id 1) or Cancel (id 2). The tests pass the constructor a speed, a table
 * background, a card back and a flag; with the flag false, the speed slider is disabled and
 * control 1057 is hidden. Radio buttons and picture labels are clicked with QTest, and the last
 * test checks how the pictures are scaled to their frames.
 */
#include "client/dialogs/GameSettingDlg.h"

#include "platform/ui/ControlId.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

#include "tests/support/QtApp.h"

class GameSettingDlgTest : public testing::Test
{
protected:
    void SetUp() override { EnsureQtApp(); }

    // Finds the control by id and clicks it with the left button; a missing id fails with the id
    // in the message.
    static void Click(QWidget* dialog, int id)
    {
        QWidget* control = FindControl<QWidget>(dialog, id);
        ASSERT_NE(nullptr, control) << id;
        QTest::mouseClick(control, Qt::LeftButton);
    }
};

TEST_F(GameSettingDlgTest, OkReturnsTheChosenValues)
{
    CGameSettingDlg dialog(3, 1, 1, true);
    dialog.show();
    // Moving the slider to 5 and clicking 1052 and 1055 should come back as speed 5, table 3 and
    // card back 2.
    FindControl<QSlider>(&dialog, 1053)->setValue(5);
    Click(&dialog, 1052);
    Click(&dialog, 1055);
    Click(&dialog, 1);
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    EXPECT_EQ(1, dialog.GetChanged());
    EXPECT_EQ(5, dialog.GetGameSpeed());
    EXPECT_EQ(3, dialog.GetTableBackground());
    EXPECT_EQ(2, dialog.GetCardBack());
}

TEST_F(GameSettingDlgTest, TheNetworkedEditionKeepsTheSpeedAndHidesTheNote)
{
    CGameSettingDlg dialog(2, 2, 3, false);
    dialog.show();
    // With the flag false, the slider is disabled and 1057 hidden, while start values 2 and 3
    // check 1051 and 1056.
    EXPECT_FALSE(FindControl<QSlider>(&dialog, 1053)->isEnabled());
    EXPECT_FALSE(FindControl<QWidget>(&dialog, 1057)->isVisible());
    EXPECT_TRUE(FindControl<QRadioButton>(&dialog, 1051)->isChecked());
    EXPECT_TRUE(FindControl<QRadioButton>(&dialog, 1056)->isChecked());
    Click(&dialog, 1);
    // OK reports a change even though nothing was touched, and the speed keeps its start value of
    // 2.
    EXPECT_EQ(1, dialog.GetChanged());
    EXPECT_EQ(2, dialog.GetGameSpeed());
}

TEST_F(GameSettingDlgTest, ValuesOutsideTheRangeCheckNothingAndStayUnlessClicked)
{
    // A table of 7 and a card back of 0 match no radio button.
    CGameSettingDlg dialog(0, 7, 0, false);
    dialog.show();
    for (int id : {1050, 1051, 1052, 1054, 1055, 1056})
        EXPECT_FALSE(FindControl<QRadioButton>(&dialog, id)->isChecked()) << id;
    // The first table picture chooses the blue table.
    Click(&dialog, 1044);
    EXPECT_EQ(1, dialog.GetTableBackground());
    EXPECT_TRUE(FindControl<QRadioButton>(&dialog, 1050)->isChecked());
    Click(&dialog, 1);
    // The card back keeps the out-of-range 0, since only the table was clicked.
    EXPECT_EQ(0, dialog.GetCardBack());
}

TEST_F(GameSettingDlgTest, CancelDoesNotReportAChange)
{
    CGameSettingDlg dialog(1, 1, 1, true);
    dialog.show();
    Click(&dialog, 1051);
    // Id 2 cancels, so the earlier click counts for nothing.
    Click(&dialog, 2);
    EXPECT_EQ(QDialog::Rejected, dialog.result());
    EXPECT_EQ(0, dialog.GetChanged());
}

TEST_F(GameSettingDlgTest, PicturesAreMadeSmallerToFitTheirFrames)
{
    // The pictures are read from "bitmaps" of the working folder.
    const std::filesystem::path before = std::filesystem::current_path();
    // Switching to the runtime folder lets the dialog find its bitmaps; the dialog is scoped so it
    // is gone before the folder is switched back.
    std::filesystem::current_path(KELVANE_RUNTIME_DIR);
    {
        CGameSettingDlg dialog(0, 1, 1, false);
        dialog.show();
        for (int id = 1044; id <= 1049; ++id) {
            SCOPED_TRACE(id);
            auto* picture = FindControl<QLabel>(&dialog, id);
            ASSERT_NE(nullptr, picture);
            const QPixmap pixmap = picture->pixmap();
            ASSERT_FALSE(pixmap.isNull());
            const QSize room = picture->contentsRect().size();
            EXPECT_LE(pixmap.width(), room.width());
            EXPECT_LE(pixmap.height(), room.height());
            // The whole picture, not a crop: its proportions stay.
            if (id >= 1047) {
                EXPECT_NEAR(static_cast<double>(pixmap.width()) / pixmap.height(), 50.0 / 70.0, 0.05);
                EXPECT_GE(pixmap.height(), room.height() - 1) << "as large as the frame allows";
            }
        }
    }
    std::filesystem::current_path(before);
}
