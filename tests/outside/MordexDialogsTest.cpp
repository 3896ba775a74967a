// The dialogs of the real "libMordex.so", opened through the programs' own calls, edited by their
// controls and accepted; the files in the working directory show the result.

#include "outside/ConfigLibrary.h"
#include "outside/Mordex/Dialogs.h"
#include "platform/base/IniFile.h"
#include "platform/base/SharedLibrary.h"
#include "services/UserSystem.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <filesystem>
#include <gtest/gtest.h>

#include "tests/outside/ModalScript.h"
#include "tests/outside/MordexTestSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/TestDatabase.h"

#ifndef KELVANE_MORDEX_DIR
#error "KELVANE_MORDEX_DIR must name the folder of libMordex.so"
#endif

using namespace MordexIds;

namespace {
// Finds the control with this id; when it is absent, a non-fatal failure names the id and null is
// returned.
template <typename T> T* Control(QWidget* dialog, int id)
{
    T* control = FindControl<T>(dialog, id);
    EXPECT_NE(nullptr, control) << "control " << id;
    return control;
}

// Each test runs with the sample folder as the working directory, because the library reads and
// writes its settings files by relative name.
class MordexDialogsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureQtApp();
        // Kept so TearDown can return to it.
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_sample.Folder());
        // Loads the real built library, not the partial test one.
        CSharedLibrary::SetDefaultFolder(KELVANE_MORDEX_DIR);
    }
    void TearDown() override
    {
        // Restored before the fixture is destroyed, so the working directory does not stay inside
        // the temporary folder that m_sample owns.
        std::filesystem::current_path(m_previous);
        CSharedLibrary::SetDefaultFolder("");
    }

    // Built before SetUp runs, so the sample copies exist when SetUp switches into the folder.
    CSampleFolder m_sample;
    std::filesystem::path m_previous;
};
} // namespace

TEST_F(MordexDialogsTest, SetServerIPPortWritesTheLogOnAddress)
{
    CModalScript script;
    // The step runs once the active modal dialog has this title; a plain Click is enough because
    // OK opens no further dialog.
    script.Then("Log-on Server Address", [](QWidget* dialog) {
        EXPECT_EQ("127.0.0.1", Control<QLineEdit>(dialog, LOGIN_ADDRESS)->text().toStdString());
        Control<QLineEdit>(dialog, LOGIN_ADDRESS)->setText("10.0.0.5");
        Control<QSpinBox>(dialog, LOGIN_PORT)->setValue(9100);
        CModalScript::Click(dialog, OK);
    });
    // Started right before the blocking call, which only returns once the dialog closes.
    script.Start();
    CConfigLibrary::SetServerIPPort(nullptr);
    // False if no dialog with that title appeared or the time bound passed.
    EXPECT_TRUE(script.AllDone());
    CIniFile settings("servercfg.ini");
    EXPECT_EQ("10.0.0.5", settings.GetString("LoginServer", "ipaddress"));
    EXPECT_EQ(9100, settings.GetInt("LoginServer", "ipport"));
}

TEST_F(MordexDialogsTest, GameSettingsWritesTheTablePauses)
{
    CModalScript script;
    script.Then("Game Settings", [](QWidget* dialog) {
        Control<QSpinBox>(dialog, GAME_SPEED)->setValue(2);
        Control<QSpinBox>(dialog, TIMEOUT_SECONDS)->setValue(45);
        CModalScript::Click(dialog, OK);
    });
    script.Start();
    CConfigLibrary::GameSettings(nullptr);
    EXPECT_TRUE(script.AllDone());
    CIniFile settings("servercfg.ini");
    EXPECT_EQ(2, settings.GetInt("GameSettings", "gamespeed"));
    // The remind value was not touched, so it keeps the sample's 20.
    EXPECT_EQ(20, settings.GetInt("GameSettings", "remindseconds"));
    EXPECT_EQ(45, settings.GetInt("GameSettings", "timeoutsseconds"));
}

TEST_F(MordexDialogsTest, AFileThatCannotBeWrittenKeepsTheDialogOpenAndTheFileAsItWas)
{
    std::string before = m_sample.Read("servercfg.ini");
    // A read-only file makes the save fail.
    m_sample.MakeReadOnly("servercfg.ini");
    bool stayedOpen = false;
    CModalScript script;
    script.Then("Game Settings", [&](QWidget* dialog) {
        Control<QSpinBox>(dialog, GAME_SPEED)->setValue(4);
        CModalScript::Click(dialog, OK);
        // Checked right after OK: a failed write must leave the dialog visible.
        stayedOpen = dialog->isVisible();
        // Cancel closes the dialog so the blocking call can return.
        CModalScript::Click(dialog, CANCEL);
    });
    script.Start();
    CConfigLibrary::GameSettings(nullptr);
    EXPECT_TRUE(script.AllDone());
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(before, m_sample.Read("servercfg.ini"));

    // A game server file that cannot be read opens no dialog at all.
    std::filesystem::remove("Ostrel.dml");
    // A short bound, because no dialog is expected; the cancel step only matters if one opens
    // anyway.
    CModalScript none(500);
    none.Then("Game Server", [](QWidget* dialog) { CModalScript::Click(dialog, CANCEL); });
    none.Start();
    CConfigLibrary::EditGameServer(nullptr);
    // The call must not create the file again.
    EXPECT_FALSE(std::filesystem::exists("Ostrel.dml"));
}

