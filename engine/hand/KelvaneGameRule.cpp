/*
 * Plays hold'em hands for one table on the desk thread. Run loops until the desk stops, idling
 * while the table is stopped or halted and otherwise calling PlayHand. PlayHand resets the board,
 * pot, players and seats, marks who is dealt in and opens the hand reports. It then runs the chain
 * of four bet rounds built in the constructor through m_currentRound. If the hand must end it
 * refunds it; otherwise it settles it by evaluating hands and paying the pot in layers through
 * m_settlement. m_roundLock guards m_currentRound, which OnMessage, OnSeatCommand and
 * ReleaseLeavingPlayer read on other threads to pass actions, sit-outs and leaves to the running
 * round.
 */
#include "engine/hand/KelvaneGameRule.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/cards/TableCards.h"
#include "engine/desk/GameDesk.h"
#include "engine/hand/BlindRound.h"
#include "engine/hand/FlopRound.h"
#include "engine/hand/RiverRound.h"
#include "engine/hand/TurnRound.h"
#include "framework/Player.h"

CKelvaneGameRule::CKelvaneGameRule()
    : m_blindRound(std::make_unique<CBlindRound>()), m_flopRound(std::make_unique<CFlopRound>()),
      m_turnRound(std::make_unique<CTurnRound>()), m_riverRound(std::make_unique<CRiverRound>())
{
    // The rounds are linked in order, each pointing back at this rule. The last round's next is
    // null, which ends the loop in PlayHand.
    CBetRound* chain[] = {m_blindRound.get(), m_flopRound.get(), m_turnRound.get(), m_riverRound.get()};
    for (int i = 0; i < 4; ++i) {
        chain[i]->SetRule(this);
        chain[i]->SetNext(i + 1 < 4 ? chain[i + 1] : nullptr);
    }
    m_firstRound = chain[0];
    m_currentRound = m_firstRound;
    // The default stakes are 3 and 6; SetStakes replaces both.
    m_lowLimit.store(3);
    m_highLimit.store(6);
}

CKelvaneGameRule::~CKelvaneGameRule() = default;

int64_t CKelvaneGameRule::LongestHandMs(int gameSpeed, int64_t answerMs)
{
    constexpr int64_t rounds = 4;
    constexpr int64_t seats = CGameDesk::MAX_SEATS;
    // A negative speed counts as 0. All sums are int64_t so large settings cannot overflow.
    const int64_t speed = std::clamp(gameSpeed, 0, MAX_SETTING_SECONDS);
    // The deal: the announcement, the button, two hole cards to every seat, and the flop's later cards.
    int64_t ms = CBlindRound::ANNOUNCE_PAUSE_MS + CBlindRound::BUTTON_PAUSE_MS +
                 2 * seats * CBlindRound::HOLE_CARD_PAUSE_MS + 2 * CBetRound::BOARD_CARD_PAUSE_MS;
    // Each round starts with a pause. Every seat answers at most once from the round's start and once after
    // each change of the closing seat: the bets and raises (one bet more than the raises a round counts),
    // a call of the unit and the big blind's check. Every turn of the betting loop pauses too.
    const int64_t answers = seats * (CBetRound::MAX_RAISES + 4);
    // A negative answer time counts as zero, and each of the four rounds adds its start pause,
    // every answer and every loop pause.
    ms += rounds * (CBetRound::ROUND_START_PAUSE_MS + answers * std::max<int64_t>(answerMs, 0) +
                    int64_t{CBetRound::MAX_LOOP_STEPS} * CBetRound::LOOP_PAUSE_MS);
    // The settlement: the pauses before and after each pot paid, a pass for each hand (and one more), then
    // the pauses around the dealer's chips.
    const int64_t pass = speed * 1000 + POT_PAUSE_BASE_MS + (speed + 1) * 1000;
    ms += (seats + 1) * pass + (speed + 2) * 1000 + (speed + 1) * 1000;
    return ms;
}

bool CKelvaneGameRule::Pause(int ms)
{
    // Without a desk the pause returns true at once, which Run treats as a reason to keep going.
    return m_desk ? m_desk->Pause(ms) : true;
}

bool CKelvaneGameRule::MustEnd() const
{
    // A halt or a desk stop ends the hand between rounds. StopAfterHand alone does not; it only
    // keeps Run from starting another hand.
    return IsHalted() || (m_desk && m_desk->IsStopping());
}

void CKelvaneGameRule::SetCurrentRound(CBetRound* round)
{
    CNamedMutexGuard guard(m_roundLock);
    m_currentRound = round;
}

bool CKelvaneGameRule::IsBettingInProgress()
{
    CNamedMutexGuard guard(m_roundLock);
    return m_currentRound != nullptr;
}

