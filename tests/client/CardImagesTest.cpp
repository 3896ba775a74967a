// Card pictures and the board row: the file names of all 52 faces and the backs, and the row as drawn,
// checked at a few pixels of a rendered picture.

#include "client/drawing/CardImages.h"
#include "client/drawing/AssetFolder.h"
#include "platform/base/Path.h"
#include "tests/support/QtApp.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <set>

namespace {

// The scene's fill colour; wherever the table should show, a rendered pixel must equal it.
constexpr QRgb FELT = 0xFF145A28;

class CardImagesTest : public testing::Test
{
protected:
    // Loads card set type 1, whose back is the blue one, and places the board row's top-left at
    // (286,238).
    void SetUp() override
    {
        EnsureQtApp();
        SetAssetRoot(KELVANE_RUNTIME_DIR);
        cards.LoadCards(1);
        row.SetCardImages(&cards);
        row.SetPosition(286, 238);
    }
    // Clears the asset root so later tests do not read from the runtime folder.
    void TearDown() override { SetAssetRoot(""); }

    // Paints the row onto an 800x520 felt scene; the painter is ended before the scene is returned
    // so every stroke is in it.
    QImage Render() const
    {
        QImage scene(800, 520, QImage::Format_RGB32);
        scene.fill(FELT);
        QPainter painter(&scene);
        row.Paint(&painter);
        painter.end();
        return scene;
    }
    // A face's own pixel, for comparison with the scene.
    QRgb FacePixel(int rank, int suit, int x, int y) const { return cards.GetFace(rank, suit).pixel(x, y); }

