#pragma once
// "Chips in this table": asks the player, when taking a seat, how many chips to bring from the bankroll
// and sends the request itself (MSG_BUY_CHIPS on the table's desk socket). Amounts below 1, above the
// bankroll or not a whole number are refused with a box and nothing is sent. Window thread only.

#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;

class CQuestChipsDialog : public QDialog
{
    Q_OBJECT
public:
    enum
    {
        IDC_BANKROLL = 1032,
        IDC_AMOUNT = 1033,
        IDC_OK = 1034,
        IDC_CANCEL = 1035
    };
    // The proposal never exceeds this.
    static constexpr int PROPOSED_MAXIMUM = 200;

    explicit CQuestChipsDialog(QWidget* parent = nullptr);

    // bankroll = the value; amount = the smaller of the bankroll and 200.
    void SetBankroll(int bankroll);
    // The socket the request goes out on: anything with int SendFramed(const void*, int) (the desk
    // socket); the result above 0 means sent.
    template <typename TSocket> void SetDeskSocket(TSocket* socket)
    {
        m_send = [socket](const void* body, int length) { return socket->SendFramed(body, length); };
    }
    void SetSender(std::function<int(const void* body, int length)> send) { m_send = std::move(send); }

    // Button 1034.
    void OnConfirm();

    int m_bankroll = 0;
    int m_sent = 0;
    int m_amount = 0;

private:
    std::function<int(const void*, int)> m_send;
    QLineEdit* m_bankrollEdit = nullptr;
    QLineEdit* m_amountEdit = nullptr;
};
