// Fuzzes the client's side of the protocols: every message of the input reaches the client's dispatcher as
// a socket hands over a whole message (a body of exactly its length, the type from its first four bytes),
// and the dispatcher routes it where the windows would take it: into a table model, the lobby's model and
// the statistics texts. Between messages the player may press an action button or move the slider, and the
// window's timers may tick. After each step the model's effects are carried out on chip stacks as the table
// window does, and every text the window draws is made. No window is made: the logic lives in the models.
//
// Selector of a message: bits 0-1 the socket it arrives on: 0 the table's, 1 the lobby's, 2 the
// table-information port's; 3 a step of the player or of a timer, chosen by the bits above (the body's
// first four bytes give a value where the step needs one).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/dialogs/StatisticsDlg.h"
#include "client/drawing/ChipStack.h"
#include "client/lobby/LobbyModel.h"
#include "client/net/MessageProcess.h"
#include "client/table/TableModel.h"
#include "framework/Messages.h"
#include "fuzz/FuzzSupport.h"

namespace {

// The dispatcher with the windows' models in place of the windows.
class CFuzzDispatcher : public CMessageProcess
{
public:
    CTableModel m_table;
    CLobbyModel m_lobby;
    int m_serverMode = CLobbyModel::MODE_SERVER_LIST;
    bool m_withPeople = true;

protected:
    bool OnActionRequest(const char* body, int length) override
    {
        return m_table.OnActionRequest(body, length);
    }
    bool OnAction(const char* body, int length) override { return m_table.OnAction(body, length); }
    bool OnChat(const char* body, int length) override { return m_table.OnChat(body, length); }
    bool OnPlayerInfo(const char* body, int length) override { return m_table.OnPlayerInfo(body, length); }
    bool OnTableState(const char* body, int length) override { return m_table.OnTableState(body, length); }
    bool OnCard(const char* body, int length) override { return m_table.OnCard(body, length); }
    bool OnSeat(const char* body, int length) override { return m_table.OnSeat(body, length); }
    bool OnGameState(const char* body, int length) override { return m_table.OnGameState(body, length); }
    bool OnShowdown(const char* body, int length) override { return m_table.OnShowdown(body, length); }
    bool OnChipsReply(const char* body, int length) override { return m_table.OnChipsReply(body, length); }
    bool OnBankrollReply(const char* body, int length) override
    {
        return m_table.OnBankrollReply(body, length);
    }
    bool OnTableLogonOk(const char* body, int length) override
    {
        return m_table.OnTableLogonOk(body, length);
    }

