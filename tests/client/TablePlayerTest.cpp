// The seat view and the dealer button: card anchors, bet-chip places, the panel's lines and colours,
// the hole cards and the photo as drawn, the fold flight, and the dealer button's slide.

#include "client/drawing/TablePlayer.h"
#include "client/drawing/AssetFolder.h"
#include "tests/support/QtApp.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <climits>

namespace {

// FELT fills every rendered scene, so a pixel that still equals it shows where nothing was drawn,
// such as the key-coloured corner of a card or of the dealer button.
constexpr QRgb FELT = 0xFF145A28;
// BASE and BLINK are the two colours passed to Draw; the panel's inner fill is the colour plus
// 0x3022, so BASE gives 206, 220, 255.
const uint32_t BASE = ColorRef(172, 172, 255);
const uint32_t BLINK = ColorRef(235, 128, 232);

class TablePlayerTest : public testing::Test
{
protected:
    // The asset root is set before the cards and the seat's images load, because both read from
    // the runtime folder; TearDown clears it again.
    void SetUp() override
    {
        EnsureQtApp();
        SetAssetRoot(KELVANE_RUNTIME_DIR);
        cards.LoadCards(2);
        seat.SetCardImages(&cards);
        seat.InitImages();
    }
    void TearDown() override { SetAssetRoot(""); }

    // The fields are written first and only then SetOrientation and SetBetChipsPosition run,
    // because both recompute from them; fields not written here, such as m_hasPhoto, carry over
    // from earlier calls in the same test.
    void Place(int x, int y, int offset, int mode, int orientation)
    {
        seat.m_panelX = x;
        seat.m_panelY = y;
        seat.m_chipOffset = offset;
        seat.m_chipMode = mode;
        seat.m_orientation = orientation;
        seat.SetOrientation();
        seat.SetBetChipsPosition();
    }
    // Each render starts from a fresh felt scene and draws this one seat alone; the painter is
    // ended before the image is returned.
    QImage Render(uint32_t colour)
    {
        QImage scene(800, 520, QImage::Format_RGB32);
        scene.fill(FELT);
        QPainter painter(&scene);
        seat.Draw(&painter, colour);
        painter.end();
        return scene;
    }

