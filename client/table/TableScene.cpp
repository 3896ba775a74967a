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

// Where each seat's bets stand: the first column's box (top-left), the side the next columns take, the
// columns that fit and the chips a column may hold there. Each place is nearer its own seat's panel than
// any other's; up to its room (chips in its columns seven high, or risen, see BetStack) it keeps clear of
// every panel with its photo, every seat's cards face down, the board, the pot with its texts, every
// dealer-button spot and every other seat's place.
const CTableScene::SBetPlace BET_PLACES[CTableModel::SEAT_COUNT] = {
    {504, 116, 1, 2, 10}, {600, 128, 1, 1, 12},  {612, 212, -1, 3, 9},  {596, 308, 1, 2, 9},
    {520, 304, 1, 2, 12}, {404, 316, -1, 2, 12}, {204, 316, -1, 2, 10}, {188, 220, -1, 2, 12},
    {160, 124, 1, 2, 10}, {232, 140, 1, 2, 8},
};
// The player's cards lie face up, larger than cards face down: where they take a place's room, the
// player's seat, or a neighbour that gives it room, stands here instead.
struct SPlayerBetPlace
{
    int me, seat;
    CTableScene::SBetPlace place;
};
const SPlayerBetPlace PLAYER_BET_PLACES[] = {
    {0, 0, {536, 128, 1, 1, 12}}, {3, 3, {600, 300, 1, 1, 7}},  {4, 4, {560, 304, 1, 1, 7}},
    {5, 5, {224, 314, 1, 2, 12}}, {5, 6, {188, 332, 1, 1, 12}}, {9, 9, {232, 128, 1, 1, 12}},
};

// The pot's total stands beside its back row, level with its lowest chip, where it has room for so many
// characters; a longer one stands left of the front row, level with its lowest chip.
constexpr int POT_TEXT_BESIDE = 6;
const QPoint POT_TEXT_SLOT(74, -16);
constexpr int POT_TEXT_FRONT_Y = 33;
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

CTableScene::SBetPlace CTableScene::BetPlace(int seat, int me)
{
    for (const SPlayerBetPlace& own : PLAYER_BET_PLACES)
        if (own.me == me && own.seat == seat)
            return own.place;
    return BET_PLACES[seat];
}

CTableScene::SBetStack CTableScene::BetStack(int seat, int me, int chips)
{
    const SBetPlace place = BetPlace(seat, me);
    SBetStack stack;
    stack.corner = QPoint(place.x, place.y);
    const int rise = (chips + place.columns - 1) / place.columns;
    stack.chipsPerColumn = std::clamp(rise, CTablePlayer::BET_CHIPS_PER_COLUMN, place.tallest);
    for (int c = 0; c < place.columns; ++c)
        stack.columns.emplace_back(place.direction * CKelvaneChipsManager::COLUMN_STEP * c, 0);
    return stack;
}

void CTableScene::FitStacks()
{
    // The pot's total stands beside its back row; a total too long for that place stands left of the
    // front row, and with the back row empty it stands over the middle of the front row.
    const int potTextLength = static_cast<int>(m_pot.TotalText().size());
    const int potTextWidth = TABLE_CHAR_WIDTH * potTextLength;
    std::optional<QPoint> potText = POT_TEXT_SLOT;
    if (potTextLength > POT_TEXT_BESIDE) {
        potText = QPoint(-4 - potTextWidth, POT_TEXT_FRONT_Y);
    } else if (m_pot.GetChipCount() <= POT_CHIPS_PER_COLUMN * POT_FRONT_COLUMNS) {
        potText =
            QPoint((2 * CKelvaneChipsManager::COLUMN_STEP + m_pot.ChipSize().width() - potTextWidth) / 2,
                   POT_TEXT_SLOT.y());
    }
    if (m_pot.IsIdle()) {
        m_pot.SetPosition(POT_PLACE.x(), POT_PLACE.y());
        m_pot.SetColumns(PotColumns());
        m_pot.SetTextPlace(potText);
    }

    int me = -1;
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
        if (m_players[static_cast<size_t>(seat)].m_isMe != 0)
            me = seat;
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        CTablePlayer& player = m_players[static_cast<size_t>(seat)];
        if (!player.m_betStack.IsIdle())
            continue;
        const SBetStack bets = BetStack(seat, me, player.m_betStack.GetChipCount());
        player.m_betChipX = bets.corner.x();
        player.m_betChipY = bets.corner.y();
        player.m_betStack.SetPosition(bets.corner.x(), bets.corner.y());
        player.m_betStack.SetColumns(bets.columns);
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