// The copy is made under m_roundLock so the round cannot switch partway through. False means no
// round is running and out is left untouched.
bool CKelvaneGameRule::CopyAllowedActions(int out[8])
{
    CNamedMutexGuard guard(m_roundLock);
    if (!m_currentRound)
        return false;
    m_currentRound->CopyAllowedActions(out);
    return true;
}

bool CKelvaneGameRule::IsInRunningHand(const CPlayer* player) const
{
    // The player's own in-hand flag counts only while the hand is live, which needs at least two
    // marked players.
    return player && IsHandLive() && player->m_inHand;
}

void CKelvaneGameRule::OnPlayerLeftHand(CPlayer* player)
{
    CGameRule::OnPlayerLeftHand(player);
}

// ---------------------------------------------------------------------------------------------------------
// Game loop and hand

int CKelvaneGameRule::Run()
{
    // A stopped or halted table idles: after each pause a finished run is settled and leaving
    // players are dropped, so seats clear while no hands are dealt. A pause that returns false
    // ends the loop.
    while (m_desk && !m_desk->IsStopping()) {
        if (!IsRunning() || IsHalted()) {
            if (!Pause(IDLE_PAUSE_MS))
                break;
            m_desk->SettleEndedRun();
            m_desk->DropLeavingPlayers();
            continue;
        }
        // The first round is set before PlayHand, so betting counts as in progress from the moment
        // the hand begins.
        SetCurrentRound(m_firstRound);
        PlayHand();
    }
    return 1;
}

void CKelvaneGameRule::PlayHand()
{
    CGameDesk* desk = m_desk;
    {
        // Under the desk lock the board, the pot and each connection's per-hand fields are reset,
        // and the hand is marked not live.
        CDeskLock lock(desk);
        ClearBoard();
        desk->m_pot.store(0);
        desk->m_potShown.store(0);
        for (int i = 0; i < desk->GetConnectionCount(); ++i) {
            CPlayer* c = desk->GetConnection(i);
            c->m_holeCardsHeld = 0;
            c->ClearPendingAction();
            c->m_betThisRound = 0;
            c->m_committedThisHand = 0;
        }
        m_roundBetsOpen = false;
        SetHandLive(false);
    }
    // Leavers are dropped between the two locked sections, after the previous hand's state was
    // reset.
    desk->DropLeavingPlayers();
    {
        CDeskLock lock(desk);
        m_bettingOver.store(0);
        m_dealHands.Clear();
        desk->m_nextCard = 0;
        // A dealer seat of -1 starts at 0, and the blind round moves the button on from there.
        if (desk->m_dealerSeat.load() == -1)
            desk->m_dealerSeat.store(0);
        // The committer fields record who put chips into each seat this hand. A zero id and
        // account -1 mean nobody, and ReturnToCommitter then pays no one.
        for (int s = 0; s < desk->GetSeatCount(); ++s) {
            CDeskSeat* seat = desk->Seat(s);
            seat->m_committedThisHand = 0;
            seat->m_committerId = 0;
            seat->m_committerAccount = -1;
            seat->m_committerComputer = 0;
        }
        MarkPlayersInHand();
        SetHandLive(m_inHand.load() >= 2);
        // Reports open under the same lock as the marking, so every chip change of this hand
        // carries its number.
        BeginHandReports();
    }
    SendGameState(GAME_HAND_START, 0);

    SetCurrentRound(m_firstRound);
    CBetRound* round = m_firstRound;
    // Each round runs to its end before the next is taken under m_roundLock, so MustEnd is tested
    // only between rounds.
    while (round && !MustEnd()) {
        round->Run();
        CNamedMutexGuard guard(m_roundLock);
        m_currentRound = round->GetNext();
        round = m_currentRound;
    }
    // With no current round, OnMessage drops actions and a SEAT_LEAVE only marks the player as
    // leaving.
    SetCurrentRound(nullptr);

    // A hand cut off by a halt or desk stop returns each seat's committed chips instead of paying
    // a winner.
    if (MustEnd())
        RefundHand();
    else
        SettleHand();
    // The lock guard lasts to the end of the method, covering the report close and the flag
    // clearing.
    CDeskLock lock(desk);
    EndHandReports();
    ClearHandFlags();
    SetHandLive(false);
}

