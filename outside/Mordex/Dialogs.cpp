/*
 * Builds the configuration dialogs on Qt widgets and moves values between their controls and the
 * models. Each settings dialog fills its controls from the model in the constructor, and its
 * accept override copies them back and calls the model's Save. If Save fails, accept shows the
 * model's error and returns without closing, so the typed values stay. The tables dialog edits one
 * table at a time through CTableDialog, which works on its own copy of the record. The
 * computer-player and account dialogs keep a list and a detail view in step by rebuilding them
 * from the model, blocking list signals while they do so.
 */
#include "outside/Mordex/Dialogs.h"

#include "outside/Mordex/AccountsModel.h"
#include "outside/Mordex/MordexFiles.h"
#include "outside/Mordex/SettingsModels.h"
#include "outside/Mordex/TableModels.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/UiServices.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <climits>
#include <cstring>

using namespace MordexIds;

namespace {
// Converts with QString's std::string constructor, which reads the bytes as UTF-8; S goes back the
// same way.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string S(const QString& text)
{
    return text.toStdString();
}

// Every dialog starts with this call, which makes it modal and gives it the common dialog font.
void Prepare(QDialog* dialog, const char* title)
{
    dialog->setWindowTitle(title);
    dialog->setFont(DialogFont());
    dialog->setModal(true);
}

// Adds a labelled edit to the form. A maxLength of zero or less leaves Qt's own limit in place.
QLineEdit* AddEdit(QFormLayout* form, const char* label, int id, const std::string& text, int maxLength)
{
    auto* edit = new QLineEdit(Q(text));
    SetControlId(edit, id);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    form->addRow(label, edit);
    return edit;
}

// The range is set before the value, so a model value outside low..high is clamped to the nearer
// end when shown and is saved that way.
QSpinBox* AddSpin(QFormLayout* form, const char* label, int id, int value, int low, int high)
{
    auto* spin = new QSpinBox;
    SetControlId(spin, id);
    spin->setRange(low, high);
    spin->setValue(value);
    form->addRow(label, spin);
    return spin;
}

QPushButton* AddButton(QBoxLayout* row, const char* text, int id)
{
    auto* button = new QPushButton(text);
    SetControlId(button, id);
    // Without auto-default, pressing Enter while this button has focus does not click it; the key
    // goes to the dialog's default button.
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
}

// OK and Cancel with their ids, tied to accept and reject.
QDialogButtonBox* AddOkCancel(QDialog* dialog, QBoxLayout* layout, bool withCancel = true)
{
    auto* buttons = new QDialogButtonBox(withCancel ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel
                                                    : QDialogButtonBox::Ok);
    SetControlId(buttons->button(QDialogButtonBox::Ok), OK);
    if (withCancel)
        SetControlId(buttons->button(QDialogButtonBox::Cancel), CANCEL);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return buttons;
}

// Shows a warning box with only OK; callers return right after it so their dialog stays open.
void Refuse(QWidget* owner, const std::string& text, const char* caption)
{
    ShowMessageBox(owner, text, caption, MB_OK, MB_ICON_WARNING);
}

// The grid starts with no rows and one column per header. Rows are selected whole, one at a time,
// and each row is the font height plus 8 pixels tall.
QTableWidget* MakeTable(int id, const QStringList& headers)
{
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()));
    SetControlId(table, id);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->setVisible(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(false);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    return table;
}

// A cell passed editable false loses only the editable flag, so it can still be selected.
void SetCell(QTableWidget* table, int row, int column, const QString& text, bool editable = true)
{
    auto* item = new QTableWidgetItem(text);
    if (!editable)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    table->setItem(row, column, item);
}

// A cell with no item reads as an empty string. Other text is trimmed, so " 12 " reads as "12".
QString Cell(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item != nullptr ? item->text().trimmed() : QString();
}

// The output is written even on failure, and QString::toInt gives 0 then. An empty or blank cell,
// or "abc", returns false; " 42" returns true with 42.
bool CellNumber(const QTableWidget* table, int row, int column, int& number)
{
    bool ok = false;
    number = Cell(table, row, column).toInt(&ok);
    return ok;
}

// Record fields are fixed char arrays that may lack a terminator. strnlen stops at the first NUL
// or after size bytes, whichever comes first.
std::string FieldText(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}
} // namespace

