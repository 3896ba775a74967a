// Chip stacks and sprites: the chips of an amount, growth, the column layout, the total's place, the bet
// sound, the moves, the bound on chip objects, and missing pictures.

#include "client/drawing/ChipStack.h"
#include "client/drawing/AssetFolder.h"
#include "client/drawing/CustomDrawing.h"
#include "platform/base/Log.h"
#include "platform/ui/SoundPlayer.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempFolder.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {
// Records the path of every sound played, through the player's listener, which TearDown removes
// again.
class ChipStackTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureQtApp();
        SetAssetRoot(KELVANE_RUNTIME_DIR);
        CSoundPlayer::SetListener([this](const std::string& path) { sounds.push_back(path); });
    }
    void TearDown() override
    {
        CSoundPlayer::SetListener(nullptr);
        SetAssetRoot("");
    }
    std::vector<std::string> sounds;
};

struct SBreakdownCase
{
    int amount;
    std::vector<int> chips;
};

TEST_F(ChipStackTest, AmountsBecomeTheFewestChipsFromTheLargest)
{
    // The breakdown is greedy from the largest chip: 1234 is 1000, 100, 100 (1200), 25 (1225), 5
    // (1230), 2, 2; 1788 is 1000, seven 100s, 50, 25, 10, 2, 1; zero or less gives no chips.
    const SBreakdownCase cases[] = {
        {1234, {1000, 100, 100, 25, 5, 2, 2}},
        {3, {2, 1}},
        {1000, {1000}},
        {1788, {1000, 100, 100, 100, 100, 100, 100, 100, 50, 25, 10, 2, 1}},
        {0, {}},
        {-40, {}},
    };
    for (const SBreakdownCase& c : cases) {
        CKelvaneChipsManager stack;
        stack.LoadChipBitmaps();
        stack.AddAmount(c.amount, false);
        EXPECT_EQ(stack.GetChipValues(), c.chips) << c.amount;
        EXPECT_EQ(CKelvaneChipsManager::ChipBreakdown(c.amount), c.chips) << c.amount;
        // Even for -40, which makes no chips, the total moves by the amount.
        EXPECT_EQ(stack.GetTotal(), c.amount) << "the total changes by the amount, chips or not";
    }
}

TEST_F(ChipStackTest, AddingWithoutResetKeepsTheChipsAndResetEmpties)
{
    CKelvaneChipsManager stack;
    stack.LoadChipBitmaps();
    stack.AddAmount(10, false);
    stack.AddAmount(15, false);
    // Each add appends its own breakdown, 10 and then 10 and 5, without regrouping them into 25.
    EXPECT_EQ(stack.GetChipValues(), (std::vector<int>{10, 10, 5})) << "not regrouped";
    EXPECT_EQ(stack.GetTotal(), 25);
    // The true flag empties the stack before adding.
    stack.AddAmount(50, true);
    EXPECT_EQ(stack.GetChipValues(), (std::vector<int>{50}));
    EXPECT_EQ(stack.GetTotal(), 50);
    // LoadChipBitmaps returns -1 when the pictures are already loaded.
    EXPECT_EQ(stack.LoadChipBitmaps(), -1) << "a second load changes nothing";
}