    bool OnLogonReply(const char* body, int length) override
    {
        if (!HasRecord<MsgLogonReply>(length))
            return false;
        const auto reply = RecordFrom<MsgLogonReply>(body, length);
        if (reply.result == LOGON_ACCEPTED)
            m_serverMode = reply.serverMode;
        return !WireText(reply.sessionText1).empty() || !WireText(reply.sessionText2).empty();
    }
    bool OnDeskInfo(const char* body, int length) override
    {
        if (!HasRecord<MsgDeskInfo>(length))
            return false;
        const int row = m_lobby.AddTable(RecordFrom<MsgDeskInfo>(body, length), m_withPeople);
        if (row >= static_cast<int>(m_lobby.Tables().size()))
            std::abort();
        return row >= 0;
    }
    bool OnGameServerInfo(const char* body, int length) override
    {
        if (!HasRecord<MsgGameServerInfo>(length))
            return false;
        const int fetch = m_lobby.AddServer(RecordFrom<MsgGameServerInfo>(body, length), m_serverMode);
        if (fetch >= static_cast<int>(m_lobby.Servers().size()))
            std::abort();
        return fetch >= 0;
    }
    bool OnStatsReply(const char* body, int length) override
    {
        if (!HasRecord<MsgStatsReply>(length))
            return false;
        const auto stats = RecordFrom<MsgStatsReply>(body, length);
        return !CStatisticsDlg::HandLines(stats).empty() && !CStatisticsDlg::WinLines(stats).empty();
    }
    bool OnPhoto(const char* body, int length, int source) override
    {
        if (source == SOURCE_TABLE)
            return m_table.OnPhoto(body, length);
        return false;
    }
};

// The chip stacks the table window keeps: one per seat and the pot.
struct SStacks
{
    CKelvaneChipsManager seats[CTableModel::SEAT_COUNT];
    CKelvaneChipsManager pot;
};

// Carries out the queued effects as the window does with its chip stacks; what is only drawn or played
// is looked at and dropped.
void ApplyEffects(CTableModel& model, SStacks& stacks)
{
    for (const STableEffect& effect : model.TakeEffects()) {
        switch (effect.kind) {
        case STableEffect::SEAT_BET_ADD:
            if (CTableModel::IsSeat(effect.seat))
                stacks.seats[effect.seat].AddAmount(effect.amount, effect.reset);
            break;
        case STableEffect::BETS_TO_POT:
        case STableEffect::SEAT_BETS_AWAY:
            if (CTableModel::IsSeat(effect.seat))
                stacks.seats[effect.seat].Clear();
            break;
        case STableEffect::POT_SET:
            stacks.pot.AddAmount(effect.amount, effect.reset);
            break;
        case STableEffect::POT_CLEAR:
            stacks.pot.Clear();
            break;
        case STableEffect::SEND:
            if (effect.bytes.size() < 4 || effect.bytes.size() > MAX_BODY_LENGTH)
                std::abort();
            break;
        default:
            break;
        }
    }
}

// What the player or a timer does between messages.
void PlayerStep(CTableModel& model, uint8_t selector, int32_t value)
{
    MsgAction action;
    switch ((selector >> 2) % 10) {
    case 0:
        model.PressButton(SActionButtons::FOLD_ID, action);
        break;
    case 1:
        model.PressButton(SActionButtons::CHECK_CALL_ID, action);
        break;
    case 2:
        model.PressButton(SActionButtons::BET_RAISE_ID, action);
        break;
    case 3:
        model.SetSliderValue(value);
        break;
    case 4:
        model.BlinkTick();
        break;
    case 5:
        model.EndShowAction();
        break;
    case 6:
        model.HideActionButtons();
        break;
    case 7:
        model.ForgetPending();
        break;
    case 8:
        model.ResetForRebuild();
        break;
    default: {
        // Outgoing records made from what the player types.
        const std::string text(static_cast<size_t>(static_cast<uint8_t>(value)),
                               static_cast<char>(value >> 8));
        const MsgChat chat = CTableModel::MakeChat(text);
        if (chat.text[sizeof(chat.text) - 1] != '\0')
            std::abort();
        break;
    }
    }
}

// Every text the window draws from the model.
void DrawTexts(const CTableModel& model, const CLobbyModel& lobby)
{
    size_t total = model.Title().size() + model.PotText().size() + model.InfoLine(true, true).size();
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        total += model.SeatButtonCaption(seat).size() + model.Seat(seat).displayName.size();
        model.PanelColour(seat);
    }
    for (const STableRow& row : lobby.Tables())
        total += row.number.size() + row.name.size() + row.limitType.size() + row.limits.size();
    STableTarget target;
    lobby.Target(target);
    if (total == 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    CFuzzDispatcher dispatcher;
    dispatcher.m_withPeople = (data[0] & 1) == 0;
    SStacks stacks;
    CFuzzInput input(data + 1, size - 1);
    CFuzzInput::SMessage message;
    while (input.Next(message)) {
        const std::vector<char>& body = message.body;
        int32_t value = 0;
        if (!body.empty())
            std::memcpy(&value, body.data(), std::min<size_t>(body.size(), 4));
        switch (message.selector & 3) {
        case 0:
        case 1:
        case 2: {
            // A socket hands over only bodies that carry a type, in a buffer of exactly their length.
            if (body.size() < 4)
                break;
            static const int sources[3] = {CMessageProcess::SOURCE_TABLE, CMessageProcess::SOURCE_LOBBY,
                                           CMessageProcess::SOURCE_DESK_INFO};
            std::vector<char> exact(body);
            dispatcher.Dispatch(exact.data(), static_cast<int>(exact.size()), value,
                                sources[message.selector & 3]);
            break;
        }
        default:
            if ((message.selector >> 2) >= 60)
                dispatcher.m_lobby.ClickServer(value % 8 - 1);
            else if ((message.selector >> 2) >= 50)
                dispatcher.m_lobby.ClickTable(value % 40 - 1);
            else
                PlayerStep(dispatcher.m_table, message.selector, value);
            break;
        }
        ApplyEffects(dispatcher.m_table, stacks);
        DrawTexts(dispatcher.m_table, dispatcher.m_lobby);
    }
    return 0;
}
