// The accounts dialog's Set bank against an account database that game server runs have written to: a
// bank (the stored total) is never set below the chips the account has at the tables of runs that go on,
// and the box says how many chips are there.

#include "outside/Mordex/AccountsModel.h"
#include "outside/Mordex/Dialogs.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/UiServices.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/outside/LedgerRows.h"
#include "tests/support/QtApp.h"
#include "tests/support/TestDatabase.h"

using namespace MordexIds;

namespace {
struct TableChipsRow
{
    uint32_t run;
    bool ended;
    int64_t chips;
};

struct Case
{
    const char* what;
    bool ledger; // the database has the ledger's tables
    std::vector<TableChipsRow> rows;
    int bank;        // typed into the dialog
    int64_t stored;  // the stored total afterwards
    const char* box; // the refusal shown, or null
};

const char* const REFUSED_1000 =
    "carol has 1000 chips at tables: the bank counts them and cannot be set below 1000.";
} // namespace

TEST(AccountsDialogTest, SetBankNeverGoesBelowTheChipsAtTablesOfRunsThatGoOn)
{
    EnsureQtApp();
    const Case cases[] = {
        {"no chips at tables", true, {}, 0, 0, nullptr},
        {"chips at a run that goes on, one below them", true, {{7, false, 1000}}, 999, 5000, REFUSED_1000},
        {"chips at two runs that go on and at an ended one",
         true,
         {{7, false, 600}, {8, false, 400}, {9, true, 3000}},
         0,
         5000,
         REFUSED_1000},
        {"exactly the chips at tables", true, {{7, false, 1000}}, 1000, 1000, nullptr},
        {"raised above the chips at tables", true, {{7, false, 1000}}, 9000, 9000, nullptr},
        {"chips at an ended run only", true, {{9, true, 3000}}, 0, 0, nullptr},
        {"a database without the ledger's tables", false, {}, 0, 0, nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        CTestDatabase database;
        CAccountsModel model(database.Folder().Path().string());
        ASSERT_TRUE(model.Open()) << model.GetError();
        ASSERT_TRUE(model.AddUser("carol", "pw", 5000)) << model.GetError();
        ASSERT_TRUE(model.AddUser("dave", "pw", 4000)) << model.GetError();
        CLedgerRows ledger(database.Path());
        if (test.ledger) {
            ledger.MakeTables();
            for (uint32_t run : {7u, 8u, 9u})
                ledger.AddRun(run, run == 9);
            // Another account's chips at the same tables count only for him.
            ledger.AddTableChips(7, "dave", 4000);
            for (const TableChipsRow& row : test.rows)
                ledger.AddTableChips(row.run, "carol", row.chips);
        }

        CScriptedMessageBoxes boxes;
        CAccountsDialog dialog(model);
        auto* list = FindControl<QTableWidget>(&dialog, ACCOUNTS_LIST);
        ASSERT_NE(nullptr, list);
        list->setCurrentCell(0, 0);
        EXPECT_EQ("carol", FindControl<QLineEdit>(&dialog, ACCOUNT_NAME)->text().toStdString());
        FindControl<QSpinBox>(&dialog, ACCOUNT_BANK)->setValue(test.bank);
        FindControl<QAbstractButton>(&dialog, ACCOUNT_SET_BANK)->click();

        EXPECT_EQ(test.stored, ledger.StoredTotal("carol"));
        EXPECT_EQ(4000, ledger.StoredTotal("dave"));
        EXPECT_EQ(std::to_string(test.stored), list->item(0, 1)->text().toStdString());
        if (test.box == nullptr) {
            EXPECT_EQ(std::vector<std::string>{}, boxes.Texts());
        } else {
            ASSERT_EQ(1u, boxes.Shown().size());
            EXPECT_EQ(test.box, boxes.Shown()[0].text);
            EXPECT_EQ("Users", boxes.Shown()[0].caption);
            EXPECT_EQ(MB_ICON_WARNING, boxes.Shown()[0].icon);
        }
    }
}