TEST_F(ChipStackTest, ChipsStandInColumnsAndTheTotalIsCentredUnderThem)
{
    CKelvaneChipsManager stack;
    stack.LoadChipBitmaps();
    stack.SetPosition(390, 160);
    stack.AddAmount(1234, false);
    QImage scene(800, 520, QImage::Format_RGB32);
    scene.fill(qRgb(10, 90, 40));
    QPainter painter(&scene);
    stack.DrawStack(&painter, true, 5);
    painter.end();
    EXPECT_EQ(stack.TotalText(), "$1234");
    // Box (390,160) puts chip 0 at y 190, and the text goes 20 right of the box and 32 below that,
    // at (410,222).
    EXPECT_EQ(stack.TotalTextPosition(5), QPoint(390 + 20, 190 + 32));
    // The chips as drawn: column 0 rises 5 pixels a chip from the box's bottom, column 1 stands 40 right.
    CKelvaneChipsManager probe;
    probe.SetPosition(390, 160);
    probe.LoadChipBitmaps();
    probe.AddAmount(1234, false);
    QImage second(800, 520, QImage::Format_RGB32);
    QPainter p2(&second);
    probe.DrawStack(&p2, true, 5);
    p2.end();
    // chip 0 (1000) at (390,190); chip 4 (5) at (390,170); chip 5 (2) at (430,190)
    const QImage chip1000(QString(KELVANE_RUNTIME_DIR) + "/bitmaps/chips-1k.bmp");
    const QImage chip2(QString(KELVANE_RUNTIME_DIR) + "/bitmaps/chips-2.bmp");
    ASSERT_FALSE(chip1000.isNull());
    EXPECT_EQ(scene.pixel(390, 170), qRgb(10, 90, 40)) << "the top chip's key corner shows the table";
    // Column 1 holds the two 2-chips, so the pixel matches the 2-chip picture whichever one ends
    // up on top.
    EXPECT_EQ(scene.pixel(430 + 15, 190 + 19), chip2.pixel(15, 19)) << "the last chip of column 1 is on top";
    // Five pixels a chip: chip 4 sits at 190 - 4*5 = 170.
    EXPECT_EQ(scene.pixel(390 + 15, 170 + 3),
              QImage(QString(KELVANE_RUNTIME_DIR) + "/bitmaps/chips-5.bmp").pixel(15, 3))
        << "the fifth chip is 20 pixels above the first";
    // The white total sits under the stack.
    bool white = false;
    // The searched area starts at the total's position (410,222) found above.
    for (int x = 410; x < 450; ++x)
        for (int y = 222; y < 238; ++y)
            white = white || scene.pixel(x, y) == qRgb(255, 255, 255);
    EXPECT_TRUE(white);
}

TEST_F(ChipStackTest, TheBetSoundPlaysOnlyWhenASeatsStackGrows)
{
    CKelvaneChipsManager seat, pot;
    seat.LoadChipBitmaps();
    pot.LoadChipBitmaps();
    QImage scene(800, 520, QImage::Format_RGB32);
    QPainter painter(&scene);
    seat.AddAmount(20, false);
    pot.AddAmount(500, false);
    // The false flag, as for a seat, plays the bet sound when the stack grew; the true flag, as
    // for the pot, plays nothing.
    seat.DrawStack(&painter, false, 7);
    pot.DrawStack(&painter, true, 5);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_NE(sounds[0].find("bitmaps/bet.wav"), std::string::npos);
    // The stack remembers what it has already announced, so only growth since the last draw
    // sounds.
    seat.DrawStack(&painter, false, 7);
    EXPECT_EQ(sounds.size(), 1u) << "a repaint without growth is silent";
    seat.AddAmount(40, false);
    seat.DrawStack(&painter, false, 7);
    seat.DrawStack(&painter, false, 7);
    EXPECT_EQ(sounds.size(), 2u) << "once per growth";
    // Even after a reset and new growth the pot stays silent.
    pot.AddAmount(1000, true);
    pot.AddAmount(25, false);
    pot.DrawStack(&painter, true, 5);
    EXPECT_EQ(sounds.size(), 2u) << "the pot is never heard";
    painter.end();
}

