#include "client/table/TableScene.h"

#include <QPainter>
#include <algorithm>
#include <vector>

#include "client/drawing/AssetFolder.h"
#include "client/drawing/TableFont.h"
#include "platform/ui/DialogUnits.h"

const QPoint CTableScene::POT_CORNER(390, 160);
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

// The longest total a stack writes: "$2147483647".
constexpr int LONGEST_TOTAL = 11;

// The columns of a stack's room: its first column, then each next one while it stays on the table
// picture and keeps at least a pixel away from every piece.
int RoomColumns(const CKelvaneChipsManager& stack, int chipsPerColumn, const std::vector<QRect>& pieces)
{
    const QRect first = stack.ColumnsArea(1, chipsPerColumn, stack.GetBox().topLeft());
    int columns = 1;
    for (;; ++columns) {
        const QRect next = first.translated(CKelvaneChipsManager::COLUMN_STEP * columns, 0);
        if (next.right() >= CTableScene::TABLE_WIDTH || columns >= CKelvaneChipsManager::MAX_CHIPS)
            break;
        if (std::any_of(pieces.begin(), pieces.end(),
                        [&](const QRect& piece) { return piece.adjusted(-1, -1, 1, 1).intersects(next); }))
            break;
    }
    return columns;
}
} // namespace

CTableScene::CTableScene()
{
    m_board.SetPosition(BOARD_AT.x(), BOARD_AT.y());
    m_board.SetCardImages(&m_cards);
    m_pot.SetPosition(POT_CORNER.x(), POT_CORNER.y());
    // The board's cards, winning ones raised, cover whatever stands under them.
    m_pot.SetTextKeepOut(BoardArea(), true);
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

QRect CTableScene::SeatPanelArea(int seat) const
{
    return HasPhoto(seat) ? PanelRect(seat).adjusted(-45, 0, 0, 0) : PanelRect(seat);
}

std::array<QRect, 2> CTableScene::BetPlace(int seat) const
{
    const CTablePlayer& player = m_players[static_cast<size_t>(seat)];
    const QPoint home = player.HomeBetChipsPosition();
    const QRect column = player.m_betStack.ColumnsArea(1, CTablePlayer::BET_CHIPS_PER_COLUMN, home);
    // The longest total, written under the first column as the stack writes it.
    const int width = TABLE_CHAR_WIDTH * LONGEST_TOTAL;
    const QRect total(home.x() + (30 - width) / 2, home.y() + 30 + 32, width, TABLE_FONT_HEIGHT);
    return {column, total};
}

void CTableScene::FitStacks()
{
    std::vector<QRect> pieces = {BoardArea(), PotTextArea()};
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        pieces.push_back(SeatPanelArea(seat));
        pieces.push_back(m_players[static_cast<size_t>(seat)].DrawnCardsArea());
    }
    // The pot keeps clear of every seat's place for bets, so that it stands the same whoever bets.
    std::vector<QRect> potPieces = pieces;
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
        for (const QRect& place : BetPlace(seat))
            potPieces.push_back(place);
    if (m_pot.IsIdle())
        m_pot.SetMaxColumns(RoomColumns(m_pot, POT_CHIPS_PER_COLUMN, potPieces));
    pieces.push_back(m_pot.ColumnsArea(m_pot.GetMaxColumns(), POT_CHIPS_PER_COLUMN, POT_CORNER));
    // A seat's bets keep clear of the places of the other seats that have bets.
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        CKelvaneChipsManager& stack = m_players[static_cast<size_t>(seat)].m_betStack;
        if (!stack.IsIdle())
            continue;
        std::vector<QRect> seatPieces = pieces;
        for (int other = 0; other < CTableModel::SEAT_COUNT; ++other)
            if (other != seat && m_players[static_cast<size_t>(other)].m_betStack.GetChipCount() > 0)
                for (const QRect& place : BetPlace(other))
                    seatPieces.push_back(place);
        stack.SetMaxColumns(RoomColumns(stack, CTablePlayer::BET_CHIPS_PER_COLUMN, seatPieces));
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
