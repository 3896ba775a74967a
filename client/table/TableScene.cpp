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

// Where each seat's bets stand when nothing is in their way: the box of the first column and the side
// the next columns take. Ten bets of sixteen chips (totals of up to seven characters) stand here
// together, clear of every panel with its photo, every seat's cards face down, the board, the pot, the
// texts and every dealer-button spot but one (seat 5's, beside the player's cards).
struct SBetSpot
{
    int x, y, direction;
};
const SBetSpot BET_SPOTS[CTableModel::SEAT_COUNT] = {
    {480, 170, 1}, {520, 112, 1},  {616, 226, -1}, {560, 306, 1},  {352, 312, 1},
    {212, 309, 1}, {176, 306, -1}, {156, 227, 1},  {196, 148, -1}, {228, 144, 1},
};

// A seat's place is found for three full columns at once, or where the table is too full for that, for
// the part that its own place holds beside every other seat's (two full columns and two chips); more
// chips come from the room left after every seat has its place.
constexpr int FULL_PLACE_CHIPS = 3 * CTablePlayer::BET_CHIPS_PER_COLUMN;
constexpr int SHARED_PLACE_CHIPS = 2 * CTablePlayer::BET_CHIPS_PER_COLUMN + 2;
// The pot's total stands beside its back row, level with its lowest chip, where it has room for so many
// characters; a longer one stands left of the front row, level with its lowest chip.
constexpr int POT_TEXT_BESIDE = 6;
const QPoint POT_TEXT_SLOT(74, -16);
constexpr int POT_TEXT_FRONT_Y = 33;
constexpr int POT_FRONT_COLUMNS = 3;
// How far from its own place a seat's bets may be moved, and in which steps; bets that have to move look
// near their own place first, so that none takes another's room from afar.
constexpr int NEAR_REACH = 80;
constexpr int SEARCH_REACH = 160;
constexpr int SEARCH_STEP = 4;

// The table's rim as the table pictures draw it, and the top of the strip of controls under it.
const QRectF TABLE_RIM(36, 58, 728, 392);
constexpr int CONTROL_STRIP_TOP = 455;

bool Touches(const QRect& area, const std::vector<QRect>& pieces)
{
    return std::any_of(pieces.begin(), pieces.end(),
                       [&](const QRect& piece) { return piece.adjusted(-1, -1, 1, 1).intersects(area); });
}

bool Clear(const std::vector<QRect>& cover, const std::vector<QRect>& pieces)
{
    return std::all_of(cover.begin(), cover.end(), [&](const QRect& area) {
        return CTableScene::OnTheTable(area) && !Touches(area, pieces);
    });
}

// One line of columns from the first one toward a side.
std::vector<QPoint> Line(int direction, int columns)
{
    std::vector<QPoint> line;
    for (int c = 0; c < columns; ++c)
        line.emplace_back(direction * CKelvaneChipsManager::COLUMN_STEP * c, 0);
    return line;
}

int ColumnsFor(int chips)
{
    return (chips + CTablePlayer::BET_CHIPS_PER_COLUMN - 1) / CTablePlayer::BET_CHIPS_PER_COLUMN;
}

// The most chips, up to chips, that stand clear in whole columns from a first column toward a side
// (with whole, only all of them or none).
int ChipsThatFit(const CKelvaneChipsManager& stack, QPoint corner, int direction, int chips,
                 const std::vector<QRect>& pieces, bool whole)
{
    const int textLength = static_cast<int>(stack.TotalText().size());
    const int least = whole ? ColumnsFor(chips) : 1;
    for (int columns = ColumnsFor(chips); columns >= least; --columns) {
        const int fit = std::min(chips, columns * CTablePlayer::BET_CHIPS_PER_COLUMN);
        const std::vector<QRect> cover =
            CKelvaneChipsManager::Cover(corner, Line(direction, columns), fit,
                                        CTablePlayer::BET_CHIPS_PER_COLUMN, stack.ChipSize(), textLength);
        if (Clear(cover, pieces))
            return fit;
    }
    return 0;
}

