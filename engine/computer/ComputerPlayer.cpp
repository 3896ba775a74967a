#include "engine/computer/ComputerPlayer.h"

#include "engine/desk/GameDesk.h"
#include "engine/hand/BetRound.h"
#include "engine/hand/KelvaneGameRule.h"
#include "framework/Messages.h"
#include "platform/image/Image.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Hands one record to the table's handler as if it had arrived over the network: in a zero-filled buffer at
// least as long as the receive loop's, with the table's connection lock held.
int HandToDesk(CGameDesk* desk, CPlayer* player, const void* record, int length, int type)
{
    std::vector<char> body(std::max<size_t>(CComEntityBase::MIN_BODY_BUFFER, static_cast<size_t>(length)), 0);
    std::memcpy(body.data(), record, static_cast<size_t>(length));
    CDeskLock lock(desk);
    return desk->OnMessage(player, body.data(), length, type);
}

} // namespace

int CComputerPlayerThread::Run()
{
    return m_owner->PlayerThread();
}

CComputerPlayer::CComputerPlayer()
    : m_player(new CPlayer()), m_strategy(std::make_unique<CKelvaneStrategy>(this))
{
    m_player->m_chips = START_CHIPS;
    m_player->m_computerPlayer = 1;
    m_player->m_logonState.store(1);
    m_player->m_inHand = 0;
    m_player->m_accountId = -1;
}

CComputerPlayer::~CComputerPlayer()
{
    Stop();
    LeaveDesk();
    // A lookup by id may hold the record for a moment; the registry decides the deletion atomically. A record
    // that a table still lists is left alone rather than freed under the table.
    while (!CPlayer::DeleteIfUnused(m_player)) {
        if (m_player->GetListCount() > 0)
            break;
        std::this_thread::yield();
    }
}

int64_t CComputerPlayer::LongestAnswerMs(int gameSpeed)
{
    const int64_t speed = std::clamp(gameSpeed, 0, CGameRule::MAX_SETTING_SECONDS);
    return LOOP_PAUSE_MS + (THINK_DRAW + THINK_STEPS_PER_SPEED * speed) * THINK_STEP_MS;
}

int64_t CComputerPlayer::ThinkMs(int steps, int64_t actionWaitMs)
{
    const int64_t wanted = int64_t{std::max(steps, 0)} * THINK_STEP_MS;
    if (actionWaitMs < 0)
        return wanted;
    // The request may have waited out the loop's pause before the player took it.
    const int64_t longest = actionWaitMs * ANSWER_WITHIN_PERCENT / 100 - LOOP_PAUSE_MS;
    return std::min(wanted, std::max<int64_t>(longest, 0));
}

int CComputerPlayer::LoadPhoto(const std::string& primaryPath, const std::string& fallbackPath)
{
    for (const std::string* path : {&primaryPath, &fallbackPath}) {
        if (path->empty())
            continue;
        CImage picture;
        if (!picture.Load(*path))
            continue;
        std::vector<uint8_t> bytes;
        if (!picture.EncodeJpeg(bytes) || bytes.empty())
            return 0;
        // A table sends at most this many photo bytes; a larger photo would never reach anybody.
        if (!IsPhotoSizeAllowed(static_cast<int64_t>(bytes.size())))
            continue;
        m_player->SetPhoto(std::move(bytes), 0);
        return 1;
    }
    return 0;
}

int CComputerPlayer::EnterDesk(CGameDesk* desk)
{
    if (desk == nullptr)
        return 0;
    m_desk = desk;
    CDeskLock lock(desk);
    if (desk->FindConnectionById(m_player->GetId()) != nullptr)
        return 1;
    return desk->AddConnection(m_player);
}

int CComputerPlayer::RequestSeat(int seat)
{
    if (m_desk == nullptr)
        return 0;
    MsgSeat request;
    request.seat = seat;
    request.code = SEAT_TAKE;
    CDeskLock lock(m_desk);
    if (m_desk->FindConnectionById(m_player->GetId()) == nullptr)
        return 0;
    HandToDesk(m_desk, m_player, &request, sizeof(request), MSG_SEAT);
    return m_player->m_seat == seat && seat >= 0 ? 1 : 0;
}