TEST_F(MordexDialogsTest, EditGameServerWritesTheServerAttributesAndAnInvalidOneKeepsTheDialogOpen)
{
    std::string before = m_sample.Read("Ostrel.dml");
    CModalScript script;
    script.Then("Game Server", [](QWidget* dialog) {
        // 0.0.0.0 is refused: the dialog stays open with a box.
        Control<QLineEdit>(dialog, SERVER_IP)->setText("0.0.0.0");
        CModalScript::Click(dialog, OK);
        EXPECT_TRUE(dialog->isVisible());
        Control<QLineEdit>(dialog, SERVER_IP)->setText("10.20.30.40");
        // A valid address is accepted, and this OK closes the dialog.
        CModalScript::Click(dialog, OK);
    });
    script.Start();
    CConfigLibrary::EditGameServer(nullptr);
    EXPECT_TRUE(script.AllDone());
    // Only the IP element changes; the rest of the file stays byte for byte.
    EXPECT_EQ(ReplacedOnce(before, "<IP>127.0.0.1</IP>", "<IP>10.20.30.40</IP>"),
              m_sample.Read("Ostrel.dml"));
    // After a valid address is saved, the address check passes.
    EXPECT_EQ(1, CConfigLibrary::CheckLoginServerAndGameServerIp(nullptr));
}

TEST_F(MordexDialogsTest, CheckLoginServerAndGameServerIpReportsAnUnsetAddress)
{
    EXPECT_EQ(1, CConfigLibrary::CheckLoginServerAndGameServerIp(nullptr));
    // An all-zero game server address makes the check return 0.
    m_sample.Write("Ostrel.dml",
                   ReplacedOnce(m_sample.Read("Ostrel.dml"), "<IP>127.0.0.1</IP>", "<IP>0.0.0.0</IP>"));
    EXPECT_EQ(0, CConfigLibrary::CheckLoginServerAndGameServerIp(nullptr));
}

TEST_F(MordexDialogsTest, EditAllTableEditsATableThroughTheTableDialog)
{
    CModalScript script;
    // The three steps run in order: the list, the nested table dialog, then the list again.
    script
        .Then("Tables",
              [](QWidget* dialog) {
                  auto* list = Control<QTableWidget>(dialog, TABLES_LIST);
                  EXPECT_EQ(3, list->rowCount());
                  // Row 2 is the third table, whose id is 3 as checked in the next step.
                  list->selectRow(2);
                  // ClickLater, because Edit opens a nested modal dialog and this step must return
                  // before that dialog's loop starts.
                  CModalScript::ClickLater(dialog, TABLES_EDIT);
              })
        .Then("Table Setting",
              [](QWidget* dialog) {
                  EXPECT_EQ(3, Control<QSpinBox>(dialog, TABLE_ID)->value());
                  Control<QSpinBox>(dialog, TABLE_LOW_LIMIT)->setValue(150);
                  CModalScript::Click(dialog, OK);
              })
        .Then("Tables", [](QWidget* dialog) {
            // Column 3 of the list shows the new low limit once the nested dialog closes.
            EXPECT_EQ("150", Control<QTableWidget>(dialog, TABLES_LIST)->item(2, 3)->text().toStdString());
            // The file is written only on this outer OK.
            CModalScript::Click(dialog, OK);
        });
    std::string before = m_sample.Read("Ostrel.dml");
    script.Start();
    CConfigLibrary::EditAllTable(nullptr);
    EXPECT_TRUE(script.AllDone());
    EXPECT_EQ(
        ReplacedOnce(before, "<LowLimitNumber>100</LowLimitNumber>", "<LowLimitNumber>150</LowLimitNumber>"),
        m_sample.Read("Ostrel.dml"));
}

TEST_F(MordexDialogsTest, EditRandomMockPlayerEditsAPlayerOfAGroup)
{
    CModalScript script;
    script.Then("Computer Players", [](QWidget* dialog) {
        auto* players = Control<QTableWidget>(dialog, GROUP_PLAYERS);
        ASSERT_EQ(4, players->rowCount());
        EXPECT_EQ("Bruno", players->item(1, 0)->text().toStdString());
        // Editing the cell directly is enough for the dialog to store the new name.
        players->item(1, 0)->setText("Bruno B");
        CModalScript::Click(dialog, OK);
    });
    std::string before = m_sample.Read("ComputerPlayerconfig.dml");
    script.Start();
    CConfigLibrary::EditRandomMockPlayer(nullptr);
    EXPECT_TRUE(script.AllDone());
    EXPECT_EQ(ReplacedOnce(before, "PlayerName=\"Bruno\"", "PlayerName=\"Bruno B\""),
              m_sample.Read("ComputerPlayerconfig.dml"));
}