    CCardsDC cards;
    CTablePlayer seat;
};

struct SAnchorCase
{
    int orientation, cardsX, faceY, backY;
};

TEST_F(TablePlayerTest, CardAnchorsFollowTheOrientation)
{
    // With the panel at 100,200, card x is panel x + 15, + 0 or + 30; orientations 1 to 3 put
    // faces at y - 67 and backs at y - 33, and orientations 4 to 6 put both at y + 47.
    const SAnchorCase cases[] = {{1, 115, 133, 167}, {2, 100, 133, 167}, {3, 130, 133, 167},
                                 {4, 115, 247, 247}, {5, 100, 247, 247}, {6, 130, 247, 247}};
    for (const SAnchorCase& c : cases) {
        Place(100, 200, 0, 0, c.orientation);
        EXPECT_EQ(seat.m_faceX, c.cardsX) << c.orientation;
        EXPECT_EQ(seat.m_backX, c.cardsX) << c.orientation;
        EXPECT_EQ(seat.m_faceY, c.faceY) << c.orientation;
        EXPECT_EQ(seat.m_backY, c.backY) << c.orientation;
    }
    // Orientation 7 has no case, so the anchors keep the 130 left by orientation 6 even though the
    // panel moved.
    Place(300, 300, 0, 0, 7);
    EXPECT_EQ(seat.m_faceX, 130) << "another orientation leaves the anchors";
}

TEST_F(TablePlayerTest, BetChipsStandByTheCardsOrByThePanel)
{
    // Mode 2 adds the offset to the panel's x; mode 1 puts a negative offset left of the panel;
    // mode 3 leaves the chip spot at 0,0.
    Place(468, 50, 80, 2, 5); // seat 0
    EXPECT_EQ(QPoint(seat.m_betChipX, seat.m_betChipY), QPoint(468 + 80, 97 - 20));
    Place(657, 390, -50, 2, 1); // seat 3
    EXPECT_EQ(QPoint(seat.m_betChipX, seat.m_betChipY), QPoint(672 - 50, 357 - 50));
    EXPECT_EQ(seat.m_betStack.GetBox(), QRect(622, 307, 60, 30));
    Place(677, 122, -50, 1, 1); // seat 1
    EXPECT_EQ(QPoint(seat.m_betChipX, seat.m_betChipY), QPoint(627, 102));
    // m_hasPhoto stays set for the rest of the test, so the seat 7 calls also run with a photo,
    // and their positive offset is still unchanged: 45 + 120 = 165.
    seat.m_hasPhoto = 1;
    Place(677, 122, -50, 1, 1);
    EXPECT_EQ(seat.m_betChipX, 577) << "a photo moves left-side chips further left";
    Place(45, 250, 120, 1, 1); // seat 7
    EXPECT_EQ(seat.m_betChipX, 165) << "positive offsets stay";
    Place(45, 250, 120, 3, 1);
    EXPECT_EQ(QPoint(seat.m_betChipX, seat.m_betChipY), QPoint(0, 0));
}

TEST_F(TablePlayerTest, TheLowerLineShowsTheActionOrTheChips)
{
    seat.m_taken = 1;
    seat.m_chips = 980;
    seat.m_committedThisHand = 20;
    seat.m_lastAction = 1;
    seat.m_lastIncrement = 20;
    seat.m_showAction = 1;
    // m_showAction chooses between the last action with its increment and the chips figure
    // "$chips($committed)".
    EXPECT_EQ(seat.LowerLine(), "Post BB(20)");
    seat.m_showAction = 0;
    EXPECT_EQ(seat.LowerLine(), "$980($20)");
    seat.m_showAction = 1;
    seat.m_lastAction = 2;
    seat.m_lastIncrement = 0;
    EXPECT_EQ(seat.LowerLine(), "Fold");
    seat.m_lastIncrement = -1;
    // A negative increment, an unknown action such as 9, or an untaken seat all give an empty
    // line.
    EXPECT_EQ(seat.LowerLine(), "") << "a negative increment draws no lower line";
    seat.m_lastAction = 9;
    seat.m_lastIncrement = 5;
    EXPECT_EQ(seat.LowerLine(), "");
    seat.m_taken = 0;
    EXPECT_EQ(seat.LowerLine(), "");
}

TEST_F(TablePlayerTest, PanelColoursByState)
{
    Place(200, 200, 0, 0, 1);
    QImage free = Render(BASE);
    // A free panel is 100 by 50 and has three one-pixel rings. Each ring has one colour along its
    // top-left edges and another along its bottom-right edges, checked at 200,200 against 299,249
    // and inward.
    EXPECT_EQ(free.pixel(200, 200), qRgb(30, 125, 20));
    EXPECT_EQ(free.pixel(299, 249), qRgb(50, 80, 100));
    EXPECT_EQ(free.pixel(201, 201), qRgb(200, 100, 30));
    EXPECT_EQ(free.pixel(298, 248), qRgb(120, 80, 90));
    EXPECT_EQ(free.pixel(202, 202), qRgb(230, 20, 30));
    EXPECT_EQ(free.pixel(297, 247), qRgb(200, 20, 24));
    EXPECT_EQ(free.pixel(205, 205), qRgb(206, 220, 255)) << "base colour + 0x3022";

    seat.m_taken = 1;
    seat.m_displayName = "Bob";
    seat.m_chips = 100;
    QImage lit = Render(BLINK);
    EXPECT_EQ(lit.pixel(205, 205), qRgb(235, 128, 232)) << "the upper line's background";
    // The red byte overflows into green: 235 + 0x22 = 269 leaves 13 and carries one, so green
    // becomes 128 + 0x30 + 1 = 177.
    EXPECT_EQ(lit.pixel(205, 245), qRgb(13, 177, 232)) << "blink colour + 0x3022";
    // The dividing line at panel y + 25 separates the name from the figures.
    EXPECT_EQ(lit.pixel(250, 225), qRgb(0, 0, 0)) << "the dividing line";
}

// The columns of a band that hold the colour.
std::pair<int, int> Extent(const QImage& scene, QRect band, QRgb colour)
{
    // When the colour is absent, left stays 10000 and right stays -1, so callers check right >=
    // left before using the extent.
    int left = 10000, right = -1;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            if (scene.pixel(x, y) == colour) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

TEST_F(TablePlayerTest, NamesAreCentredAndColouredByWhoSits)
{
    Place(200, 200, 0, 0, 1);
    seat.m_taken = 1;
    seat.m_displayName = "Margaret";
    seat.m_chips = 100;
    QImage scene = Render(BASE);
    auto [left, right] = Extent(scene, QRect(203, 203, 94, 21), qRgb(97, 41, 24));
    ASSERT_GE(right, left) << "a taken seat's name";
    // The panel's middle is 200 + 50; four pixels of slack allow for glyph shapes.
    EXPECT_NEAR((left + right) / 2.0, 250, 4) << left << ".." << right;
    // 218 is the inner left edge 203 plus 15.
    EXPECT_EQ(seat.CentredX(8), 200 + 3 + 15);

    seat.m_isMe = 1;
    scene = Render(BASE);
    EXPECT_GE(Extent(scene, QRect(203, 203, 94, 21), qRgb(0, 0, 255)).second, 0) << "my own name is blue";

    seat.m_isMe = 0;
    seat.m_taken = 0;
    seat.m_displayName = "Sit on";
    scene = Render(BASE);
    // A free seat's text uses its own colour, so rows are scanned for it to find how high the text
    // stands.
    auto [top, bottom] = std::pair<int, int>(10000, -1);
    for (int y = 203; y < 247; ++y)
        for (int x = 203; x < 297; ++x)
            if (scene.pixel(x, y) == qRgb(112, 123, 158)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(bottom, top);
    EXPECT_GE(top, 217) << "a free seat's text starts at y + 17";
    EXPECT_LE(bottom, 235);
}

TEST_F(TablePlayerTest, LongNamesAndSitOutStayWithinThePanel)
{
    const std::string long39(39, 'W');
    struct Case
    {
        const char* what;
        std::string name;
        bool sittingOut;
        std::string drawn;
        int charWidth;
    };
    // The inner band 303 to 396 is 94 pixels wide: eleven letters at 8 take 88, and fifteen
    // letters at 6 take 90. The cut names therefore keep fifteen characters, the ellipsis
    // included, and "(sit out)" is kept whole while the name before it shrinks.
    const Case cases[] = {
        {"short", "Bob", false, "Bob", 8},
        {"eleven letters fit", "Abcdefghijk", false, "Abcdefghijk", 8},
        {"sitting out, narrowed", "player(sit out)", true, "player(sit out)", 6},
        {"39 letters, cut", long39, false, std::string(14, 'W') + "\u2026", 6},
        {"39 letters sitting out", long39 + "(sit out)", true, std::string(5, 'W') + "\u2026(sit out)", 6},
        {"letters, not bytes", "\u00C5ngstr\u00F6m \u00C9lo\u00EFse", false,
         "\u00C5ngstr\u00F6m \u00C9lo\u00EFse", 6},
    };
    Place(300, 200, 0, 0, 1);
    seat.m_taken = 1;
    seat.m_chips = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seat.m_displayName = c.name;
        seat.m_sittingOut = c.sittingOut ? 1 : 0;
        const CTablePlayer::SPanelLine line = seat.FittedUpperLine();
        EXPECT_EQ(QString::fromStdString(line.text), QString::fromStdString(c.drawn));
        EXPECT_EQ(line.charWidth, c.charWidth);
        // Drawn: the name's pixels stay inside the panel's inner area.
        QImage scene = Render(BASE);
        // Rows 200 to 224 hold the upper line above the divider.
        auto [left, right] = Extent(scene, QRect(0, 200, 800, 25), qRgb(97, 41, 24));
        ASSERT_GE(right, left) << "the name is drawn";
        EXPECT_GE(left, 303);
        EXPECT_LE(right, 396);
    }
}

TEST_F(TablePlayerTest, LargeFiguresStayWithinThePanel)
{
    struct Case
    {
        int chips, total;
        std::string drawn;
    };
    // "$1234567($89012)" would be sixteen characters; when the whole does not fit, the "($total)"
    // part is dropped and only the chips remain.
    const Case cases[] = {
        {500, 20, "$500($20)"},
        {123456, 7890, "$123456($7890)"},
        {1234567, 89012, "$1234567"},
        {1431655765, 715827882, "$1431655765"},
        {INT_MAX, INT_MAX, "$2147483647"},
    };
    Place(300, 200, 0, 0, 1);
    seat.m_taken = 1;
    seat.m_displayName = "Bob";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drawn);
        seat.m_chips = c.chips;
        seat.m_committedThisHand = c.total;
        const CTablePlayer::SPanelLine line = seat.FittedLowerLine();
        EXPECT_EQ(line.text, c.drawn);
        EXPECT_LE(line.width, CTablePlayer::PANEL_TEXT_WIDTH);
        QImage scene = Render(BASE);
        // Rows 226 to 247 hold the lower line below the divider.
        auto [left, right] = Extent(scene, QRect(0, 226, 800, 22), qRgb(97, 41, 24));
        ASSERT_GE(right, left);
        EXPECT_GE(left, 303);
        EXPECT_LE(right, 396);
    }
}

