// The table picture as the window composes it: the table picture by setting, the panels' colours, and
// where the chip stacks stand: every bet and the pot whole and clear of everything else on the table.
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

// What no stack may touch: the board with its raised cards, the pot's text, every seat's panel (with its
// photo) and cards as drawn, and the dealer button.
std::vector<QRect> TablePieces(CTableScene& scene)
{
    std::vector<QRect> pieces = {CTableScene::BoardArea(), CTableScene::PotTextArea()};
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        pieces.push_back(scene.PanelRect(seat).adjusted(scene.HasPhoto(seat) ? -45 : 0, 0, 0, 0));
        if (!scene.Player(seat).CardsArea().isNull())
            pieces.push_back(scene.Player(seat).CardsArea());
    }
    const CTableButton& dealer = scene.Dealer();
    if (dealer.GetX() != -1)
        pieces.emplace_back(dealer.GetX(), dealer.GetY(), dealer.GetWidth(), dealer.GetHeight());
    return pieces;
}

bool Touches(const QRect& area, const std::vector<QRect>& pieces)
{
    return std::any_of(pieces.begin(), pieces.end(),
                       [&](const QRect& piece) { return piece.adjusted(-1, -1, 1, 1).intersects(area); });
}

bool Touches(const std::vector<QRect>& areas, const std::vector<QRect>& pieces)
{
    return std::any_of(areas.begin(), areas.end(), [&](const QRect& area) { return Touches(area, pieces); });
}

// Every seat gets two cards: face down, but the player's own face up.
void Deal(CTableScene& scene, int me)
{
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        CTablePlayer& player = scene.Player(seat);
        player.m_isMe = seat == me ? 1 : 0;
        player.m_holeCardsHeld = 2;
        player.m_holeCards[0] = seat == me ? SHoleCard{14, 2} : SHoleCard{};
        player.m_holeCards[1] = seat == me ? SHoleCard{13, 2} : SHoleCard{};
    }
}

// Every stack stands on the table, clear of every piece, of the pot and of every other stack.
void ExpectEveryStackClear(CTableScene& scene)
{
    const std::vector<QRect> pieces = TablePieces(scene);
    const std::vector<QRect> pot = scene.Pot().DrawnArea(CTableScene::POT_CHIPS_PER_COLUMN);
    EXPECT_FALSE(Touches(pot, pieces)) << "the pot";
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        const std::vector<QRect> bets =
            scene.Player(seat).m_betStack.DrawnArea(CTablePlayer::BET_CHIPS_PER_COLUMN);
        for (const QRect& area : bets)
            EXPECT_TRUE(CTableScene::OnTheTable(area)) << "seat " << seat;
        EXPECT_FALSE(Touches(bets, pieces)) << "seat " << seat;
        EXPECT_FALSE(Touches(bets, pot)) << "seat " << seat;
        for (int other = seat + 1; other < CTableModel::SEAT_COUNT; ++other) {
            EXPECT_FALSE(
                Touches(bets, scene.Player(other).m_betStack.DrawnArea(CTablePlayer::BET_CHIPS_PER_COLUMN)))
                << "seats " << seat << " and " << other;
        }
    }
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
            Deal(scene, seat);
            for (int amount : amounts) {
                SCOPED_TRACE(testing::Message()
                             << "seat " << seat << " photo " << photo << " amount " << amount);
                player.m_betStack.AddAmount(amount, true);
                scene.FitStacks();
                const QRect drawn = DrawnBounds(player.m_betStack, 7);
                ASSERT_FALSE(drawn.isNull());
                EXPECT_TRUE(table.contains(drawn))
                    << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x" << drawn.height();
                // The amount is never hidden under the player's own cards.
                const QRect text(player.m_betStack.TotalTextPosition(7), player.m_betStack.TotalTextSize());
                EXPECT_FALSE(text.intersects(player.CardsArea()));
                EXPECT_EQ(player.m_betStack.TotalText(), CKelvaneChipsManager::AmountText(amount));
            }
            player.m_betStack.Clear();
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
        EXPECT_FALSE(text.intersects(CTableScene::BoardArea()));
        EXPECT_EQ(pot.TotalText(), CKelvaneChipsManager::AmountText(amount));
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
            EXPECT_EQ(pot.TotalText(), CKelvaneChipsManager::AmountText(c.amount));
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
    EXPECT_EQ(fifth, CTableScene::POT_PLACE + QPoint(80, 30));
    const QImage five(QString(KELVANE_RUNTIME_DIR) + "/bitmaps/chips-5.bmp");
    const QImage ten(QString(KELVANE_RUNTIME_DIR) + "/bitmaps/chips-10.bmp");
    ASSERT_FALSE(five.isNull());
    for (QPoint at : {QPoint(15, 8), QPoint(8, 8), QPoint(22, 6)}) {
        EXPECT_EQ(QColor(frame.pixel(fifth + at)), QColor(five.pixel(at))) << at.x() << "," << at.y();
        EXPECT_EQ(QColor(frame.pixel(fifth + QPoint(-40, -20) + at)), QColor(ten.pixel(at)))
            << "the 10 chip tops the second column";
    }
}

