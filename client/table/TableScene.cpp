#include "client/table/TableScene.h"

#include <QPainter>
#include <algorithm>
#include <vector>

#include "client/drawing/AssetFolder.h"
#include "client/drawing/TableFont.h"
#include "platform/ui/DialogUnits.h"

const QPoint CTableScene::POT_CORNER(390, 160);
const QPoint CTableScene::POT_PLACE(340, 160);
const QPoint CTableScene::BOARD_AT(286, 238);
const QPoint CTableScene::FOLD_TARGET(350, 30);
const QPoint CTableScene::DEALER_MIDDLE(400, 230);
const QPoint CTableScene::POT_TEXT_MIDDLE(403, 104);

namespace {
struct SSeatPlace
{
    int x, y, chipOffset, chipMode, orientation;
};
const SSeatPlace SEAT_PLACES[CTableModel::SEAT_COUNT] = {
    {468, 50, 80, 2, 5},  {677, 122, -50, 1, 1}, {693, 250, -50, 1, 1}, {657, 390, -50, 2, 1},
    {464, 395, 80, 2, 2}, {279, 395, -50, 2, 3}, {80, 395, 90, 2, 2},   {45, 250, 120, 1, 1},
    {55, 122, 120, 1, 1}, {244, 50, -40, 2, 6},
};

// Where each seat's bets stand, for a seat without a photo: the first column's box (top-left), the side
// the next columns take, the columns, the chips a column may hold, and the room kept for the total: the
// left end of TOTAL_ROOM_WIDTH pixels, its highest and its lowest line. Up to that room every bet keeps
// clear of every panel with its photo, every seat's cards face down, the board, the pot with its texts,
// every dealer-button spot and every other seat's bet and total; the middle of its chips is nearer its
// own seat's panel with its photo than any other seat's. The bottom seats write their totals over their
// chips, toward the board, as their cards and panels leave no room under them.
const CTableScene::SBetPlace BET_PLACES[CTableModel::SEAT_COUNT] = {
    {507, 102, 1, 2, 7, 494, 158, 158},  {640, 136, -1, 2, 12, 591, 192, 192},
    {655, 212, -1, 2, 7, 600, 268, 268}, {634, 336, -1, 2, 10, 582, 302, 346},
    {503, 330, 1, 2, 7, 478, 310, 340},  {275, 330, -1, 2, 7, 220, 310, 340},
    {125, 330, 1, 2, 7, 116, 310, 340},  {152, 224, 1, 2, 9, 148, 280, 280},
    {160, 136, 1, 2, 11, 130, 192, 192}, {250, 140, 1, 2, 8, 248, 196, 196},
};
// Places that differ: a photo beside a panel takes the room of the bets that stand left of it; cards that
// lie face up (the player's own, or a hand shown) are larger than cards face down and take their own
// seat's room at some seats, and a neighbour there keeps one column so that its bets stand apart (ANY:
// with a photo or without, whichever cards lie face up).
constexpr int ANY = -2;
struct SOtherBetPlace
{
    int faceUp, seat, photo;
    CTableScene::SBetPlace place;
};
const SOtherBetPlace OTHER_BET_PLACES[] = {
    {ANY, 1, 1, {597, 136, 1, 1, 12, 568, 192, 192}}, {ANY, 2, 1, {610, 212, -1, 2, 7, 555, 268, 268}},
    {0, 0, ANY, {537, 102, 1, 1, 7, 500, 172, 172}},  {4, 4, ANY, {432, 330, -1, 2, 7, 375, 310, 340}},
    {6, 6, ANY, {150, 330, 1, 2, 7, 116, 310, 310}},  {6, 5, ANY, {275, 330, -1, 1, 7, 220, 310, 340}},
    {9, 9, ANY, {238, 118, 1, 1, 10, 250, 172, 172}}, {9, 8, ANY, {160, 136, 1, 1, 11, 130, 192, 192}},
};

// The pot's total: over the middle of its front row while the back row is empty; beside its back row,
// level with that row's lowest chip, where it has room for so many characters (clear of the cards of a
// player at seat 0); a longer one right of the front row, level with its lowest chip.
constexpr int POT_TEXT_BESIDE = 6;
const QPoint POT_TEXT_SLOT(74, -16);
const QPoint POT_TEXT_FRONT(114, 33);
constexpr int POT_FRONT_COLUMNS = 3;
} // namespace