// ---------------------------------------------------------------------------------------------------------

CServerAddressDialog::CServerAddressDialog(CServerAddressModel& model, QWidget* parent)
    : QDialog(parent), m_model(model)
{
    Prepare(this, "Log-on Server Address");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Where the log-on server of this program listens.\n"
                                 "Leave the address empty to listen on every address of this computer."));
    auto* form = new QFormLayout;
    layout->addLayout(form);
    // The edit's length is capped by the model's address length, so typed text cannot run past
    // that limit.
    m_address = AddEdit(form, "IP address:", LOGIN_ADDRESS, model.m_address,
                        static_cast<int>(Mordex::LOGIN_ADDRESS_LENGTH));
    m_port = AddSpin(form, "Port:", LOGIN_PORT, model.m_port, 0, Mordex::MAX_PORT);
    AddOkCancel(this, layout);
}

void CServerAddressDialog::accept()
{
    // Whitespace is trimmed first, so an address of only blanks is stored as empty. The label
    // above explains that empty means every address.
    m_model.m_address = S(m_address->text().trimmed());
    m_model.m_port = m_port->value();
    // Save also checks the values. On failure the model fields already hold the typed values, and
    // the dialog stays open to show them.
    if (!m_model.Save()) {
        Refuse(this, m_model.GetError(), "Log-on Server Address");
        return;
    }
    QDialog::accept();
}

// ---------------------------------------------------------------------------------------------------------

CGameSettingsDialog::CGameSettingsDialog(CGameSettingsModel& model, QWidget* parent)
    : QDialog(parent), m_model(model)
{
    Prepare(this, "Game Settings");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    // Each range reaches one step past the model constant (-1 and MAX_GAME_SPEED + 1; MAX_SECONDS
    // + 1). Such values go to Save unchanged, and Save decides whether to accept them.
    m_speed = AddSpin(form, "Game speed (extra seconds):", GAME_SPEED, model.m_gameSpeed, -1,
                      CGameSettingsModel::MAX_GAME_SPEED + 1);
    m_remind = AddSpin(form, "Remind a player after (seconds):", REMIND_SECONDS, model.m_remindSeconds, 0,
                       CGameSettingsModel::MAX_SECONDS + 1);
    m_timeout = AddSpin(form, "Then time out after (seconds, 0: never):", TIMEOUT_SECONDS,
                        model.m_timeoutSeconds, -1, CGameSettingsModel::MAX_SECONDS + 1);
    layout->addWidget(new QLabel("The running server takes these settings at once."));
    AddOkCancel(this, layout);
}

void CGameSettingsDialog::accept()
{
    m_model.m_gameSpeed = m_speed->value();
    m_model.m_remindSeconds = m_remind->value();
    m_model.m_timeoutSeconds = m_timeout->value();
    if (!m_model.Save()) {
        Refuse(this, m_model.GetError(), "Game Settings");
        return;
    }
    QDialog::accept();
}

// ---------------------------------------------------------------------------------------------------------

CGameServerDialog::CGameServerDialog(CGameServerModel& model, QWidget* parent)
    : QDialog(parent), m_model(model)
{
    Prepare(this, "Game Server");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    // One length limit is shared by the name and both address edits.
    const int text = static_cast<int>(Mordex::SERVER_TEXT_LENGTH);
    m_name = AddEdit(form, "Name:", SERVER_NAME, model.m_name, text);
    m_ip = AddEdit(form, "IP address told to the players:", SERVER_IP, model.m_ip, text);
    m_mainPort = AddSpin(form, "Table port:", SERVER_MAIN_PORT, model.m_mainPort, 0, Mordex::MAX_PORT);
    m_deskInfoPort = AddSpin(form, "Table information port:", SERVER_DESK_INFO_PORT, model.m_deskInfoPort, 0,
                             Mordex::MAX_PORT);
    m_loginIp = AddEdit(form, "Log-on server IP address:", SERVER_LOGIN_IP, model.m_loginServerIp, text);
    m_loginPort = AddSpin(form, "Log-on server database port:", SERVER_LOGIN_PORT, model.m_loginServerPort, 0,
                          Mordex::MAX_PORT);
    layout->addWidget(new QLabel("The server takes these settings at its next start."));
    AddOkCancel(this, layout);
    // The width is in dialog units, so it scales with the dialog font.
    setMinimumWidth(DluX(260));
}

