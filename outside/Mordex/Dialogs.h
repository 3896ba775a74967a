#pragma once
// The dialogs of the configuration library: thin windows over the models, which do the checking and the
// writing. OK checks and writes through the model; a refusal or a failed write shows a box and keeps the
// dialog open with the values as typed. Controls carry the ids below, so tests find them.

#include "engine/server/GameServerConfig.h"

#include <QDialog>
#include <string>

class CServerAddressModel;
class CGameSettingsModel;
class CGameServerModel;
class CTablesModel;
class CComputerPlayersModel;
class CAccountsModel;
class QLabel;
class QLineEdit;
class QSpinBox;
class QComboBox;
class QTableWidget;
class QListWidget;

namespace MordexIds {
enum
{
    OK = 1,
    CANCEL = 2,
    // Log-on server address
    LOGIN_ADDRESS = 1001,
    LOGIN_PORT = 1002,
    // Game settings
    GAME_SPEED = 1011,
    REMIND_SECONDS = 1012,
    TIMEOUT_SECONDS = 1013,
    // Game server
    SERVER_NAME = 1021,
    SERVER_IP = 1022,
    SERVER_MAIN_PORT = 1023,
    SERVER_DESK_INFO_PORT = 1024,
    SERVER_LOGIN_IP = 1025,
    SERVER_LOGIN_PORT = 1026,
    // One table
    TABLE_ID = 1031,
    TABLE_NAME = 1032,
    TABLE_LIMIT_TYPE = 1033,
    TABLE_LOW_LIMIT = 1034,
    TABLE_MOCK_TYPE = 1035,
    TABLE_MAX_MOCK = 1036,
    TABLE_PLAYERS = 1037,
    TABLE_ADD_PLAYER = 1038,
    TABLE_REMOVE_PLAYER = 1039,
    // Table list
    TABLES_LIST = 1041,
    TABLES_ADD = 1042,
    TABLES_EDIT = 1043,
    TABLES_REMOVE = 1044,
    // Computer players that come and go
    GROUPS_LIST = 1051,
    GROUPS_ADD = 1052,
    GROUPS_REMOVE = 1053,
    GROUP_PLAYERS = 1054,
    GROUP_ADD_PLAYER = 1055,
    GROUP_REMOVE_PLAYER = 1056,
    // Accounts
    ACCOUNTS_LIST = 1061,
    ACCOUNT_NAME = 1062,
    ACCOUNT_PASSWORD = 1063,
    ACCOUNT_BANK = 1064,
    ACCOUNT_ADD = 1065,
    ACCOUNT_SET_BANK = 1066,
    ACCOUNT_SET_PASSWORD = 1067,
    // About
    ABOUT_TEXT = 1071,
    ABOUT_PRODUCT = 1072
};
} // namespace MordexIds

// [LoginServer] of "servercfg.ini".
class CServerAddressDialog : public QDialog
{
public:
    CServerAddressDialog(CServerAddressModel& model, QWidget* parent = nullptr);
    void accept() override;

private:
    CServerAddressModel& m_model;
    QLineEdit* m_address;
    QSpinBox* m_port;
};

// [GameSettings] of "servercfg.ini".
class CGameSettingsDialog : public QDialog
{
public:
    CGameSettingsDialog(CGameSettingsModel& model, QWidget* parent = nullptr);
    void accept() override;

private:
    CGameSettingsModel& m_model;
    QSpinBox* m_speed;
    QSpinBox* m_remind;
    QSpinBox* m_timeout;
};

// The server attributes of "Ostrel.dml".
class CGameServerDialog : public QDialog
{
public:
    CGameServerDialog(CGameServerModel& model, QWidget* parent = nullptr);
    void accept() override;

private:
    CGameServerModel& m_model;
    QLineEdit* m_name;
    QLineEdit* m_ip;
    QSpinBox* m_mainPort;
    QSpinBox* m_deskInfoPort;
    QLineEdit* m_loginIp;
    QSpinBox* m_loginPort;
};

// One table with its predefined computer players. OK checks the table; the caller keeps GetTable.
class CTableDialog : public QDialog
{
public:
    CTableDialog(const GameDeskRecord& table, QWidget* parent = nullptr);
    void accept() override;
    const GameDeskRecord& GetTable() const { return m_table; }

private:
    void AddPlayer();
    // The table as the controls show it; false with a box when a cell holds no number.
    bool ReadControls(GameDeskRecord& table);

    GameDeskRecord m_table;
    QSpinBox* m_id;
    QLineEdit* m_name;
    QComboBox* m_limitType;
    QSpinBox* m_lowLimit;
    QComboBox* m_mockType;
    QSpinBox* m_maxMock;
    QTableWidget* m_players;
};

// The table list of "Ostrel.dml": add, edit (through CTableDialog) and remove; OK writes the file.
class CTablesDialog : public QDialog
{
public:
    CTablesDialog(CTablesModel& model, QWidget* parent = nullptr);
    void accept() override;
    // Opens the table dialog on a row (for the Edit button and a double click).
    void EditRow(int row);

private:
    void Fill();

    CTablesModel& m_model;
    QTableWidget* m_list;
};

// The groups of "ComputerPlayerconfig.dml"; the players of the chosen group are edited in place.
class CComputerPlayersDialog : public QDialog
{
public:
    CComputerPlayersDialog(CComputerPlayersModel& model, QWidget* parent = nullptr);
    void accept() override;

private:
    void FillGroups();
    void ShowGroup(int group);
    // Takes the player cells of the shown group into the model; false with a box for a bad number.
    bool StoreGroup();

    CComputerPlayersModel& m_model;
    QListWidget* m_groups;
    QTableWidget* m_players;
    int m_shown = -1;
};

// The accounts: each button acts on the database at once.
class CAccountsDialog : public QDialog
{
public:
    CAccountsDialog(CAccountsModel& model, QWidget* parent = nullptr);

private:
    void Fill();
    void Act(bool done);

    CAccountsModel& m_model;
    QTableWidget* m_list;
    QLineEdit* m_name;
    QLineEdit* m_password;
    QSpinBox* m_bank;
};

class CAboutDialog : public QDialog
{
public:
    CAboutDialog(const std::string& text, const std::string& product, QWidget* parent = nullptr);
};
