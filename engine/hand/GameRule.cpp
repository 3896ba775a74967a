/*
 * Implements the plain parts of the rule set: settings clamped on entry, the run and halt flags
 * with their desk notices, and the board under its own mutex. It also sends chip and hand reports
 * to the desk's database link. Reports are bracketed: BeginHandReports opens a numbered hand, and
 * ReportAccountChange tags each change with that number and marks the hand as changed.
 * EndHandReports sends a hand-end record only when such a change was tagged. A report is dropped
 * without error when there is no desk, no database link or a negative account id.
 */
#include "engine/hand/GameRule.h"

#include <algorithm>
#include <cstdint>

#include "engine/desk/GameDesk.h"
#include "framework/Player.h"

void CGameRule::Halt()
{
    m_halted.store(1);
    // A wait of the desk thread (for an action) ends at once.
    if (m_desk)
        m_desk->WakeDesk();
}

CGameRule::CGameRule() = default;

CGameRule::~CGameRule() = default;

void CGameRule::OnPlayerLeftHand(CPlayer* player)
{
    // The base keeps no per-player state, so both counters drop by one whether or not this player
    // could still act.
    m_inHand.fetch_sub(1);
    m_ableToAct.fetch_sub(1);
}

namespace {

int SettingSeconds(int seconds)
{
    // Values are clamped at both ends: 5000000 becomes 1000000, and -5000000 becomes -1000000
    // rather than zero.
    return std::clamp(seconds, -CGameRule::MAX_SETTING_SECONDS, CGameRule::MAX_SETTING_SECONDS);
}

} // namespace

void CGameRule::SetActionTimeouts(int remindSeconds, int timeoutSeconds)
{
    m_remindSeconds.store(SettingSeconds(remindSeconds));
    m_timeoutSeconds.store(SettingSeconds(timeoutSeconds));
}

void CGameRule::SetGameSpeed(int seconds)
{
    m_gameSpeed.store(SettingSeconds(seconds));
}

void CGameRule::SetStakes(int lowLimit, int limitType)
{
    m_lowLimit.store(lowLimit);
    // A low limit read from the settings may be large: the high limit stays within 32 bits.
    m_highLimit.store(static_cast<int>(std::clamp<int64_t>(int64_t{lowLimit} * 2, INT32_MIN, INT32_MAX)));
    m_limitType.store(limitType);
}

void CGameRule::StopAfterHand()
{
    // Only the running flag is cleared, so the hand being played goes on, and the desk is notified
    // of the change.
    m_running.store(0);
    if (m_desk)
        m_desk->NotifyStateChanged();
}

void CGameRule::Resume()
{
    m_running.store(1);
    m_halted.store(0);
    if (m_desk) {
        // The stopped notice is cleared so that a later stop sends its notice again; SettleHand
        // sends it only while this is 0.
        m_desk->m_stoppedNotice.store(0);
        m_desk->NotifyStateChanged();
    }
}

int CGameRule::SendBankrollChange(const CPlayer* player, double amount)
{
    if (!player || player->m_accountId < 0)
        return 0;
    // static_cast truncates toward zero: 12.7 is reported as 12 and -12.7 as -12.
    ReportAccountChange(player->m_accountId, static_cast<int32_t>(amount));
    return 0;
}

void CGameRule::ReportAccountChange(int accountId, int change)
{
    if (accountId < 0 || !m_desk || !m_desk->GetDatabaseLink())
        return;
    MsgHandChipsChange report;
    report.accountId = accountId;
    report.change = change;
    report.tableId = m_desk->GetId();
    // Inside an open hand the change carries the hand number and marks the hand as changed.
    // Outside one, handNumber keeps the message's default.
    if (m_handOpen.load()) {
        report.handNumber = m_handNumber.load();
        m_handChanged.store(true);
    }
    m_desk->GetDatabaseLink()->ReportHandChipsChange(report);
}

void CGameRule::BeginHandReports()
{
    // The hand number rises before the hand opens, so the first hand is number 1. The changed flag
    // is reset before the open flag is set.
    m_handNumber.fetch_add(1);
    m_handChanged.store(false);
    m_handOpen.store(true);
}

void CGameRule::EndHandReports()
{
    // The exchange makes a second call a no-op, so only the first call after BeginHandReports can
    // send.
    if (!m_handOpen.exchange(false))
        return;
    // A hand with no reported chip change sends no end record.
    if (!m_handChanged.exchange(false) || !m_desk || !m_desk->GetDatabaseLink())
        return;
    MsgHandEnd end;
    end.tableId = m_desk->GetId();
    end.handNumber = m_handNumber.load();
    m_desk->GetDatabaseLink()->ReportHandEnd(end);
}

int CGameRule::SendHandResult(const MsgHandResult& result)
{
    if (m_desk && m_desk->GetDatabaseLink())
        m_desk->GetDatabaseLink()->ReportHandResult(result);
    return 0;
}

int CGameRule::GetBoard(CCard board[BOARD_SIZE]) const
{
    // The cards and the count are read under the same lock that AddBoardCard and ClearBoard take,
    // so the count matches the cards copied.
    std::lock_guard<std::mutex> guard(m_boardLock);
    for (int i = 0; i < BOARD_SIZE; ++i)
        board[i] = m_board[i];
    return m_boardCount.load();
}

void CGameRule::ClearBoard()
{
    std::lock_guard<std::mutex> guard(m_boardLock);
    for (CCard& card : m_board)
        card = CCard();
    m_boardCount.store(0);
}

void CGameRule::AddBoardCard(const CCard& card)
{
    std::lock_guard<std::mutex> guard(m_boardLock);
    int count = m_boardCount.load();
    // A sixth card is dropped without error.
    if (count >= BOARD_SIZE)
        return;
    m_board[count] = card;
    m_boardCount.store(count + 1);
}