void CComputerPlayer::LeaveDesk()
{
    if (m_desk == nullptr)
        return;
    for (;;) {
        {
            CDeskLock lock(m_desk);
            if (m_desk->FindConnectionById(m_player->GetId()) == nullptr)
                return;
            if (m_player->m_seat < 0) {
                // Not seated: no hand refers to the player, so it just leaves the list.
                m_desk->RemoveConnection(m_player, 0);
                return;
            }
            m_player->m_leaving = 1;
            // While the desk thread plays, only it frees seats: the hand being settled may still hold the
            // player. A table whose thread does not run is left at once.
            if (!m_desk->IsDeskThreadStarted()) {
                m_desk->DropLeavingPlayers();
                continue;
            }
        }
        // The desk thread drops leaving players at every hand start, every idle pass and while it waits
        // for an answer.
        m_sleeper->Pause(LEAVE_POLL_MS, nullptr);
    }
}

int CComputerPlayer::Start()
{
    m_running.store(1);
    m_threadEnded.store(0);
    if (m_thread.Start() != 1) {
        m_running.store(0);
        m_threadEnded.store(1);
        return 0;
    }
    return 1;
}

void CComputerPlayer::RequestStop()
{
    m_running.store(0);
    m_thread.RequestStop();
    m_player->WakeUp();
}

void CComputerPlayer::Stop()
{
    RequestStop();
    m_thread.Stop();
}

int CComputerPlayer::PlayerThread()
{
    m_threadEnded.store(0);
    CStopToken& stop = m_thread.StopToken();
    SActionRequestCopy request;
    while (m_running.load() && !stop.StopRequested()) {
        if (!m_sleeper->Pause(LOOP_PAUSE_MS, &stop))
            break;
        // The request and its pending flag are published under the record's wake-up mutex and the event is
        // set with them, so a request that arrives between the test and the wait still ends the wait.
        bool taken = false;
        while (m_running.load() && !stop.StopRequested() &&
               !(taken = m_player->TakeActionRequest(&request))) {
            ComeBackIfSatOut();
            m_player->WaitForDelivery(DELIVERY_WAIT_MS);
        }
        if (!taken)
            break;
        m_requests.fetch_add(1);
        if (!Answer(request))
            break;
    }
    m_threadEnded.store(1);
    return 0;
}

bool CComputerPlayer::Answer(SActionRequestCopy request)
{
    if (m_desk == nullptr)
        return true; // a request without a table cannot come from anybody: nothing to answer
    CStopToken& stop = m_thread.StopToken();
    bool thought = false;
    for (;;) {
        if (!m_running.load() || stop.StopRequested())
            return false;
        int code = ACTION_FOLD;
        int amount = 0;
        bool holdsCards;
        {
            CDeskLock lock(m_desk);
            holdsCards = m_player->m_holeCardsHeld > 0;
        }
        if (holdsCards) {
            if (!FillStrategy())
                return true; // no betting round: nothing to answer
            CKelvaneGameRule* rule = dynamic_cast<CKelvaneGameRule*>(m_desk->GetRule());
            m_gameSpeed.store(rule != nullptr ? rule->GetGameSpeed() : 0);
            if (!thought) {
                // The table's settings are read at every turn: the operator may change them.
                const int64_t wait = rule != nullptr ? CBetRound::ActionWaitMs(rule->GetRemindSeconds(),
                                                                               rule->GetTimeoutSeconds())
                                                     : -1;
                const int steps =
                    m_random.Below(THINK_DRAW) + 1 + THINK_STEPS_PER_SPEED * std::max(0, m_gameSpeed.load());
                if (!m_sleeper->Pause(ThinkMs(steps, wait), &stop))
                    return false;
                thought = true;
            }
            code = m_strategy->Decide(request.maximum, request.callAmount, &amount);
        }
        const int sent = SendAnswer(code, amount, &request);
        if (sent == SEND_NEWER_REQUEST) {
            m_requests.fetch_add(1);
            continue;
        }
        return sent != SEND_STOPPING;
    }
}

