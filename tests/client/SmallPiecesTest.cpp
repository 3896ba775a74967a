// The bet slider's drawing rules, the hand log file and the chips dialog.

#include "client/dialogs/ChipsDialog.h"
#include "client/drawing/HandLog.h"
#include "client/drawing/MySliderControl.h"
#include "framework/Messages.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/UiServices.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempFolder.h"

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Base-class construction comes before the members of ChipsDialogTest below, so the application
// exists before that fixture's dialog is made.
class SmallPiecesTest : public testing::Test
{
protected:
    // Before any member widget is made.
    SmallPiecesTest() { EnsureQtApp(); }
};

TEST_F(SmallPiecesTest, SliderEdgeAndThumb)
{
    // A horizontal channel of 150 by 4 grows 2 pixels up and 2 down to height 8. A vertical one of
    // 4 by 150 grows 1 pixel on each side to width 6, keeping its length.
    EXPECT_EQ(CMySliderControl::ChannelEdgeRect(QRect(10, 20, 150, 4)), QRect(10, 18, 150, 8));
    EXPECT_EQ(CMySliderControl::ChannelEdgeRect(QRect(10, 20, 4, 150)), QRect(9, 20, 6, 150));
    QWidget table;
    table.resize(800, 520);
    CMySliderControl slider(&table);
    slider.setGeometry(540, 480, 100, 30);
    slider.setRange(20, 400);
    EXPECT_NE(slider.ThumbColour(true), slider.ThumbColour(false));
    EXPECT_FALSE(slider.autoFillBackground()) << "the table shows through";
    slider.setValue(20);
    // Between the low and the high end of the 20 to 400 range, the thumb centre moves right by
    // more than 50 pixels and ends no more than one pixel past the channel's right edge.
    const int low = slider.ThumbRect().center().x();
    slider.setValue(400);
    EXPECT_GT(slider.ThumbRect().center().x(), low + 50);
    EXPECT_LE(slider.ThumbRect().center().x(), slider.ChannelRect().right() + 1);
}

// A table that paints itself in one colour.
class CPaintedTable : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(20, 90, 40));
    }
};