void CGameServerDialog::accept()
{
    m_model.m_name = S(m_name->text().trimmed());
    m_model.m_ip = S(m_ip->text().trimmed());
    m_model.m_mainPort = m_mainPort->value();
    m_model.m_deskInfoPort = m_deskInfoPort->value();
    m_model.m_loginServerIp = S(m_loginIp->text().trimmed());
    m_model.m_loginServerPort = m_loginPort->value();
    if (!m_model.Save()) {
        Refuse(this, m_model.GetError(), "Game Server");
        return;
    }
    QDialog::accept();
}

// ---------------------------------------------------------------------------------------------------------

namespace {
// The column order must match the header list passed to MakeTable in the constructor.
enum PlayerColumn
{
    PLAYER_SEAT,
    PLAYER_NAME,
    PLAYER_CHIPS,
    PLAYER_SEX,
    PLAYER_PHOTO
};
} // namespace

CTableDialog::CTableDialog(const GameDeskRecord& table, QWidget* parent) : QDialog(parent), m_table(table)
{
    Prepare(this, "Table Setting");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    // The id spin allows any non-negative int. Whether ids clash between tables is left to
    // ValidateTable.
    m_id = AddSpin(form, "Table id:", TABLE_ID, table.id, 0, INT_MAX);
    m_name = AddEdit(form, "Name:", TABLE_NAME, FieldText(table.name, sizeof(table.name)),
                     static_cast<int>(Mordex::TABLE_NAME_LENGTH));
    m_limitType = new QComboBox;
    SetControlId(m_limitType, TABLE_LIMIT_TYPE);
    m_limitType->addItems({"1 - Fixed limit", "2 - Pot limit", "3 - No limit"});
    // Stored limit types 1..3 map to combo indices 0..2. Any other value leaves the combo with no
    // selection (index -1), and ReadControls then writes back 0.
    m_limitType->setCurrentIndex(table.limitType >= 1 && table.limitType <= 3 ? table.limitType - 1 : -1);
    form->addRow("Limit type:", m_limitType);
    m_lowLimit = AddSpin(form, "Low limit (big blind):", TABLE_LOW_LIMIT, table.lowLimitNumber, 0,
                         Mordex::MAX_LOW_LIMIT);
    m_mockType = new QComboBox;
    SetControlId(m_mockType, TABLE_MOCK_TYPE);
    m_mockType->addItems({"1 - No computer players", "2 - Listed players, buy chips again when broke",
                          "3 - Listed players, leave when broke", "4 - Computer players come and go"});
    // The same 1-based mapping applies to computer-player types 1..4. Out-of-range values show no
    // selection.
    m_mockType->setCurrentIndex(
        table.mockPlayerType >= 1 && table.mockPlayerType <= 4 ? table.mockPlayerType - 1 : -1);
    form->addRow("Computer players:", m_mockType);
    m_maxMock =
        AddSpin(form, "Most computer players:", TABLE_MAX_MOCK, table.maxMockPlayer, 0, Mordex::SEATS);

    layout->addWidget(new QLabel("Listed computer players (seat 0-9, sex 0 male / 1 female):"));
    m_players = MakeTable(TABLE_PLAYERS, {"Seat", "Name", "Chips", "Sex", "Photo"});
    // Builds one editable row per listed player. Numbers are shown as text, so ReadControls has to
    // parse them again.
    for (const MockPlayerRecord& player : table.mockPlayers) {
        int row = m_players->rowCount();
        m_players->insertRow(row);
        SetCell(m_players, row, PLAYER_SEAT, QString::number(player.seatNumber));
        SetCell(m_players, row, PLAYER_NAME, Q(FieldText(player.playerName, sizeof(player.playerName))));
        SetCell(m_players, row, PLAYER_CHIPS, QString::number(player.initialChips));
        SetCell(m_players, row, PLAYER_SEX, QString::number(player.sex));
        SetCell(m_players, row, PLAYER_PHOTO, Q(FieldText(player.photoPath, sizeof(player.photoPath))));
    }
    m_players->setColumnWidth(PLAYER_SEAT, DluX(28));
    m_players->setColumnWidth(PLAYER_NAME, DluX(80));
    m_players->setColumnWidth(PLAYER_CHIPS, DluX(50));
    m_players->setColumnWidth(PLAYER_SEX, DluX(24));
    m_players->horizontalHeader()->setSectionResizeMode(PLAYER_PHOTO, QHeaderView::Stretch);
    m_players->setMinimumHeight(DluY(90));
    layout->addWidget(m_players);
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    connect(AddButton(row, "Add player", TABLE_ADD_PLAYER), &QPushButton::clicked, this,
            [this] { AddPlayer(); });
    // With no row selected, currentRow is -1 and nothing is removed.
    connect(AddButton(row, "Remove player", TABLE_REMOVE_PLAYER), &QPushButton::clicked, this, [this] {
        int current = m_players->currentRow();
        if (current >= 0)
            m_players->removeRow(current);
    });
    row->addStretch();
    AddOkCancel(this, layout);
    setMinimumWidth(DluX(340));
}

