/*
 * Keeps a bet as a stack of chip pictures and draws it. CKelvaneChipsManager splits an amount into
 * chips from the highest denomination down and stacks them 5 pixels apart, in columns of a given
 * height, from the box set by SetPosition. It writes the total near the chips and plays the bet
 * sound when the stack has grown. StartMoveAnimation slides the box toward a target in timed
 * steps; at the end it deletes the chips and puts the box back. A recursive mutex guards the chip
 * list and the total, because adding and building lock again inside each other.
 */
#include "client/drawing/ChipStack.h"

#include "client/drawing/AssetFolder.h"
#include "client/drawing/TableFont.h"
#include "platform/ui/SoundPlayer.h"

#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <climits>

CChipsManager::~CChipsManager()
{
    DeleteAllChips();
}

void CChipsManager::ClearChips()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Backgrounds are restored from the last chip to the first, the reverse of the order in which
    // DrawStack draws them.
    for (auto chip = m_chips.rbegin(); chip != m_chips.rend(); ++chip) {
        (*chip)->SetOwnerWindow(m_owner);
        (*chip)->RestoreBackground(true);
    }
    m_chips.clear();
    m_total = 0;
}

void CChipsManager::DeleteAllChips()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_chips.clear();
    m_total = 0;
}

int CChipsManager::GetChipCount() const
{
    return static_cast<int>(m_chips.size());
}

std::vector<int> CChipsManager::GetChipValues() const
{
    std::vector<int> values;
    for (const auto& chip : m_chips)
        values.push_back(chip->m_value);
    return values;
}

CKelvaneChipsManager::CKelvaneChipsManager()
{
    for (int i = 0; i < DENOMINATION_COUNT; ++i)
        m_images[i].m_value = DENOMINATIONS[i];
}

CKelvaneChipsManager::~CKelvaneChipsManager()
{
    // Destroying the timer first stops it, so no pending tick can run MoveTick on an object being
    // destroyed.
    m_moveTimer.reset();
}

std::string CKelvaneChipsManager::ChipFileName(int index)
{
    static const char* names[DENOMINATION_COUNT] = {"1", "2", "5", "10", "25", "50", "100", "1k"};
    if (index < 0 || index >= DENOMINATION_COUNT)
        return std::string();
    return std::string("bitmaps\\chips-") + names[index] + ".bmp";
}

int CKelvaneChipsManager::LoadChipBitmaps(QRgb key)
{
    // A second call loads nothing and returns -1; the first call returns 0 after trying each
    // denomination's file.
    if (m_imagesLoaded)
        return -1;
    for (int i = 0; i < DENOMINATION_COUNT; ++i)
        m_images[i].LoadImage(ChipFileName(i), key);
    m_imagesLoaded = true;
    return 0;
}

void CKelvaneChipsManager::SetPosition(int x, int y)
{
    // The box is 60 by 30, and its height is where the lowest chip of each column sits.
    m_box = QRect(x, y, 60, 30);
}

void CKelvaneChipsManager::AddAmount(int amount, bool reset)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (reset) {
        // With reset, the old chips' backgrounds are restored and the sound count restarts, so the
        // new stack plays the bet sound again.
        EraseStack();
        m_shownCount = 0;
        m_total = 0;
    }
    BuildChips(amount);
    const long long sum = static_cast<long long>(m_total) + amount;
    // The total is summed in 64 bits and clamped, so INT_MAX - 1 plus 5 stays INT_MAX instead of
    // wrapping.
    m_total = sum > INT_MAX ? INT_MAX : (sum < INT_MIN ? INT_MIN : static_cast<int>(sum));
}

