// The table picture as the window composes it: the table picture by setting, the panels' colours, and
// where the chip stacks stand: every bet at its own seat, its total and the pot's read whole at any
// amount, and the pot whole in the middle.
#include "client/table/TableScene.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <sstream>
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

// What a seat's bets cover as drawn: each column of chips, then the total.
std::vector<QRect> BetArea(CTableScene& scene, int seat)
{
    const CTablePlayer& player = scene.Player(seat);
    return player.m_betStack.DrawnArea(player.m_betChipsPerColumn);
}

// Every stack stands on the table picture, clear of every piece, of the pot and of every other stack.
void ExpectEveryStackClear(CTableScene& scene)
{
    const QRect table(0, 0, CTableScene::TABLE_WIDTH, CTableScene::TABLE_HEIGHT);
    const std::vector<QRect> pieces = TablePieces(scene);
    const std::vector<QRect> pot = scene.Pot().DrawnArea(CTableScene::POT_CHIPS_PER_COLUMN);
    EXPECT_FALSE(Touches(pot, pieces)) << "the pot";
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        const std::vector<QRect> bets = BetArea(scene, seat);
        for (const QRect& area : bets)
            EXPECT_TRUE(table.contains(area)) << "seat " << seat;
        EXPECT_FALSE(Touches(bets, pieces)) << "seat " << seat;
        EXPECT_FALSE(Touches(bets, pot)) << "seat " << seat;
        for (int other = seat + 1; other < CTableModel::SEAT_COUNT; ++other)
            EXPECT_FALSE(Touches(bets, BetArea(scene, other))) << "seats " << seat << " and " << other;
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
                const QRect drawn = DrawnBounds(player.m_betStack, player.m_betChipsPerColumn);
                ASSERT_FALSE(drawn.isNull());
                EXPECT_TRUE(table.contains(drawn))
                    << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x" << drawn.height();
                // The amount is never hidden under the player's own cards.
                const QRect text(player.m_betStack.TotalTextPosition(player.m_betChipsPerColumn),
                                 player.m_betStack.TotalTextSize());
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
                EXPECT_FALSE(chips.intersects(
                    DrawnChips(scene.Player(seat).m_betStack, scene.Player(seat).m_betChipsPerColumn)))
                    << seat;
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

// The seats whose cards lie face up: the player's own (none while watching).
unsigned FaceUp(int me)
{
    return me < 0 ? 0u : 1u << me;
}

struct SRuleCase
{
    int seat;
    int me;
    bool photo;
    int chips;
    int perColumn;
    int drawn;
};

// A bet's chips fill its place's columns seven high; when they need more room the columns rise, up to the
// place's tallest; beyond that the stack is drawn at its largest while its total stays exact, in its room.
TEST(TableSceneTest, ABetFillsItsPlacesColumnsThenRisesThenStandsAtItsLargest)
{
    EnsureQtApp();
    SetAssetRoot(KELVANE_RUNTIME_DIR);
    const SRuleCase cases[] = {
        {1, -1, false, 1, 7, 1},    {1, -1, false, 14, 7, 14},  {1, -1, false, 15, 8, 15},
        {1, -1, false, 23, 12, 23}, {1, -1, false, 25, 12, 24}, {1, -1, false, 100, 12, 24},
        {1, 6, true, 12, 12, 12},   {1, 6, true, 13, 12, 12},   {4, 4, false, 16, 7, 14},
        {4, -1, false, 16, 7, 14},  {0, 0, false, 9, 7, 7},     {0, -1, true, 9, 7, 9},
    };
    for (const SRuleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "seat " << c.seat << " player " << c.me << " photo " << c.photo
                                        << " chips " << c.chips);
        const CTableScene::SBetPlace place = CTableScene::BetPlace(c.seat, FaceUp(c.me), c.photo);
        const CTableScene::SBetStack stack = CTableScene::BetStack(c.seat, FaceUp(c.me), c.photo, c.chips);
        EXPECT_EQ(stack.corner, QPoint(place.x, place.y));
        ASSERT_EQ(static_cast<int>(stack.columns.size()), place.columns);
        for (int column = 0; column < place.columns; ++column)
            EXPECT_EQ(stack.columns[static_cast<size_t>(column)], QPoint(place.direction * 40 * column, 0));
        EXPECT_EQ(stack.chipsPerColumn, c.perColumn);
        EXPECT_EQ(std::min(c.chips, place.columns * stack.chipsPerColumn), c.drawn);
        EXPECT_EQ(stack.textRoom.translated(stack.corner),
                  QRect(place.textX, place.textY, 11 * TABLE_CHAR_WIDTH,
                        place.textLowest - place.textY + TABLE_FONT_HEIGHT))
            << "room for the longest total";
    }
    // A photo moves the bets that stand left of its panel; cards face up move their seat's own, and a
    // neighbour keeps one column; the others stay.
    EXPECT_NE(CTableScene::BetPlace(1, 0, true).x, CTableScene::BetPlace(1, 0, false).x);
    EXPECT_NE(CTableScene::BetPlace(2, 0, true).x, CTableScene::BetPlace(2, 0, false).x);
    EXPECT_EQ(CTableScene::BetPlace(5, 0, true).x, CTableScene::BetPlace(5, 0, false).x);
    EXPECT_NE(CTableScene::BetPlace(9, FaceUp(9), false).x, CTableScene::BetPlace(9, 0, false).x);
    EXPECT_EQ(CTableScene::BetPlace(8, FaceUp(9), false).columns, 1);
    EXPECT_EQ(CTableScene::BetPlace(7, FaceUp(9), false).x, CTableScene::BetPlace(7, 0, false).x);
    EXPECT_NE(CTableScene::BetPlace(6, FaceUp(6) | FaceUp(0), false).x, CTableScene::BetPlace(6, 0, false).x)
        << "whichever other cards lie face up";
}