// Appends a row with defaults. Its seat is the lowest seat number no row already shows, and the
// cursor is placed on the new name cell.
void CTableDialog::AddPlayer()
{
    // The first seat no listed player takes.
    int seat = 0;
    // Each pass scans every row for the candidate seat and moves one up on a match, repeating
    // until a pass finds no match. For example, rows with seats 0, 2 and 1 give seat 3 after four
    // passes. Rows whose seat cell is not a number are ignored.
    for (bool taken = true; taken && seat < Mordex::SEATS;) {
        taken = false;
        for (int r = 0; r < m_players->rowCount(); ++r) {
            int number = -1;
            if (CellNumber(m_players, r, PLAYER_SEAT, number) && number == seat) {
                taken = true;
                ++seat;
                break;
            }
        }
    }
    int row = m_players->rowCount();
    m_players->insertRow(row);
    // If seats 0 to SEATS-1 are all listed, seat ends at SEATS and the modulo turns it into 0, so
    // the new row repeats seat 0.
    SetCell(m_players, row, PLAYER_SEAT, QString::number(seat % Mordex::SEATS));
    // The default name numbers the new row, not the seat; a table with two rows adds "Player 3".
    SetCell(m_players, row, PLAYER_NAME, QString("Player %1").arg(row + 1));
    SetCell(m_players, row, PLAYER_CHIPS, "1000");
    SetCell(m_players, row, PLAYER_SEX, "0");
    SetCell(m_players, row, PLAYER_PHOTO, "");
    m_players->setCurrentCell(row, PLAYER_NAME);
}

// Starts from a copy of the record being edited, so any field these controls do not show keeps its
// value.
bool CTableDialog::ReadControls(GameDeskRecord& table)
{
    table = m_table;
    table.id = m_id->value();
    SetRecordText(table.name, sizeof(table.name), S(m_name->text().trimmed()));
    // A combo with no selection gives index -1, which is stored as type 0 for ValidateTable to
    // judge.
    table.limitType = m_limitType->currentIndex() + 1;
    table.lowLimitNumber = m_lowLimit->value();
    table.mockPlayerType = m_mockType->currentIndex() + 1;
    table.maxMockPlayer = m_maxMock->value();
    // The player list is rebuilt entirely from the grid, so removed rows drop out and the rows'
    // order becomes the list order.
    table.mockPlayers.clear();
    for (int row = 0; row < m_players->rowCount(); ++row) {
        MockPlayerRecord player;
        // Parsing stops at the first row with a bad number, and that row's 1-based position is
        // reported.
        if (!CellNumber(m_players, row, PLAYER_SEAT, player.seatNumber) ||
            !CellNumber(m_players, row, PLAYER_CHIPS, player.initialChips) ||
            !CellNumber(m_players, row, PLAYER_SEX, player.sex)) {
            Refuse(this,
                   "Computer player " + std::to_string(row + 1) + ": seat, chips and sex must be numbers.",
                   "Table Setting");
            return false;
        }
        // SetRecordText writes the cell text into the fixed-size field, within the size given.
        SetRecordText(player.playerName, sizeof(player.playerName), S(Cell(m_players, row, PLAYER_NAME)));
        SetRecordText(player.photoPath, sizeof(player.photoPath), S(Cell(m_players, row, PLAYER_PHOTO)));
        table.mockPlayers.push_back(player);
    }
    return true;
}

