// The table picture as the window composes it: the table picture by setting, and the panels' colours.
#include "client/table/TableScene.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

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

// Where a stack's chips stand as drawn, from chip `from` on (each chip at its full picture size).
QRect DrawnChips(const CKelvaneChipsManager& stack, int chipsPerColumn, int from = 0)
{
    QRect area;
    for (int i = from; i < stack.DrawnChipCount(chipsPerColumn); ++i)
        area |= QRect(stack.ChipPosition(i, chipsPerColumn), stack.ChipSize());
    return area;
}

// What no stack may touch: the board with its raised cards, the pot's text, and every seat's panel (with
// its photo) and cards where they lie when dealt.
std::vector<QRect> TablePieces(CTableScene& scene)
{
    std::vector<QRect> pieces = {CTableScene::BoardArea(), CTableScene::PotTextArea()};
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        pieces.push_back(scene.PanelRect(seat).adjusted(scene.HasPhoto(seat) ? -45 : 0, 0, 0, 0));
        pieces.push_back(scene.Player(seat).DrawnCardsArea());
    }
    return pieces;
}

bool Touches(const QRect& area, const std::vector<QRect>& pieces)
{
    return std::any_of(pieces.begin(), pieces.end(),
                       [&](const QRect& piece) { return piece.adjusted(-1, -1, 1, 1).intersects(area); });
}

void GiveEverySeatAPhoto(CTableScene& scene)
{
    QFile file(QString(KELVANE_RUNTIME_DIR) + "/ComputerPhotos/Amber.jpg");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
        ASSERT_TRUE(scene.SetPhoto(seat, reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size()));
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
                scene.FitStacks();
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
        scene.FitStacks();
        const QRect drawn = DrawnBounds(pot, 5);
        EXPECT_TRUE(table.contains(drawn));
        // The total is not covered by the board's cards, raised or not.
        const QRect text(pot.TotalTextPosition(5), pot.TotalTextSize());
        EXPECT_FALSE(
            text.intersects(QRect(CTableScene::BOARD_AT.x(), CTableScene::BOARD_AT.y() - 15, 230, 85)));
        EXPECT_EQ(pot.TotalText(), std::string("$").append(std::to_string(amount)));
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
    // A pot as large as a table holds stands while a share of it goes to the winning cards.
    scene.Pot().AddAmount(INT_MAX, true);
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        SCOPED_TRACE(seat);
        CTablePlayer& player = scene.Player(seat);
        player.m_holeCardsHeld = 2;
        player.m_holeCards[0] = {12, 0};
        player.m_holeCards[1] = {12, 1};
        player.m_highlight[0] = player.m_highlight[1] = 1;
        scene.FitStacks();
        const QRect potChips = DrawnChips(scene.Pot(), CTableScene::POT_CHIPS_PER_COLUMN);
        player.m_holeCardsHeld = 0;
        player.ClearHighlights();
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

struct SPotCase
{
    int amount;
    int chips;
};

// Pots of ordinary hands at the no-limit 100/200 table are drawn whole, in columns of five, clear of the
// board and of every seat's panel and cards, whether the seats show photos or not.
TEST(TableSceneTest, OrdinaryPotsAreDrawnWholeClearOfTheBoardAndTheSeats)
{
    EnsureQtApp();
    SetAssetRoot(KELVANE_RUNTIME_DIR);
    const SPotCase cases[] = {{790, 11}, {1950, 11}, {2900, 11}, {3900, 12}, {1999, 16}};
    for (bool photos : {false, true}) {
        CTableScene scene;
        if (photos)
            GiveEverySeatAPhoto(scene);
        for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
            scene.Player(seat).m_betStack.AddAmount(1234, true);
        const std::vector<QRect> pieces = TablePieces(scene);
        CKelvaneChipsManager& pot = scene.Pot();
        for (const SPotCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.amount << " photos " << photos);
            pot.AddAmount(c.amount, true);
            scene.FitStacks();
            ASSERT_EQ(pot.GetChipCount(), c.chips);
            EXPECT_EQ(pot.DrawnChipCount(CTableScene::POT_CHIPS_PER_COLUMN), c.chips);
            const QRect chips = DrawnChips(pot, CTableScene::POT_CHIPS_PER_COLUMN);
            EXPECT_FALSE(Touches(chips, pieces));
            for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
                EXPECT_FALSE(chips.intersects(DrawnChips(scene.Player(seat).m_betStack, 7))) << seat;
            EXPECT_EQ(pot.TotalText(), std::string("$").append(std::to_string(c.amount)));
        }
    }
}