    CCardsDC cards;
    CPublicCards row;
};

TEST_F(CardImagesTest, EveryCardHasItsFileNameAndIndex)
{
    const char* ranks = "23456789tjqka";
    const char* suits = "schd";
    std::set<std::string> names;
    for (int rank = 2; rank <= 14; ++rank) {
        for (int suit = 0; suit < 4; ++suit) {
            const std::string name = CCardsDC::CardFileName(rank, suit);
            // The rank indexes the letters from 2, so rank 10 gives 't' and suit 2 gives 'h',
            // which makes "th" as checked below.
            const std::string expected = std::string("bitmaps/") + ranks[rank - 2] + suits[suit] + ".bmp";
            EXPECT_EQ(NormalizePath(name), expected);
            // NormalizePath must turn the two backslashes into a single slash, since the expected
            // name uses "/".
            EXPECT_EQ(name.substr(0, 9), "bitmaps\\\\") << "the name holds two backslashes";
            // For example, the ace of spades (14,0) gives 48, so the 52 faces fill indexes 0 to
            // 51.
            EXPECT_EQ(CCardsDC::FaceIndex(rank, suit), (rank - 2) * 4 + suit);
            EXPECT_EQ(cards.GetFace(rank, suit).size(), QSize(50, 70)) << expected;
            names.insert(name);
        }
    }
    // The set holding 52 entries proves that all the names differ.
    EXPECT_EQ(names.size(), 52u);
    EXPECT_EQ(CCardsDC::CardFileName(14, 0), "bitmaps\\\\as.bmp");
    EXPECT_EQ(CCardsDC::CardFileName(10, 2), "bitmaps\\\\th.bmp");
    // A rank outside 2..14 or a suit past 3 gives an empty name, and a bad card gives face index
    // -1.
    EXPECT_EQ(CCardsDC::CardFileName(1, 0), "");
    EXPECT_EQ(CCardsDC::CardFileName(15, 0), "");
    EXPECT_EQ(CCardsDC::CardFileName(2, 4), "");
    EXPECT_EQ(CCardsDC::FaceIndex(0, 0), -1);
}

TEST_F(CardImagesTest, BacksByTypeAndNoneForOtherTypes)
{
    // Back names hold a single backslash, unlike the face names.
    EXPECT_EQ(CCardsDC::BackFileName(1), "bitmaps\\sback-blue.bmp");
    EXPECT_EQ(CCardsDC::BackFileName(2), "bitmaps\\sback-red.bmp");
    EXPECT_EQ(CCardsDC::BackFileName(3), "bitmaps\\sback-yellow.bmp");
    for (int type : {1, 2, 3}) {
        CCardsDC loaded;
        loaded.LoadCards(type);
        // Every loaded back is 25x35, half of a 50x70 face.
        EXPECT_EQ(loaded.GetBack().size(), QSize(25, 35)) << type;
        EXPECT_EQ(loaded.GetBack().pixel(0, 0), CCardsDC::CARD_KEY) << "stretched by nearest neighbour";
    }
    // The centre of the back is not key, so the picture really was stretched, not just left blank.
    EXPECT_NE(cards.GetBack().pixel(12, 17), CCardsDC::CARD_KEY);
    for (int type : {0, 4}) {
        CCardsDC none;
        none.LoadCards(type);
        // Types 0 and 4 give no back picture.
        EXPECT_TRUE(none.GetBack().isNull()) << type;
        EXPECT_FALSE(none.GetFace(14, 3).isNull()) << "faces are unaffected";
    }
}

TEST_F(CardImagesTest, ARowOfThreeDrawsSideBySide)
{
    row.AddCard(CCard(2, 0));
    row.AddCard(CCard(13, 2));
    row.AddCard(CCard(7, 3));
    const QImage scene = Render();
    EXPECT_EQ(scene.pixel(286, 238), FELT) << "a key corner shows the table";
    // 286+90 is the third card's left edge, at 45 pixels per slot; +49 and +69 reach the last
    // pixel of its 50x70 face, a key corner.
    EXPECT_EQ(scene.pixel(286 + 90 + 49, 238 + 69), FELT);
    // The slots start at x 286, 331 and 376, and each picture is drawn unscaled at its slot.
    EXPECT_EQ(scene.pixel(286 + 25, 238 + 14), FacePixel(2, 0, 25, 14)) << "the two's upper pip";
    EXPECT_EQ(scene.pixel(286 + 45 + 25, 238 + 20), FacePixel(13, 2, 25, 20));
    EXPECT_EQ(scene.pixel(286 + 90 + 47, 238 + 40), FacePixel(7, 3, 47, 40));
    // Where a fourth slot would begin, at 286+135, the felt still shows.
    EXPECT_EQ(scene.pixel(286 + 135 + 10, 238 + 30), FELT) << "no fourth card";
}

TEST_F(CardImagesTest, WinningBoardCardsAreRaisedAndTheOthersDimmed)
{
    for (CCard card : {CCard(2, 0), CCard(13, 2), CCard(7, 3), CCard(9, 1), CCard(14, 0)})
        row.AddCard(card);
    row.ClearHighlights();
    // Highlight returns the slot of the card it found; a card that is not on the board gives 0,
    // and slot 0 stays unflagged.
    EXPECT_EQ(row.Highlight(CCard(13, 2)), 1);
    EXPECT_EQ(row.Highlight(CCard(14, 0)), 4);
    EXPECT_EQ(row.Highlight(CCard(13, 3)), 0) << "a card not on the board";
    EXPECT_FALSE(row.IsHighlighted(0));
    const QImage scene = Render();
    // raised 15 pixels: its top paper row is at y - 15 + 1, its old bottom rows show the table
    EXPECT_EQ(scene.pixel(286 + 45 + 25, 238 - 15 + 2), FacePixel(13, 2, 25, 2));
    EXPECT_EQ(scene.pixel(286 + 45 + 25, 238 + 62), FELT) << "nothing under the raised card's old place";
    bool blue = false;
    for (int x = 286 + 45 + 10; x < 286 + 45 + 40; ++x)
        for (int y = 238 + 5; y < 238 + 20; ++y)
            blue = blue || scene.pixel(x, y) == CPublicCards::WIN_COLOUR;
    EXPECT_TRUE(blue) << "WIN is written on the raised card";
    // a dimmed card: paper blended 80/255 over the table, key corner too
    const QRgb dimmed = scene.pixel(286 + 25, 238 + 3);
    const QRgb paper = FacePixel(2, 0, 25, 3);
    // With FELT's green of 90, for example, a paper pixel of green 255 blends to
    // (255*80+90*175)/255 = 141.
    EXPECT_NEAR(qRed(dimmed), (qRed(paper) * 80 + qRed(FELT) * 175) / 255, 2);
    EXPECT_NEAR(qGreen(dimmed), (qGreen(paper) * 80 + qGreen(FELT) * 175) / 255, 2);
    const QRgb corner = scene.pixel(286, 238);
    // The key corner blends like the paper instead of being left transparent.
    EXPECT_NEAR(qGreen(corner), (255 * 80 + qGreen(FELT) * 175) / 255, 2) << "the key blends too";
}

TEST_F(CardImagesTest, AFlagBeyondTheCountIsNotDrawnAndDoesNotDim)
{
    for (CCard card : {CCard(2, 0), CCard(13, 2), CCard(7, 3), CCard(9, 1)})
        row.AddCard(card);
    // Reset drops the count, but slot 2 still holds the 7 from before, so the flag lands beyond
    // the new count of 2.
    row.Reset();
    row.AddCard(CCard(5, 1));
    row.AddCard(CCard(6, 1));
    EXPECT_EQ(row.Highlight(CCard(7, 3)), 2) << "slots 0..4 are looked at whatever the count";
    const QImage scene = Render();
    // A flag beyond the count does not dim the cards that are shown.
    EXPECT_EQ(scene.pixel(286 + 25, 238 + 3), FacePixel(5, 1, 25, 3)) << "not dimmed";
    EXPECT_EQ(scene.pixel(286 + 90 + 25, 238 + 30), FELT) << "the flagged slot is not shown";
}

TEST_F(CardImagesTest, TheBoardHoldsAtMostFiveCards)
{
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(row.AddCard(CCard(2 + i, 0)));
    // A sixth card is refused with false, and the count stays at 5.
    EXPECT_FALSE(row.AddCard(CCard(10, 0)));
    EXPECT_EQ(row.GetCount(), 5);
    const CCard many[7] = {CCard(2, 1), CCard(3, 1), CCard(4, 1), CCard(5, 1),
                           CCard(6, 1), CCard(7, 1), CCard(8, 1)};
    // SetCards clamps 7 down to 5 and a negative count to 0.
    row.SetCards(many, 7);
    EXPECT_EQ(row.GetCount(), 5);
    row.SetCards(many, -3);
    EXPECT_EQ(row.GetCount(), 0);
    Render(); // draws nothing and reads nothing out of range
}

} // namespace