// Works on a local record and assigns m_table only after both the parse and ValidateTable pass.
// After Cancel or a refusal, GetTable still returns the record the dialog was opened with.
void CTableDialog::accept()
{
    GameDeskRecord table;
    if (!ReadControls(table))
        return;
    std::string error = ValidateTable(table);
    if (!error.empty()) {
        Refuse(this, error, "Table Setting");
        return;
    }
    m_table = table;
    QDialog::accept();
}

// ---------------------------------------------------------------------------------------------------------

namespace {
// Turns the stored limit type into the short name shown in the list; unknown types show "?".
const char* LimitName(int type)
{
    switch (type) {
    case 1:
        return "Fixed";
    case 2:
        return "Pot limit";
    case 3:
        return "No limit";
    default:
        return "?";
    }
}
} // namespace

CTablesDialog::CTablesDialog(CTablesModel& model, QWidget* parent) : QDialog(parent), m_model(model)
{
    Prepare(this, "Tables");
    auto* layout = new QVBoxLayout(this);
    m_list = MakeTable(TABLES_LIST, {"Id", "Name", "Limit", "Low limit", "Computer players", "Listed"});
    // The list is read-only; editing happens in CTableDialog, opened by the Edit button or a
    // double click.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_list->setMinimumHeight(DluY(120));
    layout->addWidget(m_list);
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    // The table is added to the model before its dialog opens. If that dialog is cancelled, the
    // new table stays in the list with the model's defaults.
    connect(AddButton(row, "Add table", TABLES_ADD), &QPushButton::clicked, this, [this] {
        int index = m_model.AddTable();
        Fill();
        m_list->selectRow(index);
        EditRow(index);
    });
    connect(AddButton(row, "Edit table...", TABLES_EDIT), &QPushButton::clicked, this,
            [this] { EditRow(m_list->currentRow()); });
    // Only a Yes answer removes the table. Like every change here, it reaches the file only when
    // OK calls Save.
    connect(AddButton(row, "Remove table", TABLES_REMOVE), &QPushButton::clicked, this, [this] {
        int current = m_list->currentRow();
        if (current < 0)
            return;
        if (ShowMessageBox(this, "Remove this table?", "Tables", MB_YESNO, MB_ICON_QUESTION, ID_NO) != ID_YES)
            return;
        m_model.RemoveTable(current);
        Fill();
    });
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { EditRow(r); });
    row->addStretch();
    layout->addWidget(new QLabel("The server takes the tables at its next start."));
    AddOkCancel(this, layout);
    setMinimumWidth(DluX(340));
    Fill();
}

// Rebuilds every row from the model, so after any model change the row index matches the table's
// position in the model.
void CTablesDialog::Fill()
{
    const auto& tables = m_model.Tables();
    m_list->setRowCount(static_cast<int>(tables.size()));
    for (int r = 0; r < static_cast<int>(tables.size()); ++r) {
        const GameDeskRecord& table = tables[static_cast<size_t>(r)].table;
        SetCell(m_list, r, 0, QString::number(table.id), false);
        SetCell(m_list, r, 1, Q(FieldText(table.name, sizeof(table.name))), false);
        SetCell(m_list, r, 2, LimitName(table.limitType), false);
        SetCell(m_list, r, 3, QString::number(table.lowLimitNumber), false);
        SetCell(m_list, r, 4,
                QString("type %1, at most %2").arg(table.mockPlayerType).arg(table.maxMockPlayer), false);
        SetCell(m_list, r, 5, QString::number(table.mockPlayers.size()), false);
    }
    // Columns are sized to their contents, and then the Name column is set to stretch so it takes
    // the remaining width.
    m_list->resizeColumnsToContents();
    m_list->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
}

