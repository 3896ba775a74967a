/*
 * Draws one seat. SetOrientation places the card faces and backs from the panel position,
 * SetBetChipsPosition hangs the bet stack off those, and Draw paints chips, panel and cards from
 * them. FitToPanel fits the panel's two lines to the panel by narrowing the font first, then
 * cutting letters. A flight of the card backs runs on the seat's own timer and moves only m_backX
 * and m_backY. CTableButton is a sprite that moves sideways and repaints a fixed region of the
 * table.
 */
#include "client/drawing/TablePlayer.h"

#include "client/drawing/AssetFolder.h"
#include "client/drawing/TableFont.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

// A one-pixel frame: top and left edges in one colour, bottom and right edges in the other.
void Frame(QPainter* painter, int x, int y, int width, int height, QRgb topLeft, QRgb bottomRight)
{
    painter->fillRect(QRect(x, y, width - 1, 1), QColor(topLeft));
    painter->fillRect(QRect(x, y, 1, height - 1), QColor(topLeft));
    painter->fillRect(QRect(x, y + height - 1, width, 1), QColor(bottomRight));
    painter->fillRect(QRect(x + width - 1, y, 1, height), QColor(bottomRight));
}

void PanelRings(QPainter* painter, int x, int y, int width, int height)
{
    // Three nested one-pixel frames fill the panel's outer three pixels; DrawPanel's fills start
    // at x + 3, just inside them.
    Frame(painter, x, y, width, height, qRgb(30, 125, 20), qRgb(50, 80, 100));
    Frame(painter, x + 1, y + 1, width - 2, height - 2, qRgb(200, 100, 30), qRgb(120, 80, 90));
    Frame(painter, x + 2, y + 2, width - 4, height - 4, qRgb(230, 20, 30), qRgb(200, 20, 24));
}

} // namespace

CTablePlayer::CTablePlayer()
{
    m_seat = -1;
}

CTablePlayer::~CTablePlayer()
{
    m_cardTimer.reset();
}

void CTablePlayer::SetOrientation()
{
    const int x = m_panelX, y = m_panelY;
    int cardsX;
    // Orientations pair up on the card column: 1 and 4 at +15, 2 and 5 at 0, 3 and 6 at +30; any
    // other value leaves the card positions unchanged.
    switch (m_orientation) {
    case 1:
    case 4:
        cardsX = x + 15;
        break;
    case 2:
    case 5:
        cardsX = x;
        break;
    case 3:
    case 6:
        cardsX = x + 30;
        break;
    default:
        return;
    }
    m_backX = m_faceX = cardsX;
    // Orientation 2 at (300, 200) gives faces at (300, 133) and backs at (300, 167); orientations
    // 4 to 6 put both 47 below the panel's top.
    if (m_orientation <= 3) {
        m_faceY = y - 67;
        m_backY = y - 33;
    } else {
        m_faceY = y + 47;
        m_backY = y + 47;
    }
}

QPoint CTablePlayer::HomeBetChipsPosition() const
{
    // Mode 2 hangs the stack off the backs and mode 1 off the panel; other modes give (0, 0). Mode
    // 2, orientation 2, backs at (300, 167) and offset 10 give (310, 117).
    if (m_chipMode == 2)
        return QPoint(m_backX + m_chipOffset,
                      (m_orientation >= 1 && m_orientation <= 3) ? m_backY - 50 : m_backY - 20);
    if (m_chipMode == 1) {
        int offset = m_chipOffset;
        // A photo is drawn left of the panel, so a leftward offset moves 50 further left.
        if (m_hasPhoto != 0 && offset < 0)
            offset -= 50;
        return QPoint(m_panelX + offset, m_panelY - 20);
    }
    return QPoint(0, 0);
}

void CTablePlayer::SetBetChipsPosition()
{
    const QPoint home = HomeBetChipsPosition();
    m_betChipX = home.x();
    m_betChipY = home.y();
    m_betStack.SetPosition(m_betChipX, m_betChipY);
}

int CTablePlayer::WinningCardShift() const
{
    // Cards above the panel rise toward the table; cards below it sink, clear of the panel.
    return m_orientation >= 4 && m_orientation <= 6 ? 15 : -15;
}

QRect CTablePlayer::HoleCardsArea() const
{
    // A fixed box 65 wide and 102 tall, with 15 pixels above and below for a shifted winning card.
    return QRect(m_faceX, m_faceY - 15, 15 + 50, 15 + 2 + 70 + 15);
}