TEST(TableSceneTest, APotOf790ShowsItsElevenChipsOnTheTable)
{
    EnsureQtApp();
    SetAssetRoot(KELVANE_RUNTIME_DIR);
    CTableScene scene;
    ASSERT_TRUE(scene.Load(1, 1));
    CTableModel model;
    scene.Pot().AddAmount(790, true);
    EXPECT_EQ(scene.Pot().GetChipValues(),
              (std::vector<int>{100, 100, 100, 100, 100, 100, 100, 50, 25, 10, 5}));
    QImage frame(800, 520, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&frame);
    scene.Compose(painter, model, CTableScene::SOverlay());
    painter.end();
    // Five to a column: the 5 chip is the only one of the third column, 80 pixels right of the first.
    const QPoint fifth = scene.Pot().ChipPosition(10, CTableScene::POT_CHIPS_PER_COLUMN);
    EXPECT_EQ(fifth, CTableScene::POT_CORNER + QPoint(80, 30));
    const QImage five(QString(KELVANE_RUNTIME_DIR) + "/bitmaps/chips-5.bmp");
    const QImage ten(QString(KELVANE_RUNTIME_DIR) + "/bitmaps/chips-10.bmp");
    ASSERT_FALSE(five.isNull());
    for (QPoint at : {QPoint(15, 8), QPoint(8, 8), QPoint(22, 6)}) {
        EXPECT_EQ(QColor(frame.pixel(fifth + at)), QColor(five.pixel(at))) << at.x() << "," << at.y();
        EXPECT_EQ(QColor(frame.pixel(fifth + QPoint(-40, -20) + at)), QColor(ten.pixel(at)))
            << "the 10 chip tops the second column";
    }
}

struct SSeatBetCase
{
    int seat;
    bool othersBet;
    bool photos;
};

// 1999 is sixteen chips: three columns of seven. They stand whole where the seat's room holds three
// columns: beside the cards or the panel, on the side away from them, clear of the other seats' bets.
TEST(TableSceneTest, ASeatsBetOfSixteenChipsIsDrawnWholeWhereItFits)
{
    EnsureQtApp();
    SetAssetRoot(KELVANE_RUNTIME_DIR);
    const SSeatBetCase whole[] = {
        {7, true, false},  {7, true, true},  {0, false, false}, {4, false, false},
        {6, false, false}, {4, false, true}, {6, false, true},  {7, false, false},
    };
    for (const SSeatBetCase& c : whole) {
        SCOPED_TRACE(testing::Message()
                     << "seat " << c.seat << " others " << c.othersBet << " photos " << c.photos);
        CTableScene scene;
        if (c.photos)
            GiveEverySeatAPhoto(scene);
        for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
            if (seat == c.seat || c.othersBet)
                scene.Player(seat).m_betStack.AddAmount(1999, true);
        scene.FitStacks();
        const CKelvaneChipsManager& stack = scene.Player(c.seat).m_betStack;
        ASSERT_EQ(stack.GetChipCount(), 16);
        EXPECT_EQ(stack.DrawnChipCount(CTablePlayer::BET_CHIPS_PER_COLUMN), 16);
    }
}

// Whatever every seat bets, a stack's columns past its first keep clear of the board, the pot, every
// panel and cards and the other seats' bets, and never leave the table; the total stays exact.
TEST(TableSceneTest, SeatsBetsKeepToTheirRoomForAnyAmount)
{
    EnsureQtApp();
    SetAssetRoot(KELVANE_RUNTIME_DIR);
    const QRect table(0, 0, CTableScene::TABLE_WIDTH, CTableScene::TABLE_HEIGHT);
    for (bool photos : {false, true}) {
        for (int amount : {790, 1999, 46000, INT_MAX}) {
            SCOPED_TRACE(testing::Message() << amount << " photos " << photos);
            CTableScene scene;
            if (photos)
                GiveEverySeatAPhoto(scene);
            scene.Pot().AddAmount(amount, true);
            for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
                scene.Player(seat).m_betStack.AddAmount(amount, true);
            scene.FitStacks();
            std::vector<QRect> pieces = TablePieces(scene);
            pieces.push_back(DrawnChips(scene.Pot(), CTableScene::POT_CHIPS_PER_COLUMN));
            for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
                SCOPED_TRACE(seat);
                const CKelvaneChipsManager& stack = scene.Player(seat).m_betStack;
                const int per = CTablePlayer::BET_CHIPS_PER_COLUMN;
                EXPECT_TRUE(table.contains(DrawnChips(stack, per)));
                EXPECT_EQ(stack.TotalText(), std::string("$").append(std::to_string(amount)));
                const QRect further = DrawnChips(stack, per, per);
                if (further.isNull())
                    continue;
                EXPECT_FALSE(Touches(further, pieces));
                for (int other = 0; other < CTableModel::SEAT_COUNT; ++other) {
                    if (other != seat) {
                        EXPECT_FALSE(further.intersects(DrawnChips(scene.Player(other).m_betStack, per)))
                            << other;
                    }
                }
            }
        }
    }
}
