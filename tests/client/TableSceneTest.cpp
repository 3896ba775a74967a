// The table picture as the window composes it: the table picture by setting, the panels' colours, and
// where the chip stacks stand: every bet at its own seat with its amount, clear of everything else on the
// table at ordinary amounts, and the pot whole in the middle.
#include "client/table/TableScene.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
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

struct SRuleCase
{
    int seat;
    int me;
    int chips;
    int perColumn;
    int drawn;
};

// A bet's chips fill its place's columns seven high; when they need more room the columns rise, up to the
// place's tallest; beyond that the stack is drawn at its largest while its total stays exact.
TEST(TableSceneTest, ABetFillsItsPlacesColumnsThenRisesThenStandsAtItsLargest)
{
    EnsureQtApp();
    SetAssetRoot(KELVANE_RUNTIME_DIR);
    const SRuleCase cases[] = {
        {2, -1, 1, 7, 1},   {2, -1, 21, 7, 21},  {2, -1, 22, 8, 22}, {2, -1, 27, 9, 27},
        {2, -1, 28, 9, 27}, {2, -1, 100, 9, 27}, {1, 6, 12, 12, 12}, {1, 6, 13, 12, 12},
        {4, 4, 16, 7, 7},   {4, -1, 16, 8, 16},  {0, 0, 9, 9, 9},    {0, -1, 9, 7, 9},
    };
    for (const SRuleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "seat " << c.seat << " player " << c.me << " chips " << c.chips);
        const CTableScene::SBetPlace place = CTableScene::BetPlace(c.seat, c.me);
        const CTableScene::SBetStack stack = CTableScene::BetStack(c.seat, c.me, c.chips);
        EXPECT_EQ(stack.corner, QPoint(place.x, place.y));
        ASSERT_EQ(static_cast<int>(stack.columns.size()), place.columns);
        for (int column = 0; column < place.columns; ++column)
            EXPECT_EQ(stack.columns[static_cast<size_t>(column)], QPoint(place.direction * 40 * column, 0));
        EXPECT_EQ(stack.chipsPerColumn, c.perColumn);
        EXPECT_EQ(std::min(c.chips, place.columns * stack.chipsPerColumn), c.drawn);
    }
    // The player's own place and a neighbour's move for the player's face-up cards; the others stay.
    EXPECT_NE(CTableScene::BetPlace(5, 5).x, CTableScene::BetPlace(5, -1).x);
    EXPECT_NE(CTableScene::BetPlace(6, 5).x, CTableScene::BetPlace(6, -1).x);
    EXPECT_EQ(CTableScene::BetPlace(4, 5).x, CTableScene::BetPlace(4, -1).x);
}

namespace {
// The largest bet that a seat's place holds clear of everything else while every seat bets, by the
// player's seat (ANY_PLAYER: wherever the player sits, or watching, unless an entry of its own says else);
// 5,000 everywhere else.
constexpr int ANY_PLAYER = -2;
struct SClearLimit
{
    int me;
    int seat;
    int amount;
};
const SClearLimit CLEAR_LIMITS[] = {
    {0, 0, 792},           {3, 3, 292},           {4, 3, 999},           {4, 4, 292},
    {5, 5, 3992},          {5, 6, 792},           {9, 9, 792},           {ANY_PLAYER, 1, 792},
    {ANY_PLAYER, 3, 3992}, {ANY_PLAYER, 5, 2992}, {ANY_PLAYER, 9, 2992},
};
constexpr int ORDINARY_BET = 5000;

int ClearUpTo(int me, int seat)
{
    for (int pass = 0; pass < 2; ++pass)
        for (const SClearLimit& limit : CLEAR_LIMITS)
            if (limit.seat == seat && limit.me == (pass == 0 ? me : ANY_PLAYER))
                return limit.amount;
    return ORDINARY_BET;
}

// The distance from a point to a rectangle (0 inside it).
double Distance(QPointF point, const QRect& area)
{
    const double dx = std::max({area.left() - point.x(), 0.0, point.x() - area.right()});
    const double dy = std::max({area.top() - point.y(), 0.0, point.y() - area.bottom()});
    return std::hypot(dx, dy);
}

// Whether a stack drawn alone writes white pixels (its total) where its total stands.
bool TotalIsWritten(CKelvaneChipsManager& stack, int chipsPerColumn, QImage& sheet)
{
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    stack.DrawStack(&painter, true, chipsPerColumn);
    painter.end();
    const QRect text =
        QRect(stack.TotalTextPosition(chipsPerColumn), stack.TotalTextSize()).intersected(sheet.rect());
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x)
            if (sheet.pixel(x, y) == qRgb(255, 255, 255))
                return true;
    return false;
}
} // namespace