QRect CTablePlayer::CardsArea() const
{
    QRect area;
    // Each card adds the rectangle DrawHoleCards uses: backs step 10 right and faces 15 right,
    // both 2 down a card; with no cards the result stays empty.
    for (int i = 0; i < HeldCards(); ++i) {
        const SHoleCard& card = m_holeCards[i];
        if (card.rank == 0)
            area |= QRect(m_backX + 10 * i, m_backY + 2 * i, CCardsDC::BACK_WIDTH, CCardsDC::BACK_HEIGHT);
        else
            area |= QRect(m_faceX + 15 * i, m_faceY + (m_highlight[i] != 0 ? WinningCardShift() : 0) + 2 * i,
                          CCardsDC::FACE_WIDTH, CCardsDC::FACE_HEIGHT);
    }
    return area;
}

void CTablePlayer::SetBetAmount(int amount, bool reset)
{
    m_betStack.AddAmount(amount, reset);
}

// A tall bet pile goes under the seat's panel and cards, so that the panel's figures stay readable.
void CTablePlayer::Draw(QPainter* painter, uint32_t panelColour)
{
    DrawBetChips(painter);
    PaintPanel(painter, panelColour);
    DrawHoleCards(painter);
}

void CTablePlayer::PaintPanel(QPainter* painter, uint32_t panelColour) const
{
    QRgb name;
    if (m_isMe != 0)
        name = qRgb(0, 0, 255);
    else if (m_taken != 0)
        name = qRgb(97, 41, 24);
    else
        name = qRgb(112, 123, 158);
    DrawPanel(painter, name, panelColour);
}

std::string CTablePlayer::ActionLabel(int code)
{
    static const char* labels[] = {"Post SB", "Post BB", "Fold", "Check", "Call", "Bet", "Raise"};
    return code >= 0 && code <= 6 ? labels[code] : std::string();
}

std::string CTablePlayer::LowerLine() const
{
    if (m_taken == 0)
        return std::string();
    // An action shows its label plus a positive increment, e.g. code 6 with 200 gives
    // "Raise(200)"; a negative increment or an unknown code empties the line.
    if (m_showAction != 0) {
        const std::string label = ActionLabel(m_lastAction);
        if (label.empty() || m_lastIncrement < 0)
            return std::string();
        if (m_lastIncrement > 0)
            return label + "(" + std::to_string(m_lastIncrement) + ")";
        return label;
    }
    std::string line = CKelvaneChipsManager::AmountText(m_chips);
    line += "(";
    line += CKelvaneChipsManager::AmountText(m_committedThisHand);
    line += ")";
    return line;
}

int CTablePlayer::CentredX(size_t length, int charWidth) const
{
    return m_panelX + 3 + (PANEL_TEXT_WIDTH - charWidth * static_cast<int>(length)) / 2;
}

CTablePlayer::SPanelLine CTablePlayer::FitToPanel(const std::string& text, const std::string& keepEnd,
                                                  bool cut)
{
    const QString whole = QString::fromStdString(text);
    auto width = [](const QString& line, int charWidth) {
        return QFontMetrics(TableFont(charWidth)).horizontalAdvance(line);
    };
    // The first width, from TABLE_CHAR_WIDTH down to MIN_CHAR_WIDTH, at which the whole text fits
    // is returned.
    for (int charWidth = TABLE_CHAR_WIDTH; charWidth >= MIN_CHAR_WIDTH; --charWidth) {
        const int drawn = width(whole, charWidth);
        if (drawn <= PANEL_TEXT_WIDTH)
            return {text, charWidth, drawn};
    }
    // Without cut the text comes back whole at the narrowest width, still too wide; callers
    // compare width to notice.
    if (!cut)
        return {text, MIN_CHAR_WIDTH, width(whole, MIN_CHAR_WIDTH)};
    // Cut at a letter (never inside one), keeping the end when there is room for it.
    const QList<uint> letters = whole.toUcs4();
    const QList<uint> end = QString::fromStdString(keepEnd).toUcs4();
    // Letters are code points, so a surrogate pair is never split. keepEnd survives only when the
    // text ends with it, is longer than it, and the ellipsis with it fits.
    const bool keep =
        !end.isEmpty() && letters.size() > end.size() && letters.mid(letters.size() - end.size()) == end &&
        width(QString::fromUcs4(reinterpret_cast<const char32_t*>(end.constData()), end.size()) +
                  QChar(0x2026),
              MIN_CHAR_WIDTH) <= PANEL_TEXT_WIDTH;
    const QList<uint> body = keep ? letters.mid(0, letters.size() - end.size()) : letters;
    QString tail = QString(QChar(0x2026));
    if (keep)
        tail += QString::fromUcs4(reinterpret_cast<const char32_t*>(end.constData()), end.size());
    // Letters drop from the end one at a time; at head 0 only the ellipsis and the kept end
    // remain, and they are returned even if too wide.
    for (qsizetype head = body.size(); head >= 0; --head) {
        const QString line =
            QString::fromUcs4(reinterpret_cast<const char32_t*>(body.constData()), head) + tail;
        const int drawn = width(line, MIN_CHAR_WIDTH);
        if (drawn <= PANEL_TEXT_WIDTH || head == 0)
            return {line.toStdString(), MIN_CHAR_WIDTH, drawn};
    }
    return {std::string(), MIN_CHAR_WIDTH, 0};
}

