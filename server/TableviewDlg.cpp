/*
 * Builds the table overview dialog in code: a plain-text hint, seven plain-text labels placed in
 * dialog units and tagged with control ids, and a default OK button that accepts. The constructor
 * copies the table and then calls OnInitDialog. OnInitDialog asks ConsoleFormat for the overview
 * lines and writes them, in order, into the labels it finds by id, so the texts given at
 * construction are only placeholders until then.
 */
#include "server/TableviewDlg.h"

#include <QLabel>
#include <QPushButton>

#include "platform/ui/ControlId.h"
#include "platform/ui/DialogUnits.h"

CTableviewDlg::CTableviewDlg(const STableView& table, QWidget* parent) : QDialog(parent), m_table(table)
{
    setWindowTitle("Table overview");
    setFont(DialogFont());
    SizeDlu(this, 350, 226);
    // No label interprets markup: a table's name shows as it was typed.
    auto* hint = new QLabel("select settings->table setting on the menu to change the table settings", this);
    hint->setTextFormat(Qt::PlainText);
    PlaceDlu(hint, 25, 24, 300, 8);
    struct SLabel
    {
        int id;
        const char* text;
        int y;
        int width;
    };
    // Each row gives a label's id, placeholder text, top edge and width in dialog units; the order
    // matches the ids list in OnInitDialog.
    const SLabel labels[] = {{IDC_NAME, "Table name:", 48, 220},
                             {IDC_LIMIT, "Limit type:", 68, 230},
                             {IDC_BLINDS, "Small blind/big blind:", 89, 234},
                             {IDC_MAX_PLAYERS, "Max player number:", 110, 235},
                             {IDC_MAX_COMPUTERS, "Max computer player number:", 134, 242},
                             {IDC_COMPUTER_TYPE, "Computer player type:", 156, 315},
                             {IDC_STATUS, "Status:", 178, 233}};
    for (const SLabel& label : labels) {
        auto* control = new QLabel(label.text, this);
        control->setTextFormat(Qt::PlainText);
        SetControlId(control, label.id);
        PlaceDlu(control, 25, label.y, label.width, 10);
    }
    auto* ok = new QPushButton("OK", this);
    SetControlId(ok, IDC_OK);
    ok->setDefault(true);
    PlaceDlu(ok, 150, 202, 50, 14);
    connect(ok, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
    // This must run after every label exists, since OnInitDialog finds the labels by id.
    OnInitDialog();
}

void CTableviewDlg::OnInitDialog()
{
    const std::vector<std::string> lines = ConsoleFormat::OverviewLines(m_table);
    const int ids[] = {IDC_NAME,          IDC_LIMIT,         IDC_BLINDS, IDC_MAX_PLAYERS,
                       IDC_MAX_COMPUTERS, IDC_COMPUTER_TYPE, IDC_STATUS};
    // Lines and ids pair up by position. With fewer lines, the remaining labels keep their
    // placeholder text; extra lines are dropped, and a control that cannot be found is skipped.
    for (size_t i = 0; i < lines.size() && i < std::size(ids); ++i)
        if (auto* label = FindControl<QLabel>(this, ids[i]))
            label->setText(QString::fromStdString(lines[i]));
}
