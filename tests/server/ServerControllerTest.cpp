// The console's start, stop and close logic against fake parts: what a start, a failed start, a declined
// stop and a close do, in which order, and what the button shows meanwhile.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/UiServices.h"
#include "server/ServerController.h"
#include "tests/support/QtApp.h"

namespace {

class CFakeParts : public CServerParts
{
public:
    bool HasLogonSide() const override { return m_logonSide; }
    void CreateLogonSide() override
    {
        Call("CreateLogonSide");
        m_logonSide = true;
        m_failure = logonSideFailure;
    }
    bool IsDatabaseLinked() const override { return m_linked; }
    int ConnectToDatabase() override
    {
        Call("ConnectToDatabase");
        // Kept records stored in steps while the window waits: the controller is told after each.
        for (const std::pair<int, int>& step : keptSteps) {
            m_kept = step;
            ConnectPass();
        }
        m_kept = {0, 0};
        m_linked = connectResult >= 1;
        return connectResult;
    }
    bool GetKeptProgress(int& stored, int& records) const override
    {
        stored = m_kept.first;
        records = m_kept.second;
        return records > 0;
    }
    std::string LinkFailureText(int result) const override
    {
        return result == refusedResult ? refusalText : std::string();
    }
    void StartTables() override
    {
        Call("StartTables");
        m_failure = tablesFailure;
    }
    std::string PortFailures() const override { return m_failure; }
    void AbandonStart() override
    {
        Call("AbandonStart");
        m_failure.clear();
        if (logonSideFailure.empty())
            return;
        m_logonSide = false;
        logonSideFailure.clear();
    }
    void StopTablesAfterHand() override { Call("StopTablesAfterHand"); }
    void StopAccepting() override { Call("StopAccepting"); }
    void HaltTables() override { Call("HaltTables"); }
    void StopManager() override { Call("StopManager"); }
    bool HasManagerEnded() const override { return managerPolls-- <= 0; }
    void RemoveManagedPlayers() override { Call("RemoveManagedPlayers"); }
    void StopComputerPlayers() override { Call("StopComputerPlayers"); }
    std::string EndGameRun() override
    {
        Call("EndGameRun");
        return notStoredText;
    }
    bool RecordsLost() const override { return recordsLost; }
    void StopServerThreads() override { Call("StopServerThreads"); }
    void DeleteLogonSide() override { Call("DeleteLogonSide"); }
    void DeleteGameSide() override { Call("DeleteGameSide"); }

    int Count(const std::string& name) const
    {
        int n = 0;
        for (const std::string& call : calls)
            n += call == name ? 1 : 0;
        return n;
    }
    void Call(const std::string& name) { calls.push_back(name); }

    std::vector<std::string> calls;
    int connectResult = 1;
    // The kept records stored, of how many, at each look during the connect.
    std::vector<std::pair<int, int>> keptSteps;
    // The link failure that has a text of its own, and the text.
    int refusedResult = -3;
    std::string refusalText;
    // The box text of ports that do not listen after the log-on side was made, or after the tables started.
    std::string logonSideFailure;
    std::string tablesFailure;
    // Answers "not ended" this many times.
    mutable int managerPolls = 0;
    // What the end of the game server's run tells the operator, and whether those records are lost.
    std::string notStoredText;
    bool recordsLost = false;

private:
    std::pair<int, int> m_kept{0, 0};
    std::string m_failure;
    bool m_logonSide = false;
    bool m_linked = false;
};

class ServerControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureQtApp();
        m_controller.SetPause([this](int ms) {
            m_pauses.push_back(ms);
            m_parts.Call("Pause " + std::to_string(ms));
        });
        m_controller.SetTimer([this](int ms, std::function<void()> fn) { m_timers.push_back({ms, fn}); });
        m_controller.SetAnimation([this](bool play) { m_animation.push_back(play); });
    }

    // Runs the timers set so far, in order, and returns their times.
    std::vector<int> RunTimers()
    {
        std::vector<int> times;
        while (!m_timers.empty()) {
            auto timer = m_timers.front();
            m_timers.erase(m_timers.begin());
            times.push_back(timer.first);
            timer.second();
        }
        return times;
    }

    CScriptedMessageBoxes m_boxes;
    CFakeParts m_parts;
    CServerController m_controller{m_parts};
    std::vector<int> m_pauses;
    std::vector<std::pair<int, std::function<void()>>> m_timers;
    std::vector<bool> m_animation;
};

} // namespace