CTableScene::CTableScene()
{
    m_board.SetPosition(BOARD_AT.x(), BOARD_AT.y());
    m_board.SetCardImages(&m_cards);
    m_pot.SetPosition(POT_PLACE.x(), POT_PLACE.y());
    m_pot.SetColumns(PotColumns());
    for (auto& player : m_players) {
        player.SetCardImages(&m_cards);
        player.InitImages();
    }
    m_pot.LoadChipBitmaps(CKelvaneChipsManager::CHIP_KEY);
    LayoutSeats();
}

CTableScene::~CTableScene()
{
    StopMoves();
}

std::string CTableScene::BackgroundFile(int backgroundIndex)
{
    switch (backgroundIndex) {
    case 2:
        return "bitmaps\\table-10-gray.jpg";
    case 3:
        return "bitmaps\\table-10-tile.jpg";
    default:
        return "bitmaps\\table-10-blue.jpg";
    }
}

bool CTableScene::Load(int backgroundIndex, int cardBackIndex)
{
    m_background = LoadSharedPicture(BackgroundFile(backgroundIndex));
    if (!m_background.isNull())
        m_background = m_background.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_cards.LoadCards(cardBackIndex);
    m_dealer.LoadImage();
    return !m_background.isNull();
}

void CTableScene::SetOwner(QWidget* owner)
{
    m_owner = owner;
    for (auto& player : m_players)
        player.SetOwnerWindow(owner);
    m_pot.SetOwnerWindow(owner);
    m_dealer.SetOwnerWindow(owner);
}

void CTableScene::LayoutSeats()
{
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        const SSeatPlace& place = SEAT_PLACES[seat];
        CTablePlayer& player = m_players[static_cast<size_t>(seat)];
        player.m_panelX = place.x;
        player.m_panelY = place.y;
        player.m_chipOffset = place.chipOffset;
        player.m_chipMode = place.chipMode;
        player.m_orientation = place.orientation;
        m_dealerSpots[static_cast<size_t>(seat)] = QPoint(place.x + 80, place.y - 10);
        player.SetOrientation();
        player.SetBetChipsPosition();
    }
    FitStacks();
}

QRect CTableScene::PanelRect(int seat) const
{
    const CTablePlayer& player = m_players[static_cast<size_t>(seat)];
    return QRect(player.m_panelX, player.m_panelY, CTablePlayer::PANEL_WIDTH, CTablePlayer::PANEL_HEIGHT);
}

QRect CTableScene::BoardArea()
{
    return QRect(BOARD_AT.x(), BOARD_AT.y() - 15, 4 * 45 + 50, 15 + 70);
}

QRect CTableScene::PotTextArea()
{
    const int width = TABLE_CHAR_WIDTH * 14; // "Pot:2147483647"
    return QRect(POT_TEXT_MIDDLE.x() - width / 2, POT_TEXT_MIDDLE.y(), width, TABLE_FONT_HEIGHT);
}

const std::vector<QPoint>& CTableScene::PotColumns()
{
    static const std::vector<QPoint> columns = {{0, 0}, {40, 0}, {80, 0}, {0, -49}, {40, -49}};
    return columns;
}

CTableScene::SBetPlace CTableScene::BetPlace(int seat, unsigned faceUp, bool photo)
{
    for (const SOtherBetPlace& other : OTHER_BET_PLACES)
        if (other.seat == seat && (other.faceUp == ANY || (faceUp & (1u << other.faceUp)) != 0) &&
            (other.photo == ANY || other.photo == (photo ? 1 : 0)))
            return other.place;
    return BET_PLACES[seat];
}

