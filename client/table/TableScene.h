#pragma once
// The picture of one table: the table picture, the ten seat views with photos, hole cards and bet chips,
// the dealer button, the pot chips, the board row and the texts, composed into one image in a fixed
// order. It holds the drawing pieces (card pictures, seat views, chip stacks, the button sprite) and what
// moves on the table; what the table is (seats, cards, pot, texts) comes from the table model, copied into
// the seat views and the board at each composition. Owned by one table window (or a benchmark); window
// thread only.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "client/drawing/CardImages.h"
#include "client/drawing/ChipStack.h"
#include "client/drawing/TableFont.h"
#include "client/drawing/TablePlayer.h"
#include "client/table/TableModel.h"

class QPainter;
class QWidget;

class CTableScene
{
public:
    static constexpr int TABLE_WIDTH = 800;
    static constexpr int TABLE_HEIGHT = 520;
    static const QPoint POT_CORNER;      // (390,160), where bets fly to
    static const QPoint POT_PLACE;       // the box of the pot's first column
    static const QPoint BOARD_AT;        // (286,238)
    static const QPoint FOLD_TARGET;     // (350,30)
    static const QPoint DEALER_MIDDLE;   // (400,230)
    static const QPoint POT_TEXT_MIDDLE; // top middle of the "Pot:" text
    // The pot's chips stand in columns of so many.
    static constexpr int POT_CHIPS_PER_COLUMN = 5;

    CTableScene();
    ~CTableScene();
    CTableScene(const CTableScene&) = delete;
    CTableScene& operator=(const CTableScene&) = delete;

    // Loads the table picture by the background setting (1 blue, 2 gray, 3 tile; another value uses 1),
    // the card pictures by the card-back setting, the chips and the dealer button, from "bitmaps" below the
    // asset root. False when the table picture is missing (a plain felt is drawn instead).
    bool Load(int backgroundIndex, int cardBackIndex);
    // The table picture's file for a background setting.
    static std::string BackgroundFile(int backgroundIndex);
    // Where repaint requests of the moving pieces go.
    void SetOwner(QWidget* owner);
    // Seat panels, card anchors, chip places and dealer spots.
    void LayoutSeats();

    struct SOverlay
    {
        bool showHand = true;
        bool showOdds = true;
    };
    // Composes the whole table picture.
    void Compose(QPainter& painter, const CTableModel& model, const SOverlay& overlay);

    QSize Size() const
    {
        return m_background.isNull() ? QSize(TABLE_WIDTH, TABLE_HEIGHT) : m_background.size();
    }
    const QImage& Background() const { return m_background; }

    // Photos (JPEG bytes); false, and no photo, when they do not decode. The seat's chips move with it.
    bool SetPhoto(int seat, const uint8_t* bytes, size_t count);
    void ClearPhoto(int seat);
    bool HasPhoto(int seat) const { return m_players[static_cast<size_t>(seat)].m_hasPhoto != 0; }

    CTablePlayer& Player(int seat) { return m_players[static_cast<size_t>(seat)]; }
    CKelvaneChipsManager& Pot() { return m_pot; }
    CTableButton& Dealer() { return m_dealer; }
    QPoint DealerSpot(int seat) const { return m_dealerSpots[static_cast<size_t>(seat)]; }
    QRect PanelRect(int seat) const;
    // Where the board's cards can be drawn, winning ones raised included.
    static QRect BoardArea();
    // Where the pot's text can be drawn, at its longest.
    static QRect PotTextArea();
    // The pot's columns relative to its box: three in front, nearest the board, and two behind them.
    static const std::vector<QPoint>& PotColumns();
    // Places the stacks at rest. The pot stands in the middle between the two top seats' cards, where no
    // seat's cards, photo or bets ever reach, so its five columns are always there; its total stands by
    // PotTextPlace. Each seat's bets stand at the seat's own place by the seat's photo and the cards that
    // lie face up (the player's own always), drawn by BetStack. Composing does it first.
    void FitStacks();

    // The room kept for a total's text: the longest amount, "$2147483647".
    static constexpr int TOTAL_ROOM_WIDTH = 11 * TABLE_CHAR_WIDTH;
    // A place for a seat's bets: the box's top-left of its first column, the side further columns take (1
    // to the right, -1 to the left), how many columns fit there, how many chips a column may hold before
    // it would reach something else, and the room kept for the total's text: TOTAL_ROOM_WIDTH wide from
    // textX, its lines from textY down to textLowest (one line when the text stands under the chips;
    // above them the text follows the chips' top down to textLowest).
    struct SBetPlace
    {
        int x, y, direction, columns, tallest, textX, textY, textLowest;
    };
    // A seat's place with the cards of the seats in faceUp (bit 1 << seat) lying face up, the seat
    // showing a photo or not.
    static SBetPlace BetPlace(int seat, unsigned faceUp, bool photo);
    // A seat's bets of so many chips as drawn at its place: the box's top-left, the columns, the chips a
    // column holds and the total's room relative to the box. The chips fill the place's columns seven
    // high; when they need more room the columns rise, up to the place's tallest; beyond that the stack is
    // drawn at its largest, its total exact. The total stands centred on the drawn columns, kept inside
    // its room.
    struct SBetStack
    {
        QPoint corner;
        std::vector<QPoint> columns;
        int chipsPerColumn = CTablePlayer::BET_CHIPS_PER_COLUMN;
        QRect textRoom;
    };
    static SBetStack BetStack(int seat, unsigned faceUp, bool photo, int chips);
    // Where the pot's total starts, relative to the pot's box, for a pot of so many chips and a total of
    // so many characters.
    static QPoint PotTextPlace(int chips, int textLength);
    // Stops every move (dealer button, chips, cards) where it is.
    void StopMoves();
    // A move of the pieces is running.
    bool IsMoving() const;

private:
    // Copies what the model knows into the seat views and the board.
    void SyncFromModel(const CTableModel& model);
    QImage m_background;
    CCardsDC m_cards;
    CPublicCards m_board;
    std::array<CTablePlayer, CTableModel::SEAT_COUNT> m_players;
    std::array<QPoint, CTableModel::SEAT_COUNT> m_dealerSpots;
    CTableButton m_dealer;
    CKelvaneChipsManager m_pot;
    QWidget* m_owner = nullptr;
};