// The steps around a seat's own place, nearest first.
const std::vector<QPoint>& SearchSteps()
{
    static const std::vector<QPoint> steps = [] {
        std::vector<QPoint> all;
        for (int dx = -SEARCH_REACH; dx <= SEARCH_REACH; dx += SEARCH_STEP)
            for (int dy = -SEARCH_REACH; dy <= SEARCH_REACH; dy += SEARCH_STEP)
                if (QPoint::dotProduct(QPoint(dx, dy), QPoint(dx, dy)) <= SEARCH_REACH * SEARCH_REACH)
                    all.emplace_back(dx, dy);
        std::stable_sort(all.begin(), all.end(), [](const QPoint& a, const QPoint& b) {
            return QPoint::dotProduct(a, a) < QPoint::dotProduct(b, b);
        });
        return all;
    }();
    return steps;
}

struct SFound
{
    QPoint corner;
    int direction = 1;
    int chips = 0;
};

// The nearest place to a seat's own, within reach, where its chips stand whole; unless whole is asked,
// where the most of them stand when none holds them all (no chip: nowhere).
SFound FindPlace(const CKelvaneChipsManager& stack, int seat, int chips, const std::vector<QRect>& pieces,
                 int reach, bool whole)
{
    const QPoint home = CTableScene::BetSpot(seat);
    const int side = CTableScene::BetDirection(seat);
    SFound best{home, side, 0};
    for (const QPoint& step : SearchSteps()) {
        if (QPoint::dotProduct(step, step) > reach * reach)
            break;
        for (int direction : {side, -side}) {
            const int fit = ChipsThatFit(stack, home + step, direction, chips, pieces, whole);
            if (fit > best.chips) {
                best = {home + step, direction, fit};
                if (fit == chips)
                    return best;
            }
        }
    }
    return best;
}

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

QRect CTableScene::SeatPanelArea(int seat) const
{
    return HasPhoto(seat) ? PanelRect(seat).adjusted(-45, 0, 0, 0) : PanelRect(seat);
}

const std::vector<QPoint>& CTableScene::PotColumns()
{
    static const std::vector<QPoint> columns = {{0, 0}, {40, 0}, {80, 0}, {0, -49}, {40, -49}};
    return columns;
}

bool CTableScene::OnTheTable(const QRect& area)
{
    if (area.top() < 0 || area.left() < 0 || area.right() >= TABLE_WIDTH ||
        area.bottom() >= CONTROL_STRIP_TOP)
        return false;
    const QPointF middle = TABLE_RIM.center();
    const double rx = TABLE_RIM.width() / 2, ry = TABLE_RIM.height() / 2;
    for (const QPoint& corner : {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight()}) {
        const double dx = (corner.x() - middle.x()) / rx, dy = (corner.y() - middle.y()) / ry;
        if (dx * dx + dy * dy > 1.0)
            return false;
    }
    return true;
}

QPoint CTableScene::BetSpot(int seat)
{
    const SBetSpot& spot = BET_SPOTS[seat];
    return QPoint(spot.x, spot.y);
}

int CTableScene::BetDirection(int seat)
{
    return BET_SPOTS[seat].direction;
}