CTableScene::SBetStack CTableScene::BetStack(int seat, unsigned faceUp, bool photo, int chips)
{
    const SBetPlace place = BetPlace(seat, faceUp, photo);
    SBetStack stack;
    stack.corner = QPoint(place.x, place.y);
    const int rise = (chips + place.columns - 1) / place.columns;
    stack.chipsPerColumn = std::clamp(rise, CTablePlayer::BET_CHIPS_PER_COLUMN, place.tallest);
    for (int c = 0; c < place.columns; ++c)
        stack.columns.emplace_back(place.direction * CKelvaneChipsManager::COLUMN_STEP * c, 0);
    stack.textRoom = QRect(place.textX - place.x, place.textY - place.y, TOTAL_ROOM_WIDTH,
                           place.textLowest - place.textY + TABLE_FONT_HEIGHT);
    return stack;
}

QPoint CTableScene::PotTextPlace(int chips, int textLength)
{
    const int width = TABLE_CHAR_WIDTH * textLength;
    if (chips <= POT_CHIPS_PER_COLUMN * POT_FRONT_COLUMNS)
        return QPoint((2 * CKelvaneChipsManager::COLUMN_STEP + CKelvaneChipsManager::CHIP_WIDTH - width) / 2,
                      POT_TEXT_SLOT.y());
    if (textLength <= POT_TEXT_BESIDE)
        return POT_TEXT_SLOT;
    return POT_TEXT_FRONT;
}

void CTableScene::FitStacks()
{
    // The player's own cards count as face up all the hand, so that the player's bets never move.
    unsigned faceUp = 0;
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        const CTablePlayer& player = m_players[static_cast<size_t>(seat)];
        bool shown = player.m_isMe != 0;
        for (int i = 0; i < player.HeldCards(); ++i)
            shown = shown || player.m_holeCards[static_cast<size_t>(i)].rank != 0;
        if (shown)
            faceUp |= 1u << seat;
    }
    if (m_pot.IsIdle()) {
        m_pot.SetPosition(POT_PLACE.x(), POT_PLACE.y());
        m_pot.SetColumns(PotColumns());
        m_pot.SetTextPlace(PotTextPlace(m_pot.GetChipCount(), static_cast<int>(m_pot.TotalText().size())));
    }
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        CTablePlayer& player = m_players[static_cast<size_t>(seat)];
        if (!player.m_betStack.IsIdle())
            continue;
        const SBetStack bets =
            BetStack(seat, faceUp, player.m_hasPhoto != 0, player.m_betStack.GetChipCount());
        player.m_betChipX = bets.corner.x();
        player.m_betChipY = bets.corner.y();
        player.m_betStack.SetPosition(bets.corner.x(), bets.corner.y());
        player.m_betStack.SetColumns(bets.columns);
        player.m_betStack.SetTextRoom(bets.textRoom);
        player.m_betChipsPerColumn = bets.chipsPerColumn;
    }
}

bool CTableScene::SetPhoto(int seat, const uint8_t* bytes, size_t count)
{
    if (!CTableModel::IsSeat(seat))
        return false;
    CTablePlayer& player = m_players[static_cast<size_t>(seat)];
    bool ok = player.SetPhoto(bytes, count);
    player.SetBetChipsPosition();
    FitStacks();
    return ok;
}

void CTableScene::ClearPhoto(int seat)
{
    if (!CTableModel::IsSeat(seat))
        return;
    CTablePlayer& player = m_players[static_cast<size_t>(seat)];
    player.ClearPhoto();
    player.SetBetChipsPosition();
    FitStacks();
}

void CTableScene::StopMoves()
{
    m_dealer.StopAnimation();
    for (auto& player : m_players)
        if (player.IsAnimatingCards())
            player.StartCardAnimation(player.m_backX, player.m_backY, 1, 0, false);
}

