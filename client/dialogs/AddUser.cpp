#include "client/dialogs/AddUser.h"

#include "platform/base/Text.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/UiServices.h"
#include "services/DataOperation.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CAddUser::CAddUser(std::string databaseFile, QWidget* parent)
    : QDialog(parent), m_databaseFile(std::move(databaseFile))
{
    setWindowTitle("Add New User");
    setFont(DialogFont());
    SizeDlu(this, 196, 104);
    auto* label = new QLabel("Name", this);
    PlaceDlu(label, 34, 40, 40, 8);
    m_edit = new QLineEdit(this);
    SetControlId(m_edit, 1006);
    m_edit->setMaxLength(39);
    PlaceDlu(m_edit, 79, 39, 61, 14);
    m_ok = new QPushButton("OK", this);
    SetControlId(m_ok, 1);
    m_ok->setDefault(true);
    PlaceDlu(m_ok, 36, 78, 50, 14);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
    auto* cancel = new QPushButton("Cancel", this);
    SetControlId(cancel, 2);
    PlaceDlu(cancel, 109, 79, 50, 14);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CAddUser::OnBnClickedOk()
{
    if (m_added != 0)
        return;
    // The name as the list shows it and the log-on looks it up: without blanks around it.
    m_name = TrimBlanks(m_edit->text().toStdString());
    if (m_name.empty()) {
        ShowMessageBox(this, "Please enter a name", "error", MB_OK, MB_ICON_ERROR);
        return;
    }
    int result;
    {
        // The worker goes, and its connection with it, before the pause below.
        CDataOperation worker(m_databaseFile);
        result = worker.AddUser(m_name, "", START_CHIPS, 0);
    }
    if (result > 0) {
        // The user is in; a second OK during the pause has nothing left to add.
        m_added = 1;
        m_ok->setEnabled(false);
        UiPause(2000);
        accept();
    } else if (result == 0) {
        ShowMessageBox(this, "The name already exist", "error", MB_OK, MB_ICON_ERROR);
    } else {
        ShowMessageBox(this, "The user could not be added to the account database", "error", MB_OK,
                       MB_ICON_ERROR);
    }
}
