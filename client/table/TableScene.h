#pragma once
// The picture of one table: the table picture, the ten seat panels with photos, hole cards and bet chips,
// the dealer button, the pot chips, the board row and the texts, composed into one image in a fixed
// order. It holds the images (loaded once from the runtime folder's "bitmaps") and what moves on the
// table (the dealer button, the chip piles, folded cards); what the table is (seats, cards, pot, texts)
// comes from the table model at each composition. The window moves the positions from its timers.
// Owned by one table window (or a benchmark); window thread only.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <array>
#include <string>
#include <vector>

#include "client/table/TableModel.h"

class QPainter;

// A pile of chips: the fewest chips of eight values for each amount added, in columns, with the total
// written under it; it can fly somewhere (the window moves its box) and vanish.
struct SChipPile
{
    static constexpr int VALUES[8] = {1, 2, 5, 10, 25, 50, 100, 1000};
    std::vector<int> chips; // values, in the order built
    int total = 0;
    int shown = 0;    // most chips drawn since last emptied
    QPoint home;      // top-left of the box when resting
    QPoint at;        // top-left of the box now
    bool idle = true; // false while flying

    // Adds the chips of the amount (after emptying with reset); an amount of 0 or below adds no chips.
    void Add(int amount, bool reset);
    void Clear();
    void SetHome(QPoint point)
    {
        home = point;
        if (idle)
            at = point;
    }
};

struct SSeatLayout
{
    int x = 0, y = 0; // panel top-left
    int chipOffset = 0;
    int chipMode = 0;    // 1 beside the panel, 2 beside the cards
    int orientation = 0; // 1..6
    QPoint faceAnchor;   // face-up cards
    QPoint backAnchor;   // face-down cards (moved by the fold flight)
    QPoint backHome;
    QPoint dealerSpot;
};

class CTableScene
{
public:
    static constexpr int TABLE_WIDTH = 800;
    static constexpr int TABLE_HEIGHT = 520;
    static constexpr int CARD_WIDTH = 50;
    static constexpr int CARD_HEIGHT = 70;
    static constexpr int BACK_WIDTH = 25;
    static constexpr int BACK_HEIGHT = 35;
    static constexpr QRgb CARD_KEY = 0xFF53FFA4;   // RGB(83,255,164)
    static constexpr QRgb CHIP_KEY = 0xFF127627;   // RGB(18,118,39)
    static constexpr QRgb BUTTON_KEY = 0xFF0F21F7; // RGB(15,33,247)
    static const QPoint POT_CORNER;                // (390,160)
    static const QPoint BOARD_AT;                  // (286,238)
    static const QPoint FOLD_TARGET;               // (350,30)
    static const QPoint DEALER_MIDDLE;             // (400,230)

    CTableScene();

    // Loads the table picture by the background setting (1 blue, 2 gray, 3 tile; another value uses 1),
    // the card faces and the back by the card-back setting, the chips and the dealer button, from
    // folder + "/bitmaps". Pictures that are missing are drawn plainly instead. False when the table
    // picture is missing.
    bool Load(const std::string& folder, int backgroundIndex, int cardBackIndex);
    // The table picture's path for a background setting.
    static std::string BackgroundFile(int backgroundIndex);
    // Seat panels, card anchors, chip places and dealer spots.
    void LayoutSeats();
    // The seat's bet-chip place from its layout (and whether it has a photo).
    void PlaceBetChips(int seat, bool hasPhoto);

    // What the window shows beside the table model: slider labels while the slider is shown, and the
    // two check boxes of the info line.
    struct SOverlay
    {
        bool showHand = true;
        bool showOdds = true;
    };
    // Composes the whole table picture. Returns true when a bet pile grew beyond what it showed (the
    // window plays the bet sound once then).
    bool Compose(QPainter& painter, const CTableModel& model, const SOverlay& overlay);

    QSize Size() const
    {
        return m_background.isNull() ? QSize(TABLE_WIDTH, TABLE_HEIGHT) : m_background.size();
    }
    const QImage& Background() const { return m_background; }

    // Photos: JPEG bytes; false (and no photo) when they do not decode.
    bool SetPhoto(int seat, const uint8_t* bytes, size_t count);
    void ClearPhoto(int seat);
    bool HasPhoto(int seat) const { return !m_photos[static_cast<size_t>(seat)].isNull(); }

    SSeatLayout& Layout(int seat) { return m_layout[static_cast<size_t>(seat)]; }
    SChipPile& BetPile(int seat) { return m_bets[static_cast<size_t>(seat)]; }
    SChipPile& PotPile() { return m_pot; }
    // Dealer button's top-left; x = -1 until placed.
    QPoint& DealerAt() { return m_dealerAt; }
    // Seat panel rectangle.
    QRect PanelRect(int seat) const;

private:
    void DrawPanel(QPainter& painter, const CTableModel& model, int seat);
    void DrawHoleCards(QPainter& painter, const STableSeat& view, const SSeatLayout& layout);
    void DrawBoard(QPainter& painter, const CTableModel& model);
    bool DrawPile(QPainter& painter, SChipPile& pile, bool silent, int perColumn);
    void DrawFace(QPainter& painter, const CCard& card, int x, int y, double opacity = 1.0);
    void DrawWin(QPainter& painter, int x, int y, int pixelHeight);
    void DrawSliderLabels(QPainter& painter, const CTableModel& model);

    QImage m_background;
    std::array<QImage, 52> m_faces;
    QImage m_back;
    std::array<QImage, 8> m_chips;
    QImage m_dealer;
    std::array<QImage, CTableModel::SEAT_COUNT> m_photos;
    std::array<SSeatLayout, CTableModel::SEAT_COUNT> m_layout;
    std::array<SChipPile, CTableModel::SEAT_COUNT> m_bets;
    SChipPile m_pot;
    QPoint m_dealerAt{-1, -1};
};
