#include "client/table/TableScene.h"

#include <QFile>
#include <QPainter>
#include <algorithm>
#include <cstdio>

#include "platform/base/Path.h"
#include "platform/ui/DialogUnits.h"

const QPoint CTableScene::POT_CORNER(390, 160);
const QPoint CTableScene::BOARD_AT(286, 238);
const QPoint CTableScene::FOLD_TARGET(350, 30);
const QPoint CTableScene::DEALER_MIDDLE(400, 230);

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
const int PANEL_WIDTH = 100;
const int PANEL_HEIGHT = 50;
const int PHOTO_SIZE = 46;
const int BOARD_STEP = 45;
const int DIM_ALPHA = 80;

QColor FromBgr(uint32_t value)
{
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

// A picture whose key colour becomes transparent, scaled by nearest neighbour to the size when given.
QImage Keyed(const QString& path, QRgb key, QSize size = QSize())
{
    QImage image;
    if (!image.load(path))
        return {};
    if (size.isValid() && image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb keyRgb = key & 0x00FFFFFF;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0x00FFFFFF) == keyRgb)
                line[x] = 0;
    }
    return image;
}

// One-pixel frame: top and left edges in one colour, bottom and right in another.
void Ring(QPainter& painter, int x, int y, int w, int h, QColor topLeft, QColor bottomRight)
{
    painter.fillRect(x, y, w, 1, topLeft);
    painter.fillRect(x, y, 1, h, topLeft);
    painter.fillRect(x, y + h - 1, w, 1, bottomRight);
    painter.fillRect(x + w - 1, y, 1, h, bottomRight);
}

const char* ActionLabel(int code)
{
    switch (code) {
    case ACTION_POST_SMALL_BLIND:
        return "Post SB";
    case ACTION_POST_BIG_BLIND:
        return "Post BB";
    case ACTION_FOLD:
        return "Fold";
    case ACTION_CHECK:
        return "Check";
    case ACTION_CALL:
        return "Call";
    case ACTION_BET:
        return "Bet";
    case ACTION_RAISE:
        return "Raise";
    default:
        return "";
    }
}

int FaceIndex(const CCard& card)
{
    return (card.GetRank() - 2) * 4 + card.GetSuit();
}
} // namespace

void SChipPile::Add(int amount, bool reset)
{
    if (reset) {
        chips.clear();
        shown = 0;
        total = 0;
    }
    int rest = amount;
    for (int i = 7; i >= 0 && rest > 0; --i) {
        int n = rest / VALUES[i];
        if (n > 0) {
            chips.insert(chips.end(), static_cast<size_t>(n), VALUES[i]);
            rest %= VALUES[i];
        }
    }
    total += amount;
}

void SChipPile::Clear()
{
    chips.clear();
    shown = 0;
    total = 0;
}

CTableScene::CTableScene()
{
    m_pot.SetHome(POT_CORNER);
    LayoutSeats();
}

std::string CTableScene::BackgroundFile(int backgroundIndex)
{
    switch (backgroundIndex) {
    case 2:
        return "bitmaps/table-10-gray.jpg";
    case 3:
        return "bitmaps/table-10-tile.jpg";
    default:
        return "bitmaps/table-10-blue.jpg";
    }
}

bool CTableScene::Load(const std::string& folder, int backgroundIndex, int cardBackIndex)
{
    auto path = [&](const std::string& name) {
        return QString::fromStdString(folder.empty() ? name : JoinPath(folder, name));
    };
    m_background = QImage();
    if (m_background.load(path(BackgroundFile(backgroundIndex))))
        m_background = m_background.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    static const char* rankLetters = "23456789tjqka";
    static const char* suitLetters = "schd";
    for (int rank = 2; rank <= 14; ++rank)
        for (int suit = 0; suit < 4; ++suit) {
            std::string name = std::string("bitmaps/") + rankLetters[rank - 2] + suitLetters[suit] + ".bmp";
            m_faces[static_cast<size_t>((rank - 2) * 4 + suit)] =
                Keyed(path(name), CARD_KEY, QSize(CARD_WIDTH, CARD_HEIGHT));
        }
    static const char* backs[] = {"bitmaps/sback-blue.bmp", "bitmaps/sback-red.bmp",
                                  "bitmaps/sback-yellow.bmp"};
    m_back = (cardBackIndex >= 1 && cardBackIndex <= 3)
                 ? Keyed(path(backs[cardBackIndex - 1]), CARD_KEY, QSize(BACK_WIDTH, BACK_HEIGHT))
                 : QImage();
    static const char* chipNames[] = {"1", "2", "5", "10", "25", "50", "100", "1k"};
    for (size_t i = 0; i < 8; ++i)
        m_chips[i] = Keyed(path(std::string("bitmaps/chips-") + chipNames[i] + ".bmp"), CHIP_KEY);
    m_dealer = Keyed(path("bitmaps/button.bmp"), BUTTON_KEY);
    return !m_background.isNull();
}

