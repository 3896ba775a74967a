/*
 * Shows one player's statistics reply. BeginRequest clears the received flag, so paintEvent draws
 * only "Waiting......"; SetStatistics copies the reply record and repaints, and paintEvent then
 * draws the lines built by HandLines and WinLines in two outlined boxes. The line builders are
 * static, so the text can be produced without a window.
 */
#include "client/dialogs/StatisticsDlg.h"

#include "platform/ui/ControlId.h"
#include "platform/ui/DialogUnits.h"

#include <QPainter>
#include <QPushButton>
#include <cstdio>

namespace {
// Formats one figure into a 96-byte buffer, cutting off longer text. With isInt the value is cast
// to int first, because a %d format must receive an int, not the double every figure arrives as
// here.
std::string Format(const char* format, double value, bool isInt)
{
    char text[96];
    if (isInt)
        std::snprintf(text, sizeof text, format, static_cast<int>(value));
    else
        std::snprintf(text, sizeof text, format, value);
    return text;
}

const QColor TITLE(0, 135, 0);
const QColor HEADING(0, 0, 255);
const QColor FIGURES(120, 100, 255);
} // namespace

CStatisticsDlg::CStatisticsDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Statistics");
    setFont(DialogFont());
    setFixedSize(500, 360);
    auto* ok = new QPushButton("OK", this);
    SetControlId(ok, 1);
    ok->setDefault(true);
    ok->setGeometry(215, 315, 75, 23);
    // OK hides the dialog instead of closing it, so the same object stays ready for the next
    // request.
    connect(ok, &QPushButton::clicked, this, &QDialog::hide);
}

void CStatisticsDlg::BeginRequest(const std::string& userName)
{
    m_received = 0;
    m_userName = userName;
    update();
}

bool CStatisticsDlg::SetStatistics(const char* body, int length)
{
    // A null body, or one too short for a whole MsgStatsReply, leaves the previous figures and the
    // received flag as they were.
    if (body == nullptr || !HasRecord<MsgStatsReply>(length))
        return false;
    m_statistics = RecordFrom<MsgStatsReply>(body, length);
    m_received = 1;
    update();
    return true;
}

std::vector<std::string> CStatisticsDlg::HandLines(const MsgStatsReply& s)
{
    std::vector<std::string> lines;
    lines.push_back(Format("Hands Played:  %d", s.handsPlayed, true));
    lines.push_back(Format("Bankroll Gained:  %.2f", s.bankrollChangeSum, false));
    lines.push_back(Format("Hands Win:  %d", s.handsWon, true));
    // The percentage is computed only when at least one hand was played, so there is no division
    // by zero; 3 hands won of 12 gives "Win %:  25.0".
    if (s.handsPlayed > 0)
        lines.push_back(
            Format("Win %%:  %.1f", static_cast<double>(s.handsWon) / s.handsPlayed * 100.0, false));
    else
        lines.push_back("Win %:  N/A");
    lines.push_back(Format("Flop Seen:  %d", s.flopsSeen, true));
    lines.push_back(Format("Turn Seen:  %d", s.turnsSeen, true));
    lines.push_back(Format("River Seen:  %d", s.riversSeen, true));
    return lines;
}

std::vector<std::string> CStatisticsDlg::WinLines(const MsgStatsReply& s)
{
    static const char* const categories[9] = {
        "High Card:  %d", "One Pair:  %d",   "Two Pair:  %d",       "Three Of a Kind: %d", "Straight:  %d",
        "Flush:  %d",     "Full House:  %d", "Four of a Kind:  %d", "Straight Flush:  %d"};
    std::vector<std::string> lines;
    // The difference is taken in 64 bits: figures from the wire may be anything.
    long long withShowdown = static_cast<long long>(s.handsWon) - s.handsWonWithoutShowdown;
    char text[64];
    std::snprintf(text, sizeof text, "Win With ShowDown: %lld", withShowdown);
    lines.push_back(text);
    // The nine categories follow showdownWins[0] to [8]; with 10 hands won and 4 won without
    // showdown, the first line reads "Win With ShowDown: 6".
    for (int i = 0; i < 9; ++i)
        lines.push_back(Format(categories[i], s.showdownWins[i], true));
    return lines;
}

void CStatisticsDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    // Texts are placed by their top-left corner.
    auto text = [&](int x, int y, const std::string& line) {
        painter.drawText(QRect(x, y, 460, 20), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(line));
    };
    if (m_received == 0) {
        text(100, 200, "Waiting......");
        return;
    }
    QPen outline = painter.pen();
    painter.setPen(TITLE);
    text(180, 20, "Statistics of " + m_userName);
    painter.setPen(HEADING);
    text(40, 50, "Hand Analysis:");
    painter.setPen(FIGURES);
    std::vector<std::string> hand = HandLines(m_statistics);
    // Hand lines start at y 87 and are 30 pixels apart, so the seven lines end at y 267, inside
    // the box from y 70 to 292.
    for (size_t i = 0; i < hand.size(); ++i)
        text(50, 87 + static_cast<int>(i) * 30, hand[i]);
    painter.setPen(outline);
    painter.drawRect(40, 70, 190, 222);

    painter.setPen(HEADING);
    text(260, 50, "Win Hand Analysis:");
    painter.setPen(FIGURES);
    std::vector<std::string> win = WinLines(m_statistics);
    // Win lines are 20 pixels apart from y 77, so the ten lines reach y 257, inside the box ending
    // at y 282.
    for (size_t i = 0; i < win.size(); ++i)
        text(270, 77 + static_cast<int>(i) * 20, win[i]);
    painter.setPen(outline);
    painter.drawRect(260, 70, 200, 212);
}