TEST_F(ServerControllerTest, StartWaitsThirteenSecondsThenOffersTheStop)
{
    EXPECT_EQ(m_controller.ButtonCaption(), "Start");
    EXPECT_EQ(m_controller.Toggle(), 0);
    EXPECT_TRUE(m_controller.IsRunning());
    EXPECT_EQ(m_parts.calls,
              (std::vector<std::string>{"CreateLogonSide", "Pause 100", "ConnectToDatabase", "StartTables"}));
    EXPECT_EQ(m_controller.ButtonCaption(), "Waiting");
    EXPECT_FALSE(m_controller.ButtonEnabled());
    EXPECT_EQ(m_animation, std::vector<bool>{true});
    // A click while the button waits does nothing.
    EXPECT_EQ(m_controller.Toggle(), 0);
    EXPECT_EQ(m_parts.Count("StartTables"), 1);
    EXPECT_EQ(RunTimers(), (std::vector<int>{10000, 3000}));
    EXPECT_EQ(m_controller.ButtonCaption(), "Stop Server");
    EXPECT_TRUE(m_controller.ButtonEnabled());
    EXPECT_TRUE(m_boxes.Shown().empty());
}

TEST_F(ServerControllerTest, AFailedConnectionLeavesItStoppedAndASecondStartMakesNoSecondLogonSide)
{
    m_parts.connectResult = -2;
    EXPECT_EQ(m_controller.Toggle(), 1);
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, CServerController::CONNECT_ERROR);
    EXPECT_EQ(m_boxes.Shown()[0].caption, "error");
    EXPECT_EQ(m_boxes.Shown()[0].icon, MB_ICON_ERROR);
    EXPECT_FALSE(m_controller.IsRunning());
    EXPECT_EQ(m_controller.ButtonCaption(), "Start");
    EXPECT_TRUE(m_controller.ButtonEnabled());
    EXPECT_TRUE(m_timers.empty());
    EXPECT_TRUE(m_animation.empty());

    m_parts.connectResult = 1;
    EXPECT_EQ(m_controller.Toggle(), 0);
    EXPECT_EQ(m_parts.Count("CreateLogonSide"), 1);
    EXPECT_EQ(m_parts.Count("ConnectToDatabase"), 2);
    EXPECT_EQ(m_parts.Count("StartTables"), 1);
    EXPECT_TRUE(m_controller.IsRunning());
}