enum EBettors
{
    ALONE,
    WITH_NEIGHBOURS,
    EVERY_SEAT
};

struct SSeatBetCase
{
    EBettors bettors;
    bool ownCardsUp; // the seat is the player's, its cards face up; else every card is face down
};

// A bet of 2,988 is sixteen chips: two columns of seven and two chips. At every seat they stand whole,
// clear of every panel, photo and card, the board, the pot and its texts and the dealer button (at the
// seat's own spot), whoever else bets; the other bets stand clear of them and of everything else too.
// Every seat shows a photo.
TEST(TableSceneTest, EverySeatDrawsABetOf2988WholeAlsoWhileItsNeighboursBet)
{
    EnsureQtApp();
    SetAssetRoot(KELVANE_RUNTIME_DIR);
    const SSeatBetCase cases[] = {
        {ALONE, false},          {ALONE, true},       {WITH_NEIGHBOURS, false},
        {WITH_NEIGHBOURS, true}, {EVERY_SEAT, false}, {EVERY_SEAT, true},
    };
    for (const SSeatBetCase& c : cases) {
        CTableScene scene;
        GiveEverySeatAPhoto(scene);
        ASSERT_TRUE(scene.Dealer().LoadImage());
        scene.Pot().AddAmount(790, true);
        for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
            SCOPED_TRACE(testing::Message()
                         << "seat " << seat << " bettors " << c.bettors << " own cards up " << c.ownCardsUp);
            Deal(scene, c.ownCardsUp ? seat : -1);
            scene.Dealer().SetPosition(scene.DealerSpot(seat).x(), scene.DealerSpot(seat).y());
            for (int other = 0; other < CTableModel::SEAT_COUNT; ++other) {
                const int apart = std::abs(other - seat);
                const bool bets = other == seat || c.bettors == EVERY_SEAT ||
                                  (c.bettors == WITH_NEIGHBOURS && (apart == 1 || apart == 9));
                scene.Player(other).m_betStack.AddAmount(bets ? 2988 : 0, true);
            }
            scene.FitStacks();
            const CKelvaneChipsManager& stack = scene.Player(seat).m_betStack;
            ASSERT_EQ(stack.GetChipCount(), 16);
            EXPECT_EQ(stack.DrawnChipCount(CTablePlayer::BET_CHIPS_PER_COLUMN), 16);
            EXPECT_EQ(stack.TotalText(), "$2988");
            ExpectEveryStackClear(scene);
        }
    }
}

// Alone, a seat draws three full columns: twenty-one chips (6,999), clear of everything, its cards up
// or down, with photos everywhere or nowhere.
TEST(TableSceneTest, EverySeatDrawsThreeFullColumnsOfItsOwn)
{
    EnsureQtApp();
    SetAssetRoot(KELVANE_RUNTIME_DIR);
    for (bool photos : {false, true}) {
        CTableScene scene;
        if (photos)
            GiveEverySeatAPhoto(scene);
        for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
            for (bool up : {false, true}) {
                SCOPED_TRACE(testing::Message() << "seat " << seat << " photos " << photos << " up " << up);
                Deal(scene, up ? seat : -1);
                CKelvaneChipsManager& stack = scene.Player(seat).m_betStack;
                stack.AddAmount(6999, true);
                scene.FitStacks();
                ASSERT_EQ(stack.GetChipCount(), 21);
                EXPECT_EQ(stack.DrawnChipCount(CTablePlayer::BET_CHIPS_PER_COLUMN), 21);
                ExpectEveryStackClear(scene);
                stack.Clear();
            }
        }
    }
}

