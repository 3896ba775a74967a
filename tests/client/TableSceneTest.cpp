// The table picture as the window composes it: the table picture by setting, and the panels' colours.
#include "client/table/TableScene.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include "client/drawing/AssetFolder.h"
#include "client/drawing/TableFont.h"
#include "tests/support/QtApp.h"

TEST(TableSceneTest, TablePictureBySettingWithOneForAnythingElse)
{
    EXPECT_EQ(CTableScene::BackgroundFile(1), "bitmaps\\table-10-blue.jpg");
    EXPECT_EQ(CTableScene::BackgroundFile(2), "bitmaps\\table-10-gray.jpg");
    EXPECT_EQ(CTableScene::BackgroundFile(3), "bitmaps\\table-10-tile.jpg");
    EXPECT_EQ(CTableScene::BackgroundFile(0), "bitmaps\\table-10-blue.jpg");
    EXPECT_EQ(CTableScene::BackgroundFile(4), "bitmaps\\table-10-blue.jpg");
}

TEST(TableSceneTest, PanelsShowTheBaseAndTheBlinkColour)
{
    EnsureQtApp();
    SetAssetRoot(KELVANE_RUNTIME_DIR);
    CTableScene scene;
    ASSERT_TRUE(scene.Load(2, 1));
    EXPECT_EQ(scene.Size(), QSize(800, 520));
    CTableModel model;
    MsgActionRequest request;
    request.seatToAct = 6;
    ASSERT_TRUE(model.OnActionRequest(reinterpret_cast<const char*>(&request), sizeof(request)));
    ASSERT_TRUE(model.BlinkTick());
    QImage frame(800, 520, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&frame);
    scene.Compose(painter, model, CTableScene::SOverlay());
    painter.end();
    // Inside the panel, below the text: the inner fill is the panel colour + 0x3022.
    QRect free = scene.PanelRect(2);
    EXPECT_EQ(QColor(frame.pixel(free.left() + 5, free.bottom() - 5)), QColor(206, 220, 255));
    QRect actor = scene.PanelRect(6);
    EXPECT_EQ(QColor(frame.pixel(actor.left() + 5, actor.bottom() - 5)), QColor(13, 177, 232));
    // The outer ring's top-left edge.
    EXPECT_EQ(QColor(frame.pixel(free.left() + 10, free.top())), QColor(30, 125, 20));
}

namespace {
// Where a stack drew anything, on a sheet larger than the table picture whose (100,100) is the table's
// (0,0): the drawn pixels' bounds in table coordinates.
QRect DrawnBounds(CKelvaneChipsManager& stack, int chipsPerColumn)
{
    QImage sheet(1000, 720, QImage::Format_ARGB32);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    painter.translate(100, 100);
    stack.DrawStack(&painter, true, chipsPerColumn);
    painter.end();
    int left = sheet.width(), top = sheet.height(), right = -1, bottom = -1;
    for (int y = 0; y < sheet.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(sheet.constScanLine(y));
        for (int x = 0; x < sheet.width(); ++x)
            if (qAlpha(line[x]) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    return right < 0 ? QRect() : QRect(QPoint(left - 100, top - 100), QPoint(right - 100, bottom - 100));
}
} // namespace

TEST(TableSceneTest, EveryChipStackAndItsTotalStayOnTheTableForAnyAmount)
{
    EnsureQtApp();
    SetAssetRoot(KELVANE_RUNTIME_DIR);
    const QRect table(0, 0, CTableScene::TABLE_WIDTH, CTableScene::TABLE_HEIGHT);
    const int amounts[] = {1, 1234, 46000, INT_MAX};
    for (bool photo : {false, true}) {
        CTableScene scene;
        for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
            CTablePlayer& player = scene.Player(seat);
            player.m_hasPhoto = photo ? 1 : 0;
            player.SetBetChipsPosition();
            for (int amount : amounts) {
                SCOPED_TRACE(testing::Message()
                             << "seat " << seat << " photo " << photo << " amount " << amount);
                player.m_betStack.AddAmount(amount, true);
                const QRect drawn = DrawnBounds(player.m_betStack, 7);
                ASSERT_FALSE(drawn.isNull());
                EXPECT_TRUE(table.contains(drawn))
                    << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x" << drawn.height();
                // The amount is never hidden under the seat's own cards.
                const QRect text(player.m_betStack.TotalTextPosition(7), player.m_betStack.TotalTextSize());
                EXPECT_FALSE(text.intersects(player.HoleCardsArea()));
            }
        }
    }
    CTableScene scene;
    CKelvaneChipsManager& pot = scene.Pot();
    for (int amount : amounts) {
        SCOPED_TRACE(amount);
        pot.AddAmount(amount, true);
        const QRect drawn = DrawnBounds(pot, 5);
        EXPECT_TRUE(table.contains(drawn));
        EXPECT_LE(pot.DrawnChipCount(5), CTableScene::POT_MAX_COLUMNS * 5);
        // The total is not covered by the board's cards, raised or not.
        const QRect text(pot.TotalTextPosition(5), pot.TotalTextSize());
        EXPECT_FALSE(
            text.intersects(QRect(CTableScene::BOARD_AT.x(), CTableScene::BOARD_AT.y() - 15, 230, 85)));
        EXPECT_EQ(pot.TotalText(), "$" + std::to_string(amount));
    }
}

TEST(TableSceneTest, ShowdownCardsKeepClearOfTheBoardThePotTextAndTheirPanel)
{
    EnsureQtApp();
    SetAssetRoot(KELVANE_RUNTIME_DIR);
    CTableScene scene;
    const QRect table(0, 0, CTableScene::TABLE_WIDTH, CTableScene::TABLE_HEIGHT);
    const QRect board(CTableScene::BOARD_AT.x(), CTableScene::BOARD_AT.y() - 15, 4 * 45 + 50, 15 + 70);
    // The longest pot text: "Pot:2147483647".
    const int potWidth = 14 * TABLE_CHAR_WIDTH;
    const QRect potText(CTableScene::POT_TEXT_MIDDLE.x() - potWidth / 2, CTableScene::POT_TEXT_MIDDLE.y(),
                        potWidth, TABLE_FONT_HEIGHT);
    // The pot's chips: five to a column, rising from the box's bottom.
    const QRect potChips(CTableScene::POT_CORNER.x(), CTableScene::POT_CORNER.y() + 30 - 5 * 4,
                         40 * (CTableScene::POT_MAX_COLUMNS - 1) + 30, 5 * 4 + 22);
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        SCOPED_TRACE(seat);
        CTablePlayer& player = scene.Player(seat);
        QRect panel = scene.PanelRect(seat);
        panel.setLeft(panel.left() - 45); // with a photo
        EXPECT_FALSE(potText.intersects(panel));
        EXPECT_FALSE(potText.intersects(player.HoleCardsArea()));
        for (int i = 0; i < 2; ++i) {
            const QRect winning(player.m_faceX + 15 * i, player.m_faceY + player.WinningCardShift() + 2 * i,
                                50, 70);
            EXPECT_TRUE(table.contains(winning));
            EXPECT_FALSE(winning.intersects(board)) << "card " << i;
            EXPECT_FALSE(winning.intersects(potText)) << "card " << i;
            EXPECT_FALSE(winning.intersects(potChips)) << "card " << i;
            EXPECT_TRUE(player.HoleCardsArea().contains(winning));
            if (player.m_orientation >= 4) {
                EXPECT_GE(winning.top(), panel.bottom()) << "a top seat's winning card stays off its panel";
            }
        }
    }
}