void CTableScene::LayoutSeats()
{
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        const SSeatPlace& place = SEAT_PLACES[seat];
        SSeatLayout& layout = m_layout[static_cast<size_t>(seat)];
        layout.x = place.x;
        layout.y = place.y;
        layout.chipOffset = place.chipOffset;
        layout.chipMode = place.chipMode;
        layout.orientation = place.orientation;
        layout.dealerSpot = QPoint(place.x + 80, place.y - 10);
        static const int dx[] = {15, 0, 30};
        int o = place.orientation;
        if (o >= 1 && o <= 6) {
            int cx = place.x + dx[(o - 1) % 3];
            if (o <= 3) {
                layout.faceAnchor = QPoint(cx, place.y - 67);
                layout.backHome = QPoint(cx, place.y - 33);
            } else {
                layout.faceAnchor = QPoint(cx, place.y + 47);
                layout.backHome = QPoint(cx, place.y + 47);
            }
        }
        layout.backAnchor = layout.backHome;
        PlaceBetChips(seat, HasPhoto(seat));
    }
}

void CTableScene::PlaceBetChips(int seat, bool hasPhoto)
{
    if (!CTableModel::IsSeat(seat))
        return;
    SSeatLayout& layout = m_layout[static_cast<size_t>(seat)];
    QPoint at(0, 0);
    if (layout.chipMode == 2) {
        at.setX(layout.backHome.x() + layout.chipOffset);
        at.setY(layout.orientation <= 3 ? layout.backHome.y() - 50 : layout.backHome.y() - 20);
    } else if (layout.chipMode == 1) {
        int offset = layout.chipOffset;
        if (hasPhoto && offset < 0)
            offset -= 50;
        at = QPoint(layout.x + offset, layout.y - 20);
    }
    m_bets[static_cast<size_t>(seat)].SetHome(at);
}

QRect CTableScene::PanelRect(int seat) const
{
    const SSeatLayout& layout = m_layout[static_cast<size_t>(seat)];
    return QRect(layout.x, layout.y, PANEL_WIDTH, PANEL_HEIGHT);
}

bool CTableScene::SetPhoto(int seat, const uint8_t* bytes, size_t count)
{
    if (!CTableModel::IsSeat(seat))
        return false;
    QImage image;
    if (bytes == nullptr || count == 0 || !image.loadFromData(bytes, static_cast<int>(count), "JPEG")) {
        ClearPhoto(seat);
        return false;
    }
    m_photos[static_cast<size_t>(seat)] =
        image.scaled(PHOTO_SIZE, PHOTO_SIZE, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    PlaceBetChips(seat, true);
    return true;
}

void CTableScene::ClearPhoto(int seat)
{
    if (!CTableModel::IsSeat(seat))
        return;
    m_photos[static_cast<size_t>(seat)] = QImage();
    PlaceBetChips(seat, false);
}

bool CTableScene::Compose(QPainter& painter, const CTableModel& model, const SOverlay& overlay)
{
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    if (!m_background.isNull())
        painter.drawImage(0, 0, m_background);
    else
        painter.fillRect(0, 0, TABLE_WIDTH, TABLE_HEIGHT, QColor(20, 90, 50));
    bool grew = false;
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        DrawPanel(painter, model, seat);
        DrawHoleCards(painter, model.Seat(seat), m_layout[static_cast<size_t>(seat)]);
        grew = DrawPile(painter, m_bets[static_cast<size_t>(seat)], false, 7) || grew;
    }
    DrawSliderLabels(painter, model);
    if (m_dealerAt.x() != -1) {
        if (!m_dealer.isNull()) {
            painter.drawImage(m_dealerAt, m_dealer);
        } else {
            painter.setBrush(Qt::white);
            painter.setPen(Qt::black);
            painter.drawEllipse(QRect(m_dealerAt, QSize(21, 21)));
        }
    }
    DrawPile(painter, m_pot, true, 5);
    DrawBoard(painter, model);

    painter.setFont(UiFont(14, true));
    painter.setPen(QColor(88, 118, 88));
    painter.drawText(QRect(10, 20, 600, 20), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromStdString(model.Title()));
    painter.setPen(QColor(255, 118, 88));
    painter.drawText(QRect(370, 75, 200, 20), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromStdString(model.PotText()));
    painter.setPen(Qt::black);
    painter.drawText(QRect(35, 460, 600, 20), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromStdString(model.InfoLine(overlay.showHand, overlay.showOdds)));
    return grew;
}