void CKelvaneChipsManager::BuildChips(int amount)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Each denomination, from the highest down, takes amount / value chips and passes the
    // remainder on; a zero or negative amount builds nothing. Once MAX_CHIPS chips exist, further
    // chips are dropped while the remainder still shrinks, so the chips then add up to less than
    // the amount.
    for (int i = DENOMINATION_COUNT - 1; i >= 0 && amount > 0; --i) {
        const int value = DENOMINATIONS[i];
        const int n = amount / value;
        for (int k = 0; k < n && GetChipCount() < MAX_CHIPS; ++k) {
            auto chip = std::make_unique<CChipDrawing>();
            chip->CopyImageFrom(m_images[i], m_images[i].GetKeyColor());
            chip->m_value = value;
            AddChip(std::move(chip));
        }
        amount %= value;
    }
}

int CKelvaneChipsManager::AddChip(std::unique_ptr<CChipDrawing> chip)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // A null chip, or one beyond MAX_CHIPS, is discarded; the count returned is the stack size
    // after the call.
    if (chip && GetChipCount() < MAX_CHIPS)
        m_chips.push_back(std::move(chip));
    return GetChipCount();
}

namespace {

using Columns = std::optional<std::vector<QPoint>>;

// The place of column c: the given one, or the next in one line to the right.
QPoint ColumnAt(const Columns& columns, int c)
{
    // Without a column list, or past its end, columns go COLUMN_STEP apart along the box's top
    // line.
    if (!columns || c >= static_cast<int>(columns->size()))
        return QPoint(CKelvaneChipsManager::COLUMN_STEP * c, 0);
    return (*columns)[static_cast<size_t>(c)];
}

int ChipsDrawn(const Columns& columns, int chips, int chipsPerColumn)
{
    if (chips <= 0)
        return 0;
    if (!columns)
        return chips;
    // With columns given, only columns * chipsPerColumn chips fit, multiplied in 64 bits; 3
    // columns of 5 with 20 chips draw 15.
    return static_cast<int>(
        std::min<long long>(chips, static_cast<long long>(columns->size()) * chipsPerColumn));
}

// The total's text: at its place; or in its room, centred on the drawn columns and on the line of the room
// nearest to TEXT_OVER_CHIPS pixels over the highest drawn chip; or centred under the drawn columns as one
// line of them is centred (x = left + (last column x 50 + 30 - width) / 2, 32 pixels under the box). Always
// on the table picture.
constexpr int TEXT_OVER_CHIPS = 4;
QPoint TextPosition(QPoint corner, const Columns& columns, int drawn, int chipsPerColumn, QSize text,
                    std::optional<QPoint> place, std::optional<QRect> room)
{
    QPoint at;
    // Columns in use: with 7 chips and 5 per column this is (7 - 1) / 5 + 1 = 2. With no chips it
    // is still 1, so the text always has a column to be placed by.
    const int used = drawn > 0 ? (drawn - 1) / chipsPerColumn + 1 : 1;
    int left = INT_MAX, right = INT_MIN, lowest = INT_MIN, highest = INT_MAX;
    for (int c = 0; c < used; ++c) {
        const QPoint column = ColumnAt(columns, c);
        left = std::min(left, column.x());
        right = std::max(right, column.x());
        lowest = std::max(lowest, column.y());
        const int rows = std::clamp(drawn - c * chipsPerColumn, 1, chipsPerColumn);
        // The first column then holds 5 rows and the second 2; each column's top chip sits 5
        // pixels higher per row above its bottom chip at column y + 30.
        highest = std::min(highest, column.y() + 30 - 5 * (rows - 1));
    }
    if (place) {
        at = corner + *place;
    } else if (room) {
        const int middle = (left + right + CKelvaneChipsManager::CHIP_WIDTH) / 2;
        const int x = std::clamp(middle - text.width() / 2, room->left(),
                                 std::max(room->left(), room->left() + room->width() - text.width()));
        const int y = std::clamp(highest - TEXT_OVER_CHIPS - text.height(), room->top(),
                                 std::max(room->top(), room->top() + room->height() - text.height()));
        at = corner + QPoint(x, y);
    } else {
        const int bottom = corner.y() + lowest + 30;
        // With 2 columns and a 24-pixel-wide text, x is left + (50 + 30 - 24) / 2 = left + 28.
        at = QPoint(corner.x() + left + ((used - 1) * 50 + 30 - text.width()) / 2, bottom + 32);
    }
    at.setX(std::clamp(at.x(), 0, std::max(0, TABLE_PICTURE_WIDTH - text.width())));
    at.setY(std::clamp(at.y(), 0, std::max(0, TABLE_PICTURE_HEIGHT - text.height())));
    return at;
}

} // namespace