TEST_F(MordexDialogsTest, UserSettingAddsAUserWithABank)
{
    // Creates the account database that UserSetting opens and that is read below as "game.ptf".
    ASSERT_TRUE(CTestDatabase::MakeDatabase(m_sample.Folder()));
    CModalScript script;
    script.Then("Users", [](QWidget* dialog) {
        EXPECT_EQ(0, Control<QTableWidget>(dialog, ACCOUNTS_LIST)->rowCount());
        Control<QLineEdit>(dialog, ACCOUNT_NAME)->setText("carol");
        Control<QLineEdit>(dialog, ACCOUNT_PASSWORD)->setText("pass word");
        Control<QSpinBox>(dialog, ACCOUNT_BANK)->setValue(2500);
        // Add updates the list at once, before the dialog closes.
        CModalScript::Click(dialog, ACCOUNT_ADD);
        auto* list = Control<QTableWidget>(dialog, ACCOUNTS_LIST);
        ASSERT_EQ(1, list->rowCount());
        EXPECT_EQ("carol", list->item(0, 0)->text().toStdString());
        EXPECT_EQ("2500", list->item(0, 1)->text().toStdString());
        // Closing with Cancel still keeps the account, so Add writes it immediately and not on OK.
        CModalScript::Click(dialog, CANCEL);
    });
    script.Start();
    CConfigLibrary::UserSetting(nullptr);
    EXPECT_TRUE(script.AllDone());

    CADODatabase database;
    ASSERT_TRUE(database.Open("game.ptf"));
    CUserSystem users(&database);
    int sex = 0;
    std::string photo;
    // A positive result means the stored password accepts a log-on.
    EXPECT_GT(users.CheckLogon("carol", "pass word", sex, photo), 0);
}

TEST_F(MordexDialogsTest, ShowAboutDlgShowsBothTexts)
{
    CModalScript script;
    script.Then("About", [](QWidget* dialog) {
        EXPECT_EQ("Kelvane server", Control<QLabel>(dialog, ABOUT_TEXT)->text().toStdString());
        EXPECT_EQ("Doderoduzo home edition v1.80",
                  Control<QLabel>(dialog, ABOUT_PRODUCT)->text().toStdString());
        CModalScript::Click(dialog, OK);
    });
    script.Start();
    CConfigLibrary::ShowAboutDlg(nullptr, "Kelvane server", "Doderoduzo home edition v1.80");
    EXPECT_TRUE(script.AllDone());
}

TEST_F(MordexDialogsTest, EditTableHandsBackTheEditedTable)
{
    GameDeskRecord table;
    table.id = 1;
    std::snprintf(table.name, sizeof(table.name), "Home table");
    table.lowLimitNumber = 10;
    table.mockPlayerType = 2;
    table.maxMockPlayer = 1;
    // One computer player at seat 3, so seat 0 is still free.
    table.mockPlayers.resize(1);
    table.mockPlayers[0].seatNumber = 3;
    std::snprintf(table.mockPlayers[0].playerName, sizeof(table.mockPlayers[0].playerName), "Elena");

    CModalScript script;
    script.Then("Table Setting", [](QWidget* dialog) {
        Control<QLineEdit>(dialog, TABLE_NAME)->setText("Home table 2");
        // Index 2 comes back as limitType 3.
        Control<QComboBox>(dialog, TABLE_LIMIT_TYPE)->setCurrentIndex(2);
        CModalScript::Click(dialog, TABLE_ADD_PLAYER);
        auto* players = Control<QTableWidget>(dialog, TABLE_PLAYERS);
        ASSERT_EQ(2, players->rowCount());
        // The new row takes the lowest free seat, 0, because seat 3 is taken.
        EXPECT_EQ("0", players->item(1, 0)->text().toStdString()); // the first free seat
        players->item(1, 1)->setText("Pablo");
        CModalScript::Click(dialog, OK);
    });
    script.Start();
    GameDeskRecord edited;
    // 1 means the dialog was accepted and edited holds the result.
    ASSERT_EQ(1, CConfigLibrary::EditTable(nullptr, table, nullptr, edited));
    EXPECT_TRUE(script.AllDone());
    EXPECT_STREQ("Home table 2", edited.name);
    EXPECT_EQ(3, edited.limitType);
    ASSERT_EQ(2u, edited.mockPlayers.size());
    EXPECT_STREQ("Elena", edited.mockPlayers[0].playerName);
    EXPECT_STREQ("Pablo", edited.mockPlayers[1].playerName);

    // Cancel hands nothing back.
    CModalScript cancel;
    cancel.Then("Table Setting", [](QWidget* dialog) { CModalScript::Click(dialog, CANCEL); });
    cancel.Start();
    GameDeskRecord untouched;
    // Cancel returns 0.
    EXPECT_EQ(0, CConfigLibrary::EditTable(nullptr, table, nullptr, untouched));
    EXPECT_TRUE(cancel.AllDone());
}