CTablePlayer::SPanelLine CTablePlayer::FittedLowerLine() const
{
    SPanelLine line = FitToPanel(LowerLine(), std::string(), false);
    // Figures too long for the panel: the chips alone, which always fit.
    if (line.width > PANEL_TEXT_WIDTH && m_showAction == 0)
        line = FitToPanel(CKelvaneChipsManager::AmountText(m_chips), std::string(), false);
    return line;
}

CTablePlayer::SPanelLine CTablePlayer::FittedUpperLine() const
{
    return FitToPanel(m_displayName, m_sittingOut != 0 ? std::string("(sit out)") : std::string());
}

void CTablePlayer::DrawPanel(QPainter* painter, QRgb nameColour, uint32_t panelColour) const
{
    if (painter == nullptr)
        return;
    const int x = m_panelX, y = m_panelY;
    painter->save();
    PanelRings(painter, x, y, PANEL_WIDTH, PANEL_HEIGHT);
    // The inner area takes a colour derived from panelColour; a taken seat repaints its upper 22
    // rows with panelColour itself.
    painter->fillRect(QRect(x + 3, y + 3, 94, 44), QColor(RgbFromColorRef(panelColour + 0x3022)));
    if (m_taken != 0 && m_showPhoto != 0 && m_hasPhoto != 0 && !m_photo.isNull()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawImage(QRect(x - 43, y + 2, 46, 46), m_photo);
        PanelRings(painter, x - 45, y, 146, 50);
    }
    const SPanelLine upper = FittedUpperLine();
    // Narrower characters are also shorter: they sit a little lower, in the middle of the line.
    const int upperDrop = (TABLE_CHAR_WIDTH - upper.charWidth) * 13 / 16;
    // Only x and the drop here: a taken seat adds y + 4, and an empty seat shows the name alone,
    // at y + 17.
    const QPoint upperAt(x + 3 + (PANEL_TEXT_WIDTH - upper.width) / 2, upperDrop);
    if (m_taken != 0) {
        painter->fillRect(QRect(x + 3, y + 3, 94, 22), QColor(RgbFromColorRef(panelColour)));
        DrawTableText(painter, upperAt + QPoint(0, y + 4), upper.text, nameColour, upper.charWidth);
        painter->setPen(QPen(QColor(0, 0, 0), 1));
        painter->drawLine(QPoint(x + 3, y + 25), QPoint(x + 99, y + 25));
        const SPanelLine lower = FittedLowerLine();
        const int lowerDrop = (TABLE_CHAR_WIDTH - lower.charWidth) * 13 / 16;
        DrawTableText(painter, QPoint(x + 3 + (PANEL_TEXT_WIDTH - lower.width) / 2, y + 29 + lowerDrop),
                      lower.text, nameColour, lower.charWidth);
    } else {
        DrawTableText(painter, upperAt + QPoint(0, y + 17), upper.text, nameColour, upper.charWidth);
    }
    painter->restore();
}

int CTablePlayer::HeldCards() const
{
    // Clamped to 0..2, so the loops here visit at most two cards.
    return m_holeCardsHeld < 0 ? 0 : (m_holeCardsHeld > 2 ? 2 : m_holeCardsHeld);
}

void CTablePlayer::DrawHoleCards(QPainter* painter) const
{
    const int held = HeldCards();
    if (painter == nullptr || held == 0 || m_cardImages == nullptr)
        return;
    bool dimming = false;
    // When any card is highlighted, each other face card is drawn blended at 80; backs are
    // unaffected.
    for (int i = 0; i < held; ++i)
        dimming = dimming || m_highlight[i] != 0;
    for (int i = 0; i < held; ++i) {
        const SHoleCard& card = m_holeCards[i];
        if (card.rank == 0) {
            m_cardImages->DrawBack(painter, m_backX + 10 * i, m_backY + 2 * i);
        } else if (m_highlight[i] != 0) {
            const int top = m_faceY + WinningCardShift() + 2 * i;
            m_cardImages->DrawFace(painter, m_faceX + 15 * i, top, card.rank, card.suit);
            DrawTableText(painter, QPoint(m_faceX + 15 * i + 10, top + 20), "WIN", WIN_COLOUR);
        } else if (dimming) {
            m_cardImages->DrawFaceBlended(painter, m_faceX + 15 * i, m_faceY + 2 * i, card.rank, card.suit,
                                          80);
        } else {
            m_cardImages->DrawFace(painter, m_faceX + 15 * i, m_faceY + 2 * i, card.rank, card.suit);
        }
    }
}