QSize CKelvaneChipsManager::ChipSize() const
{
    QSize size;
    for (const CChipDrawing& image : m_images)
        size = size.expandedTo(QSize(image.GetWidth(), image.GetHeight()));
    // The largest loaded chip picture; when none loaded, the fixed chip size is used.
    return size.isEmpty() ? QSize(CHIP_WIDTH, CHIP_HEIGHT) : size;
}

int CKelvaneChipsManager::DrawnChipCount(int chipsPerColumn) const
{
    return ChipsDrawn(m_columns, GetChipCount(), std::max(1, chipsPerColumn));
}

QPoint CKelvaneChipsManager::ChipPosition(int index, int chipsPerColumn) const
{
    if (chipsPerColumn < 1)
        chipsPerColumn = 1;
    const int column = index / chipsPerColumn;
    const int row = index % chipsPerColumn;
    // Index 7 with 5 per column is row 2 of column 1, placed at that column's offset and 10 pixels
    // above the box's bottom line.
    return m_box.topLeft() + ColumnAt(m_columns, column) + QPoint(0, m_box.height() - 5 * row);
}

std::vector<QRect> CKelvaneChipsManager::DrawnArea(int chipsPerColumn) const
{
    chipsPerColumn = std::max(1, chipsPerColumn);
    const int drawn = DrawnChipCount(chipsPerColumn);
    std::vector<QRect> area;
    if (drawn == 0)
        return area;
    const QSize chip = ChipSize();
    for (int c = 0; c * chipsPerColumn < drawn; ++c) {
        const int rows = std::min(chipsPerColumn, drawn - c * chipsPerColumn);
        const QPoint bottomChip = m_box.topLeft() + ColumnAt(m_columns, c) + QPoint(0, m_box.height());
        area.emplace_back(bottomChip.x(), bottomChip.y() - 5 * (rows - 1), chip.width(),
                          5 * (rows - 1) + chip.height());
    }
    // The total's rectangle is always added last, whether or not the text is being drawn.
    area.emplace_back(TotalTextPosition(chipsPerColumn), TotalTextSize());
    return area;
}

QSize CKelvaneChipsManager::TotalTextSize() const
{
    return QSize(TABLE_CHAR_WIDTH * static_cast<int>(TotalText().size()), TABLE_FONT_HEIGHT);
}

QPoint CKelvaneChipsManager::TotalTextPosition(int chipsPerColumn) const
{
    chipsPerColumn = std::max(1, chipsPerColumn);
    return TextPosition(m_box.topLeft(), m_columns, DrawnChipCount(chipsPerColumn), chipsPerColumn,
                        TotalTextSize(), m_textPlace, m_textRoom);
}

std::string CKelvaneChipsManager::AmountText(int amount)
{
    // Appended: Debian 12's compiler warns (-Wrestrict) about the inserting "$" + text.
    std::string text(1, '$');
    text += std::to_string(amount);
    return text;
}

void CKelvaneChipsManager::DrawStack(QPainter* painter, bool silent, int chipsPerColumn)
{
    if (chipsPerColumn < 1)
        chipsPerColumn = 1;
    int count = 0, drawn = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        drawn = DrawnChipCount(chipsPerColumn);
        for (int i = 0; i < drawn; ++i) {
            CChipDrawing& chip = *m_chips[static_cast<size_t>(i)];
            chip.SetOwnerWindow(m_owner);
            const QPoint at = ChipPosition(i, chipsPerColumn);
            // Only the chips that fit the columns are drawn; the rest stay in the list and still
            // count in the total.
            chip.Draw(painter, at.x(), at.y(), chip.GetKeyColor());
        }
        count = GetChipCount();
    }
    if (count == 0)
        return;
    // The total is written only while no move is running and at least one chip was drawn.
    if (m_idle && painter != nullptr && drawn > 0)
        DrawTableText(painter, TotalTextPosition(chipsPerColumn), TotalText(), qRgb(255, 255, 255));
    // The sound plays once each time the stack grows: m_shownCount remembers the count last seen,
    // and a silent draw still records it.
    if (count > m_shownCount) {
        m_shownCount = count;
        if (!silent)
            CSoundPlayer::Play(AssetPath("bitmaps//bet.wav"));
    }
}