void CKelvaneGameRule::MarkPlayersInHand()
{
    CGameDesk* desk = m_desk;
    CDeskLock lock(desk);
    // Both counters restart from zero. Each seated player who is dealt in is counted, unfolded and
    // marked as a seat that must act.
    m_inHand.store(0);
    m_ableToAct.store(0);
    for (int s = 0; s < desk->GetSeatCount(); ++s) {
        CDeskSeat* seat = desk->Seat(s);
        CPlayer* p = seat->m_player;
        if (!p)
            continue;
        // Players who sit out, are leaving or have no chips to play with are not dealt in.
        if (p->m_sittingOut || p->m_leaving || p->m_chips <= 0) {
            p->m_inHand = 0;
            p->m_ableToAct = 0;
            continue;
        }
        m_inHand.fetch_add(1);
        m_ableToAct.fetch_add(1);
        p->m_inHand = 1;
        p->m_ableToAct = 1;
        p->m_folded = 0;
        seat->m_mustAct = 1;
    }
}

void CKelvaneGameRule::ClearHandFlags()
{
    CGameDesk* desk = m_desk;
    // Every connection, seated or watching, is cleared under the desk lock that PlayHand holds.
    for (int i = 0; i < desk->GetConnectionCount(); ++i) {
        CPlayer* c = desk->GetConnection(i);
        c->m_inHand = 0;
        c->m_ableToAct = 0;
    }
}