TEST_F(SmallPiecesTest, TheTableShowsThroughTheSlider)
{
    CPaintedTable table;
    table.resize(800, 520);
    CMySliderControl slider(&table);
    slider.setGeometry(540, 480, 100, 30);
    slider.setRange(0, 10);
    slider.setValue(0);
    // Rendered over white, so a slider that painted its own background would show a colour other
    // than the table's at these points.
    QImage picture(table.size(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    table.render(&picture);
    // The slider covers x 540 to 639 and y 480 to 509, so both points lie inside it, away from the
    // thumb at value 0.
    EXPECT_EQ(picture.pixel(600, 482), qRgb(20, 90, 40)) << "above the channel, away from the thumb";
    EXPECT_EQ(picture.pixel(630, 507), qRgb(20, 90, 40));
    // The edge rect is in slider coordinates; translating by the slider's position gives table
    // coordinates for the pixel check.
    const QRect edge = CMySliderControl::ChannelEdgeRect(slider.ChannelRect()).translated(540, 480);
    EXPECT_NE(picture.pixel(600, edge.top()), qRgb(20, 90, 40)) << "the sunken edge is drawn";
}

// Reads the whole file in binary, so line ends come back exactly as written.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(SmallPiecesTest, TheHandLogKeepsWhatItHeldAndAppends)
{
    CTempFolder folder;
    const std::string path = folder.File("ClientLog.txt");
    // The file already holds a line, so Open must append rather than truncate.
    std::ofstream(path, std::ios::binary) << "earlier\r\n";
    {
        CHandLog log;
        ASSERT_TRUE(log.Open(path));
        // WriteLine turns the trailing \n into \r\n, and the text is in the file before the log is
        // closed by leaving scope.
        EXPECT_TRUE(log.WriteLine("hand 1 starts\n"));
        EXPECT_EQ(ReadAll(path), "earlier\r\nhand 1 starts\r\n") << "on disk when the call returns";
    }
    CHandLog again;
    ASSERT_TRUE(again.Open(path));
    again.WriteLine("flop\n");
    again.Close();
    EXPECT_EQ(ReadAll(path), "earlier\r\nhand 1 starts\r\nflop\r\n");

    CHandLog broken;
    // Opening in a folder that does not exist fails, and every later write then reports false.
    EXPECT_FALSE(broken.Open(folder.File("missing/ClientLog.txt")));
    EXPECT_FALSE(broken.WriteLine("lost\n"));
    EXPECT_FALSE(broken.WriteLine("lost\n")) << "writes are skipped, never through a failed handle";
}

class ChipsDialogTest : public SmallPiecesTest
{
protected:
    void SetUp() override
    {
        // Every body the dialog sends is copied into sent, and the call returns sendResult, which
        // a test can set to -1 to make the send fail.
        dialog.SetSender([this](const void* body, int length) {
            sent.emplace_back(static_cast<const char*>(body), static_cast<const char*>(body) + length);
            return sendResult;
        });
    }
    QLineEdit* Edit(int id) { return FindControl<QLineEdit>(&dialog, id); }
    void Confirm(const QString& amount)
    {
        Edit(CQuestChipsDialog::IDC_AMOUNT)->setText(amount);
        QTest::mouseClick(FindControl<QPushButton>(&dialog, CQuestChipsDialog::IDC_OK), Qt::LeftButton);
    }
    // Copies the start of one sent body into a MsgBuyChips; -999 flags a body of another message
    // type.
    int SentAmount(size_t i) const
    {
        MsgBuyChips request;
        std::memcpy(&request, sent[i].data(), sizeof(request));
        return request.type == MSG_BUY_CHIPS ? request.amount : -999;
    }

    CScriptedMessageBoxes boxes;
    CQuestChipsDialog dialog;
    std::vector<std::vector<char>> sent;
    int sendResult = 8;
};

TEST_F(ChipsDialogTest, ProposesTheBankrollUpTo200)
{
    EXPECT_EQ(dialog.windowTitle(), "Chips in this table");
    // The proposed amount is the bankroll capped at 200: 150 stays 150, 5000 becomes 200, 200
    // stays 200 and 0 stays 0.
    const std::pair<int, int> cases[] = {{150, 150}, {5000, 200}, {200, 200}, {0, 0}};
    for (auto [bankroll, proposed] : cases) {
        dialog.SetBankroll(bankroll);
        EXPECT_EQ(dialog.m_amount, proposed) << bankroll;
        EXPECT_EQ(Edit(CQuestChipsDialog::IDC_AMOUNT)->text().toInt(), proposed);
        EXPECT_EQ(Edit(CQuestChipsDialog::IDC_BANKROLL)->text().toInt(), bankroll);
        EXPECT_TRUE(Edit(CQuestChipsDialog::IDC_BANKROLL)->isReadOnly());
    }
}

TEST_F(ChipsDialogTest, AnAmountUpToTheBankrollIsSent)
{
    dialog.SetBankroll(150);
    dialog.show();
    Confirm("150");
    ASSERT_EQ(sent.size(), 1u);
    // One request of 8 bytes carrying 150 went out, m_sent is 1 and the dialog was accepted.
    EXPECT_EQ(sent[0].size(), 8u);
    EXPECT_EQ(SentAmount(0), 150);
    EXPECT_EQ(dialog.m_sent, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(ChipsDialogTest, RefusedAmountsSendNothingAndKeepTheDialogOpen)
{
    dialog.SetBankroll(150);
    dialog.show();
    // Amounts above the bankroll, below 1, not a number, or too large for an int are each refused
    // with a box of their own.
    const std::pair<const char*, const char*> cases[] = {
        {"151", "Error,the number exceeds your bankroll"},
        {"0", "Error,the number must be at least 1"},
        {"-20", "Error,the number must be at least 1"},
        {"ten", "Error,please enter a whole number of chips"},
        {"99999999999", "Error,please enter a whole number of chips"},
    };
    for (auto [amount, text] : cases) {
        boxes.Clear();
        Confirm(amount);
        ASSERT_EQ(boxes.Shown().size(), 1u) << amount;
        EXPECT_EQ(boxes.Shown()[0].text, text);
        EXPECT_EQ(boxes.Shown()[0].caption, "Error");
        EXPECT_EQ(boxes.Shown()[0].icon, MB_ICON_ERROR);
        EXPECT_TRUE(dialog.isVisible()) << amount;
    }
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(dialog.m_sent, 0);

    dialog.SetBankroll(0);
    Confirm("0");
    // Even the 0 proposed for a bankroll of 0 is not sent.
    EXPECT_TRUE(sent.empty()) << "a bankroll of 0 buys nothing";
}

TEST_F(ChipsDialogTest, CancelAndAFailedSendLeaveSentAtZero)
{
    dialog.SetBankroll(500);
    dialog.show();
    QTest::mouseClick(FindControl<QPushButton>(&dialog, CQuestChipsDialog::IDC_CANCEL), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(dialog.m_sent, 0);

    // A negative send result counts as a failed send: the body was handed over, but m_sent stays
    // 0.
    sendResult = -1;
    dialog.show();
    Confirm("100");
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(dialog.m_sent, 0) << "the window does not wait for a reply to a request that did not go out";
}

} // namespace