void CTablesDialog::EditRow(int row)
{
    // Rejects -1, which comes from currentRow when nothing is selected, and any stale row beyond
    // the model.
    if (row < 0 || row >= static_cast<int>(m_model.Tables().size()))
        return;
    // The dialog keeps its own copy of the record, so the model does not change unless the dialog
    // is accepted.
    CTableDialog dialog(m_model.Tables()[static_cast<size_t>(row)].table, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_model.SetTable(row, dialog.GetTable());
    Fill();
    // Fill rebuilt the rows, so the edited row is selected again.
    m_list->selectRow(row);
}

// Saves the whole table list; the add, edit and remove actions only changed the model.
void CTablesDialog::accept()
{
    if (!m_model.Save()) {
        Refuse(this, m_model.GetError(), "Tables");
        return;
    }
    QDialog::accept();
}

// ---------------------------------------------------------------------------------------------------------

namespace {
// The group grid has no seat column, so its indices differ from PlayerColumn.
enum GroupColumn
{
    GROUP_NAME,
    GROUP_CHIPS,
    GROUP_SEX,
    GROUP_PHOTO
};
} // namespace

CComputerPlayersDialog::CComputerPlayersDialog(CComputerPlayersModel& model, QWidget* parent)
    : QDialog(parent), m_model(model)
{
    Prepare(this, "Computer Players");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel("Computer players that come and go (chips 0: a random stake; sex 0 male / 1 female):"));
    auto* body = new QHBoxLayout;
    layout->addLayout(body);
    auto* left = new QVBoxLayout;
    body->addLayout(left);
    m_groups = new QListWidget;
    SetControlId(m_groups, GROUPS_LIST);
    m_groups->setMaximumWidth(DluX(70));
    left->addWidget(m_groups);
    auto* groupButtons = new QHBoxLayout;
    left->addLayout(groupButtons);
    // The shown group's cells are stored first, and the add is skipped if they hold a bad number.
    // m_shown is cleared so FillGroups empties the player grid. The unblocked setCurrentRow then
    // fires currentRowChanged, and its handler shows the new group.
    connect(AddButton(groupButtons, "Add", GROUPS_ADD), &QPushButton::clicked, this, [this] {
        if (!StoreGroup())
            return;
        int group = m_model.AddGroup();
        m_shown = -1;
        FillGroups();
        m_groups->setCurrentRow(group);
    });
    // m_shown is cleared before the removal so that no later StoreGroup writes the grid's rows
    // into a group whose index has moved.
    connect(AddButton(groupButtons, "Remove", GROUPS_REMOVE), &QPushButton::clicked, this, [this] {
        int group = m_groups->currentRow();
        if (group < 0)
            return;
        if (ShowMessageBox(this, "Remove this group with its players?", "Computer Players", MB_YESNO,
                           MB_ICON_QUESTION, ID_NO) != ID_YES)
            return;
        m_shown = -1;
        m_model.RemoveGroup(group);
        FillGroups();
    });
    auto* right = new QVBoxLayout;
    body->addLayout(right);
    m_players = MakeTable(GROUP_PLAYERS, {"Name", "Chips", "Sex", "Photo"});
    m_players->setColumnWidth(GROUP_NAME, DluX(70));
    m_players->setColumnWidth(GROUP_CHIPS, DluX(45));
    m_players->setColumnWidth(GROUP_SEX, DluX(24));
    m_players->horizontalHeader()->setSectionResizeMode(GROUP_PHOTO, QHeaderView::Stretch);
    m_players->setMinimumHeight(DluY(120));
    right->addWidget(m_players);
    auto* playerButtons = new QHBoxLayout;
    right->addLayout(playerButtons);
    // Stores the grid first, because ShowGroup rebuilds it from the model and would drop any
    // unsaved edits. The model returns the new player's row, and the cursor is placed there.
    connect(AddButton(playerButtons, "Add player", GROUP_ADD_PLAYER), &QPushButton::clicked, this, [this] {
        if (m_shown < 0 || !StoreGroup())
            return;
        int index = m_model.AddPlayer(m_shown);
        ShowGroup(m_shown);
        m_players->setCurrentCell(index, GROUP_NAME);
    });
    connect(AddButton(playerButtons, "Remove player", GROUP_REMOVE_PLAYER), &QPushButton::clicked, this,
            [this] {
                int row = m_players->currentRow();
                // Cells are stored before the removal, so edits to the rows that remain survive
                // the rebuild by ShowGroup.
                if (m_shown < 0 || row < 0 || !StoreGroup())
                    return;
                m_model.RemovePlayer(m_shown, row);
                ShowGroup(m_shown);
            });
    playerButtons->addStretch();
    // Switching groups first stores the shown group. If a cell holds a bad number, the list goes
    // back to the shown group with signals blocked, so this handler does not run again, and the
    // grid keeps the typed text.
    connect(m_groups, &QListWidget::currentRowChanged, this, [this](int group) {
        if (group == m_shown)
            return;
        if (!StoreGroup()) {
            QSignalBlocker block(m_groups);
            m_groups->setCurrentRow(m_shown);
            return;
        }
        ShowGroup(group);
    });
    AddOkCancel(this, layout);
    setMinimumWidth(DluX(420));
    FillGroups();
    // This selection fires currentRowChanged while m_shown is -1, so StoreGroup has nothing to do
    // and group 0 is shown.
    if (!m_model.Groups().empty())
        m_groups->setCurrentRow(0);
}

