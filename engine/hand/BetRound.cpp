/*
 * Runs one betting round of a hold'em hand. The static rules (FindAllowedActions,
 * FillActionRequest, ResolveAction, MoveChips) work only on an SBetSituation snapshot and return
 * flags, amounts and outcomes; the desk-thread methods take that snapshot under the table lock and
 * apply the result. RunBoardRound calls StartRound, deals the board cards, runs BettingLoop and
 * then EndRound. Each turn of BettingLoop publishes the request and m_waitingFor. WaitForAction
 * then blocks until OnAction, on the message thread, stores the player's pending code and wakes
 * the desk, and ApplyAction moves the chips into the pot. Pauses and waits happen with the table
 * lock released.
 */
#include "engine/hand/BetRound.h"

#include <algorithm>
#include <string>

#include "engine/desk/GameDesk.h"
#include "engine/hand/KelvaneGameRule.h"
#include "framework/Player.h"

namespace {

// Saturates a 64-bit intermediate to the int range so that sums such as call + unit never wrap in
// int message fields; for example INT32_MAX + 5 gives INT32_MAX.
int Clamp(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

CBetRound::CBetRound(int roundNumber) : m_roundNumber(roundNumber) {}

CBetRound::~CBetRound() = default;

CGameDesk* CBetRound::Desk() const
{
    // Null until SetRule; Fold and SitOut check for that, but the desk-thread methods use the
    // result directly.
    return m_rule ? m_rule->GetDesk() : nullptr;
}

void CBetRound::CopyAllowedActions(int out[ACTION_COUNT]) const
{
    for (int i = 0; i < ACTION_COUNT; ++i)
        out[i] = m_allowed[i].load();
}

// ---------------------------------------------------------------------------------------------------------
// Pure rules

void CBetRound::FindAllowedActions(const SBetSituation& s, int allowed[ACTION_COUNT])
{
    // Every flag starts at zero, so the blinds and sit out are never offered from here; only fold
    // is set unconditionally.
    for (int i = 0; i < ACTION_COUNT; ++i)
        allowed[i] = 0;
    allowed[ACTION_FOLD] = 1;
    const int b = s.betThisRound;
    const int h = s.highestBet;
    const int u = s.unit;
    // Under fixed limit the step up is a raise of one unit; the other limits offer a bet, which
    // carries its own amount.
    const int upAction = s.limitType == LIMIT_FIXED ? ACTION_RAISE : ACTION_BET;
    // Example with unit 10: own bet 0 and highest 5 gives call plus the step up; own bet 20 and
    // highest 20 gives check and bet. If the own bet is above the highest bet, no branch matches
    // and only fold stays.
    if (b < u && h > 0) {
        allowed[ACTION_CALL] = 1;
        allowed[upAction] = 1;
    } else if (b == h) {
        allowed[ACTION_CHECK] = 1;
        allowed[ACTION_BET] = 1;
    } else if (b < h) {
        allowed[ACTION_CALL] = 1;
        allowed[upAction] = 1;
    }
    if (b == h)
        allowed[ACTION_BET] = 1;
    // Example: with 40 chips and a highest bet of 40, bet is dropped; raise stays until the round
    // has MAX_RAISES raises or the highest bet exceeds the chips.
    if (h >= s.chips)
        allowed[ACTION_BET] = 0;
    if (s.raiseCount >= MAX_RAISES || h > s.chips) {
        allowed[ACTION_BET] = 0;
        allowed[ACTION_RAISE] = 0;
    }
}

void CBetRound::FillActionRequest(const SBetSituation& s, int allowed[ACTION_COUNT], int seatToAct,
                                  MsgActionRequest& request)
{
    // Kept in 64 bits so that call + unit cannot overflow before Clamp.
    const int64_t b = s.betThisRound;
    const int64_t h = s.highestBet;
    const int64_t u = s.unit;
    // The call amount follows its own formula (it can even come out negative when the own bet is above
    // the unit); a call itself puts in what it takes to match.
    int64_t call = h - b;
    // Example with unit 10: highest 20 and own bet 5 gives call 15. Highest 5 and own bet 0 gives
    // 5, which is below the unit and becomes 10.
    if (call < u)
        call = u - b;
    // Happens for example at own bet 10, highest 10, unit 10: h - b = 0, then u - b = 0, so the
    // call is priced at one unit.
    if (call == 0)
        call = u;
    const int64_t minRaise = call + u;
    int64_t maximum = call + u;
    if (s.limitType == LIMIT_FIXED)
        maximum = u;
    // A player who cannot cover the call while a bet stands may not bet.
    if (call >= s.chips && h > 0)
        allowed[ACTION_BET] = 0;
    // No limit: the bet may go up to all chips, and raise is never offered because the bet carries
    // the amount.
    if (s.limitType == LIMIT_NO) {
        maximum = s.chips;
        allowed[ACTION_RAISE] = 0;
        if (call >= s.chips && allowed[ACTION_CALL])
            allowed[ACTION_BET] = 0;
    } else if (s.limitType == LIMIT_POT) {
        // Pot limit: the pot, plus the call when checking is not allowed. Pot 100 with a call of
        // 20 gives 120.
        maximum = s.pot + (allowed[ACTION_CHECK] ? 0 : call);
        allowed[ACTION_RAISE] = 0;
        // If the call alone reaches the cap, a player who may call loses bet; otherwise the cap
        // drops to the call.
        if (call >= maximum) {
            if (allowed[ACTION_CALL])
                allowed[ACTION_BET] = 0;
            else
                maximum = call;
        }
    }
    // m_request is reused each turn, so the request is rebuilt from a fresh value.
    request = MsgActionRequest();
    request.allowBet = allowed[ACTION_BET];
    request.allowCheck = allowed[ACTION_CHECK];
    request.allowCall = allowed[ACTION_CALL];
    request.allowRaise = allowed[ACTION_RAISE];
    request.allowBigBlind = allowed[ACTION_POST_BIG_BLIND];
    request.allowSmallBlind = allowed[ACTION_POST_SMALL_BLIND];
    request.reserved28 = 0;
    request.allowSitOut = allowed[ACTION_SIT_OUT];
    request.maxAmount = Clamp(maximum);
    request.callAmount = Clamp(call);
    request.minRaise = Clamp(minRaise);
    request.seatToAct = seatToAct;
    request.reserved52 = 0;
}

SActionOutcome CBetRound::ResolveAction(const SBetSituation& s, int code, int sentAmount, bool checkCloses,
                                        int lowLimit)
{
    // The defaults mean no fold, no chips, and checkCloses -1, which ApplyAction reads as
    // unchanged.
    SActionOutcome o;
    const int64_t b = s.betThisRound;
    const int64_t h = s.highestBet;
    const int64_t u = s.unit;
    switch (code) {
    case ACTION_POST_SMALL_BLIND:
    case ACTION_POST_BIG_BLIND:
        // Integer halving: a low limit of 25 prices the small blind at 12.
        o.amount = code == ACTION_POST_SMALL_BLIND ? lowLimit / 2 : lowLimit;
        o.noticeCode = code;
        o.closes = true;
        // ApplyAction then takes the player's own bet, not the round's highest, as the starting
        // highest bet.
        o.resetsHighest = true;
        break;
    case ACTION_FOLD:
        o.folds = true;
        o.noticeCode = ACTION_FOLD;
        break;
    case ACTION_CHECK:
        o.noticeCode = ACTION_CHECK;
        // A check ends the round only while the check-closes flag is set, and it clears that flag.
        if (checkCloses) {
            o.closes = true;
            o.checkCloses = 0;
        }
        break;
    case ACTION_CALL:
        // Example with unit 10: highest 5 means the call puts in a full 10 and closes. Highest 30
        // and own bet 10 puts in 20 and does not close.
        if (h < u) {
            o.amount = Clamp(u);
            o.closes = true;
        } else {
            o.amount = Clamp(h - b);
        }
        o.checkCloses = 0;
        o.noticeCode = ACTION_CALL;
        break;
    case ACTION_BET: {
        o.checkCloses = 0;
        int64_t a = sentAmount;
        bool valid = true;
        // Fixed limit ignores the sent amount and bets one unit.
        if (s.limitType == LIMIT_FIXED) {
            a = u;
        } else if (s.limitType == LIMIT_NO) {
            // Example with highest 20, unit 10, own bet 0: the amount must be at least 30, or
            // exactly all the chips.
            valid = a >= 0 && a <= s.chips && (a >= h + u - b || a == s.chips);
        } else {
            // Pot limit also accepts an amount that reaches pot - own bet + highest.
            valid = a >= 0 && a <= s.chips && (b + a >= h + u || a == s.chips || a >= s.pot - b + h);
        }
        // A bad amount is not rejected; it folds the player.
        if (!valid) {
            o.folds = true;
            o.noticeCode = ACTION_FOLD;
            break;
        }
        o.amount = Clamp(a);
        // It counts as a raise only when there was already a bet to raise.
        o.countsRaise = h > 0;
        // An amount that exactly matches the highest bet is announced as a call and does not move
        // the closing seat.
        o.noticeCode = a == h - b ? ACTION_CALL : ACTION_BET;
        o.closes = o.noticeCode == ACTION_BET;
        break;
    }
    case ACTION_RAISE:
        o.countsRaise = true;
        // Example with unit 10 and own bet 0: highest 20 gives 30; highest 10 gives 2 × 10 = 20.
        o.amount = Clamp(h > u ? u - b + h : 2 * u - b);
        o.closes = true;
        o.noticeCode = ACTION_RAISE;
        break;
    default:
        // An unknown code folds.
        o.folds = true;
        o.noticeCode = ACTION_FOLD;
        break;
    }
    return o;
}

SChipsMove CBetRound::MoveChips(int amount, int chips, int betThisRound, int highestBet)
{
    // A negative amount moves nothing. Example: amount 50, chips 30, own bet 10, highest 40 gives
    // target 60, highest 60 and 30 chips in, so the highest bet takes the full amount.
    int64_t a = std::max(0, amount);
    int64_t highest = highestBet;
    const int64_t target = static_cast<int64_t>(betThisRound) + a;
    if (a > chips) {
        highest = std::max(highest, target);
        a = std::max(0, chips);
    } else if (a != 0) {
        // A zero amount leaves the highest bet as it was.
        highest = std::max(highest, target);
    }
    SChipsMove move;
    move.chipsIn = static_cast<int>(a);
    move.highestBet = Clamp(highest);
    return move;
}

// ---------------------------------------------------------------------------------------------------------
// Messages from the table's message thread

int CBetRound::OnAction(CPlayer* connection, const char* body, int length, int type)
{
    // Every path returns 1; a body too short for MsgAction is ignored.
    if (!connection || !HasRecord<MsgAction>(length))
        return 1;
    const MsgAction action = RecordFrom<MsgAction>(body, length);
    // Only a real action code, and only from the player whose turn it is; a player who already left
    // keeps his marker.
    if (action.code < 0 || action.code >= ACTION_COUNT || m_waitingFor.load() != connection->GetId())
        return 1;
    int current = -1;
    connection->GetPendingAction(&current, nullptr);
    // PENDING_LEFT must stay, so that the wait for a player who left ends without effect.
    if (current == PENDING_LEFT)
        return 1;
    connection->SetPendingAction(action.code, action.amount);
    // Wakes the desk thread so that the PauseUntil in WaitForAction ends now rather than at the
    // next poll.
    if (CGameDesk* desk = Desk())
        desk->WakeDesk();
    return 1;
}

void CBetRound::FoldAndLeave(CPlayer* player)
{
    if (!player)
        return;
    // Only a player in the hand is folded and given PENDING_LEFT, which ends any wait for him.
    // m_leaving is set in every case so that DropLeavingPlayers removes him.
    if (player->m_inHand) {
        Fold(player, true);
        player->SetPendingAction(PENDING_LEFT, 0);
        if (CGameDesk* desk = Desk())
            desk->WakeDesk();
    }
    player->m_leaving = 1;
}

void CBetRound::SitOut(CPlayer* player)
{
    CGameDesk* desk = Desk();
    if (!player || !desk)
        return;
    CDeskLock lock(desk);
    player->m_sittingOut = 1;
    if (player->m_inHand)
        Fold(player, true);
    MsgSeat seat;
    seat.seat = player->m_seat;
    seat.code = SEAT_SIT_OUT;
    // Every connection is told the seat sat out.
    desk->SendToAll(&seat, sizeof(seat));
}

void CBetRound::Fold(CPlayer* player, bool notice)
{
    CGameDesk* desk = Desk();
    if (!player || !desk)
        return;
    CDeskLock lock(desk);
    // Only human players with an account get a hand result; its bankroll change is minus what they
    // committed this hand.
    if (player->m_inHand && !player->m_computerPlayer && player->m_accountId >= 0) {
        MsgHandResult result;
        result.accountId = player->m_accountId;
        result.result = RESULT_FOLDED;
        result.winhandCard = 0;
        result.foldRound = m_roundNumber;
        result.bankrollChange = -player->m_committedThisHand;
        m_rule->SendHandResult(result);
    }
    // Each counter drops only if its flag was set, so folding twice does not count twice.
    if (player->m_ableToAct)
        m_rule->m_ableToAct.fetch_sub(1);
    if (player->m_inHand)
        m_rule->m_inHand.fetch_sub(1);
    player->m_folded = 1;
    player->m_holeCardsHeld = 0;
    player->m_ableToAct = 0;
    player->m_inHand = 0;
    // Keeps the pending code, including PENDING_LEFT, but zeroes its amount.
    int code = -1;
    player->GetPendingAction(&code, nullptr);
    player->SetPendingAction(code, 0);
    if (notice)
        SendNotice(player, ACTION_FOLD);
}

// ---------------------------------------------------------------------------------------------------------
// The round on the desk thread

int CBetRound::NextInHandSeat(int s) const
{
    CGameDesk* desk = Desk();
    const int n = desk ? desk->GetSeatCount() : 0;
    if (n <= 0)
        return s;
    for (int k = 1; k <= n; ++k) {
        // The double modulo keeps t non-negative when s is -1, the unset closing seat. With n 10
        // and s -1, k 1 gives seat 0.
        const int t = ((s + k) % n + n) % n;
        if (t == s)
            break;
        const CPlayer* p = desk->m_seats[t].m_player;
        if (p && p->m_inHand)
            return t;
    }
    return s;
}

SBetSituation CBetRound::SituationOf(const CPlayer* player) const
{
    SBetSituation s;
    s.betThisRound = player->m_betThisRound;
    s.highestBet = m_highestBet.load();
    s.unit = m_unit.load();
    s.chips = player->m_chips;
    // Assumes the rule set is attached to a desk.
    s.pot = Desk()->m_pot.load();
    s.raiseCount = m_raiseCount;
    s.limitType = m_rule->GetLimitType();
    return s;
}

void CBetRound::SendNotice(const CPlayer* player, int code)
{
    MsgAction notice;
    notice.seat = player->m_seat;
    notice.amount = player->m_betThisRound;
    notice.code = code;
    notice.chipsLeft = player->m_chips;
    Desk()->SendToAll(&notice, sizeof(notice));
}

void CBetRound::StartRound()
{
    CGameDesk* desk = Desk();
    {
        CDeskLock lock(desk);
        // Bets of a round that ended without its end (never in a normal hand) are reported before they go.
        if (m_rule->AreRoundBetsOpen()) {
            for (int i = 0; i < desk->GetConnectionCount(); ++i) {
                CPlayer* c = desk->GetConnection(i);
                if (c->m_betThisRound != 0)
                    m_rule->SendBankrollChange(c, -c->m_betThisRound);
            }
        }
        for (int i = 0; i < desk->GetConnectionCount(); ++i) {
            CPlayer* c = desk->GetConnection(i);
            int code = -1;
            c->GetPendingAction(&code, nullptr);
            // Stale answers are cleared, but the left marker survives into the new round.
            if (code != PENDING_LEFT)
                c->ClearPendingAction();
            c->m_betThisRound = 0;
        }
        m_rule->SetRoundBetsOpen(true);
        m_closingSeat = -1;
        m_highestBet.store(0);
        m_raiseCount = 0;
        // The turn starts at the dealer seat; RunBoardRound moves it on after the board cards.
        m_seatToAct = desk->m_dealerSeat.load();
    }
    // The broadcast and the pause run after the lock is released.
    MsgGameState state;
    state.code = GAME_ROUND_START;
    state.value = m_unit.load();
    desk->SendToAll(&state, sizeof(state));
    if (!m_rule->m_bettingOver.load())
        m_rule->Pause(ROUND_START_PAUSE_MS);
}

void CBetRound::EndRound()
{
    CGameDesk* desk = Desk();
    {
        CDeskLock lock(desk);
        for (int i = 0; i < desk->GetConnectionCount(); ++i) {
            CPlayer* c = desk->GetConnection(i);
            // A player with no chips left stops acting; the counter drops once, since the flag is
            // cleared with it.
            if (c->m_ableToAct && c->m_chips <= 0) {
                c->m_ableToAct = 0;
                m_rule->m_ableToAct.fetch_sub(1);
            }
            if (m_rule->AreRoundBetsOpen() && c->m_accountId >= 0 && c->m_betThisRound != 0)
                m_rule->SendBankrollChange(c, -c->m_betThisRound);
        }
        m_rule->SetRoundBetsOpen(false);
        // The pot already holds every bet of the round; that is what the table shows as chips.
        desk->m_potShown.store(desk->m_pot.load());
    }
    // Called outside this lock; DropLeavingPlayers takes the desk lock itself.
    desk->DropLeavingPlayers();
    {
        CDeskLock lock(desk);
        // At most one player can still bet while two or more remain: the remaining hole cards are
        // shown to everyone.
        if (m_rule->m_ableToAct.load() <= 1 && m_rule->m_inHand.load() >= 2) {
            for (int i = 0; i < desk->GetConnectionCount(); ++i) {
                CPlayer* c = desk->GetConnection(i);
                if (!c->m_inHand)
                    continue;
                for (int k = 0; k < 2; ++k) {
                    MsgCard card;
                    card.seat = c->m_seat;
                    card.card.rank = c->m_holeCards[k].rank;
                    card.card.suit = c->m_holeCards[k].suit;
                    card.holeCard = 1;
                    card.revealed = 1;
                    desk->SendToAll(&card, sizeof(card));
                }
            }
        }
    }
    MsgGameState state;
    state.code = GAME_ROUND_END;
    desk->SendToAll(&state, sizeof(state));
}

void CBetRound::BettingLoop()
{
    CGameDesk* desk = Desk();
    const int seatCount = desk->GetSeatCount();
    // Each step handles one seat, and seats with no eligible player are stepped over.
    for (int step = 0; step < MAX_LOOP_STEPS; ++step) {
        {
            CDeskLock lock(desk);
            CDeskSeat* closing = desk->Seat(m_closingSeat);
            // The round ends when the turn reaches the closing seat, unless that seat is marked as
            // one that must still act.
            if (m_seatToAct == m_closingSeat && closing && !closing->m_mustAct)
                break;
            if (m_rule->m_ableToAct.load() <= 1 || m_rule->MustEnd())
                break;
            // Nobody in the hand has chips left to act with (all in): nothing can change any more.
            bool anyoneCanAct = false;
            for (int s = 0; s < seatCount; ++s) {
                const CPlayer* p = desk->m_seats[s].m_player;
                if (p && p->m_inHand && p->m_chips > 0)
                    anyoneCanAct = true;
            }
            if (!anyoneCanAct)
                break;
            // The closing seat must act, so closing moves to the next seat in the hand and the
            // loop ends after that player.
            if (m_seatToAct == m_closingSeat)
                m_closingSeat = NextInHandSeat(m_closingSeat);
        }
        // Pauses with the lock released so that message threads can take it.
        m_rule->Pause(LOOP_PAUSE_MS);

        CPlayer* player = nullptr;
        const int seatIndex = m_seatToAct;
        {
            CDeskLock lock(desk);
            CDeskSeat* seat = desk->Seat(seatIndex);
            CPlayer* p = seat ? seat->m_player : nullptr;
            if (p && p->m_inHand && p->m_chips > 0 && !m_rule->MustEnd()) {
                // The first player to act this round becomes the closing seat.
                if (m_closingSeat == -1)
                    m_closingSeat = seatIndex;
                const SBetSituation s = SituationOf(p);
                int allowed[ACTION_COUNT];
                FindAllowedActions(s, allowed);
                {
                    // The round lock keeps computer players, which read m_allowed, from seeing a
                    // half-written set of flags.
                    CNamedMutexGuard round(m_rule->RoundLock());
                    FillActionRequest(s, allowed, seatIndex, m_request);
                    for (int i = 0; i < ACTION_COUNT; ++i)
                        m_allowed[i].store(allowed[i]);
                }
                // Clearing before m_waitingFor is set means no earlier answer can be taken for
                // this turn.
                p->ClearPendingAction();
                // The record stays valid through the wait even if the table drops the player meanwhile.
                p->AddRef();
                player = p;
                m_waitingFor.store(p->GetId());
                SendActionRequest(p);
            }
        }
        if (player) {
            // Waits without the desk lock; OnAction needs the table's connection lock to store the
            // answer.
            WaitForAction(player);
            {
                CDeskLock lock(desk);
                m_waitingFor.store(0);
                CDeskSeat* seat = desk->Seat(seatIndex);
                if (seat)
                    seat->m_mustAct = 0;
            }
            CPlayer::ReleaseRef(player);
        }
        // The turn moves on cyclically, whatever the wait returned.
        m_seatToAct = seatCount > 0 ? (m_seatToAct + 1) % seatCount : 0;
    }
    CDeskLock lock(desk);
    // With one player or none left in the hand, the following rounds skip their betting.
    if (m_rule->m_inHand.load() <= 1)
        m_rule->m_bettingOver.store(1);
}

void CBetRound::SendActionRequest(CPlayer* player)
{
    // The request always carries the current m_seatToAct.
    m_request.seatToAct = m_seatToAct;
    Desk()->SendToAll(&m_request, sizeof(m_request));
}

int CBetRound::SecondWaitSteps(int timeoutSeconds)
{
    // 20 seconds gives 200 steps; 2 seconds gives 20, raised to 30. Zero or a negative time-out
    // also gives 30.
    return std::max(timeoutSeconds * 10, MIN_SECOND_WAIT_STEPS);
}

int64_t CBetRound::ActionWaitMs(int remindSeconds, int timeoutSeconds)
{
    if (timeoutSeconds <= 0)
        return -1;
    // Example: reminder 5 and time-out 20 gives 5000 + 200 × 100 = 25000 ms.
    const int64_t reminder = remindSeconds > 0 ? int64_t{remindSeconds} * 1000 : 0;
    return reminder + int64_t{SecondWaitSteps(timeoutSeconds)} * POLL_PAUSE_MS;
}

int CBetRound::WaitForAction(CPlayer* player)
{
    CGameDesk* desk = Desk();
    const uint32_t id = player->GetId();
    auto pendingCode = [player] {
        int code = -1;
        player->GetPendingAction(&code, nullptr);
        return code;
    };
    const int remind = m_rule->GetRemindSeconds();
    const int timeout = m_rule->GetTimeoutSeconds();

    // The answer, a leave, a halt and a stop all wake the desk thread (WakeDesk or the stop token), so the
    // waits end when they happen rather than at the next poll.
    auto answered = [&] { return pendingCode() != -1 || m_rule->MustEnd(); };
    // The reminder phase: if there is still no answer after remind seconds, the request is sent
    // again and a chat line explains the wait.
    if (remind > 0 && pendingCode() == -1) {
        desk->PauseUntil(static_cast<int64_t>(remind) * 1000, answered);
        if (pendingCode() == -1 && !m_rule->MustEnd()) {
            CDeskLock lock(desk);
            desk->SendToAll(&m_request, sizeof(m_request));
            std::string text = player->GetName();
            if (timeout > 0)
                text += " seems busy,let's wait for another " + std::to_string(timeout) + " seconds";
            else
                text += " seems busy,let's wait.... ";
            desk->SendChat("", text);
        }
    }

    const int limit = SecondWaitSteps(timeout);
    // Steps of 100 ms, so that players who left are dropped while the table waits.
    for (int step = 0;;) {
        // Without a time-out the loop runs until an answer, a halt, or the player is gone.
        if (answered())
            break;
        desk->PauseUntil(POLL_PAUSE_MS, answered);
        if (pendingCode() != -1)
            break;
        // Players who leave during a long wait are dropped each poll, not only at the end of the
        // round.
        desk->DropLeavingPlayers();
        {
            // A player the table dropped meanwhile was folded before his seat was freed.
            CDeskLock lock(desk);
            if (desk->FindConnectionById(id) != player)
                return 0;
        }
        if (timeout > 0 && ++step >= limit)
            break;
    }

    CDeskLock lock(desk);
    if (desk->FindConnectionById(id) != player)
        return 0;
    int code = -1;
    int amount = 0;
    player->GetPendingAction(&code, &amount);
    // This rejects PENDING_LEFT, which equals ACTION_COUNT, and a player folded during the wait,
    // so neither has any effect.
    if (code < -1 || code >= ACTION_COUNT || !player->m_inHand)
        return 0;
    if (code == -1) {
        // A halted table calls the hand off: the player waited for is not to blame.
        if (m_rule->MustEnd())
            return 0;
        desk->SendChat("", player->GetName() + " did not respond,we will not wait");
        SitOut(player);
        return -1;
    }
    // A code the request did not offer folds the player without a notice and returns -2.
    if (!m_allowed[code].load()) {
        player->ClearPendingAction();
        Fold(player, false);
        return -2;
    }
    ApplyAction(player, code, amount);
    player->ClearPendingAction();
    return 1;
}

int CBetRound::ApplyAction(CPlayer* player, int code, int sentAmount)
{
    CGameDesk* desk = Desk();
    CDeskLock lock(desk);
    const SBetSituation s = SituationOf(player);
    const SActionOutcome o = ResolveAction(s, code, sentAmount, m_checkCloses != 0, m_rule->GetLowLimit());
    // Only outcomes that set checkCloses change the stored flag.
    if (o.checkCloses >= 0)
        m_checkCloses = static_cast<uint8_t>(o.checkCloses);
    if (o.folds) {
        Fold(player, false);
        SendNotice(player, ACTION_FOLD);
        return 1;
    }
    if (o.countsRaise)
        ++m_raiseCount;
    // Calls that close, bets, raises and blinds make this player's seat the one the turn must come
    // back to.
    if (o.closes)
        m_closingSeat = player->m_seat;
    // Example: a big blind of 20 with own bet 0 starts from highest 0, so the highest becomes 20.
    const int highest = o.resetsHighest ? player->m_betThisRound : m_highestBet.load();
    const SChipsMove move = MoveChips(o.amount, player->m_chips, player->m_betThisRound, highest);
    m_highestBet.store(move.highestBet);
    player->m_chips -= move.chipsIn;
    player->m_betThisRound += move.chipsIn;
    player->m_committedThisHand += move.chipsIn;
    // The seat keeps the hand's total and who put it in.
    if (CDeskSeat* seat = desk->Seat(player->m_seat)) {
        seat->m_committedThisHand += move.chipsIn;
        seat->m_committerId = player->GetId();
        seat->m_committerAccount = player->m_accountId;
        seat->m_committerComputer = player->m_computerPlayer;
    }
    desk->m_pot.fetch_add(move.chipsIn);
    SendNotice(player, o.noticeCode);
    return 1;
}

void CBetRound::DealBoardCard()
{
    CGameDesk* desk = Desk();
    CDeskLock lock(desk);
    // Deals and records the card under the lock; board cards go out with seat 0 and both hole and
    // revealed flags cleared.
    const CCard card = desk->DealCard();
    m_rule->AddBoardCard(card);
    MsgCard message;
    message.seat = 0;
    message.card.rank = card.GetRank();
    message.card.suit = card.GetSuit();
    message.holeCard = 0;
    message.revealed = 0;
    desk->SendToAll(&message, sizeof(message));
}

void CBetRound::RunBoardRound(int unit, int cards)
{
    SetUnit(unit);
    StartRound();
    // Once betting is over or the table must end, no board cards are dealt and there is no
    // betting.
    if (m_rule->m_bettingOver.load() || m_rule->MustEnd())
        return;
    for (int i = 0; i < cards; ++i) {
        // Pause between cards only, not before the first.
        if (i > 0)
            m_rule->Pause(BOARD_CARD_PAUSE_MS);
        DealBoardCard();
    }
    CGameDesk* desk = Desk();
    {
        CDeskLock lock(desk);
        const int n = desk->GetSeatCount();
        // After the board cards the first turn goes to the seat after the dealer.
        m_seatToAct = n > 0 ? (desk->m_dealerSeat.load() + 1) % n : 0;
    }
    BettingLoop();
    EndRound();
}
