#pragma once
// The read-only overview of one table that a double click on the console's table list opens: its name,
// limit, blinds, seats, computer players and status, as they were when it opened. Run modally by the
// console.

#include <QDialog>

#include "server/ConsoleFormat.h"

class CTableviewDlg : public QDialog
{
public:
    enum
    {
        IDD = 130,
        IDC_NAME = 1006,
        IDC_LIMIT = 1007,
        IDC_BLINDS = 1008,
        IDC_MAX_PLAYERS = 1009,
        IDC_MAX_COMPUTERS = 1010,
        IDC_COMPUTER_TYPE = 1011,
        IDC_STATUS = 1012,
        IDC_OK = 1
    };

    explicit CTableviewDlg(const STableView& table, QWidget* parent = nullptr);

    // Fills the texts from the table.
    void OnInitDialog();
    void OnBnClickedOk() { accept(); }

private:
    STableView m_table;
};