// Rebuilds the group labels as "Group n (player count)" with signals blocked, so clearing and
// re-adding does not fire the row-change handler.
void CComputerPlayersDialog::FillGroups()
{
    QSignalBlocker block(m_groups);
    m_groups->clear();
    for (size_t g = 0; g < m_model.Groups().size(); ++g)
        m_groups->addItem(QString("Group %1 (%2)").arg(g + 1).arg(m_model.Groups()[g].players.size()));
    // A shown index past the end, for example after the last group was removed, is dropped, and
    // the player grid is emptied.
    if (m_shown >= static_cast<int>(m_model.Groups().size()))
        m_shown = -1;
    if (m_shown < 0) {
        m_players->setRowCount(0);
    } else {
        m_groups->setCurrentRow(m_shown);
    }
}

// Sets m_shown before the range check, so an invalid group leaves an empty grid with that index
// recorded; StoreGroup then skips it.
void CComputerPlayersDialog::ShowGroup(int group)
{
    m_shown = group;
    m_players->setRowCount(0);
    if (group < 0 || group >= static_cast<int>(m_model.Groups().size()))
        return;
    const auto& players = m_model.Groups()[static_cast<size_t>(group)].players;
    m_players->setRowCount(static_cast<int>(players.size()));
    for (int r = 0; r < static_cast<int>(players.size()); ++r) {
        const MockPlayerRecord& player = players[static_cast<size_t>(r)];
        SetCell(m_players, r, GROUP_NAME, Q(FieldText(player.playerName, sizeof(player.playerName))));
        SetCell(m_players, r, GROUP_CHIPS, QString::number(player.initialChips));
        SetCell(m_players, r, GROUP_SEX, QString::number(player.sex));
        SetCell(m_players, r, GROUP_PHOTO, Q(FieldText(player.photoPath, sizeof(player.photoPath))));
    }
    // Only this group's label is updated, so its player count follows adds and removals without
    // rebuilding the list.
    QSignalBlocker block(m_groups);
    if (QListWidgetItem* item = m_groups->item(group))
        item->setText(QString("Group %1 (%2)").arg(group + 1).arg(players.size()));
}

// Writes the grid back player by player, each starting from the model's record so fields without a
// column keep their values. Rows beyond the model's player count are not stored.
bool CComputerPlayersDialog::StoreGroup()
{
    // Having no group shown, or a stale index, counts as success, so callers go on with their
    // action.
    if (m_shown < 0 || m_shown >= static_cast<int>(m_model.Groups().size()))
        return true;
    const auto& players = m_model.Groups()[static_cast<size_t>(m_shown)].players;
    for (int r = 0; r < m_players->rowCount() && r < static_cast<int>(players.size()); ++r) {
        MockPlayerRecord player = players[static_cast<size_t>(r)];
        if (!CellNumber(m_players, r, GROUP_CHIPS, player.initialChips) ||
            !CellNumber(m_players, r, GROUP_SEX, player.sex)) {
            Refuse(this, "Computer player " + std::to_string(r + 1) + ": chips and sex must be numbers.",
                   "Computer Players");
            return false;
        }
        SetRecordText(player.playerName, sizeof(player.playerName), S(Cell(m_players, r, GROUP_NAME)));
        SetRecordText(player.photoPath, sizeof(player.photoPath), S(Cell(m_players, r, GROUP_PHOTO)));
        m_model.SetPlayer(m_shown, r, player);
    }
    return true;
}

void CComputerPlayersDialog::accept()
{
    // The cells of the shown group are stored before Save, so edits not yet taken into the model
    // are written too.
    if (!StoreGroup())
        return;
    if (!m_model.Save()) {
        Refuse(this, m_model.GetError(), "Computer Players");
        return;
    }
    QDialog::accept();
}