void CKelvaneChipsManager::EraseStack()
{
    ClearChips();
    m_shownCount = 0;
}

void CKelvaneChipsManager::Clear()
{
    DeleteAllChips();
    m_shownCount = 0;
}

std::vector<int> CKelvaneChipsManager::ChipBreakdown(int amount)
{
    std::vector<int> values;
    for (int i = DENOMINATION_COUNT - 1; i >= 0 && amount > 0; --i) {
        const int n = amount / DENOMINATIONS[i];
        // Gives the same breakdown as BuildChips without making any chips, also capped at
        // MAX_CHIPS values.
        for (int k = 0; k < n && values.size() < static_cast<size_t>(MAX_CHIPS); ++k)
            values.push_back(DENOMINATIONS[i]);
        amount %= DENOMINATIONS[i];
    }
    return values;
}

std::vector<QRect> CKelvaneChipsManager::MoveBoxes(const QRect& box, int targetX, int targetY, int steps)
{
    if (steps < 1)
        steps = 1;
    // The step is cut to whole pixels, so a box at x 100 moving to 203 in 4 steps lands at 125,
    // 150, 175 and 200.
    const int dx = (targetX - box.x()) / steps, dy = (targetY - box.y()) / steps;
    std::vector<QRect> boxes;
    for (int k = 1; k <= steps; ++k)
        boxes.push_back(box.translated(k * dx, k * dy));
    return boxes;
}

int CKelvaneChipsManager::StartMoveAnimation(int targetX, int targetY, int steps, int stepDelayMs,
                                             int startDelayMs)
{
    if (m_moveTimer) {
        // A move still running: its box goes back, its chips stay for the new move.
        m_moveTimer.reset();
        m_box = m_move.start;
    }
    m_move = SMove();
    m_move.start = m_box;
    m_move.boxes = MoveBoxes(m_box, targetX, targetY, steps);
    m_move.stepDelayMs = stepDelayMs < 0 ? 0 : stepDelayMs;
    // Clearing m_idle hides the total text until the move ends.
    m_idle = false;
    m_moveTimer = std::make_unique<QTimer>();
    m_moveTimer->setSingleShot(true);
    QObject::connect(m_moveTimer.get(), &QTimer::timeout, m_moveTimer.get(), [this] { MoveTick(); });
    // The timer is single-shot and each tick rearms it; the first tick comes after startDelayMs
    // and later ones after stepDelayMs.
    m_moveTimer->start(startDelayMs < 0 ? 0 : startDelayMs);
    return 0;
}

void CKelvaneChipsManager::MoveTick()
{
    // Each tick moves the box to the next step and repaints; the tick after the last step finishes
    // the move.
    if (m_move.next < m_move.boxes.size()) {
        m_box = m_move.boxes[m_move.next++];
        if (m_owner != nullptr)
            m_owner->update(QRect(0, 0, 800, 450));
        m_moveTimer->start(m_move.stepDelayMs);
        return;
    }
    FinishMove();
}

void CKelvaneChipsManager::FinishMove()
{
    // This runs inside the timer's own timeout, so the timer is handed to deleteLater instead of
    // being deleted here.
    m_moveTimer.release()->deleteLater();
    // The chips are deleted without restoring their backgrounds, and the box returns to where the
    // move started.
    Clear();
    m_box = m_move.start;
    m_idle = true;
    if (m_owner != nullptr)
        m_owner->update(QRect(0, 0, 800, 450));
}