TEST_F(ServerControllerTest, ALinkTheDatabaseServerRefusedFailsTheStartWithItsOwnText)
{
    m_parts.refusalText =
        "The server cannot start: a game server named T at 127.0.0.1:9000 is already linked to that "
        "database server.";
    struct Case
    {
        int result;
        std::string text;
    };
    const Case cases[] = {{-3, m_parts.refusalText}, {-4, CServerController::CONNECT_ERROR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        m_boxes.Clear();
        m_parts.connectResult = c.result;
        EXPECT_EQ(m_controller.Toggle(), 1);
        ASSERT_EQ(m_boxes.Shown().size(), 1u);
        EXPECT_EQ(m_boxes.Shown()[0].text, c.text);
        EXPECT_EQ(m_boxes.Shown()[0].caption, "error");
        EXPECT_FALSE(m_controller.IsRunning());
        EXPECT_EQ(m_controller.ButtonCaption(), "Start");
        EXPECT_EQ(m_parts.Count("StartTables"), 0);
    }
}

TEST_F(ServerControllerTest, APortThatCannotListenFailsTheStartAsAWholeAndTheNextStartTriesAgain)
{
    struct Case
    {
        const char* what;
        bool logonSide;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"log-on side", true, {"CreateLogonSide", "Pause 100", "AbandonStart"}},
        {"tables",
         false,
         {"CreateLogonSide", "Pause 100", "ConnectToDatabase", "StartTables", "AbandonStart"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFakeParts parts;
        CServerController controller(parts);
        controller.SetPause([&parts](int ms) { parts.Call("Pause " + std::to_string(ms)); });
        controller.SetTimer([](int, std::function<void()>) {});
        std::vector<bool> animation;
        controller.SetAnimation([&animation](bool play) { animation.push_back(play); });
        const std::string text = "The server cannot start.\nThe game port 9000 cannot be opened: in use.";
        (c.logonSide ? parts.logonSideFailure : parts.tablesFailure) = text;
        m_boxes.Clear();
        EXPECT_EQ(controller.Toggle(), 1);
        EXPECT_EQ(parts.calls, c.calls);
        ASSERT_EQ(m_boxes.Shown().size(), 1u);
        EXPECT_EQ(m_boxes.Shown()[0].text, text);
        EXPECT_EQ(m_boxes.Shown()[0].icon, MB_ICON_ERROR);
        EXPECT_TRUE(controller.PortsFailed());
        EXPECT_FALSE(controller.IsRunning());
        EXPECT_EQ(controller.ButtonCaption(), "Start");
        EXPECT_TRUE(controller.ButtonEnabled());
        EXPECT_TRUE(animation.empty());

        // The port is free now: the next click starts, making again what the failed start let go.
        parts.tablesFailure.clear();
        parts.calls.clear();
        EXPECT_EQ(controller.Toggle(), 0);
        EXPECT_TRUE(controller.IsRunning());
        EXPECT_FALSE(controller.PortsFailed());
        EXPECT_EQ(parts.Count("CreateLogonSide"), c.logonSide ? 1 : 0);
        EXPECT_EQ(parts.Count("StartTables"), 1);
        EXPECT_EQ(m_boxes.Shown().size(), 1u);
    }
}

TEST_F(ServerControllerTest, ADeclinedStopChangesNothingAndAStartAfterAStopResumesTheTables)
{
    m_controller.Toggle();
    RunTimers();
    m_boxes.Answer(ID_NO);
    EXPECT_EQ(m_controller.Toggle(), 0);
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, CServerController::STOP_QUESTION);
    EXPECT_EQ(m_boxes.Shown()[0].caption, "Stop server");
    EXPECT_EQ(m_boxes.Shown()[0].defaultButton, ID_NO);
    EXPECT_TRUE(m_controller.IsRunning());
    EXPECT_EQ(m_controller.ButtonCaption(), "Stop Server");
    EXPECT_TRUE(m_controller.ButtonEnabled());
    EXPECT_TRUE(m_timers.empty());
    EXPECT_EQ(m_parts.Count("StopTablesAfterHand"), 0);

    m_boxes.Answer(ID_YES);
    EXPECT_EQ(m_controller.Toggle(), 0);
    EXPECT_FALSE(m_controller.IsRunning());
    EXPECT_EQ(m_parts.Count("StopTablesAfterHand"), 1);
    EXPECT_EQ(m_animation, (std::vector<bool>{true, false}));
    EXPECT_EQ(m_controller.ButtonCaption(), "Waiting");
    RunTimers();
    EXPECT_EQ(m_controller.ButtonCaption(), "Start Server");

    // The link stays: the start after a stop starts the tables again without connecting.
    EXPECT_EQ(m_controller.Toggle(), 0);
    EXPECT_EQ(m_parts.Count("StartTables"), 2);
    EXPECT_EQ(m_parts.Count("ConnectToDatabase"), 1);
    EXPECT_EQ(m_parts.Count("CreateLogonSide"), 1);
    EXPECT_TRUE(m_controller.IsRunning());
}

TEST_F(ServerControllerTest, CloseRunsInOrderAfterTheQuestion)
{
    m_controller.Toggle();
    m_parts.calls.clear();
    m_boxes.Answer(ID_NO);
    EXPECT_FALSE(m_controller.Close(true));
    EXPECT_TRUE(m_parts.calls.empty());
    EXPECT_FALSE(m_controller.IsClosed());
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, CServerController::CLOSE_QUESTION);
    EXPECT_EQ(m_boxes.Shown()[0].caption, "Close");
    EXPECT_EQ(m_boxes.Shown()[0].defaultButton, ID_NO);

    m_parts.managerPolls = 3;
    m_boxes.Answer(ID_YES);
    EXPECT_TRUE(m_controller.Close(true));
    EXPECT_TRUE(m_controller.IsClosed());
    EXPECT_EQ(m_parts.calls, (std::vector<std::string>{
                                 "StopAccepting", "HaltTables", "StopManager", "Pause 100", "Pause 100",
                                 "Pause 100", "RemoveManagedPlayers", "StopComputerPlayers", "Pause 2000",
                                 "EndGameRun", "StopServerThreads", "DeleteLogonSide", "DeleteGameSide"}));
    // Every record was stored: nothing more is shown.
    EXPECT_EQ(m_boxes.Shown().size(), 2u);
    EXPECT_FALSE(m_controller.IsRunning());
    EXPECT_EQ(m_animation.back(), false);
    // Nothing runs twice, and nothing starts once closed.
    m_parts.calls.clear();
    EXPECT_TRUE(m_controller.Close(true));
    EXPECT_EQ(m_controller.Toggle(), 0);
    EXPECT_TRUE(m_parts.calls.empty());
}