// Seatings drawn from a seeded generator: the player at each seat in turn or watching, photos at random
// seats, the dealer button at a random seat, a pot, and a random set of bettors, at ordinary amounts (up
// to what their seat holds clear, 5,000 at most seats) or at any amount up to the largest. Every bettor
// shows a chip at least and its exact total, nearer its own seat's panel than any other's, at the same
// place whatever the others bet; at ordinary amounts no stack touches another or any piece of the table.
TEST(TableSceneTest, EveryBetStandsAtItsOwnSeatWithItsAmountInGeneratedSeatings)
{
    EnsureQtApp();
    SetAssetRoot(KELVANE_RUNTIME_DIR);
    constexpr unsigned SEED = 20261213;
    constexpr int SEATINGS = 40;
    std::mt19937 random(SEED);
    QFile file(QString(KELVANE_RUNTIME_DIR) + "/ComputerPhotos/Cleo.jpg");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray photo = file.readAll();
    QImage sheet(CTableScene::TABLE_WIDTH, CTableScene::TABLE_HEIGHT, QImage::Format_ARGB32);
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    auto anyAmount = [&] {
        if (chance(5))
            return INT_MAX;
        const double digits =
            std::uniform_real_distribution<double>(0.0, std::log10(double(INT_MAX)))(random);
        return std::clamp(static_cast<int>(std::pow(10.0, digits)), 1, INT_MAX);
    };
    for (int me = -1; me < CTableModel::SEAT_COUNT; ++me) {
        for (int seating = 0; seating < SEATINGS; ++seating) {
            const bool ordinary = seating % 2 == 0;
            SCOPED_TRACE(testing::Message() << "seed " << SEED << " player " << me << " seating " << seating);
            CTableScene scene;
            ASSERT_TRUE(scene.Dealer().LoadImage());
            Deal(scene, me);
            for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
                if (chance(50))
                    scene.SetPhoto(seat, reinterpret_cast<const uint8_t*>(photo.constData()), photo.size());
            const int dealer = std::uniform_int_distribution<int>(0, CTableModel::SEAT_COUNT - 1)(random);
            scene.Dealer().SetPosition(scene.DealerSpot(dealer).x(), scene.DealerSpot(dealer).y());
            scene.Pot().AddAmount(std::uniform_int_distribution<int>(0, 99999)(random), true);

            // The bettors, every seat in every fifth seating, and their amounts, placed in a random order.
            std::vector<int> bettors;
            for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
                if (seating % 5 == 0 || chance(50))
                    bettors.push_back(seat);
            if (bettors.empty())
                bettors.push_back(std::uniform_int_distribution<int>(0, CTableModel::SEAT_COUNT - 1)(random));
            std::array<int, CTableModel::SEAT_COUNT> amounts{};
            for (int seat : bettors)
                amounts[static_cast<size_t>(seat)] =
                    ordinary ? std::uniform_int_distribution<int>(1, ClearUpTo(me, seat))(random)
                             : anyAmount();
            std::shuffle(bettors.begin(), bettors.end(), random);
            for (int seat : bettors) {
                scene.Player(seat).m_betStack.AddAmount(amounts[static_cast<size_t>(seat)], true);
                scene.FitStacks();
            }

            std::array<std::vector<QRect>, CTableModel::SEAT_COUNT> areas;
            for (int seat : bettors) {
                SCOPED_TRACE(testing::Message()
                             << "seat " << seat << " amount " << amounts[static_cast<size_t>(seat)]);
                CTablePlayer& player = scene.Player(seat);
                CKelvaneChipsManager& stack = player.m_betStack;
                const int per = player.m_betChipsPerColumn;
                EXPECT_GE(stack.DrawnChipCount(per), 1);
                EXPECT_EQ(stack.TotalText(),
                          CKelvaneChipsManager::AmountText(amounts[static_cast<size_t>(seat)]));
                EXPECT_TRUE(QRect(0, 0, CTableScene::TABLE_WIDTH, CTableScene::TABLE_HEIGHT)
                                .contains(QRect(stack.TotalTextPosition(per), stack.TotalTextSize())));
                EXPECT_TRUE(TotalIsWritten(stack, per, sheet));
                const QPointF middle = QRectF(DrawnChips(stack, per)).center();
                const double own = Distance(middle, scene.PanelRect(seat));
                for (int other = 0; other < CTableModel::SEAT_COUNT; ++other) {
                    if (other != seat) {
                        EXPECT_LT(own, Distance(middle, scene.PanelRect(other))) << "nearer seat " << other;
                    }
                }
                areas[static_cast<size_t>(seat)] = BetArea(scene, seat);
            }
            if (ordinary)
                ExpectEveryStackClear(scene);

            // Each bet alone stands where it stood among the others.
            for (int seat : bettors)
                scene.Player(seat).m_betStack.Clear();
            for (int seat : bettors) {
                scene.Player(seat).m_betStack.AddAmount(amounts[static_cast<size_t>(seat)], true);
                scene.FitStacks();
                EXPECT_EQ(BetArea(scene, seat), areas[static_cast<size_t>(seat)]) << "seat " << seat;
                scene.Player(seat).m_betStack.Clear();
            }
        }
    }
}
