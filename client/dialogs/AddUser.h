#pragma once
// "Add New User" of the single-player edition: adds a local user with an empty password and 1000 chips to
// the account database through a worker of its own, under the typed name without blanks around it. The
// caller reads GetAdded after the dialog ends.
// Window thread only.

#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

class CAddUser : public QDialog
{
public:
    static const int START_CHIPS = 1000;

    // databaseFile: the account database ("game.ptf" in the working directory by default).
    explicit CAddUser(std::string databaseFile = "game.ptf", QWidget* parent = nullptr);

    void OnBnClickedOk();
    int GetAdded() const { return m_added; }
    const std::string& GetName() const { return m_name; }

private:
    std::string m_databaseFile;
    std::string m_name;
    int m_added = 0;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_ok = nullptr;
};