TEST_F(ChipStackTest, AMoveEndsStepsAwayThenTheChipsVanishAndTheBoxReturns)
{
    // 90 pixels in 10 steps is 9 per step, so the last box lands on 390 exactly.
    EXPECT_EQ(CKelvaneChipsManager::MoveBoxes(QRect(300, 100, 60, 30), 390, 100, 10).back().x(), 390);
    // 95 pixels over 10 steps gives 9 per step by integer division, so the last box is at 300+90
    // and the 5 spare pixels are dropped.
    const std::vector<QRect> boxes = CKelvaneChipsManager::MoveBoxes(QRect(300, 100, 60, 30), 395, 100, 10);
    ASSERT_EQ(boxes.size(), 10u);
    EXPECT_EQ(boxes.front().x(), 309) << "9 pixels a step";
    EXPECT_EQ(boxes.back().x(), 390) << "the remainder is not made up";

    CKelvaneChipsManager stack;
    stack.LoadChipBitmaps();
    stack.SetPosition(300, 100);
    stack.AddAmount(75, false);
    // The move runs on timers, so the wait below pumps events until the stack is idle.
    stack.StartMoveAnimation(395, 100, 10, 1, 1);
    EXPECT_FALSE(stack.IsIdle());
    std::vector<int> seen;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Records each distinct x the box passes through.
            if (seen.empty() || seen.back() != stack.GetBox().x())
                seen.push_back(stack.GetBox().x());
            return stack.IsIdle();
        },
        5000));
    // Once finished, the box is back at its start and the chips, shown chips and total are all
    // cleared.
    EXPECT_EQ(stack.GetBox(), QRect(300, 100, 60, 30));
    EXPECT_EQ(stack.GetChipCount(), 0);
    EXPECT_EQ(stack.GetShownCount(), 0);
    EXPECT_EQ(stack.GetTotal(), 0) << "cleared with the chips";
    // Every x seen is the start or a whole number of 9-pixel steps from it.
    for (int x : seen)
        EXPECT_TRUE(x == 300 || (x - 300) % 9 == 0) << x;
}

TEST_F(ChipStackTest, AHugeAmountMakesABoundedStackWithAnExactTotal)
{
    CKelvaneChipsManager stack;
    stack.LoadChipBitmaps();
    stack.AddAmount(2000000000, false);
    // The chip count is capped at MAX_CHIPS while the total stays exact.
    EXPECT_EQ(stack.GetChipCount(), CKelvaneChipsManager::MAX_CHIPS);
    EXPECT_EQ(stack.GetTotal(), 2000000000);
    EXPECT_EQ(stack.TotalText(), "$2000000000");
    stack.AddAmount(2000000000, false);
    // 4,000,000,000 is past INT32_MAX (2147483647), so the total saturates there.
    EXPECT_EQ(stack.GetTotal(), INT32_MAX) << "a sum past 32 bits stops at the largest value";
}

struct SColumnsCase
{
    std::optional<std::vector<QPoint>> columns; // none: one line to the right
    int amount;
    int drawn;
    QPoint lastDrawn; // the last drawn chip's top-left
    QPoint text;
};