bool CComputerPlayer::FillStrategy()
{
    CDeskLock lock(m_desk);
    CKelvaneGameRule* rule = dynamic_cast<CKelvaneGameRule*>(m_desk->GetRule());
    if (rule == nullptr)
        return false;
    CCard board[CGameRule::BOARD_SIZE];
    const int boardCount = std::clamp(rule->GetBoard(board), 0, static_cast<int>(CGameRule::BOARD_SIZE));
    const CCard first(m_player->m_holeCards[0].rank, m_player->m_holeCards[0].suit);
    const CCard second(m_player->m_holeCards[1].rank, m_player->m_holeCards[1].suit);
    m_strategy->SetHoleCards(first, second);
    m_strategy->SetBoard(board, boardCount);
    const int unit = boardCount <= 3 ? rule->GetLowLimit() : rule->GetHighLimit();
    const int pot = m_desk->m_pot.load();
    const int chips = m_player->m_chips;
    const int bet = m_player->m_betThisRound;
    m_strategy->SetUnit(unit);
    m_strategy->SetPot(pot);
    m_strategy->SetChips(chips);
    m_strategy->SetOpponents(rule->GetAbleToActCount() - 1);
    m_strategy->SetTableSelector(rule->GetInHandCount() - 1);

    int flags[CBetRound::ACTION_COUNT] = {};
    int highest = 0;
    int roundUnit = unit;
    {
        CNamedMutexGuard roundLock(rule->RoundLock());
        CBetRound* round = rule->GetCurrentRoundLocked();
        if (round == nullptr)
            return false;
        round->CopyAllowedActions(flags);
        highest = round->GetHighestBet();
        roundUnit = round->GetUnit();
    }
    m_strategy->CopyAllowedActions(flags);
    // The smallest bet the table takes: the highest bet plus one unit, less what the player has in already;
    // under pot limit a bet that reaches the pot is enough too.
    long long minimum = static_cast<long long>(highest) + roundUnit - bet;
    if (rule->GetLimitType() == LIMIT_POT)
        minimum = std::min(minimum, static_cast<long long>(pot) - bet + highest);
    m_strategy->SetMinimumBet(static_cast<int>(std::clamp<long long>(minimum, 1, chips > 0 ? chips : 1)));
    return true;
}

void CComputerPlayer::ComeBackIfSatOut()
{
    if (m_desk == nullptr)
        return;
    CDeskLock lock(m_desk);
    if (!m_player->m_sittingOut || m_player->m_seat < 0 || m_player->m_leaving ||
        m_desk->FindConnectionById(m_player->GetId()) == nullptr)
        return;
    MsgSeat back;
    back.seat = m_player->m_seat;
    back.code = SEAT_BACK;
    HandToDesk(m_desk, m_player, &back, sizeof(back), MSG_SEAT);
}

int CComputerPlayer::SendAnswer(int code, int amount, SActionRequestCopy* request)
{
    CDeskLock lock(m_desk);
    if (!m_running.load() || m_thread.StopRequested())
        return SEND_STOPPING;
    if (m_desk->FindConnectionById(m_player->GetId()) == nullptr)
        return SEND_STALE;
    // The table asks under its lock, so nothing can arrive between this test and the answer below.
    if (m_player->TakeActionRequest(request))
        return SEND_NEWER_REQUEST;
    CKelvaneGameRule* rule = dynamic_cast<CKelvaneGameRule*>(m_desk->GetRule());
    if (rule == nullptr)
        return SEND_STALE;
    {
        CNamedMutexGuard roundLock(rule->RoundLock());
        CBetRound* round = rule->GetCurrentRoundLocked();
        if (round == nullptr || round->GetWaitingFor() != m_player->GetId())
            return SEND_STALE;
    }
    MsgAction action;
    action.code = code;
    action.amount = amount;
    HandToDesk(m_desk, m_player, &action, sizeof(action), MSG_ACTION);
    m_answers.fetch_add(1);
    return SEND_DONE;
}
