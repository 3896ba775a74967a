/*
 * Builds the card pictures from files and draws single cards and the board row. LoadCards must run
 * before drawing: it fills the 52 face slots by FaceIndex and makes a key-masked copy of each face
 * and of the back, which DrawFace and DrawBack use. CPublicCards keeps the board cards and their
 * highlight flags and paints them through the CCardsDC given to SetCardImages; without one, Paint
 * draws nothing.
 */
#include "client/drawing/CardImages.h"

#include "client/drawing/AssetFolder.h"
#include "client/drawing/CustomDrawing.h"
#include "client/drawing/TableFont.h"

#include <QPainter>

namespace {
// Returned by reference for a card out of range, so the getters always have a picture to refer to.
const QImage g_none;

QImage Stretched(const QImage& picture, int width, int height)
{
    // A missing picture stays empty, and one already at the wanted size is returned unscaled; any
    // other is stretched without smoothing.
    if (picture.isNull() || picture.size() == QSize(width, height))
        return picture;
    return picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}
} // namespace

std::string CCardsDC::CardFileName(int rank, int suit)
{
    if (rank < CCard::RANK_LOWEST || rank > CCard::RANK_ACE || !CCard::IsValidSuit(suit))
        return std::string();
    static const char* high[] = {"t", "j", "q", "k", "a"};
    static const char* suits[] = {"s", "c", "h", "d"};
    // Ranks up to 9 use their digits, and higher ranks index the letter table from rank 10; rank
    // 12 of suit 2 gives "q" and "h".
    const std::string letter = rank <= 9 ? std::to_string(rank) : high[rank - 10];
    return "bitmaps\\\\" + letter + suits[suit] + ".bmp";
}

std::string CCardsDC::BackFileName(int backType)
{
    switch (backType) {
    case 1:
        return "bitmaps\\sback-blue.bmp";
    case 2:
        return "bitmaps\\sback-red.bmp";
    case 3:
        return "bitmaps\\sback-yellow.bmp";
    default:
        return std::string();
    }
}

int CCardsDC::FaceIndex(int rank, int suit)
{
    if (rank < CCard::RANK_LOWEST || rank > CCard::RANK_ACE || !CCard::IsValidSuit(suit))
        return -1;
    // Rank 2 of suit 0 is index 0; rank 12 of suit 2 is (12 - 2) * 4 + 2 = 42.
    return (rank - 2) * 4 + suit;
}

void CCardsDC::LoadCards(int backType)
{
    for (int rank = CCard::RANK_LOWEST; rank <= CCard::RANK_ACE; ++rank) {
        for (int suit = 0; suit < CCard::SUIT_COUNT; ++suit) {
            const int index = FaceIndex(rank, suit);
            m_faces[index] = Stretched(LoadSharedPicture(CardFileName(rank, suit)), FACE_WIDTH, FACE_HEIGHT);
            // Masking once at load time means each draw uses the prepared picture instead of
            // masking again.
            m_maskedFaces[index] = MaskKeyColour(m_faces[index], CARD_KEY);
        }
    }
    const std::string back = BackFileName(backType);
    m_back = back.empty() ? QImage() : Stretched(LoadSharedPicture(back), BACK_WIDTH, BACK_HEIGHT);
    m_maskedBack = MaskKeyColour(m_back, CARD_KEY);
}

const QImage& CCardsDC::GetFace(int rank, int suit) const
{
    const int index = FaceIndex(rank, suit);
    return index < 0 ? g_none : m_faces[index];
}

const QImage& CCardsDC::GetMaskedFace(int rank, int suit) const
{
    const int index = FaceIndex(rank, suit);
    return index < 0 ? g_none : m_maskedFaces[index];
}

void CCardsDC::DrawFace(QPainter* painter, int x, int y, int rank, int suit) const
{
    DrawKeyedPicture(painter, QRect(x, y, FACE_WIDTH, FACE_HEIGHT), GetMaskedFace(rank, suit));
}

void CCardsDC::DrawFaceBlended(QPainter* painter, int x, int y, int rank, int suit, int opacity) const
{
    const QImage& face = GetFace(rank, suit);
    if (painter == nullptr || face.isNull())
        return;
    painter->save();
    // Opacity is given out of 255, so 80 becomes about 0.31; save and restore keep it from
    // reaching later drawing.
    painter->setOpacity(opacity / 255.0);
    painter->drawImage(QPoint(x, y), face);
    painter->restore();
}

void CCardsDC::DrawBack(QPainter* painter, int x, int y) const
{
    DrawKeyedPicture(painter, QRect(x, y, BACK_WIDTH, BACK_HEIGHT), m_maskedBack);
}

void DrawWinText(QPainter* painter, int x, int y)
{
    DrawTableText(painter, QPoint(x, y), "WIN", CPublicCards::WIN_COLOUR);
}

void CPublicCards::ClearHighlights()
{
    m_highlight.fill(0);
}

bool CPublicCards::AddCard(CCard card)
{
    // A negative count is treated as an empty board before the next slot is chosen.
    if (m_count < 0)
        m_count = 0;
    if (m_count >= BOARD_CARDS)
        return false;
    m_highlight[m_count] = 0;
    m_cards[m_count] = card;
    ++m_count;
    return true;
}

void CPublicCards::SetCards(const CCard* cards, int count)
{
    if (cards == nullptr)
        count = 0;
    // Only the first count cards are copied; slots past it keep their old cards but are not shown.
    count = count < 0 ? 0 : (count > BOARD_CARDS ? BOARD_CARDS : count);
    for (int i = 0; i < count; ++i)
        m_cards[i] = cards[i];
    m_count = count;
}

int CPublicCards::Highlight(const CCard& card)
{
    for (int slot = 0; slot < BOARD_CARDS; ++slot) {
        if (m_cards[slot].Compare(card) == CCard::CARD_SAME) {
            m_highlight[slot] = 1;
            return slot;
        }
    }
    return 0;
}

void CPublicCards::Paint(QPainter* painter) const
{
    if (painter == nullptr || m_images == nullptr)
        return;
    const int count = m_count < 0 ? 0 : (m_count > BOARD_CARDS ? BOARD_CARDS : m_count);
    bool dim = false;
    for (int i = 0; i < count; ++i)
        dim = dim || m_highlight[i] != 0;
    for (int i = 0; i < count; ++i) {
        const int x = m_x + 45 * i;
        const CCard& card = m_cards[i];
        if (m_highlight[i] != 0) {
            // The winning card is drawn 15 pixels higher, with "WIN" placed 10 pixels in and 5
            // down from the board's top line.
            m_images->DrawFace(painter, x, m_y - 15, card.GetRank(), card.GetSuit());
            DrawWinText(painter, x + 10, m_y + 5);
        } else if (dim) {
            m_images->DrawFaceBlended(painter, x, m_y, card.GetRank(), card.GetSuit(), 80);
        } else {
            m_images->DrawFace(painter, x, m_y, card.GetRank(), card.GetSuit());
        }
    }
}