// ---------------------------------------------------------------------------------------------------------

CAccountsDialog::CAccountsDialog(CAccountsModel& model, QWidget* parent) : QDialog(parent), m_model(model)
{
    Prepare(this, "Users");
    auto* layout = new QVBoxLayout(this);
    m_list = MakeTable(ACCOUNTS_LIST, {"User name", "Bank"});
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->setMinimumHeight(DluY(110));
    layout->addWidget(m_list);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    // The name's length limit comes from the user system's maximum, and the password's from the
    // model.
    m_name = AddEdit(form, "User name:", ACCOUNT_NAME, "", static_cast<int>(CUserSystem::MAX_NAME_LENGTH));
    m_password = AddEdit(form, "Password:", ACCOUNT_PASSWORD, "",
                         static_cast<int>(CAccountsModel::MAX_PASSWORD_LENGTH));
    m_password->setEchoMode(QLineEdit::Password);
    m_bank = AddSpin(form, "Bank:", ACCOUNT_BANK, 1000, 0, INT_MAX);
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    // Each button calls the model at once with the current edits, and Act reports the result. The
    // name and password are passed untrimmed.
    connect(AddButton(row, "Add user", ACCOUNT_ADD), &QPushButton::clicked, this,
            [this] { Act(m_model.AddUser(S(m_name->text()), S(m_password->text()), m_bank->value())); });
    connect(AddButton(row, "Set bank", ACCOUNT_SET_BANK), &QPushButton::clicked, this,
            [this] { Act(m_model.SetBank(S(m_name->text()), m_bank->value())); });
    connect(AddButton(row, "Set password", ACCOUNT_SET_PASSWORD), &QPushButton::clicked, this,
            [this] { Act(m_model.SetPassword(S(m_name->text()), S(m_password->text()))); });
    row->addStretch();
    // Selecting a row copies its name and bank into the edits, ready for Set bank or Set password.
    // The password is not filled in.
    connect(m_list, &QTableWidget::currentCellChanged, this, [this](int r, int, int, int) {
        if (r < 0 || r >= static_cast<int>(m_model.Accounts().size()))
            return;
        m_name->setText(Q(m_model.Accounts()[static_cast<size_t>(r)].name));
        m_bank->setValue(m_model.Accounts()[static_cast<size_t>(r)].bank);
    });
    // The dialog has only a Close button with the CANCEL id, and it rejects the dialog. Nothing
    // needs saving, since each action has already taken effect.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    SetControlId(buttons->button(QDialogButtonBox::Close), CANCEL);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(DluX(260));
    Fill();
}

void CAccountsDialog::Fill()
{
    // Signals are blocked so that resetting the row count does not fire currentCellChanged, which
    // would overwrite the name and bank edits.
    QSignalBlocker block(m_list);
    const auto& accounts = m_model.Accounts();
    m_list->setRowCount(static_cast<int>(accounts.size()));
    for (int r = 0; r < static_cast<int>(accounts.size()); ++r) {
        SetCell(m_list, r, 0, Q(accounts[static_cast<size_t>(r)].name), false);
        SetCell(m_list, r, 1, QString::number(accounts[static_cast<size_t>(r)].bank), false);
    }
}

void CAccountsDialog::Act(bool done)
{
    // The password edit is cleared after every action, whether it succeeded or not. The list is
    // refreshed only on success.
    m_password->clear();
    if (!done) {
        Refuse(this, m_model.GetError(), "Users");
        return;
    }
    Fill();
}

// ---------------------------------------------------------------------------------------------------------

CAboutDialog::CAboutDialog(const std::string& text, const std::string& product, QWidget* parent)
    : QDialog(parent)
{
    Prepare(this, "About");
    auto* layout = new QVBoxLayout(this);
    auto* first = new QLabel(Q(text));
    SetControlId(first, ABOUT_TEXT);
    first->setWordWrap(true);
    // The first line is larger and bold, and the product text beneath it uses the dialog font.
    first->setFont(UiFont(16, true));
    layout->addWidget(first);
    auto* second = new QLabel(Q(product));
    SetControlId(second, ABOUT_PRODUCT);
    second->setWordWrap(true);
    layout->addWidget(second);
    AddOkCancel(this, layout, false);
    setMinimumWidth(DluX(200));
}