TEST_F(ChipStackTest, AStackDrawsTheColumnsItIsGivenAndKeepsTheRestWithAnExactTotal)
{
    // The box stands at (100,300); 1999 is 1000, nine 100, 50, 25, 10, 10, 2, 2: sixteen chips. 46000 is
    // forty-six chips of 1000, in columns of five for the last case (the pot's block of columns).
    const SColumnsCase cases[] = {
        {std::nullopt, 1999, 16, {180, 325}, {145, 362}},
        {std::vector<QPoint>{{0, 0}, {-40, 0}, {-80, 0}}, 1999, 16, {20, 325}, {65, 362}},
        {std::vector<QPoint>{{0, 0}, {40, 0}}, 1999, 14, {140, 300}, {120, 362}},
        {std::vector<QPoint>{{0, 0}}, 1999, 7, {100, 300}, {95, 362}},
        {std::vector<QPoint>{{0, 0}, {40, 0}, {80, 0}, {0, -49}, {40, -49}},
         46000,
         25,
         {140, 261},
         {191, 362}},
    };
    for (const SColumnsCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.columns ? c.columns->size() : 0) << " columns, amount " << c.amount);
        CKelvaneChipsManager stack;
        stack.LoadChipBitmaps();
        stack.SetPosition(100, 300);
        if (c.columns)
            stack.SetColumns(*c.columns);
        stack.AddAmount(c.amount, false);
        // The pot's block uses 5 chips per column, the others 7.
        const int per = c.amount == 46000 ? 5 : 7;
        // With two columns of 7, for example, 14 of the 16 chips are drawn; the other two only
        // count toward the total.
        EXPECT_EQ(stack.DrawnChipCount(per), c.drawn);
        EXPECT_EQ(stack.ChipPosition(c.drawn - 1, per), c.lastDrawn);
        EXPECT_EQ(stack.TotalText(), CKelvaneChipsManager::AmountText(c.amount))
            << "the total counts every chip";
        EXPECT_EQ(stack.TotalTextPosition(per), c.text) << "centred under the drawn columns";
        // What the stack covers: each drawn column at full chip size, then the total's text.
        const std::vector<QRect> area = stack.DrawnArea(per);
        // One rectangle per drawn column, rounded up, then one for the text; 14 drawn at 7 per
        // column gives 2 + 1 = 3.
        ASSERT_EQ(static_cast<int>(area.size()), (c.drawn + per - 1) / per + 1);
        for (int i = 0; i < c.drawn; ++i) {
            const QRect chip(stack.ChipPosition(i, per), stack.ChipSize());
            // end() - 1 leaves out the text rectangle, so each chip must lie inside a column
            // rectangle.
            EXPECT_TRUE(std::any_of(area.begin(), area.end() - 1,
                                    [&](const QRect& column) { return column.contains(chip); }))
                << "chip " << i;
        }
        EXPECT_EQ(area.back(), QRect(c.text, stack.TotalTextSize()));
    }
    CKelvaneChipsManager stack;
    stack.LoadChipBitmaps();
    stack.SetPosition(390, 160);
    stack.AddAmount(1234, false);
    // The place is an offset from the box: 390 - 44 = 346 and 160 + 33 = 193.
    stack.SetTextPlace(QPoint(-44, 33));
    EXPECT_EQ(stack.TotalTextPosition(5), QPoint(346, 193)) << "a given place for the total";
    // With no columns nothing is drawn and no area is covered, yet the total text is kept.
    stack.SetColumns({});
    EXPECT_EQ(stack.DrawnChipCount(5), 0) << "no column: nothing drawn";
    EXPECT_TRUE(stack.DrawnArea(5).empty()) << "not even the total";
    EXPECT_EQ(stack.TotalText(), "$1234");
}

struct SRoomCase
{
    std::vector<QPoint> columns;
    int amount;
    QRect room;
    QPoint text;
};

// With a room for the total, the text stands centred on the drawn columns, on the room's line nearest to 4
// pixels over the highest drawn chip (a room under the chips: its top line), moved only as far as keeps it
// inside the room (a text wider than its room starts at its left).
TEST_F(ChipStackTest, TheTotalStandsCentredOnItsDrawnColumnsInsideItsRoom)
{
    // The box stands at (100,300); 5 is one chip, 1999 sixteen chips (fourteen drawn in two columns).
    const SRoomCase cases[] = {
        {{{0, 0}, {40, 0}}, 5, QRect(-20, 70, 88, 16), {100 + 15 - 8, 370}},
        {{{0, 0}, {40, 0}}, 1999, QRect(-20, 70, 88, 16), {100 + 35 - 20, 370}},
        {{{0, 0}, {40, 0}}, 2147483647, QRect(-20, 70, 88, 16), {80, 370}},
        {{{0, 0}, {40, 0}}, 5, QRect(20, -40, 88, 16), {120, 260}},
        {{{0, 0}, {-40, 0}}, 1999, QRect(-60, 70, 88, 16), {100 - 5 - 20, 370}},
        {{{0, 0}, {-40, 0}}, 2147483647, QRect(-30, 70, 88, 16), {70, 370}},
        {{{0, 0}}, 2147483647, QRect(0, 70, 40, 16), {100, 370}},
        // A room over the chips: the text follows the highest chip, 4 pixels over it, within the room.
        {{{0, 0}, {40, 0}}, 5, QRect(-20, -60, 88, 60), {107, 300 - 16}},
        {{{0, 0}, {40, 0}}, 1999, QRect(-20, -60, 88, 60), {115, 300 - 20}},
        {{{0, 0}, {40, 0}}, 1999, QRect(-20, -60, 88, 30), {115, 300 - 46}},
    };
    // For example, in the first case the single chip centres at 100+15 and the 16-wide text starts
    // at 107 on the room's top line, 300+70; in the third case the text starts at the room's left
    // edge, 100-20 = 80.
    for (const SRoomCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns.size() << " columns, amount " << c.amount << ", room at "
                                        << c.room.x() << "," << c.room.y());
        CKelvaneChipsManager stack;
        stack.LoadChipBitmaps();
        stack.SetPosition(100, 300);
        stack.SetColumns(c.columns);
        stack.SetTextRoom(c.room);
        stack.AddAmount(c.amount, false);
        // Placed with 7 chips per column, the same as in the area check below.
        EXPECT_EQ(stack.TotalTextPosition(7), c.text);
        EXPECT_EQ(stack.DrawnArea(7).back(), QRect(c.text, stack.TotalTextSize()));
    }
}