void CTableScene::FitStacks()
{
    // What every stack keeps clear of: the board, the pot's text, the panels with their photos, the cards
    // where they are drawn and the dealer button at rest (flying cards and a sliding button are on their
    // way elsewhere).
    std::vector<QRect> pieces = {BoardArea(), PotTextArea()};
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        const CTablePlayer& player = m_players[static_cast<size_t>(seat)];
        pieces.push_back(SeatPanelArea(seat));
        if (!player.IsAnimatingCards() && !player.CardsArea().isNull())
            pieces.push_back(player.CardsArea());
    }
    if (m_dealer.GetX() != -1 && !m_dealer.IsAnimating())
        pieces.emplace_back(m_dealer.GetX(), m_dealer.GetY(), m_dealer.GetWidth(), m_dealer.GetHeight());
    // The pot's place is kept whether it holds chips or not, so no seat's bets move when it fills: its
    // five columns and the place of its total beside the back row; a total too long for that place stands
    // left of the front row.
    const int potTextLength = static_cast<int>(m_pot.TotalText().size());
    const int potTextWidth = TABLE_CHAR_WIDTH * potTextLength;
    const int potColumns = static_cast<int>(PotColumns().size());
    const std::vector<QRect> potPlace =
        CKelvaneChipsManager::Cover(POT_PLACE, PotColumns(), POT_CHIPS_PER_COLUMN * potColumns,
                                    POT_CHIPS_PER_COLUMN, m_pot.ChipSize(), POT_TEXT_BESIDE, POT_TEXT_SLOT);
    pieces.insert(pieces.end(), potPlace.begin(), potPlace.end());
    std::optional<QPoint> potText = POT_TEXT_SLOT;
    if (potTextLength > POT_TEXT_BESIDE) {
        potText = QPoint(-4 - potTextWidth, POT_TEXT_FRONT_Y);
        pieces.emplace_back(POT_PLACE + *potText, QSize(potTextWidth, TABLE_FONT_HEIGHT));
    } else if (m_pot.GetChipCount() <= POT_CHIPS_PER_COLUMN * POT_FRONT_COLUMNS) {
        // With the back row empty the total stands over the middle of the front row.
        potText =
            QPoint((2 * CKelvaneChipsManager::COLUMN_STEP + m_pot.ChipSize().width() - potTextWidth) / 2,
                   POT_TEXT_SLOT.y());
    }

    // The same pieces and the same bets give the same places.
    std::vector<int> key = {potTextLength};
    for (const QRect& piece : pieces)
        key.insert(key.end(), {piece.x(), piece.y(), piece.width(), piece.height()});
    std::array<int, CTableModel::SEAT_COUNT> chips{};
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        const CTablePlayer& player = m_players[static_cast<size_t>(seat)];
        const CKelvaneChipsManager& stack = player.m_betStack;
        chips[static_cast<size_t>(seat)] = stack.IsIdle() ? stack.GetChipCount() : 0;
        key.insert(key.end(), {chips[static_cast<size_t>(seat)], player.m_isMe,
                               static_cast<int>(stack.TotalText().size())});
    }
    if (key != m_fitKey) {
        m_fitKey = key;
        PlaceBets(pieces, chips);
    }

    if (m_pot.IsIdle()) {
        m_pot.SetPosition(POT_PLACE.x(), POT_PLACE.y());
        m_pot.SetColumns(PotColumns());
        m_pot.SetTextPlace(potText);
    }
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        CTablePlayer& player = m_players[static_cast<size_t>(seat)];
        if (!player.m_betStack.IsIdle())
            continue;
        const SBetPlace& place = m_betPlaces[static_cast<size_t>(seat)];
        player.m_betChipX = place.corner.x();
        player.m_betChipY = place.corner.y();
        player.m_betStack.SetPosition(place.corner.x(), place.corner.y());
        player.m_betStack.SetColumns(place.columns, place.chips);
    }
}

