#pragma once
// A pile of chips on the table picture: an amount split into the fewest chips of eight denominations,
// laid out in columns with the amount written under them, which can fly to another place and vanish.
// The table window owns one for the pot and each seat view one for the seat's bets.
//
// Window thread only: the move is a timer of the window thread that changes the stack's box; the window
// draws the stack from its paintEvent. The chip pictures are loaded once per process and shared; a stack
// holds at most MAX_CHIPS chip objects and draws as many of them as the columns its owner gives it hold,
// while its total stays exact.

#include "client/drawing/CustomDrawing.h"

#include <QRect>
#include <QRgb>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QPainter;
class QTimer;
class QWidget;

class CChipsManager
{
public:
    CChipsManager() = default;
    virtual ~CChipsManager();
    CChipsManager(const CChipsManager&) = delete;
    CChipsManager& operator=(const CChipsManager&) = delete;

    // The chip list's lock; the same thread may take it again.
    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }

    void SetOwnerWindow(QWidget* owner) { m_owner = owner; }
    // Asks for a repaint where each chip stood, deletes the chips; total = 0.
    void ClearChips();
    // Deletes the chips without any repaint request; total = 0.
    void DeleteAllChips();

    int GetTotal() const { return m_total; }
    int GetChipCount() const;
    // The denominations of the chips, in creation order.
    std::vector<int> GetChipValues() const;

protected:
    std::recursive_mutex m_lock;
    std::vector<std::unique_ptr<CChipDrawing>> m_chips;
    QWidget* m_owner = nullptr;
    int m_total = 0;
};

class CKelvaneChipsManager : public CChipsManager
{
public:
    static constexpr int DENOMINATION_COUNT = 8;
    static constexpr std::array<int, DENOMINATION_COUNT> DENOMINATIONS = {1, 2, 5, 10, 25, 50, 100, 1000};
    // The most chip objects one stack holds.
    static constexpr int MAX_CHIPS = 100;
    // Columns stand so far apart; the size of a chip when its pictures are not loaded.
    static constexpr int COLUMN_STEP = 40;
    static constexpr int CHIP_WIDTH = 30;
    static constexpr int CHIP_HEIGHT = 22;
    // The key colour every caller passes: RGB(18,118,39).
    static constexpr QRgb CHIP_KEY = 0xFF127627;

    CKelvaneChipsManager();
    ~CKelvaneChipsManager() override;

    // The chip picture file of a denomination index ("bitmaps\\chips-1.bmp" .. "bitmaps\\chips-1k.bmp").
    static std::string ChipFileName(int index);
    // Loads the eight chip pictures with the key colour: 0; -1 (and nothing changes) when already loaded.
    int LoadChipBitmaps(QRgb key = CHIP_KEY);
    void SetOwnerWindow(QWidget* owner) { CChipsManager::SetOwnerWindow(owner); }
    // Box = (x, y) to (x + 60, y + 30).
    void SetPosition(int x, int y);
    QRect GetBox() const { return m_box; }
    // Where the columns stand, relative to the box's top-left, in the order the chips fill them; chips
    // past what they hold are kept but not drawn, while the total's text stays exact (with no chip drawn
    // the text is not drawn either). Until columns are given the stack stands in one line to the right of
    // its box, COLUMN_STEP pixels apart, as the chips need.
    void SetColumns(std::vector<QPoint> columns) { m_columns = std::move(columns); }
    // Where the total's text starts, relative to the box's top-left; without it the text stands centred
    // under the drawn columns, 32 pixels below their box, or in its room.
    void SetTextPlace(std::optional<QPoint> place) { m_textPlace = place; }
    // The room kept for the total's text, relative to the box's top-left: the text stands centred on the
    // drawn columns, on the line of the room nearest to 4 pixels over the highest drawn chip (a room
    // under the chips: its top line), moved as little as keeps it inside the room.
    void SetTextRoom(std::optional<QRect> room) { m_textRoom = room; }
    // The size of one chip as drawn.
    QSize ChipSize() const;
    // The chips drawn with so many per column, and where each one stands (its top-left).
    int DrawnChipCount(int chipsPerColumn) const;
    QPoint ChipPosition(int index, int chipsPerColumn) const;
    // What the drawn chips cover (one rectangle a column, each chip at its full picture size), then the
    // total's text; nothing without chips.
    std::vector<QRect> DrawnArea(int chipsPerColumn) const;

    // Adds an amount; with reset the stack is emptied first (chips, shown count and total).
    void AddAmount(int amount, bool reset);
    // Adds the chips for an amount, greedy from the largest denomination (bounded by MAX_CHIPS).
    void BuildChips(int amount);
    // Appends a chip; the new count (the chip is dropped when the stack is full).
    int AddChip(std::unique_ptr<CChipDrawing> chip);
    // Draws the chips in columns of chipsPerColumn rising 5 pixels a chip, columns 40 pixels apart, and
    // the total under them while the stack is not moving. When the stack has grown beyond what it showed
    // before, the bet sound plays unless silent (the pot is drawn silent).
    void DrawStack(QPainter* painter, bool silent, int chipsPerColumn);
    // ClearChips, shown count = 0.
    void EraseStack();
    // DeleteAllChips, shown count = 0.
    void Clear();

    // Moves the stack toward (targetX, targetY) in steps after startDelayMs, stepDelayMs apart, then the
    // chips vanish and the box goes back; the total stays. Returns 0 at once.
    int StartMoveAnimation(int targetX, int targetY, int steps, int stepDelayMs, int startDelayMs);
    bool IsIdle() const { return m_idle; }
    int GetShownCount() const { return m_shownCount; }

    // The chip values of an amount, greedy from the largest (not bounded; for a few chips only).
    static std::vector<int> ChipBreakdown(int amount);
    // The boxes a move visits, step 1 to steps.
    static std::vector<QRect> MoveBoxes(const QRect& box, int targetX, int targetY, int steps);
    // Where the total's text starts (its top-left) for the current chips, kept on the table picture.
    QPoint TotalTextPosition(int chipsPerColumn) const;
    // The total's text as drawn, its top-left at TotalTextPosition.
    QSize TotalTextSize() const;
    // The text under the stack: "$%d" of the total.
    std::string TotalText() const { return AmountText(m_total); }
    // "$" and an amount, as the table writes its amounts.
    static std::string AmountText(int amount);

private:
    void MoveTick();
    void FinishMove();

    std::array<CChipDrawing, DENOMINATION_COUNT> m_images;
    bool m_imagesLoaded = false;
    bool m_idle = true;
    int m_shownCount = 0;
    QRect m_box;
    std::optional<std::vector<QPoint>> m_columns;
    std::optional<QPoint> m_textPlace;
    std::optional<QRect> m_textRoom;

    // The running move: its own copy of the request.
    struct SMove
    {
        QRect start;
        std::vector<QRect> boxes;
        size_t next = 0;
        int stepDelayMs = 0;
    };
    SMove m_move;
    std::unique_ptr<QTimer> m_moveTimer;
};