struct SShowdownCase
{
    std::vector<int> raised; // seats showing a raised winning card
    bool photoAtSeat1;
};

// The pot keeps its five columns in every state: a side pot of 790 (eleven chips) and one of twenty-five
// chips stand whole while top seats show raised winning cards, with or without a photo beside seat 1.
TEST(TableSceneTest, ThePotDrawsItsFiveColumnsAtShowdownsAndBesidePhotos)
{
    EnsureQtApp();
    SetAssetRoot(KELVANE_RUNTIME_DIR);
    const SShowdownCase cases[] = {
        {{0}, false}, {{0}, true}, {{9}, true}, {{0, 9}, true}, {{0, 9, 4, 5}, true}, {{}, true},
    };
    for (const SShowdownCase& c : cases) {
        for (int amount : {790, 25000}) {
            SCOPED_TRACE(testing::Message()
                         << c.raised.size() << " raised, photo " << c.photoAtSeat1 << ", pot " << amount);
            CTableScene scene;
            if (c.photoAtSeat1) {
                QFile file(QString(KELVANE_RUNTIME_DIR) + "/ComputerPhotos/Bruno.jpg");
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                const QByteArray bytes = file.readAll();
                ASSERT_TRUE(
                    scene.SetPhoto(1, reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size()));
            }
            for (int seat : c.raised) {
                CTablePlayer& player = scene.Player(seat);
                player.m_holeCardsHeld = 2;
                player.m_holeCards[0] = {12, 0};
                player.m_holeCards[1] = {6, 1};
                player.m_highlight[1] = 1;
            }
            CKelvaneChipsManager& pot = scene.Pot();
            pot.AddAmount(amount, true);
            scene.FitStacks();
            const int chips = amount == 790 ? 11 : 25;
            ASSERT_EQ(pot.GetChipCount(), chips);
            EXPECT_EQ(pot.DrawnChipCount(CTableScene::POT_CHIPS_PER_COLUMN), chips);
            EXPECT_EQ(pot.TotalText(), CKelvaneChipsManager::AmountText(amount));
            ExpectEveryStackClear(scene);
        }
    }
}

// Whatever every seat bets, no stack leaves the table or touches a piece or another stack, every stack
// shows a column at least, and every total stays exact; amounts beyond the room are drawn in part.
TEST(TableSceneTest, WhateverEverySeatBetsTheStacksKeepClear)
{
    EnsureQtApp();
    SetAssetRoot(KELVANE_RUNTIME_DIR);
    for (bool photos : {false, true}) {
        for (int amount : {790, 1999, 46000, 999999}) {
            for (int me : {-1, 2, 4, 7}) {
                SCOPED_TRACE(testing::Message() << amount << " photos " << photos << " player " << me);
                CTableScene scene;
                if (photos)
                    GiveEverySeatAPhoto(scene);
                Deal(scene, me);
                scene.Pot().AddAmount(amount, true);
                for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
                    scene.Player(seat).m_betStack.AddAmount(amount, true);
                scene.FitStacks();
                ExpectEveryStackClear(scene);
                for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
                    const CKelvaneChipsManager& stack = scene.Player(seat).m_betStack;
                    EXPECT_EQ(stack.TotalText(), CKelvaneChipsManager::AmountText(amount));
                    EXPECT_GE(stack.DrawnChipCount(CTablePlayer::BET_CHIPS_PER_COLUMN),
                              std::min(stack.GetChipCount(), CTablePlayer::BET_CHIPS_PER_COLUMN))
                        << seat;
                }
            }
        }
    }
}
