#pragma once
// One seat of the table window: the player's record as the client knows it plus what is needed to draw
// the seat: a 100x50 panel with name, chips and last action, the photo beside it, up to two hole cards,
// the seat's bet chips, and the cards flying away when the seat folds. The dealer button is a sprite that
// slides to the dealer's seat. Window thread only: the card flight is a timer that moves the back anchor;
// the window draws the seats from its paintEvent.
//
// Colours are Windows colour values (0x00BBGGRR, see ColorRef): the panel's inner area is the panel
// colour + 0x3022 computed on that value.

#include "client/drawing/CardImages.h"
#include "client/drawing/ChipStack.h"
#include "client/drawing/CustomDrawing.h"
#include "client/drawing/TableFont.h"
#include "framework/Player.h"

#include <QImage>
#include <QRect>
#include <QRgb>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

class CHandLog;
class QPainter;
class QTimer;
class QWidget;

class CTablePlayer : public CPlayer
{
public:
    static constexpr QRgb WIN_COLOUR = 0xFF000AFF; // RGB(0,10,255)
    static constexpr int PANEL_WIDTH = 100;
    static constexpr int PANEL_HEIGHT = 50;
    // The bet chips stand in columns of so many, unless their place has them rise higher.
    static constexpr int BET_CHIPS_PER_COLUMN = 7;

    CTablePlayer();
    ~CTablePlayer() override;

    // Card anchors from the panel position and the orientation (1..6; other values change nothing).
    void SetOrientation();
    // Bet-chip position from the chip mode, and the bet stack's box.
    void SetBetChipsPosition();
    // Where the bet chips stand by the seat's layout and photo (a share of a pot may move them for a while).
    QPoint HomeBetChipsPosition() const;
    // How far a winning hole card moves out of line: up for cards above the panel, down for cards below.
    int WinningCardShift() const;
    // Where the hole cards can be drawn, winning cards moved either way included.
    QRect HoleCardsArea() const;
    // Where the hole cards are drawn now: the backs of hidden cards, the faces of known ones with a marked
    // winning card moved out of line; empty without cards.
    QRect CardsArea() const;
    // Adds an amount to the bet stack, emptying it first when reset is set.
    void SetBetAmount(int amount, bool reset);
    // Panel, hole cards, bet chips.
    void Draw(QPainter* painter, uint32_t panelColour);
    void PaintPanel(QPainter* painter, uint32_t panelColour) const;
    void DrawPanel(QPainter* painter, QRgb nameColour, uint32_t panelColour) const;
    void DrawHoleCards(QPainter* painter) const;
    void DrawBetChips(QPainter* painter);

    // Index of the first hole card equal to the card (its highlight flag is set); 0 when none matches.
    int MarkBestCard(const CCard& card);
    void ClearHighlights();

    // Moves the face-down cards toward a target in steps (at least 1) delayMs apart; with drop they then
    // go back to where they started and the hole-card count becomes 0. Timer of the window thread.
    void StartCardAnimation(int targetX, int targetY, int steps, int delayMs, bool drop);
    bool IsAnimatingCards() const { return m_cardTimer != nullptr; }

    // Gives the bet stack its chip pictures (key RGB(18,118,39)).
    void InitImages();
    void SetCardImages(const CCardsDC* images) { m_cardImages = images; }
    void SetOwnerWindow(QWidget* owner);
    void SetHandLog(CHandLog* log) { m_handLog = log; }
    // Decodes a JPEG photo; false and no photo when it is no JPEG or does not decode.
    bool SetPhoto(const uint8_t* bytes, size_t count);
    void ClearPhoto();

    // A line of the panel as drawn: its text and the width of its characters.
    struct SPanelLine
    {
        std::string text;
        int charWidth = 0;
        int width = 0; // pixels
    };
    // The room a line has on the panel, and the narrowest characters a line is drawn with.
    static constexpr int PANEL_TEXT_WIDTH = 94;
    static constexpr int MIN_CHAR_WIDTH = 6;
    // A text fitted to the panel as measured in the table font: in full where it fits, else with
    // narrower characters, else (with cut) cut after a whole letter and ended with "…", a keepEnd at its
    // end staying whole, or (without) left at the narrowest characters.
    static SPanelLine FitToPanel(const std::string& text, const std::string& keepEnd = std::string(),
                                 bool cut = true);

    // The panel's two lines as drawn.
    std::string UpperLine() const { return m_displayName; }
    // The upper line fitted to the panel; a sitting-out player's "(sit out)" stays whole.
    SPanelLine FittedUpperLine() const;
    // The lower line fitted to the panel: narrowed; figures that still do not fit show the chips alone.
    SPanelLine FittedLowerLine() const;
    // Empty when no lower line is drawn.
    std::string LowerLine() const;
    // The label of an action code: 0 "Post SB" .. 6 "Raise"; empty for other codes.
    static std::string ActionLabel(int code);
    // The x of a centred line of the given length in characters.
    int CentredX(size_t length, int charWidth = TABLE_CHAR_WIDTH) const;
    // The hole-card count as drawn (0..2).
    int HeldCards() const;

    int m_isMe = 0;
    int m_panelX = 0;
    int m_panelY = 0;
    int m_chipOffset = 0;
    int m_chipMode = 0;
    int m_orientation = 0;
    int m_betChipX = 0;
    int m_betChipY = 0;
    // How many bet chips a column holds as the seat's bets are drawn now.
    int m_betChipsPerColumn = BET_CHIPS_PER_COLUMN;
    std::string m_displayName = "Sit on";
    int m_backX = 0;
    int m_backY = 0;
    int m_faceX = 0;
    int m_faceY = 0;
    int m_taken = 0;
    const CCardsDC* m_cardImages = nullptr;
    QWidget* m_owner = nullptr;
    CKelvaneChipsManager m_betStack;
    std::array<int, 100> m_highlight{};
    int m_showAction = 0;
    QImage m_photo;
    int m_showPhoto = 1;
    int m_hasPhoto = 0;
    // Of the player's record as the table window keeps it.
    int m_lastIncrement = 0;
    int m_lastAction = -1;

private:
    void CardAnimationTick();

    CHandLog* m_handLog = nullptr;
    std::unique_ptr<QTimer> m_cardTimer;
    struct SCardMove
    {
        int startX = 0, startY = 0, dx = 0, dy = 0, stepsLeft = 0;
        bool drop = false;
    } m_cardMove;
};

// The dealer button: a sprite that slides to the dealer's spot.
class CTableButton : public CCustomDrawing
{
public:
    static constexpr QRgb BUTTON_KEY = 0xFF0F21F7; // RGB(15,33,247)

    using CCustomDrawing::MoveTo;
    // "bitmaps\\button.bmp" with the key colour.
    bool LoadImage();
    // Slides from the current position to (x, y) in steps delayMs apart, when x differs from the
    // current x; nothing moves when x is the same, whatever y is.
    void MoveTo(int x, int y, int steps, int delayMs);
    // Repaints the table area (0,0)-(800,460).
    void Invalidate() override;
};