void CTableScene::DrawPanel(QPainter& painter, const CTableModel& model, int seat)
{
    const STableSeat& view = model.Seat(seat);
    const SSeatLayout& layout = m_layout[static_cast<size_t>(seat)];
    const int x = layout.x;
    const int y = layout.y;
    const uint32_t colour = model.PanelColour(seat);
    const QColor ring1a(30, 125, 20), ring1b(50, 80, 100), ring2a(200, 100, 30), ring2b(120, 80, 90),
        ring3a(230, 20, 30), ring3b(200, 20, 24);
    Ring(painter, x, y, 100, 50, ring1a, ring1b);
    Ring(painter, x + 1, y + 1, 98, 48, ring2a, ring2b);
    Ring(painter, x + 2, y + 2, 96, 46, ring3a, ring3b);
    painter.fillRect(x + 3, y + 3, 94, 44, FromBgr(CTableModel::InnerColour(colour)));
    const QImage& photo = m_photos[static_cast<size_t>(seat)];
    if (view.taken && !photo.isNull()) {
        painter.drawImage(QRect(x - 43, y + 2, PHOTO_SIZE, PHOTO_SIZE), photo);
        Ring(painter, x - 45, y, 146, 50, ring1a, ring1b);
        Ring(painter, x - 44, y + 1, 144, 48, ring2a, ring2b);
        Ring(painter, x - 43, y + 2, 142, 46, ring3a, ring3b);
    }
    QColor nameColour = view.isMe    ? QColor(0, 0, 255)
                        : view.taken ? QColor(97, 41, 24)
                                     : QColor(112, 123, 158);
    painter.setFont(UiFont(12, true));
    painter.setPen(nameColour);
    const QString name = QString::fromStdString(view.displayName);
    if (view.taken) {
        painter.fillRect(x + 3, y + 3, 94, 22, FromBgr(colour));
        painter.drawText(QRect(x + 3, y + 4, 94, 20), Qt::AlignHCenter | Qt::AlignTop, name);
        painter.setPen(QColor(120, 80, 90));
        painter.drawLine(x + 3, y + 25, x + 99, y + 25);
        std::string lower;
        if (view.showAction) {
            std::string label = ActionLabel(view.lastAction);
            if (!label.empty()) {
                if (view.lastIncrement > 0)
                    lower = label + "(" + std::to_string(view.lastIncrement) + ")";
                else if (view.lastIncrement == 0)
                    lower = label;
            }
        } else {
            char text[64];
            std::snprintf(text, sizeof(text), "$%d($%d)", view.chips, view.handTotal);
            lower = text;
        }
        painter.setPen(nameColour);
        painter.drawText(QRect(x + 3, y + 29, 94, 18), Qt::AlignHCenter | Qt::AlignTop,
                         QString::fromStdString(lower));
    } else {
        painter.drawText(QRect(x + 3, y + 17, 94, 20), Qt::AlignHCenter | Qt::AlignTop, name);
    }
}

void CTableScene::DrawFace(QPainter& painter, const CCard& card, int x, int y, double opacity)
{
    if (!card.IsReal())
        return;
    const QImage& face = m_faces[static_cast<size_t>(FaceIndex(card))];
    if (opacity < 1.0)
        painter.setOpacity(opacity);
    if (!face.isNull()) {
        painter.drawImage(x, y, face);
    } else {
        painter.fillRect(x, y, CARD_WIDTH, CARD_HEIGHT, Qt::white);
        static const char* ranks = "23456789TJQKA";
        static const char* suits = "SCHD";
        painter.setPen(card.GetSuit() >= 2 ? Qt::red : Qt::black);
        painter.drawText(QRect(x, y, CARD_WIDTH, CARD_HEIGHT), Qt::AlignCenter,
                         QString(QChar(ranks[card.GetRank() - 2])) + QChar(suits[card.GetSuit()]));
    }
    painter.setOpacity(1.0);
}

void CTableScene::DrawWin(QPainter& painter, int x, int y, int pixelHeight)
{
    painter.setFont(UiFont(pixelHeight, true));
    painter.setPen(QColor(0, 10, 255));
    painter.drawText(QRect(x, y, 40, pixelHeight + 6), Qt::AlignLeft | Qt::AlignTop, "WIN");
}