void CTablePlayer::DrawBetChips(QPainter* painter)
{
    m_betStack.DrawStack(painter, false, m_betChipsPerColumn);
}

int CTablePlayer::MarkBestCard(const CCard& card)
{
    const int held = HeldCards();
    // Only the first matching card is marked; with no match nothing is marked and 0 is returned as
    // well.
    for (int i = 0; i < held; ++i) {
        if (m_holeCards[i].rank == card.GetRank() && m_holeCards[i].suit == card.GetSuit()) {
            m_highlight[i] = 1;
            return i;
        }
    }
    return 0;
}

void CTablePlayer::ClearHighlights()
{
    m_highlight.fill(0);
}

void CTablePlayer::StartCardAnimation(int targetX, int targetY, int steps, int delayMs, bool drop)
{
    if (m_cardTimer) {
        // A flight still running: its cards go back first.
        m_cardTimer.reset();
        m_backX = m_cardMove.startX;
        m_backY = m_cardMove.startY;
    }
    if (steps < 1)
        steps = 1;
    // Only the backs move. dx is cut toward zero, so from x 100 to 110 in 3 steps dx is 3 and the
    // backs end at 109.
    m_cardMove.startX = m_backX;
    m_cardMove.startY = m_backY;
    m_cardMove.dx = (targetX - m_backX) / steps;
    m_cardMove.dy = (targetY - m_backY) / steps;
    m_cardMove.stepsLeft = steps;
    m_cardMove.drop = drop;
    // The timer is the connection's context, so resetting it drops the lambda that holds this.
    m_cardTimer = std::make_unique<QTimer>();
    m_cardTimer->setInterval(delayMs < 0 ? 0 : delayMs);
    QObject::connect(m_cardTimer.get(), &QTimer::timeout, m_cardTimer.get(), [this] { CardAnimationTick(); });
    CardAnimationTick(); // the first step at once, the next ones a delay apart
    if (m_cardTimer)
        m_cardTimer->start();
}

void CTablePlayer::CardAnimationTick()
{
    // Each step repaints the table's top 800x450. A flight of steps takes steps ticks of moving,
    // then one more tick to finish.
    if (m_cardMove.stepsLeft > 0) {
        --m_cardMove.stepsLeft;
        m_backX += m_cardMove.dx;
        m_backY += m_cardMove.dy;
        if (m_owner != nullptr)
            m_owner->update(QRect(0, 0, 800, 450));
        return;
    }
    // Without drop the backs stay where the last step left them.
    if (m_cardMove.drop) {
        m_backX = m_cardMove.startX;
        m_backY = m_cardMove.startY;
        m_holeCardsHeld = 0;
        if (m_owner != nullptr)
            m_owner->update(QRect(0, 0, 800, 450));
    }
    m_cardTimer->stop();
    // Released and deleted later, because this runs inside the timer's own timeout.
    m_cardTimer.release()->deleteLater();
}

void CTablePlayer::InitImages()
{
    // A second call changes nothing: LoadChipBitmaps returns -1 once the pictures are loaded.
    m_betStack.LoadChipBitmaps(CKelvaneChipsManager::CHIP_KEY);
}

void CTablePlayer::SetOwnerWindow(QWidget* owner)
{
    m_owner = owner;
    m_betStack.SetOwnerWindow(owner);
}

bool CTablePlayer::SetPhoto(const uint8_t* bytes, size_t count)
{
    QImage photo;
    // Null bytes, empty bytes or bytes that do not decode as JPEG clear the earlier photo, so a
    // failed update never leaves the old photo shown.
    if (bytes == nullptr || count == 0 ||
        !photo.loadFromData(reinterpret_cast<const uchar*>(bytes), static_cast<int>(count), "JPG")) {
        ClearPhoto();
        return false;
    }
    m_photo = photo.convertToFormat(QImage::Format_RGB32);
    m_hasPhoto = 1;
    return true;
}

void CTablePlayer::ClearPhoto()
{
    m_photo = QImage();
    m_hasPhoto = 0;
}

bool CTableButton::LoadImage()
{
    return CCustomDrawing::LoadImage("bitmaps\\button.bmp", BUTTON_KEY);
}

void CTableButton::MoveTo(int x, int y, int steps, int delayMs)
{
    // Only a change of x starts a move; a new y with the same x is ignored.
    if (x == GetX())
        return;
    StartAnimation(GetX(), GetY(), x, y, steps, delayMs, false);
}

// Overrides the sprite's rectangle, so each MoveTo of the button's animation repaints the table's
// top 800x460.
void CTableButton::Invalidate()
{
    if (GetOwnerWindow() != nullptr)
        GetOwnerWindow()->update(QRect(0, 0, 800, 460));
}
