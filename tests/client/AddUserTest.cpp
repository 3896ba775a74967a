/*
 * Drives the add-user dialog as a user would, typing a name into its edit box and clicking OK,
 * then checks the result three ways: the dialog's added flag, the user names read back from the
 * database file, and the message boxes recorded by the scripted box fixture. The fixture sets the
 * UI pause scale to zero so the dialog's pause after an add costs no time, and TearDown puts it
 * back to one. Each test gets a fresh test database and box recorder, so the user list starts
 * empty and no box has been shown.
 */
#include "client/dialogs/AddUser.h"

#include "platform/ui/ControlId.h"
#include "platform/ui/UiServices.h"
#include "services/DataOperation.h"

#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "client/single/LocalServers.h"
#include "platform/base/Sleeper.h"
#include "tests/support/QtApp.h"
#include "tests/support/SingleFolder.h"
#include "tests/support/TableClient.h"
#include "tests/support/TestDatabase.h"

#include <QPushButton>
#include <QTimer>

class AddUserTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureQtApp();
        // Scale zero makes the dialog's pause after an add take no time; the pause test sets its
        // own scale.
        SetUiPauseScale(0);
    }
    // Puts the normal scale back so tests that run later in the same process see the full pause.
    void TearDown() override { SetUiPauseScale(1); }

    // Types a name and presses OK; the dialog's added flag.
    int Add(const std::string& database, const std::string& name)
    {
        // The dialog lives on the stack and is destroyed when Add returns, so each call works with
        // a fresh dialog.
        CAddUser dialog(database);
        dialog.show();
        QLineEdit* edit = FindControl<QLineEdit>(&dialog, 1006);
        edit->setText(QString::fromStdString(name));
        // Control 1 is the OK button, the same control the pause test finds as a QPushButton;
        // GetAdded is read right after the click, so the add must finish within the click.
        QTest::mouseClick(FindControl<QWidget>(&dialog, 1), Qt::LeftButton);
        return dialog.GetAdded();
    }

    // Reads through a separate CDataOperation rather than the dialog, so the check sees what was
    // actually stored in the file.
    std::vector<std::string> Names(const std::string& database)
    {
        CDataOperation worker(database);
        std::vector<std::string> names;
        worker.ListUserNames(names);
        return names;
    }

    CTestDatabase database;
    CScriptedMessageBoxes boxes;
};

TEST_F(AddUserTest, ANameWithAQuoteIsAddedWithTheStartingChips)
{
    // The apostrophe and both double quotes must be stored exactly, and the new user starts with
    // 1000 chips.
    EXPECT_EQ(1, Add(database.Path(), "O'Brien \"Ace\""));
    std::vector<std::string> names = Names(database.Path());
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "O'Brien \"Ace\""));
    CDataOperation worker(database.Path());
    EXPECT_EQ(1000, worker.GetChipsByName("O'Brien \"Ace\""));
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(AddUserTest, ABlankNameIsRefusedAndNothingIsAdded)
{
    // A name of blanks only counts as empty, so exactly one box is shown and nothing reaches the
    // database.
    EXPECT_EQ(0, Add(database.Path(), "   "));
    ASSERT_EQ(1u, boxes.Shown().size());
    EXPECT_EQ("Please enter a name", boxes.Shown()[0].text);
    EXPECT_TRUE(Names(database.Path()).empty());
}

TEST_F(AddUserTest, ADuplicateSaysTheNameExistsButOtherCaseIsAnotherName)
{
    ASSERT_EQ(1, Add(database.Path(), "alice"));
    EXPECT_EQ(0, Add(database.Path(), "alice"));
    ASSERT_EQ(1u, boxes.Shown().size());
    EXPECT_EQ("The name already exist", boxes.Shown()[0].text);
    EXPECT_EQ("error", boxes.Shown()[0].caption);
    // The name comparison is case-sensitive, so "Alice" is added beside "alice" with no further
    // box.
    EXPECT_EQ(1, Add(database.Path(), "Alice"));
}

TEST_F(AddUserTest, ADatabaseErrorHasItsOwnMessage)
{
    std::string broken = database.Folder().File("broken.ptf");
    // A directory at the database path makes opening it fail; back() is used because other boxes
    // may come before the database message.
    std::filesystem::create_directory(broken);
    EXPECT_EQ(0, Add(broken, "bob"));
    ASSERT_FALSE(boxes.Shown().empty());
    EXPECT_EQ("The user could not be added to the account database", boxes.Shown().back().text);
}

TEST_F(AddUserTest, BlanksAroundTheNameGoAndThatUserLogsOn)
{
    CScaledSleeper sleeper(1, 40);
    // The servers sleep through this default sleeper; it is reset to nullptr at the end, before
    // the sleeper goes out of scope.
    CSleeper::SetDefault(&sleeper);
    CSingleFolder single;
    ASSERT_TRUE(single.IsReady());
    const std::string file = single.File("game.ptf");
    // The blanks are trimmed, so "Bob" is what gets stored, as the name list below shows.
    EXPECT_EQ(1, Add(file, "  Bob "));
    // The same name with other blanks is the same name.
    EXPECT_EQ(0, Add(file, " Player"));
    ASSERT_EQ(1u, boxes.Shown().size());
    EXPECT_EQ("The name already exist", boxes.Shown()[0].text);
    std::vector<std::string> names = Names(file);
    // Sorted first because the order of ListUserNames is not part of the check.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"Bob", "Player"}), names);

    {
        // The servers and client sit in their own block so they shut down before the default
        // sleeper is cleared.
        CLocalServers servers(single.Path());
        ASSERT_EQ(2, servers.LoadLocalDesks(0));
        ASSERT_TRUE(servers.StartLocalServers(single.loginPort)) << servers.GetError();
        CTableClient client("Bob");
        ASSERT_TRUE(client.ConnectLobby(single.loginPort));
        // Logs on with the trimmed name and an empty password.
        EXPECT_TRUE(client.LogOn("Bob", ""));
    }
    CSleeper::SetDefault(nullptr);
}

TEST_F(AddUserTest, OkIsDisabledDuringThePauseAfterAnAdd)
{
    SetUiPauseScale(0.05); // the two seconds become 100 ms
    CAddUser dialog(database.Path());
    dialog.show();
    FindControl<QLineEdit>(&dialog, 1006)->setText("carol");
    auto* ok = FindControl<QPushButton>(&dialog, 1);
    bool enabledDuringPause = true;
    // Fires at 30 ms, inside the 100 ms pause started by the click below, and reads OK's state
    // there; its extra click and Return must add nothing, since the end shows only "carol" and no
    // "already exist" box.
    QTimer::singleShot(30, &dialog, [&] {
        enabledDuringPause = ok->isEnabled();
        QTest::mouseClick(ok, Qt::LeftButton);
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    // This click adds the name and starts the pause, during which the event loop runs the timer
    // above.
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(enabledDuringPause);
    EXPECT_EQ(1, dialog.GetAdded());
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(std::vector<std::string>{"carol"}, Names(database.Path()));
}
