// The table window under a flood of chat lines from its server: every record of the hand that arrives among
// them is handled, and the chat list ends with the latest lines. How soon the records are handled is a speed
// figure of bench/ChatFloodBench.
#include "client/table/TableWindowDlg.h"

#include <QListWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ControlId.h"
#include "platform/ui/UiServices.h"
#include "tests/support/ChatFlood.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WindowDriver.h"

namespace {

class ChatFloodTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureQtApp();
        SetUiPauseScale(0.0);
        CTableWindowDlg::SetAssetFolder(KELVANE_RUNTIME_DIR);
        CTableWindowDlg::SetHandLogPath((m_folder.Path() / "ClientLog.txt").string());
    }
    void TearDown() override
    {
        m_flood.Close();
        SetUiPauseScale(1.0);
    }

    CTempFolder m_folder;
    CChatFlood m_flood;
};

std::string Text(const std::vector<int>& waits)
{
    std::string text;
    for (int wait : waits)
        text += std::to_string(wait) + " ";
    return text;
}

} // namespace

TEST_F(ChatFloodTest, TableRecordsAmongFiveThousandChatLinesASecondAreAllHandledAndTheChatEndsWithTheLatest)
{
    const CChatFlood::SResult flood = m_flood.Run();
    // Every record of the hand was handled, in the order sent (the request maximum numbers them).
    for (size_t k = 0; k < flood.waits.size(); ++k)
        EXPECT_GE(flood.waits[k], 0) << "record " << k + 1 << " of the hand was never handled";
    std::printf("waits of the hand's records in ms: %s\n", Text(flood.waits).c_str());

    // Nothing of the chat is lost at its end: the list shows the latest lines, the last one last.
    CTableWindowDlg* window = m_flood.Window();
    ASSERT_NE(window, nullptr);
    ASSERT_GT(flood.lines, CChatFlood::LINES_PER_SECOND);
    const std::string last = "flood: line " + std::to_string(flood.lines - 1);
    auto* list = FindControl<QListWidget>(window, CTableWindowDlg::IDC_CHAT_LIST);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(PumpUntil(
        [&] { return list->count() > 0 && list->item(list->count() - 1)->text().toStdString() == last; },
        120000));
    EXPECT_LE(list->count(), CTableWindowDlg::CHAT_LIST_LINES);
    EXPECT_EQ(list->item(0)->text().toStdString(),
              "flood: line " + std::to_string(flood.lines - list->count()));
    EXPECT_EQ(window->Model().ChatLines().back(), last);
}
