/*
 * Shows the bankroll read-only beside an editable amount of chips, then checks and sends that
 * amount when the player confirms. SetBankroll fills both fields, and the constructor calls it
 * with 0 so neither field starts blank. The request goes out through whichever callable
 * SetDeskSocket or SetSender stored last. OnConfirm writes whether it was sent into m_sent before
 * it accepts. If no sender was set, the dialog still closes, with m_sent left at 0.
 */
#include "client/dialogs/ChipsDialog.h"

#include "framework/Messages.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/UiServices.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <climits>

namespace {

// A whole number in the text (blanks around it allowed); false for anything else.
bool ReadWholeNumber(const QString& text, int* value)
{
    bool ok = false;
    // The text is parsed as a 64-bit number first so that out-of-range input can be refused rather
    // than wrapped: "3000000000" parses but is above INT_MAX and is refused.
    const long long number = text.trimmed().toLongLong(&ok);
    if (!ok || number < INT_MIN || number > INT_MAX)
        return false;
    *value = static_cast<int>(number);
    return true;
}

} // namespace

CQuestChipsDialog::CQuestChipsDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Chips in this table"));
    QFont font = UiFont(13);
    font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("DejaVu Serif")});
    setFont(font);
    SizeDlu(this, 176, 92);

    auto* bankrollLabel = new QLabel(QStringLiteral("Bankroll"), this);
    PlaceDlu(bankrollLabel, 23, 27, 46, 10);
    m_bankrollEdit = new QLineEdit(this);
    m_bankrollEdit->setReadOnly(true);
    SetControlId(m_bankrollEdit, IDC_BANKROLL);
    PlaceDlu(m_bankrollEdit, 73, 26, 74, 15);

    auto* amountLabel = new QLabel(QStringLiteral("this table"), this);
    PlaceDlu(amountLabel, 24, 51, 46, 10);
    m_amountEdit = new QLineEdit(this);
    SetControlId(m_amountEdit, IDC_AMOUNT);
    PlaceDlu(m_amountEdit, 73, 48, 73, 14);

    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    SetControlId(ok, IDC_OK);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    PlaceDlu(ok, 39, 70, 47, 13);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    SetControlId(cancel, IDC_CANCEL);
    cancel->setAutoDefault(false);
    PlaceDlu(cancel, 105, 69, 47, 14);

    connect(ok, &QPushButton::clicked, this, [this] { OnConfirm(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    // Both edits must exist before this call, since it writes into them.
    SetBankroll(0);
}

void CQuestChipsDialog::SetBankroll(int bankroll)
{
    m_bankroll = bankroll;
    // A bankroll of 150 proposes 150 and a bankroll of 5000 proposes 200.
    m_amount = bankroll < PROPOSED_MAXIMUM ? bankroll : PROPOSED_MAXIMUM;
    m_bankrollEdit->setText(QString::number(m_bankroll));
    m_amountEdit->setText(QString::number(m_amount));
}

void CQuestChipsDialog::OnConfirm()
{
    int amount = 0;
    if (!ReadWholeNumber(m_amountEdit->text(), &amount)) {
        ShowMessageBox(this, "Error,please enter a whole number of chips", "Error", MB_OK, MB_ICON_ERROR);
        return;
    }
    // The parsed amount is stored even when a check below refuses it.
    m_amount = amount;
    // The bankroll check comes before the lower bound, so with a bankroll of 0 every whole number
    // fails one of the two checks and nothing can be sent.
    if (m_amount > m_bankroll) {
        ShowMessageBox(this, "Error,the number exceeds your bankroll", "Error", MB_OK, MB_ICON_ERROR);
        return;
    }
    if (m_amount < 1) {
        ShowMessageBox(this, "Error,the number must be at least 1", "Error", MB_OK, MB_ICON_ERROR);
        return;
    }
    MsgBuyChips request;
    request.amount = m_amount;
    // With no sender the result counts as 0, so m_sent ends up 0 and the dialog is still accepted.
    const int result = m_send ? m_send(&request, static_cast<int>(sizeof(request))) : 0;
    m_sent = result > 0 ? 1 : 0;
    accept();
}