void CTableScene::DrawHoleCards(QPainter& painter, const STableSeat& view, const SSeatLayout& layout)
{
    int count = std::clamp(view.holeCount, 0, 2);
    if (count == 0)
        return;
    bool dim = false;
    for (int i = 0; i < count; ++i)
        dim = dim || view.highlight[static_cast<size_t>(i)];
    for (int i = 0; i < count; ++i) {
        const CCard& card = view.hole[static_cast<size_t>(i)];
        if (!card.IsReal()) {
            int x = layout.backAnchor.x() + 10 * i;
            int y = layout.backAnchor.y() + 2 * i;
            if (!m_back.isNull())
                painter.drawImage(x, y, m_back);
            else
                painter.fillRect(x, y, BACK_WIDTH, BACK_HEIGHT, QColor(28, 64, 168));
        } else if (view.highlight[static_cast<size_t>(i)]) {
            int x = layout.faceAnchor.x() + 15 * i;
            int y = layout.faceAnchor.y() - 15 + 2 * i;
            DrawFace(painter, card, x, y);
            DrawWin(painter, x + 10, layout.faceAnchor.y() + 5 + 2 * i, 12);
        } else {
            DrawFace(painter, card, layout.faceAnchor.x() + 15 * i, layout.faceAnchor.y() + 2 * i,
                     dim ? DIM_ALPHA / 255.0 : 1.0);
        }
    }
}

void CTableScene::DrawBoard(QPainter& painter, const CTableModel& model)
{
    int count = std::clamp(model.BoardCount(), 0, 5);
    bool dim = false;
    for (int i = 0; i < count; ++i)
        dim = dim || model.BoardHighlight(i);
    for (int i = 0; i < count; ++i) {
        int x = BOARD_AT.x() + BOARD_STEP * i;
        if (model.BoardHighlight(i)) {
            DrawFace(painter, model.BoardCard(i), x, BOARD_AT.y() - 15);
            DrawWin(painter, x + 10, BOARD_AT.y() + 5, 12);
        } else {
            DrawFace(painter, model.BoardCard(i), x, BOARD_AT.y(), dim ? DIM_ALPHA / 255.0 : 1.0);
        }
    }
}

bool CTableScene::DrawPile(QPainter& painter, SChipPile& pile, bool silent, int perColumn)
{
    if (pile.chips.empty())
        return false;
    const int left = pile.at.x();
    const int bottom = pile.at.y() + 30;
    int lastColumn = 0;
    for (size_t i = 0; i < pile.chips.size(); ++i) {
        int column = static_cast<int>(i) / perColumn;
        int row = static_cast<int>(i) % perColumn;
        lastColumn = column;
        int value = pile.chips[i];
        size_t index = 0;
        while (index < 7 && SChipPile::VALUES[index] != value)
            ++index;
        const QImage& chip = m_chips[index];
        int x = left + 40 * column;
        int y = bottom - 5 * row;
        if (!chip.isNull()) {
            painter.drawImage(x, y, chip);
        } else {
            painter.setBrush(QColor(180, 30, 30));
            painter.setPen(Qt::white);
            painter.drawEllipse(x, y, 30, 12);
        }
    }
    if (pile.idle) {
        QString text = QString("$%1").arg(pile.total);
        int x = left + (lastColumn * 50 + 30 - 8 * static_cast<int>(text.size())) / 2;
        painter.setFont(UiFont(12, true));
        painter.setPen(Qt::white);
        painter.drawText(QRect(x, bottom + 32, 120, 16), Qt::AlignLeft | Qt::AlignTop, text);
    }
    bool grew = false;
    if (static_cast<int>(pile.chips.size()) > pile.shown) {
        pile.shown = static_cast<int>(pile.chips.size());
        grew = !silent;
    }
    return grew;
}

void CTableScene::DrawSliderLabels(QPainter& painter, const CTableModel& model)
{
    const SActionButtons& buttons = model.Buttons();
    if (!buttons.sliderShown)
        return;
    painter.setFont(UiFont(13, true));
    painter.setPen(QColor(255, 0, 0));
    painter.drawText(QRect(460, 485, 40, 25), Qt::AlignLeft | Qt::AlignTop,
                     QString::number(buttons.sliderValue));
    painter.setPen(Qt::black);
    painter.drawText(QRect(500, 485, 35, 25), Qt::AlignRight | Qt::AlignTop,
                     QString::number(static_cast<double>(buttons.sliderLow), 'f', 0));
    painter.drawText(QRect(645, 485, 35, 25), Qt::AlignLeft | Qt::AlignTop,
                     QString::number(static_cast<double>(buttons.sliderHigh), 'f', 0));
}
