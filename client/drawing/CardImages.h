#pragma once
// The card pictures of a table window and the row of board cards. CCardsDC holds the 52 faces (50x70)
// and the chosen back (25x35), each ready for drawing with the key colour RGB(83,255,164) transparent.
// CPublicCards is the board: up to five cards side by side, 45 pixels apart; at a showdown the winning
// board cards are raised by 15 pixels with "WIN" on them and the others dimmed. Window thread only.

#include "engine/cards/Card.h"

#include <QImage>
#include <QRgb>
#include <array>
#include <string>

class QPainter;

class CCardsDC
{
public:
    static constexpr QRgb CARD_KEY = 0xFF53FFA4; // RGB(83,255,164)
    static constexpr int FACE_WIDTH = 50;
    static constexpr int FACE_HEIGHT = 70;
    static constexpr int BACK_WIDTH = 25;
    static constexpr int BACK_HEIGHT = 35;

    CCardsDC() = default;
    virtual ~CCardsDC() = default;

    // "bitmaps\\\\" + rank letter ("2".."9", "t", "j", "q", "k", "a") + suit letter ("s", "c", "h", "d")
    // + ".bmp"; empty for a rank or suit out of range.
    static std::string CardFileName(int rank, int suit);
    // 1 "bitmaps\\sback-blue.bmp", 2 "bitmaps\\sback-red.bmp", 3 "bitmaps\\sback-yellow.bmp"; else empty.
    static std::string BackFileName(int backType);
    // Index of a card's face: (rank - 2) * 4 + suit; -1 out of range.
    static int FaceIndex(int rank, int suit);

    // Loads the 52 faces (stretched to 50x70) and the back of the type (stretched to 25x35; none for
    // a type other than 1..3). A missing file leaves its picture empty.
    void LoadCards(int backType);

    // The face with its key colour intact / transparent; empty pictures for a card out of range.
    const QImage& GetFace(int rank, int suit) const;
    const QImage& GetMaskedFace(int rank, int suit) const;
    const QImage& GetBack() const { return m_back; }
    const QImage& GetMaskedBack() const { return m_maskedBack; }

    // Drawing helpers: a face with the key transparent, a face blended whole (key pixels too) with an
    // opacity out of 255, and the back with the key transparent.
    void DrawFace(QPainter* painter, int x, int y, int rank, int suit) const;
    void DrawFaceBlended(QPainter* painter, int x, int y, int rank, int suit, int opacity) const;
    void DrawBack(QPainter* painter, int x, int y) const;

private:
    std::array<QImage, 52> m_faces;
    std::array<QImage, 52> m_maskedFaces;
    QImage m_back;
    QImage m_maskedBack;
};

class CPublicCards
{
public:
    static constexpr int SLOTS = 100;
    // The board shows at most five cards.
    static constexpr int BOARD_CARDS = 5;
    static constexpr QRgb WIN_COLOUR = 0xFF000AFF; // RGB(0,10,255)

    CPublicCards() = default;
    virtual ~CPublicCards() = default;

    void SetCardImages(const CCardsDC* images) { m_images = images; }
    void SetPosition(int x, int y)
    {
        m_x = x;
        m_y = y;
    }
    int GetX() const { return m_x; }
    int GetY() const { return m_y; }

    // count = 0; the cards stay in their slots but are no longer shown.
    void Reset() { m_count = 0; }
    void ClearHighlights();
    // The next slot's flag = 0, the card goes there, count + 1. False (nothing changes) when the board
    // already shows five cards.
    bool AddCard(CCard card);
    // The whole board from a table-state message: count clamped to 0..5; the flags stay.
    void SetCards(const CCard* cards, int count);
    // Sets the flag of the first of slots 0..4 that holds the same card; that slot, 0 when none matches.
    int Highlight(const CCard& card);
    // Draws the row (does not erase anything).
    void Paint(QPainter* painter) const;

    int GetCount() const { return m_count; }
    const CCard& GetCard(int slot) const { return m_cards[slot < 0 || slot >= SLOTS ? 0 : slot]; }
    bool IsHighlighted(int slot) const { return slot >= 0 && slot < SLOTS && m_highlight[slot] != 0; }

private:
    std::array<CCard, SLOTS> m_cards;
    int m_count = 0;
    std::array<int, SLOTS> m_highlight{};
    const CCardsDC* m_images = nullptr;
    int m_x = 0;
    int m_y = 0;
};

// "WIN" over a raised winning card, at a point, in the "WIN" colour.
void DrawWinText(QPainter* painter, int x, int y);