TEST_F(ServerControllerTest, ASignalClosesWithoutTheQuestionAndTheManagerWaitIsBounded)
{
    m_parts.managerPolls = 1000;
    EXPECT_TRUE(m_controller.Close(false));
    EXPECT_TRUE(m_boxes.Shown().empty());
    EXPECT_EQ(m_parts.Count("Pause 100"), CServerController::MANAGER_WAIT_STEPS);
    EXPECT_EQ(m_parts.calls.back(), "DeleteGameSide");
}

TEST_F(ServerControllerTest, ACloseDuringAPauseOfTheStartIsNotUndone)
{
    // The close arrives while the start pauses (a signal, or the window's close box).
    m_controller.SetPause([this](int ms) {
        m_parts.Call("Pause " + std::to_string(ms));
        if (ms == CServerController::TOGGLE_PAUSE_MS && !m_controller.IsClosing())
            m_controller.Close(false);
    });
    EXPECT_EQ(m_controller.Toggle(), 0);
    EXPECT_TRUE(m_controller.IsClosed());
    EXPECT_EQ(m_parts.Count("ConnectToDatabase"), 0);
    EXPECT_EQ(m_parts.Count("StartTables"), 0);
    EXPECT_FALSE(m_controller.IsRunning());
}

// What the end of the game server's run could not have stored is told: as a box to an operator who closed the
// window, as a line when the close came from a signal. The close goes on either way.
TEST_F(ServerControllerTest, RecordsTheCloseCouldNotHaveStoredAreToldAndTheCloseGoesOn)
{
    m_parts.notStoredText = "3 records kept";
    m_boxes.Answer(ID_YES);
    EXPECT_TRUE(m_controller.Close(true));
    ASSERT_EQ(m_boxes.Shown().size(), 2u);
    EXPECT_EQ(m_boxes.Shown()[1].text, "3 records kept");
    EXPECT_EQ(m_boxes.Shown()[1].caption, "Close");
    EXPECT_EQ(m_boxes.Shown()[1].icon, MB_ICON_WARNING);
    EXPECT_EQ(m_parts.calls.back(), "DeleteGameSide");
    EXPECT_FALSE(m_controller.RecordsLost());

    CFakeParts signalled;
    signalled.notStoredText = "3 records kept";
    CServerController controller(signalled);
    controller.SetPause([](int) {});
    const size_t shown = m_boxes.Shown().size();
    EXPECT_TRUE(controller.Close(false));
    EXPECT_EQ(m_boxes.Shown().size(), shown) << "no box waits for an answer nobody gives";
    EXPECT_EQ(signalled.calls.back(), "DeleteGameSide");

    // Records that could not be kept either are lost: the box says so as an error, and the controller
    // remembers it for the program's exit status.
    CFakeParts losing;
    losing.notStoredText = "3 records lost";
    losing.recordsLost = true;
    CServerController lost(losing);
    lost.SetPause([](int) {});
    m_boxes.Answer(ID_YES);
    EXPECT_TRUE(lost.Close(true));
    ASSERT_EQ(m_boxes.Shown().size(), shown + 2);
    EXPECT_EQ(m_boxes.Shown().back().text, "3 records lost");
    EXPECT_EQ(m_boxes.Shown().back().icon, MB_ICON_ERROR);
    EXPECT_TRUE(lost.RecordsLost());
}

// A start that delivers the records a closed run kept says on its button how many are stored so far, and
// the button says what it said before once the connect has ended, whatever its result.
TEST_F(ServerControllerTest, WhileAStartDeliversKeptRecordsTheButtonSaysHowManyAreStored)
{
    std::vector<std::string> captions;
    m_controller.SetChanged([&] { captions.push_back(m_controller.ButtonCaption()); });
    m_parts.keptSteps = {{0, 9001}, {2390, 9001}, {2390, 9001}, {8390, 9001}};
    m_parts.connectResult = -5;
    EXPECT_EQ(m_controller.Toggle(), 1);
    EXPECT_FALSE(m_controller.IsRunning());
    EXPECT_EQ(captions,
              (std::vector<std::string>{"Stored 0/9001", "Stored 2390/9001", "Stored 8390/9001", "Start"}));
    EXPECT_EQ(m_controller.ButtonCaption(), "Start");
}