bool CTableScene::IsMoving() const
{
    if (m_dealer.IsAnimating() || !m_pot.IsIdle())
        return true;
    for (const auto& player : m_players)
        if (player.IsAnimatingCards() || !player.m_betStack.IsIdle())
            return true;
    return false;
}

void CTableScene::SyncFromModel(const CTableModel& model)
{
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        const STableSeat& view = model.Seat(seat);
        CTablePlayer& player = m_players[static_cast<size_t>(seat)];
        player.m_taken = view.taken ? 1 : 0;
        player.m_isMe = view.isMe ? 1 : 0;
        player.m_displayName = view.displayName;
        player.m_chips = view.chips;
        player.m_committedThisHand = view.handTotal;
        player.m_betThisRound = view.roundBet;
        player.m_lastIncrement = view.lastIncrement;
        player.m_lastAction = view.lastAction;
        player.m_showAction = view.showAction ? 1 : 0;
        player.m_sittingOut = view.sittingOut ? 1 : 0;
        // A fold's flight ends with the count at 0; until then the cards fly.
        if (!player.IsAnimatingCards())
            player.m_holeCardsHeld = view.holeCount;
        for (size_t i = 0; i < 2; ++i) {
            player.m_holeCards[i].rank = view.hole[i].GetRank();
            player.m_holeCards[i].suit = view.hole[i].GetSuit();
            player.m_highlight[i] = view.highlight[i] ? 1 : 0;
        }
    }
    std::array<CCard, 5> cards;
    for (int i = 0; i < 5; ++i)
        cards[static_cast<size_t>(i)] = model.BoardCard(i);
    m_board.SetCards(cards.data(), model.BoardCount());
    m_board.ClearHighlights();
    for (int i = 0; i < model.BoardCount(); ++i)
        if (model.BoardHighlight(i))
            m_board.Highlight(model.BoardCard(i));
}

void CTableScene::Compose(QPainter& painter, const CTableModel& model, const SOverlay& overlay)
{
    SyncFromModel(model);
    FitStacks();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    if (!m_background.isNull())
        painter.drawImage(0, 0, m_background);
    else
        painter.fillRect(0, 0, TABLE_WIDTH, TABLE_HEIGHT, QColor(20, 90, 50));
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
        m_players[static_cast<size_t>(seat)].Draw(&painter, model.PanelColour(seat));

    const SActionButtons& buttons = model.Buttons();
    if (buttons.sliderShown) {
        DrawTableText(&painter, QPoint(460, 485), QString::number(buttons.sliderValue).toStdString(),
                      qRgb(255, 0, 0));
        painter.setFont(UiFont(13, true));
        painter.setPen(Qt::black);
        painter.drawText(QRect(500, 485, 35, 25), Qt::AlignRight | Qt::AlignTop,
                         QString::number(buttons.sliderLow));
        painter.drawText(QRect(645, 485, 35, 25), Qt::AlignLeft | Qt::AlignTop,
                         QString::number(buttons.sliderHigh));
    }
    if (m_dealer.GetX() != -1)
        m_dealer.DrawSprite(&painter);
    m_pot.DrawStack(&painter, true, POT_CHIPS_PER_COLUMN);
    m_board.Paint(&painter);
    DrawTableText(&painter, QPoint(10, 20), model.Title(), qRgb(88, 118, 88));
    // The pot's text stands centred in the gap between the two top seats' cards, where a pot of any size
    // fits.
    const std::string potText = model.PotText();
    DrawTableText(&painter,
                  QPoint(POT_TEXT_MIDDLE.x() - TABLE_CHAR_WIDTH * static_cast<int>(potText.size()) / 2,
                         POT_TEXT_MIDDLE.y()),
                  potText, qRgb(255, 118, 88));
    DrawTableText(&painter, QPoint(35, 460), model.InfoLine(overlay.showHand, overlay.showOdds),
                  qRgb(0, 0, 0));
}