namespace {
// The table's area as the window redraws it.
const QRect TABLE_AREA(0, 0, CTableScene::TABLE_WIDTH, 470);

// The distance from a point to a rectangle (0 inside it).
double Distance(QPointF point, const QRect& area)
{
    const double dx = std::max({area.left() - point.x(), 0.0, point.x() - area.right()});
    const double dy = std::max({area.top() - point.y(), 0.0, point.y() - area.bottom()});
    return std::hypot(dx, dy);
}

// A seat's panel with its photo, as the players see it.
QRect Frame(CTableScene& scene, int seat)
{
    return scene.PanelRect(seat).adjusted(scene.HasPhoto(seat) ? -45 : 0, 0, 0, 0);
}

struct SPiece
{
    std::string name;
    QRect area;
};

// The pieces that an area touches or comes within a pixel of, by name; empty when it is clear of them.
std::string Touching(const QRect& area, const std::vector<SPiece>& pieces)
{
    std::string names;
    for (const SPiece& piece : pieces)
        if (piece.area.adjusted(-1, -1, 1, 1).intersects(area))
            names += (names.empty() ? "" : ", ") + piece.name;
    return names;
}

// The columns of a stack as drawn, each at its full height.
std::vector<QRect> Columns(const CKelvaneChipsManager& stack, int chipsPerColumn)
{
    std::vector<QRect> columns = stack.DrawnArea(chipsPerColumn);
    if (!columns.empty())
        columns.pop_back();
    return columns;
}

QRect TotalArea(const CKelvaneChipsManager& stack, int chipsPerColumn)
{
    return QRect(stack.TotalTextPosition(chipsPerColumn), stack.TotalTextSize());
}

// The failures the running test has reported so far.
int FailuresSoFar()
{
    return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

// Where a total written alone puts its full white pixels: each of them must stay white on the table.
std::vector<QPoint> TextPixels(const CKelvaneChipsManager& stack, int chipsPerColumn, QImage& sheet)
{
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QRect area = TotalArea(stack, chipsPerColumn);
    DrawTableText(&painter, area.topLeft(), stack.TotalText(), qRgb(255, 255, 255));
    painter.end();
    std::vector<QPoint> pixels;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (sheet.rect().contains(x, y) && sheet.pixel(x, y) == qRgb(255, 255, 255))
                pixels.emplace_back(x, y);
    return pixels;
}
} // namespace

// One rule over seatings drawn from a seeded generator: the player at any seat or watching, now and then a
// hand or two shown, photos at any seats, the dealer button at any seat, a pot of any size and any seats
// betting any amount up to the largest a table holds. Every bet shows its chips, and its total and the pot's
// read whole: each total's text lies on the table and keeps clear of every panel with its photo, every seat's
// cards, every dealer-button spot, the board, the pot's chips and texts and every other stack with its total
// (two letters apart from a total on the same line), and nothing drawn later covers any of its letters. Every
// stack's chips keep clear of the same pieces, and a bet's chips stand nearer its own seat's panel with its
// photo than any other seat's. Each bet stands at the same place whatever the others bet.
TEST(TableSceneTest, EveryTotalReadsWholeAndEveryBetStandsNearestItsOwnSeatInGeneratedSeatings)
{
    EnsureQtApp();
    SetAssetRoot(KELVANE_RUNTIME_DIR);
    constexpr unsigned SEED = 20261214;
    constexpr int SEATINGS = 3000;
    // Every so many seatings the table is composed and each total's letters are looked for on it, and each
    // bet is placed alone.
    constexpr int LOOKED_AT_EVERY = 10;
    constexpr int MOST_FAILING = 10;
    constexpr int LETTERS_APART = 2 * TABLE_CHAR_WIDTH;
    std::mt19937 random(SEED);
    QFile file(QString(KELVANE_RUNTIME_DIR) + "/ComputerPhotos/Cleo.jpg");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray photo = file.readAll();
    CTableScene scene;
    ASSERT_TRUE(scene.Load(1, 1));
    CTableModel model;
    QImage frame(CTableScene::TABLE_WIDTH, CTableScene::TABLE_HEIGHT, QImage::Format_ARGB32_Premultiplied);
    QImage sheet(CTableScene::TABLE_WIDTH, CTableScene::TABLE_HEIGHT, QImage::Format_ARGB32);
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    auto anyAmount = [&] {
        if (chance(5))
            return INT_MAX;
        const double digits =
            std::uniform_real_distribution<double>(0.0, std::log10(double(INT_MAX)))(random);
        return std::clamp(static_cast<int>(std::pow(10.0, digits)), 1, INT_MAX);
    };
    const CTableButton& dealer = scene.Dealer();
    std::vector<SPiece> fixed = {{"the board", CTableScene::BoardArea()},
                                 {"the pot's text", CTableScene::PotTextArea()}};
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
        fixed.push_back({"dealer spot " + std::to_string(seat),
                         QRect(scene.DealerSpot(seat), QSize(dealer.GetWidth(), dealer.GetHeight()))});
    int failing = 0;
    for (int seating = 0; seating < SEATINGS && failing < MOST_FAILING; ++seating) {
        const int me = std::uniform_int_distribution<int>(-1, CTableModel::SEAT_COUNT - 1)(random);
        // Now and then a hand or two shown while bets are still out.
        unsigned shown = 0;
        for (int hands = chance(10) ? 1 + std::uniform_int_distribution<int>(0, 1)(random) : 0; hands > 0;
             --hands)
            shown |= 1u << std::uniform_int_distribution<int>(0, CTableModel::SEAT_COUNT - 1)(random);
        std::array<int, CTableModel::SEAT_COUNT> amounts{};
        std::string photos;
        for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
            STableSeat& view = model.MutableSeat(seat);
            view.taken = true;
            view.isMe = seat == me;
            view.displayName = "Seat " + std::to_string(seat);
            view.holeCount = 2;
            const bool faces = seat == me || (shown & (1u << seat)) != 0;
            view.hole = faces ? std::array<CCard, 2>{CCard(14, 2), CCard(13, 2)} : std::array<CCard, 2>{};
            // The seat's view as composing copies it from the model.
            CTablePlayer& player = scene.Player(seat);
            player.m_taken = 1;
            player.m_isMe = seat == me ? 1 : 0;
            player.m_holeCardsHeld = 2;
            player.m_holeCards[0] = faces ? SHoleCard{14, 2} : SHoleCard{};
            player.m_holeCards[1] = faces ? SHoleCard{13, 2} : SHoleCard{};
            if (chance(50)) {
                photos += std::to_string(seat);
                if (!scene.HasPhoto(seat)) {
                    ASSERT_TRUE(scene.SetPhoto(seat, reinterpret_cast<const uint8_t*>(photo.constData()),
                                               photo.size()));
                }
            } else {
                scene.ClearPhoto(seat);
            }
            if (seating % 4 == 0 || chance(50))
                amounts[static_cast<size_t>(seat)] = anyAmount();
        }
        const int potAmount = chance(25) ? 0 : anyAmount();
        const int dealerSeat = std::uniform_int_distribution<int>(0, CTableModel::SEAT_COUNT - 1)(random);
        scene.Dealer().SetPosition(scene.DealerSpot(dealerSeat).x(), scene.DealerSpot(dealerSeat).y());
        for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
            scene.Player(seat).m_betStack.AddAmount(amounts[static_cast<size_t>(seat)], true);
        scene.Pot().AddAmount(potAmount, true);
        // Composing takes the seats from the model and places the stacks, as placing them alone does.
        const bool lookedAt = seating % LOOKED_AT_EVERY == 0;
        if (lookedAt) {
            QPainter painter(&frame);
            scene.Compose(painter, model, CTableScene::SOverlay());
            painter.end();
        } else {
            scene.FitStacks();
        }

        std::ostringstream what;
        what << "seed " << SEED << " seating " << seating << ": player " << me << ", hands shown " << shown
             << ", photos at [" << photos << "], pot " << potAmount << ", bets";
        for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
            what << " " << amounts[static_cast<size_t>(seat)];
        SCOPED_TRACE(what.str());
        const int failuresBefore = FailuresSoFar();

        // Everything a stack's chips or total must keep clear of.
        std::vector<SPiece> pieces = fixed;
        for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
            pieces.push_back({"seat " + std::to_string(seat) + "'s panel", Frame(scene, seat)});
            pieces.push_back({"seat " + std::to_string(seat) + "'s cards", scene.Player(seat).CardsArea()});
        }
        CKelvaneChipsManager& pot = scene.Pot();
        const int potPer = CTableScene::POT_CHIPS_PER_COLUMN;
        for (const QRect& column : Columns(pot, potPer))
            pieces.push_back({"the pot's chips", column});
        if (potAmount != 0)
            pieces.push_back({"the pot's total", TotalArea(pot, potPer)});
        std::array<std::vector<SPiece>, CTableModel::SEAT_COUNT> bets;
        for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
            const CTablePlayer& player = scene.Player(seat);
            if (amounts[static_cast<size_t>(seat)] == 0)
                continue;
            for (const QRect& column : Columns(player.m_betStack, player.m_betChipsPerColumn))
                bets[static_cast<size_t>(seat)].push_back(
                    {"seat " + std::to_string(seat) + "'s chips", column});
            bets[static_cast<size_t>(seat)].push_back(
                {"seat " + std::to_string(seat) + "'s total",
                 TotalArea(player.m_betStack, player.m_betChipsPerColumn)});
        }
        auto allBut = [&](int except) {
            std::vector<SPiece> all = pieces;
            for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
                if (seat != except)
                    all.insert(all.end(), bets[static_cast<size_t>(seat)].begin(),
                               bets[static_cast<size_t>(seat)].end());
            return all;
        };

        for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
            const int amount = amounts[static_cast<size_t>(seat)];
            if (amount == 0)
                continue;
            SCOPED_TRACE(testing::Message() << "seat " << seat << " betting " << amount);
            const CTablePlayer& player = scene.Player(seat);
            const CKelvaneChipsManager& stack = player.m_betStack;
            const int per = player.m_betChipsPerColumn;
            ASSERT_GE(stack.DrawnChipCount(per), 1);
            EXPECT_EQ(stack.TotalText(), CKelvaneChipsManager::AmountText(amount));
            const std::vector<SPiece> others = allBut(seat);
            const QRect total = TotalArea(stack, per);
            EXPECT_TRUE(TABLE_AREA.contains(total));
            std::vector<SPiece> withOwnChips = others;
            for (const QRect& column : Columns(stack, per))
                withOwnChips.push_back({"its own chips", column});
            EXPECT_EQ(Touching(total, withOwnChips), "") << "the total";
            QRect chips;
            for (const QRect& column : Columns(stack, per)) {
                EXPECT_TRUE(TABLE_AREA.contains(column));
                EXPECT_EQ(Touching(column, others), "") << "the chips";
                chips |= column;
            }
            const double own = Distance(QRectF(chips).center(), Frame(scene, seat));
            for (int other = 0; other < CTableModel::SEAT_COUNT; ++other) {
                if (other != seat) {
                    EXPECT_LT(own, Distance(QRectF(chips).center(), Frame(scene, other)))
                        << "nearer seat " << other << "'s panel";
                }
            }
        }
        if (potAmount != 0) {
            const std::vector<SPiece> others = allBut(-1);
            const QRect total = TotalArea(pot, potPer);
            EXPECT_TRUE(TABLE_AREA.contains(total));
            std::vector<SPiece> notItself;
            std::copy_if(others.begin(), others.end(), std::back_inserter(notItself),
                         [](const SPiece& piece) { return piece.name != "the pot's total"; });
            EXPECT_EQ(Touching(total, notItself), "") << "the pot's total";
            std::vector<SPiece> notItsOwn;
            std::copy_if(notItself.begin(), notItself.end(), std::back_inserter(notItsOwn),
                         [](const SPiece& piece) { return piece.name != "the pot's chips"; });
            for (const QRect& column : Columns(pot, potPer))
                EXPECT_EQ(Touching(column, notItsOwn), "") << "the pot's chips";
        }

        // Totals side by side on one line stay two letters apart, so that none reads as part of another.
        std::vector<SPiece> totals;
        for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
            if (!bets[static_cast<size_t>(seat)].empty())
                totals.push_back(bets[static_cast<size_t>(seat)].back());
        if (potAmount != 0)
            totals.push_back({"the pot's total", TotalArea(pot, potPer)});
        for (size_t a = 0; a < totals.size(); ++a)
            for (size_t b = a + 1; b < totals.size(); ++b) {
                const QRect& one = totals[a].area;
                const QRect& other = totals[b].area;
                if (one.top() <= other.bottom() && other.top() <= one.bottom()) {
                    EXPECT_FALSE(one.adjusted(-LETTERS_APART, 0, LETTERS_APART, 0).intersects(other))
                        << totals[a].name << " and " << totals[b].name;
                }
            }

        // On the composed table, nothing drawn after a total covers any of its letters.
        if (lookedAt) {
            for (int seat = -1; seat < CTableModel::SEAT_COUNT; ++seat) {
                const bool isPot = seat < 0;
                if ((isPot ? potAmount : amounts[static_cast<size_t>(seat)]) == 0)
                    continue;
                const CKelvaneChipsManager& stack = isPot ? pot : scene.Player(seat).m_betStack;
                const int per = isPot ? potPer : scene.Player(seat).m_betChipsPerColumn;
                const std::vector<QPoint> letters = TextPixels(stack, per, sheet);
                EXPECT_FALSE(letters.empty());
                const auto covered = std::count_if(letters.begin(), letters.end(), [&](const QPoint& at) {
                    return QColor(frame.pixel(at)) != QColor(255, 255, 255);
                });
                EXPECT_EQ(covered, 0)
                    << (isPot ? std::string("the pot's") : "seat " + std::to_string(seat) + "'s") << " total "
                    << stack.TotalText() << " has covered pixels";
            }
        }

        // Alone, each bet stands where it stood among the others.
        if (lookedAt) {
            std::array<std::vector<QRect>, CTableModel::SEAT_COUNT> areas;
            for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
                const CTablePlayer& player = scene.Player(seat);
                areas[static_cast<size_t>(seat)] = player.m_betStack.DrawnArea(player.m_betChipsPerColumn);
                scene.Player(seat).m_betStack.Clear();
            }
            for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
                CTablePlayer& player = scene.Player(seat);
                player.m_betStack.AddAmount(amounts[static_cast<size_t>(seat)], true);
                scene.FitStacks();
                EXPECT_EQ(player.m_betStack.DrawnArea(player.m_betChipsPerColumn),
                          areas[static_cast<size_t>(seat)])
                    << "seat " << seat << " alone";
                player.m_betStack.Clear();
            }
        }
        if (FailuresSoFar() > failuresBefore)
            ++failing;
    }
}