void CTableScene::PlaceBets(const std::vector<QRect>& fixed,
                            const std::array<int, CTableModel::SEAT_COUNT>& chips)
{
    const int per = CTablePlayer::BET_CHIPS_PER_COLUMN;
    std::array<std::vector<QRect>, CTableModel::SEAT_COUNT> covers;
    auto count = [&](int seat) { return chips[static_cast<size_t>(seat)]; };
    auto stack = [&](int seat) -> const CKelvaneChipsManager& {
        return m_players[static_cast<size_t>(seat)].m_betStack;
    };
    auto cover = [&](int seat, const SBetPlace& place) {
        return CKelvaneChipsManager::Cover(place.corner, place.columns, place.chips, per,
                                           stack(seat).ChipSize(),
                                           static_cast<int>(stack(seat).TotalText().size()));
    };
    auto own = [&](int seat, int part) {
        return SBetPlace{BetSpot(seat), Line(BetDirection(seat), ColumnsFor(part)), part};
    };
    auto found = [&](const SFound& place) {
        return SBetPlace{place.corner, Line(place.direction, ColumnsFor(place.chips)), place.chips};
    };
    // Everything placed so far, but a seat's own bets.
    auto pieces = [&](int except) {
        std::vector<QRect> all = fixed;
        for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
            if (seat != except)
                all.insert(all.end(), covers[static_cast<size_t>(seat)].begin(),
                           covers[static_cast<size_t>(seat)].end());
        return all;
    };
    auto take = [&](int seat, const SBetPlace& place) {
        m_betPlaces[static_cast<size_t>(seat)] = place;
        covers[static_cast<size_t>(seat)] = cover(seat, place);
    };
    int me = -1;
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
        if (count(seat) > 0 && m_players[static_cast<size_t>(seat)].m_isMe != 0)
            me = seat;

    // Places for a first part of every bet, up to so many chips; true when every part stands whole.
    auto placeParts = [&](int most) {
        auto part = [&](int seat) { return std::min(count(seat), most); };
        for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
            m_betPlaces[static_cast<size_t>(seat)] = own(seat, 0);
            covers[static_cast<size_t>(seat)].clear();
        }
        bool whole = true;
        // The player's own bets first, away from the other bets' own places where that is possible.
        if (me >= 0) {
            std::vector<QRect> apart = fixed;
            for (int other = 0; other < CTableModel::SEAT_COUNT; ++other) {
                if (other == me || count(other) == 0)
                    continue;
                const std::vector<QRect> theirs = cover(other, own(other, part(other)));
                if (Clear(theirs, fixed))
                    apart.insert(apart.end(), theirs.begin(), theirs.end());
            }
            SFound place = FindPlace(stack(me), me, part(me), apart, SEARCH_REACH, true);
            if (place.chips == 0)
                place = FindPlace(stack(me), me, part(me), fixed, SEARCH_REACH, false);
            whole = whole && place.chips == part(me);
            take(me, found(place));
        }
        // Every other bet at its own place where that is clear; the others near it, then farther, then
        // in part. A bet with no room near its seat at all is not drawn until there is.
        std::vector<int> moved;
        for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
            if (count(seat) == 0 || seat == me)
                continue;
            const SBetPlace home = own(seat, part(seat));
            if (Clear(cover(seat, home), pieces(seat)))
                take(seat, home);
            else
                moved.push_back(seat);
        }
        for (int reach : {NEAR_REACH, SEARCH_REACH}) {
            std::vector<int> still;
            for (int seat : moved) {
                const SFound place = FindPlace(stack(seat), seat, part(seat), pieces(seat), reach, true);
                if (place.chips > 0)
                    take(seat, found(place));
                else
                    still.push_back(seat);
            }
            moved = still;
        }
        for (int seat : moved) {
            whole = false;
            take(seat, found(FindPlace(stack(seat), seat, part(seat), pieces(seat), SEARCH_REACH, false)));
        }
        return whole;
    };
    // Three columns a bet where they all fit; where the table is too full for that, the part that every
    // seat's own place holds beside the others' (two columns and two chips), which all fit.
    if (!placeParts(FULL_PLACE_CHIPS))
        placeParts(SHARED_PLACE_CHIPS);

    // Larger bets take more chips where there is room, the player's own first: the columns they have
    // filled up, then more columns on their own side, then on the other.
    std::vector<int> order;
    if (me >= 0)
        order.push_back(me);
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat)
        if (seat != me)
            order.push_back(seat);
    for (int seat : order) {
        SBetPlace& place = m_betPlaces[static_cast<size_t>(seat)];
        if (place.chips == 0 || place.chips >= count(seat))
            continue;
        const std::vector<QRect> others = pieces(seat);
        const int side = place.columns.size() > 1 && place.columns[1].x() < 0 ? -1 : BetDirection(seat);
        std::vector<int> sides = {side, -side};
        while (place.chips < count(seat) && !sides.empty()) {
            const int hold = std::min(count(seat), static_cast<int>(place.columns.size()) * per);
            SBetPlace grown = place;
            if (hold > place.chips) {
                // The most chips the columns it has take.
                for (grown.chips = hold; grown.chips > place.chips; --grown.chips)
                    if (Clear(cover(seat, grown), others))
                        break;
                if (grown.chips == place.chips)
                    break;
            } else {
                int edge = 0;
                for (const QPoint& column : place.columns)
                    edge = sides.front() > 0 ? std::max(edge, column.x()) : std::min(edge, column.x());
                grown.columns.emplace_back(edge + sides.front() * CKelvaneChipsManager::COLUMN_STEP, 0);
                grown.chips = std::min(count(seat), place.chips + 1);
                if (!Clear(cover(seat, grown), others)) {
                    sides.erase(sides.begin());
                    continue;
                }
            }
            place = grown;
        }
        covers[static_cast<size_t>(seat)] = cover(seat, place);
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