TEST_F(TablePlayerTest, HoleCardsPhotoAndWinningCard)
{
    Place(300, 300, 0, 0, 1);
    seat.m_taken = 1;
    seat.m_holeCardsHeld = 2;
    seat.m_holeCards[0] = {14, 3};
    seat.m_holeCards[1] = {10, 0};
    QImage scene = Render(BASE);
    const QImage& ace = cards.GetFace(14, 3);
    const QImage& ten = cards.GetFace(10, 0);
    // Orientation 1 with the panel at 300,300 puts the first face at 315,233 and the first back at
    // 315,267; each second card sits beside it, offset right and 2 lower.
    EXPECT_EQ(scene.pixel(315, 233), FELT) << "the first face's key corner";
    EXPECT_EQ(scene.pixel(315 + 5, 233 + 20), ace.pixel(5, 20)) << "the first face's index stays visible";
    EXPECT_EQ(scene.pixel(330 + 30, 235 + 40), ten.pixel(30, 40)) << "the second face 15 right and 2 lower";

    // The ten is the second hole card, and MarkBestCard returns 1 for it; that card then draws 15
    // pixels higher, and the other card is dimmed.
    EXPECT_EQ(seat.MarkBestCard(CCard(10, 0)), 1);
    scene = Render(BASE);
    EXPECT_EQ(scene.pixel(330 + 30, 235 - 15 + 40), ten.pixel(30, 40)) << "the winning card is raised";
    const QRgb dimmed = scene.pixel(315 + 5, 233 + 20);
    EXPECT_NE(dimmed, ace.pixel(5, 20)) << "the other card is dimmed";

    // Highlights are cleared before the cards change, and rank and suit 0 draw the card face down.
    seat.ClearHighlights();
    seat.m_holeCards[0] = {0, 0};
    seat.m_holeCards[1] = {0, 0};
    scene = Render(BASE);
    const QImage& back = cards.GetBack();
    EXPECT_EQ(scene.pixel(315 + 5, 267 + 17), back.pixel(5, 17)) << "a face-down card shows the back";
    EXPECT_EQ(scene.pixel(325 + 20, 269 + 17), back.pixel(20, 17)) << "the second back 10 right and 2 lower";
    EXPECT_EQ(scene.pixel(325 + 24, 269), FELT) << "the second back's key corner";

    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(qRgb(220, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    EXPECT_FALSE(seat.SetPhoto(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        << "a seat's photo is a JPEG; other pictures are refused";
    EXPECT_EQ(seat.m_hasPhoto, 0);
    bytes.clear();
    buffer.seek(0);
    red.save(&buffer, "JPG", 100);
    ASSERT_TRUE(seat.SetPhoto(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_FALSE(seat.SetPhoto(reinterpret_cast<const uint8_t*>("junk"), 4));
    EXPECT_EQ(seat.m_hasPhoto, 0) << "a photo that does not decode leaves none";
    seat.SetPhoto(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    scene = Render(BASE);
    const QColor photo(scene.pixel(300 - 20, 300 + 25));
    EXPECT_NEAR(photo.red(), 220, 6) << "the photo left of the panel";
    EXPECT_LE(photo.green() + photo.blue(), 12);
    // The photo and the ring around it start 45 pixels left of the panel, the same width the scene
    // tests add for a photo.
    EXPECT_EQ(scene.pixel(300 - 45, 300), qRgb(30, 125, 20)) << "rings around photo and panel";
}

TEST_F(TablePlayerTest, AFoldSendsTheBacksAwayAndTheyVanish)
{
    Place(300, 300, 0, 0, 1);
    seat.m_taken = 1;
    seat.m_holeCardsHeld = 2;
    const QPoint start(seat.m_backX, seat.m_backY);
    seat.StartCardAnimation(350, 30, 5, 1, true);
    // Integer steps: (350 - 315) / 5 = 7 and (30 - 267) / 5 = -47, truncated toward zero.
    EXPECT_EQ(QPoint(seat.m_backX, seat.m_backY), start + QPoint((350 - 315) / 5, (30 - 267) / 5))
        << "the first step at once";
    // qWaitFor runs the event loop so that the animation's timer can tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seat.IsAnimatingCards(); }, 5000));
    EXPECT_EQ(seat.m_holeCardsHeld, 0);
    EXPECT_EQ(QPoint(seat.m_backX, seat.m_backY), start);

    seat.m_holeCardsHeld = 2;
    seat.StartCardAnimation(350, 30, 5, 1, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seat.IsAnimatingCards(); }, 5000));
    EXPECT_EQ(seat.m_holeCardsHeld, 2);
    // Without a fold, the backs stay after five steps at 315 + 35 = 350 and 267 - 235 = 32, two
    // pixels short of the target y because of the truncation.
    EXPECT_EQ(QPoint(seat.m_backX, seat.m_backY), start + 5 * QPoint((350 - 315) / 5, (30 - 267) / 5));
}

TEST_F(TablePlayerTest, TheDealerButtonSlidesToANewSpotOnly)
{
    CTableButton button;
    ASSERT_TRUE(button.LoadImage());
    EXPECT_EQ(button.GetKeyColor(), CTableButton::BUTTON_KEY);
    button.SetPosition(548, 40);
    // The slide takes ten steps, one time unit apart, and IsAnimating is already true when MoveTo
    // returns.
    button.MoveTo(757, 112, 10, 1);
    ASSERT_TRUE(button.IsAnimating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !button.IsAnimating(); }, 5000));
    EXPECT_EQ(QPoint(button.GetX(), button.GetY()), QPoint(757, 112));
    button.MoveTo(757, 385, 10, 1);
    EXPECT_FALSE(button.IsAnimating()) << "the same x moves nothing, whatever y is";
    EXPECT_EQ(button.GetY(), 112);

    QImage scene(800, 520, QImage::Format_RGB32);
    scene.fill(FELT);
    QPainter painter(&scene);
    button.DrawSprite(&painter);
    painter.end();
    // The button's key colour is not painted, so its corner still shows the felt.
    EXPECT_EQ(scene.pixel(757, 112), FELT) << "the key corner";
    const QRgb middle = scene.pixel(757 + 3, 112 + 11);
    EXPECT_GT(qRed(middle), 200) << "the white button";
}

} // namespace