TEST_F(ChipStackTest, MissingChipPicturesDrawNothingAndAreReportedOnce)
{
    // An empty folder as the asset root means no chip picture is found.
    CTempFolder empty;
    SetAssetRoot(empty.Path().string());
    std::vector<std::string> log;
    // SetLogSink returns the sink it replaces, which is put back after the two loads.
    CLogSink previous = SetLogSink([&](const std::string& line) { log.push_back(line); });
    CKelvaneChipsManager stack, other;
    stack.LoadChipBitmaps();
    other.LoadChipBitmaps();
    SetLogSink(previous);
    // Two stacks load but chips-1k.bmp is reported once, so the report is shared across instances.
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(),
                      [](const std::string& line) { return line.find("chips-1k.bmp") != std::string::npos; }),
        1);
    stack.SetPosition(100, 100);
    stack.AddAmount(30, false);
    // 30 is 25 and 5, so two chips are still counted without their pictures.
    EXPECT_EQ(stack.GetChipCount(), 2);
    QImage scene(200, 200, QImage::Format_RGB32);
    scene.fill(qRgb(1, 2, 3));
    QPainter painter(&scene);
    stack.DrawStack(&painter, true, 5);
    painter.end();
    // A point where a chip would be drawn keeps the fill colour.
    EXPECT_EQ(scene.pixel(110, 135), qRgb(1, 2, 3));
}

struct SPathCase
{
    int x0, y0, x1, y1, steps;
    std::vector<QPoint> path;
};

TEST_F(ChipStackTest, SpritePathsVisitTheStepsAndEndAtTheEndPoint)
{
    // Each path runs from start to end: 10 pixels over 3 steps moves 3 a step (103, 106) and then
    // jumps to 110; -10 over 4 steps moves -2 a step (8, 6, 4) and then 0; an unmoving path gives
    // only 3 points.
    const SPathCase cases[] = {
        {100, 100, 110, 100, 3, {{100, 100}, {103, 100}, {106, 100}, {110, 100}}},
        {0, 0, 30, 0, 3, {{0, 0}, {10, 0}, {20, 0}, {30, 0}}},
        {50, 60, 50, 60, 3, {{50, 60}, {50, 60}, {50, 60}}},
        {10, 10, 0, 0, 4, {{10, 10}, {8, 8}, {6, 6}, {4, 4}, {0, 0}}},
    };
    for (const SPathCase& c : cases)
        EXPECT_EQ(CCustomDrawing::AnimationPath(c.x0, c.y0, c.x1, c.y1, c.steps), c.path)
            << c.x0 << "->" << c.x1;

    CCustomDrawing sprite;
    // Loading with its key colour succeeds, and the sprite's display width becomes 22.
    ASSERT_TRUE(sprite.LoadImage("bitmaps\\button.bmp", qRgb(15, 33, 247)));
    EXPECT_EQ(sprite.GetWidth(), 22);
    sprite.LoadImage("bitmaps\\chips-1.bmp", qRgb(18, 118, 39));
    // A second load keeps the display width of 22 while the image width becomes the chip's 30.
    EXPECT_EQ(sprite.GetWidth(), 22) << "a second load keeps the display size";
    EXPECT_EQ(sprite.GetImageWidth(), 30);
    sprite.StartAnimation(100, 100, 110, 100, 3, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sprite.IsAnimating(); }, 5000));
    // When the animation ends the sprite sits exactly at the end point.
    EXPECT_EQ(QPoint(sprite.GetX(), sprite.GetY()), QPoint(110, 100));
}

} // namespace