void CKelvaneGameRule::ReleaseLeavingPlayer(CPlayer* player)
{
    CGameDesk* desk = m_desk;
    if (!player || !desk)
        return;
    CDeskLock lock(desk);
    // The fold goes to the running round under m_roundLock, so it cannot overlap a switch of
    // rounds.
    if (IsHandLive() && player->m_inHand) {
        CNamedMutexGuard guard(m_roundLock);
        if (m_currentRound)
            m_currentRound->Fold(player, true);
    }
    // His bet of this round is not reported yet and the round's end will not see him any more.
    if (m_roundBetsOpen && player->m_betThisRound != 0) {
        // For example, a bet of 40 this round is reported as -40 now and then zeroed, so it is not
        // reported twice.
        SendBankrollChange(player, -player->m_betThisRound);
        player->m_betThisRound = 0;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Settlement

void CKelvaneGameRule::SettleHand()
{
    CGameDesk* desk = m_desk;
    int inHand = 0;
    {
        CDeskLock lock(desk);
        // Every bet of the hand is reported by now (a round that the end of the betting cut short opened
        // with no bets). From here the bet field carries what a winner is paid, which is never a bet to
        // report when he leaves.
        m_roundBetsOpen = false;
        // The count is rebuilt from seated players only, so a player no longer in his seat is not
        // counted.
        for (int s = 0; s < desk->GetSeatCount(); ++s) {
            const CPlayer* p = desk->Seat(s)->m_player;
            if (p && p->m_inHand)
                ++inHand;
        }
        m_inHand.store(inHand);
    }
    // Cards are shown only when at least two hands contest the pot.
    if (inHand >= 2)
        SendGameState(GAME_SHOWDOWN, 0);
    m_potPaid = 0;
    // Each pass shows the current winners and pays one layer. The loop ends when m_potPaid reaches
    // the pot, or after MAX_SEATS + 1 passes.
    if (inHand >= 2) {
        EvaluateHands();
        // Every pass pays one hand or ends the contest, so ten seats need at most ten passes.
        for (int pass = 0; pass <= CGameDesk::MAX_SEATS && m_potPaid < desk->m_pot.load(); ++pass) {
            ShowWinnersCards();
            AwardPot();
        }
    } else {
        // With one player or none left, AwardPot's uncontested branch pays out or returns the
        // whole pot.
        AwardPot();
    }
    const int speed = GetGameSpeed();
    Pause((speed + 2) * 1000);
    ManageDealerChips();
    Pause((speed + 1) * 1000);
    SendGameState(GAME_HAND_END, 0);
    // The stop notice goes out once per stop, because m_stoppedNotice stays 1 until Resume clears
    // it. Quiet notice mode drops the chat line but still sets the flag.
    if (!IsRunning() && desk->m_stoppedNotice.load() == 0) {
        if (desk->GetNoticeMode() != CDeskHost::NOTICE_MODE_QUIET)
            SendChat("Administrator", "The table is stopped");
        desk->m_stoppedNotice.store(1);
        desk->NotifyStateChanged();
    }
}

void CKelvaneGameRule::EvaluateHands()
{
    CGameDesk* desk = m_desk;
    CDeskLock lock(desk);
    m_dealHands.Clear();
    CCard board[BOARD_SIZE];
    const int boardCount = GetBoard(board);
    std::vector<SPotHand> hands;
    for (int i = 0; i < desk->GetConnectionCount(); ++i) {
        CPlayer* c = desk->GetConnection(i);
        const CDeskSeat* seat = desk->Seat(c->m_seat);
        // Only connections that are in the hand and sit in their own seat are evaluated, so a
        // watcher with a stale in-hand flag is skipped.
        if (!c->m_inHand || !seat || seat->m_player != c)
            continue;
        CTableCards cards;
        // At most two hole cards are used, fewer if the deal was cut short, together with the
        // board dealt so far.
        for (int k = 0; k < std::min(c->m_holeCardsHeld, 2); ++k)
            cards.AddCard(CCard(c->m_holeCards[k].rank, c->m_holeCards[k].suit));
        for (int k = 0; k < boardCount; ++k)
            cards.AddCard(board[k]);
        cards.FindBestHand();
        CPlayerHandCards hand(cards.GetBestHand(), c, c->m_seat);
        hand.Evaluate();
        // A hand that m_dealHands refuses is also left out of the settlement.
        if (!m_dealHands.Add(hand))
            continue;
        hands.push_back({c->m_seat, hand.GetValue()});
    }
    std::vector<int> committed;
    for (int s = 0; s < desk->GetSeatCount(); ++s)
        committed.push_back(desk->Seat(s)->m_committedThisHand);
    // The settlement gets each seat's committed chips indexed by seat, each hand's value and the
    // pot.
    m_settlement.Begin(committed, hands, desk->m_pot.load());
}

void CKelvaneGameRule::ShowWinnersCards()
{
    CGameDesk* desk = m_desk;
    // An empty pot has no winners to show.
    if (desk->m_pot.load() == 0)
        return;
    m_dealHands.FindWinners();
    m_dealHands.OrderWinners();
    // With a single hand left nothing is contested, so no cards are shown; that hand collects the
    // rest in AwardPot.
    if (m_settlement.GetHandsLeft() == 1)
        return;
    CDeskLock lock(desk);
    for (int seat : m_settlement.CurrentWinners()) {
        const CPlayerHandCards* hand = m_dealHands.FindSeat(seat);
        if (!hand || !hand->m_player)
            continue;
        SendShowdown(seat, hand, hand->m_player, 0);
        SendChat("", hand->m_player->GetName() + "'s Cards:" + hand->GetHandName());
    }
}

void CKelvaneGameRule::AwardPot()
{
    CGameDesk* desk = m_desk;
    const int pot = desk->m_pot.load();
    if (pot == 0)
        return;
    const int speed = GetGameSpeed();
    // Each payout waits speed seconds plus POT_PAUSE_BASE_MS before and speed + 1 seconds after,
    // the same figures LongestHandMs counts.
    Pause(speed * 1000 + POT_PAUSE_BASE_MS);
    // The number of hands before this pass selects the chat text: a win by hand, or the collected
    // remainder.
    const int handsBefore = m_settlement.GetHandsLeft();

    // In the uncontested branch the first seat, in seat order, still in the hand takes the whole
    // pot.
    if (m_inHand.load() < 2) {
        {
            CDeskLock lock(desk);
            CPlayer* winner = nullptr;
            for (int s = 0; s < desk->GetSeatCount() && !winner; ++s) {
                CPlayer* p = desk->Seat(s)->m_player;
                if (p && p->m_inHand)
                    winner = p;
            }
            // m_potPaid is set to the pot first, so SettleHand's loop ends even when nobody is
            // left.
            m_potPaid = pot;
            if (!winner) {
                // Everybody left the hand: the chips go back to the seats that committed them.
                for (int s = 0; s < desk->GetSeatCount(); ++s)
                    ReturnToCommitter(s, desk->Seat(s)->m_committedThisHand, 0);
                return;
            }
            winner->m_chips += pot;
            // The bet field now carries the amount paid, which ReleaseLeavingPlayer does not
            // report because m_roundBetsOpen is false by now.
            winner->m_betThisRound = pot;
            SendShowdown(winner->m_seat, nullptr, nullptr, pot);
            SendChat("", winner->GetName() + " wins,gets " + std::to_string(pot));
            desk->SendPlayerInfo(winner);
            ReportWinner(winner, pot, false, 0);
        }
        Pause((speed + 1) * 1000);
        return;
    }

    {
        CDeskLock lock(desk);
        // The winner's hand is copied before the pass pays, because the winner is removed from
        // m_dealHands later in this block.
        const std::vector<int> winners = m_settlement.CurrentWinners();
        const CPlayerHandCards* payeeHand = winners.empty() ? nullptr : m_dealHands.FindSeat(winners.front());
        const CPlayerHandCards paid = payeeHand ? *payeeHand : CPlayerHandCards();
        const CPotSettlement::SPass pass = m_settlement.PayNextLayer();
        for (int seat : pass.losers) {
            const CPlayerHandCards* hand = m_dealHands.FindSeat(seat);
            if (!hand || !hand->m_player)
                continue;
            CPlayer* loser = hand->m_player;
            ReportLoser(loser);
            m_dealHands.Remove(loser);
        }
        // Chips move only when the pass names a payee and it is the first current winner's seat.
        if (pass.payee >= 0 && paid.m_player && paid.m_seat == pass.payee) {
            CPlayer* winner = paid.m_player;
            winner->m_chips += pass.share;
            winner->m_betThisRound = pass.share;
            m_potPaid = m_settlement.GetPotPaid();
            SendShowdown(pass.payee, &paid, winner, pass.share);
            if (handsBefore > 1)
                SendChat("", winner->GetName() + "  wins with " + paid.GetHandName() + ",gets " +
                                 std::to_string(pass.share));
            else
                SendChat("", winner->GetName() + "  collects remain chips" + ",gets " +
                                 std::to_string(pass.share));
            desk->SendPlayerInfo(winner);
            m_dealHands.Remove(winner);
            // The paid player stops being in the hand, and ReportWinner reports showdown.
            winner->m_inHand = 0;
            ReportWinner(winner, pass.share, true, paid.GetCategory());
        }
        if (m_settlement.Finished()) {
            // Chips that no hand can claim are bets nobody called: they go back to their seats.
            if (m_settlement.GetPotPaid() < pot) {
                const std::vector<int> unclaimed = m_settlement.Unclaimed();
                for (int s = 0; s < static_cast<int>(unclaimed.size()); ++s)
                    ReturnToCommitter(s, unclaimed[s], 0);
            }
            // A hand left in the contest with the pot paid has lost.
            for (int i = m_dealHands.GetHandCount() - 1; i >= 0; --i) {
                CPlayer* left = m_dealHands.GetHand(i).m_player;
                if (left)
                    ReportLoser(left);
            }
            m_dealHands.Clear();
            // Setting m_potPaid to the pot ends SettleHand's loop.
            m_potPaid = pot;
        }
    }
    Pause((speed + 1) * 1000);
}

void CKelvaneGameRule::ReturnToCommitter(int seat, int amount, int unreported)
{
    CGameDesk* desk = m_desk;
    CDeskSeat* s = desk->Seat(seat);
    // A missing seat or an amount of zero or less does nothing.
    if (!s || amount <= 0)
        return;
    // The committer is found by connection id. He gets the chips even if he no longer sits there,
    // and his info is sent only while he holds a seat.
    CPlayer* committer = s->m_committerId ? desk->FindConnectionById(s->m_committerId) : nullptr;
    if (committer) {
        committer->m_chips += amount;
        // Only the part already reported as lost is reported back. For example, amount 100 with 30
        // unreported reports +70, while all 100 chips are added.
        if (amount - unreported != 0)
            SendBankrollChange(committer, amount - unreported);
        if (committer->m_seat >= 0)
            desk->SendPlayerInfo(committer);
        return;
    }
    // The committer has left the table: the chips go back to his bank.
    if (s->m_committerComputer || s->m_committerAccount < 0 || !desk->GetDatabaseLink())
        return;
    if (amount - unreported != 0)
        ReportAccountChange(s->m_committerAccount, amount - unreported);
    MsgReturnChips chips;
    chips.accountId = s->m_committerAccount;
    chips.chips = amount;
    // The whole amount goes back to his bank, while the change report leaves out the unreported
    // part.
    desk->GetDatabaseLink()->ReturnChips(chips);
}

void CKelvaneGameRule::RefundHand()
{
    CGameDesk* desk = m_desk;
    {
        CDeskLock lock(desk);
        std::vector<int> refunds(desk->GetSeatCount(), 0);
        std::vector<int> unreported(desk->GetSeatCount(), 0);
        // All amounts are collected and the seats zeroed first, then a second pass pays them out.
        for (int s = 0; s < desk->GetSeatCount(); ++s) {
            CDeskSeat* seat = desk->Seat(s);
            refunds[s] = seat->m_committedThisHand;
            CPlayer* committer =
                seat->m_committerId ? desk->FindConnectionById(seat->m_committerId) : nullptr;
            // While a round's bets are open, the committer's bet of this round has not been
            // reported, so it is passed on as unreported.
            if (committer && m_roundBetsOpen)
                unreported[s] = committer->m_betThisRound;
            seat->m_committedThisHand = 0;
        }
        m_roundBetsOpen = false;
        // Bet fields are zeroed before paying, and m_roundBetsOpen is false, so a later
        // ReleaseLeavingPlayer reports nothing.
        for (int i = 0; i < desk->GetConnectionCount(); ++i) {
            CPlayer* c = desk->GetConnection(i);
            c->m_betThisRound = 0;
            c->m_committedThisHand = 0;
        }
        for (int s = 0; s < desk->GetSeatCount(); ++s)
            ReturnToCommitter(s, refunds[s], unreported[s]);
        desk->m_pot.store(0);
        desk->m_potShown.store(0);
    }
    SendGameState(GAME_HAND_END, 0);
}

void CKelvaneGameRule::ReportWinner(CPlayer* winner, int won, bool showdown, int category)
{
    // The bank gets the amount won. The result record carries the net, for example +200 for
    // winning 300 with 100 committed.
    if (winner->m_accountId >= 0)
        SendBankrollChange(winner, won);
    if (winner->m_computerPlayer || winner->m_accountId < 0)
        return;
    MsgHandResult result;
    result.accountId = winner->m_accountId;
    result.bankrollChange = won - winner->m_committedThisHand;
    if (!showdown) {
        result.result = RESULT_WON_UNCONTESTED;
        result.winhandCard = 0;
        const int boardCount = GetBoardCount();
        // Without a showdown the fold round comes from the board: no board gives 1, a flop of 3
        // gives 2, the turn 3 and the river 4.
        result.foldRound = boardCount > 0 ? boardCount - 1 : 1;
    } else if (won >= winner->m_committedThisHand) {
        result.result = RESULT_WON_SHOWDOWN;
        result.winhandCard = category;
        result.foldRound = 4;
    } else {
        result.result = RESULT_LOST;
        result.winhandCard = 0;
        result.foldRound = 4;
    }
    SendHandResult(result);
}

void CKelvaneGameRule::ReportLoser(CPlayer* loser)
{
    if (loser->m_computerPlayer || loser->m_accountId < 0)
        return;
    MsgHandResult result;
    result.accountId = loser->m_accountId;
    result.result = RESULT_LOST;
    result.winhandCard = 0;
    result.foldRound = 4;
    // A loser's change is minus everything he committed this hand.
    result.bankrollChange = -loser->m_committedThisHand;
    SendHandResult(result);
}

void CKelvaneGameRule::ManageDealerChips()
{
    CGameDesk* desk = m_desk;
    CDeskLock lock(desk);
    CRandom& random = desk->Random();
    // The maximum comes from the settings file; the draw below multiplies it by ten.
    const int maxMock = std::clamp(desk->m_maxMockPlayer, 5, INT32_MAX / 10);
    for (int i = 0; i < desk->GetConnectionCount(); ++i) {
        CPlayer* p = desk->GetConnection(i);
        // In come-and-go mode a computer player leaves when the draw returns 0, for example from
        // Below(50) with a maximum of 5.
        if (p->m_computerPlayer && desk->m_mockPlayerType == CGameDesk::MOCK_COME_AND_GO &&
            random.Below(maxMock * 10) == 0)
            p->m_leaving = 1;
        CDeskSeat* seat = desk->Seat(p->m_seat);
        if (p->m_chips <= 0 && seat && seat->m_player == p) {
            const bool stays =
                p->m_computerPlayer && desk->m_mockPlayerType == CGameDesk::MOCK_PREDEFINED_STAY;
            // A stay-mode computer's rebuy is (draw + 5) * 100, so a draw of 3 buys 800, if the
            // table has room for it.
            const int rebuy = stays ? (random.Below(11) + 5) * 100 : 0;
            if (stays && desk->RoomForChips(rebuy)) {
                p->m_chips = rebuy;
                desk->SendChat("Dealer", p->GetName() + " buys " + std::to_string(p->m_chips) + " chips");
                desk->SendPlayerInfo(p);
            } else {
                // Everyone else with no chips loses the seat, and a computer player is also marked
                // as leaving.
                desk->FreeSeat(p, true);
                if (p->m_computerPlayer)
                    p->m_leaving = 1;
                if (desk->GetHost())
                    desk->GetHost()->OnDeskPlayersChanged(desk->GetId());
            }
        }
        // The seat is read again because FreeSeat may have just unseated the player.
        seat = desk->Seat(p->m_seat);
        if (p->m_chips > 0 && (p->m_chips > DEALER_HIGH_CHIPS || p->m_chips < DEALER_LOW_CHIPS) &&
            p->m_computerPlayer && desk->m_mockPlayerType == CGameDesk::MOCK_PREDEFINED_STAY && seat &&
            seat->m_player == p) {
            const int chips = p->m_chips;
            // The chance to adjust depends on the stack: the draw must fall below 3 out of 5, 7,
            // 20 or 10.
            const int d = chips < 100 ? 5 : chips < 200 ? 7 : chips <= 3000 ? 20 : 10;
            if (random.Below(d) < 3) {
                const int x = random.Below(1000);
                // This is integer division toward zero. With 2500 chips and x = 400 the change is
                // 100 * (-1100 / 100) = -1100, a cash-in that leaves 1400. With 50 chips and x =
                // 700 it is 100 * (1650 / 100) = 1600.
                int change = 100 * ((x - chips + 1000) / 100);
                // A buy the table has no room for is dropped.
                if (change > 0 && !desk->RoomForChips(change))
                    change = 0;
                p->m_chips += change;
                if (change != 0) {
                    if (change > 0)
                        desk->SendChat("Dealer", p->GetName() + " buys " + std::to_string(change) + " chips");
                    else
                        desk->SendChat("Dealer",
                                       p->GetName() + " cashes in " + std::to_string(-change) + " chips");
                    desk->SendPlayerInfo(p);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Messages

int CKelvaneGameRule::OnMessage(CPlayer* connection, const char* body, int length, int type)
{
    if (!connection)
        return 0;
    if (type == MSG_ACTION) {
        // A short record is refused with 0. A full action goes to the current round under
        // m_roundLock and returns 1 even when no round runs.
        if (!HasRecord<MsgAction>(length))
            return 0;
        CNamedMutexGuard guard(m_roundLock);
        if (m_currentRound)
            m_currentRound->OnAction(connection, body, length, type);
        return 1;
    }
    if (type == MSG_SEAT) {
        if (!HasRecord<MsgSeat>(length))
            return 0;
        const MsgSeat seat = RecordFrom<MsgSeat>(body, length);
        OnSeatCommand(connection, seat.seat, seat.code);
        return 1;
    }
    return 0;
}

void CKelvaneGameRule::OnSeatCommand(CPlayer* c, int seatIndex, int code)
{
    CGameDesk* desk = m_desk;
    if (!desk)
        return;
    CDeskLock lock(desk);
    switch (code) {
    case SEAT_SIT_OUT: {
        if (c->m_seat < 0)
            return;
        {
            // During the betting a player in the hand is folded, as a time-out would.
            CNamedMutexGuard guard(m_roundLock);
            // During a live hand the round handles the sit-out and the pending action becomes
            // PENDING_LEFT. The sit-out flag and its notice are not set here.
            if (m_currentRound && IsHandLive() && c->m_inHand) {
                m_currentRound->SitOut(c);
                c->SetPendingAction(CBetRound::PENDING_LEFT, 0);
                return;
            }
        }
        // Between hands he is also taken out of the hand at once.
        if (!IsHandLive())
            c->m_inHand = 0;
        c->m_sittingOut = 1;
        MsgSeat notice;
        notice.seat = c->m_seat;
        notice.code = SEAT_SIT_OUT;
        desk->SendToAll(&notice, sizeof(notice));
        return;
    }
    case SEAT_LEAVE: {
        CNamedMutexGuard guard(m_roundLock);
        if (m_currentRound && IsHandLive()) {
            // During a live hand the round folds him and handles the leave under m_roundLock.
            m_currentRound->FoldAndLeave(c);
            return;
        }
        // Between hands (or while the table waits for players) the table frees the seat at its next pass.
        c->m_leaving = 1;
        return;
    }
    case SEAT_TAKE: {
        // One seat per player; the seat must exist and be free; the player needs chips and a table log-on.
        if (c->m_seat >= 0)
            return;
        CDeskSeat* seat = desk->Seat(seatIndex);
        const bool refused = c->m_leaving || !seat || seat->m_occupied || seat->m_player || c->m_chips <= 0 ||
                             c->m_logonState.load() != 1 ||
                             // One seat per account: a second connection of a seated account watches only.
                             (!c->m_computerPlayer && desk->FindSeatedAccount(c->m_accountId, c)) ||
                             // A stack that would take the table beyond what 32 bits hold does not sit down.
                             !desk->RoomForChips(c->m_chips);
        if (refused) {
            // A person refused a seat (another player took it first) keeps no chips without one: they go
            // back to his bank, and he buys again for another seat.
            desk->ReturnHeldChips(c);
            return;
        }
        // Taking a seat does not deal him in; MarkPlayersInHand does so at the next hand.
        seat->m_player = c;
        seat->m_occupied = 1;
        c->m_seat = seatIndex;
        c->m_inHand = 0;
        c->m_ableToAct = 0;
        desk->m_seated.fetch_add(1);
        // The photo request carries the cached photo's time when the host has one.
        if (!c->m_computerPlayer && desk->GetDatabaseLink()) {
            MsgPhotoRequest request;
            request.accountId = c->m_accountId;
            request.tableId = desk->GetId();
            SDeskPhoto cached;
            if (desk->GetHost() && desk->GetHost()->FindCachedPhoto(c->m_accountId, &cached))
                request.photoTime = cached.time;
            desk->GetDatabaseLink()->RequestPhoto(request);
        }
        // Others get the record with -1 and no bankroll; the player himself gets it with 1 and his
        // bankroll.
        MsgPlayerInfo others = CGameDesk::MakePlayerInfo(c, -1, 0);
        desk->SendToAllExcept(c, &others, sizeof(others));
        MsgPlayerInfo own = CGameDesk::MakePlayerInfo(c, 1, c->m_bankroll);
        desk->SendToConnection(c, &own, sizeof(own));
        if (desk->GetHost())
            desk->GetHost()->OnDeskPlayersChanged(desk->GetId());
        if (c->m_computerPlayer && c->HasPhoto())
            desk->BroadcastPhoto(c->GetPhoto(), seatIndex);
        return;
    }
    case SEAT_BACK: {
        if (c->m_seat < 0)
            return;
        // Coming back only clears the sit-out flag, and he is dealt in at the next
        // MarkPlayersInHand.
        c->m_sittingOut = 0;
        MsgSeat notice;
        notice.seat = c->m_seat;
        notice.code = SEAT_BACK;
        desk->SendToAll(&notice, sizeof(notice));
        return;
    }
    default:
        return;
    }
}

void CKelvaneGameRule::SendTableState(CPlayer* connection)
{
    CGameDesk* desk = m_desk;
    if (!desk || !connection)
        return;
    CDeskLock lock(desk);
    // A computer player's connection gets only the desk state and the stop notice, not the seat
    // records.
    if (!connection->m_computerPlayer) {
        for (int s = 0; s < desk->GetSeatCount(); ++s) {
            CPlayer* p = desk->Seat(s)->m_player;
            if (!p)
                continue;
            MsgPlayerInfo info = CGameDesk::MakePlayerInfo(p, -1, 0);
            desk->SendToConnection(connection, &info, sizeof(info));
            SDeskPhoto photo;
            // A person's photo comes from the host's cache; a computer player's comes from the
            // player itself.
            if (!p->m_computerPlayer) {
                if (desk->GetHost() && desk->GetHost()->FindCachedPhoto(p->m_accountId, &photo))
                    desk->SendPhoto(photo, connection, s);
            } else if (p->HasPhoto()) {
                photo.accountId = p->m_accountId;
                photo.bytes = p->GetPhoto(&photo.time);
                desk->SendPhoto(photo, connection, s);
            }
        }
    }
    desk->SendDeskState();
    // A late joiner sees which stop applies: stopped already, or stopping after this hand.
    if (!IsRunning() && desk->GetNoticeMode() != CDeskHost::NOTICE_MODE_QUIET)
        SendChatTo(connection, "Administrator",
                   desk->m_stoppedNotice.load() ? "The table is stopped"
                                                : "The table will stop after this hand");
}

// ---------------------------------------------------------------------------------------------------------
// Sending

void CKelvaneGameRule::SendChat(const std::string& sender, const std::string& text)
{
    m_desk->SendChat(sender, text);
}

void CKelvaneGameRule::SendChatTo(CPlayer* connection, const std::string& sender, const std::string& text)
{
    MsgChat chat;
    WriteWireText(chat.sender, sender);
    WriteWireText(chat.text, text);
    m_desk->SendToConnection(connection, &chat, sizeof(chat));
}

void CKelvaneGameRule::SendGameState(int code, int value)
{
    MsgGameState state;
    state.code = code;
    state.value = value;
    m_desk->SendToAll(&state, sizeof(state));
}

void CKelvaneGameRule::SendShowdown(int seat, const CHandCards* best, const CPlayer* player, int amount)
{
    MsgShowdown showdown;
    showdown.seat = seat;
    // Without best cards or a player those fields keep MsgShowdown's defaults, as in the
    // uncontested award.
    if (best) {
        for (int i = 0; i < CHandCards::CARD_COUNT; ++i) {
            showdown.best[i].rank = best->GetCard(i).GetRank();
            showdown.best[i].suit = best->GetCard(i).GetSuit();
        }
    }
    if (player) {
        for (int k = 0; k < 2; ++k) {
            showdown.hole[k].rank = player->m_holeCards[k].rank;
            showdown.hole[k].suit = player->m_holeCards[k].suit;
        }
    }
    showdown.amountWon = amount;
    m_desk->SendToAll(&showdown, sizeof(showdown));
}
