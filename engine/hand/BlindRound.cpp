/*
 * Runs the first betting round of a hand. Run first waits until at least two players are marked in
 * the hand, sends the start notice once and moves the dealer seat. It then hands over to
 * PostBlindsAndDeal, which posts the blinds under the desk lock, shuffles, calls DealHoleCards and
 * then the inherited BettingLoop. m_seatToAct and m_closingSeat are overwritten by each blind,
 * then set once more after all posting. m_bettingOver on the rule is set on every path where the
 * round gives up.
 */
#include "engine/hand/BlindRound.h"

#include "engine/desk/GameDesk.h"
#include "engine/hand/KelvaneGameRule.h"
#include "framework/Player.h"

void CBlindRound::Run()
{
    CGameDesk* desk = Desk();
    // Betting in this round uses the low limit as its unit, the same unit the flop uses.
    m_checkCloses = 1;
    SetUnit(m_rule->GetLowLimit());
    StartRound();
    {
        CDeskLock lock(desk);
        // The closing seat and highest bet are reset before anyone acts. The hand goes live only
        // when the count of marked players reaches two.
        m_rule->MarkPlayersInHand();
        m_closingSeat = -1;
        m_highestBet.store(0);
        m_rule->SetHandLive(m_rule->m_inHand.load() >= 2);
    }

    // Waiting for a second player. The hand is not live meanwhile, so players may still come and go with
    // their chips.
    while (m_rule->m_inHand.load() < 2) {
        // Each pass of the wait arms the notice again, so the 2-second notice is sent once a
        // second player arrives.
        m_announce = 1;
        // A stopped or halted table leaves the wait at once, and the test after the loop then
        // gives up the round.
        if (!m_rule->IsRunning() || m_rule->MustEnd())
            break;
        {
            CDeskLock lock(desk);
            m_rule->MarkPlayersInHand();
            m_rule->SetHandLive(m_rule->m_inHand.load() >= 2);
        }
        // Leaving players are dropped on each pass, so a departing lone player frees his seat
        // while the table waits.
        desk->DropLeavingPlayers();
        m_rule->Pause(WAIT_PLAYERS_PAUSE_MS);
    }
    // This is reached either with two players or because the loop broke. In the second case the
    // round only sets m_bettingOver and returns without dealing.
    if (!m_rule->IsRunning() || m_rule->MustEnd() || m_rule->m_inHand.load() < 2) {
        m_rule->m_bettingOver.store(1);
        return;
    }

    if (m_announce) {
        desk->SendChat("", "The Game will Start in 2 seconds");
        m_rule->Pause(ANNOUNCE_PAUSE_MS);
        m_announce = 0;
    }

    {
        CDeskLock lock(desk);
        // The button moves to the seat NextInHandSeat gives after the stored dealer. If that seat
        // holds a new player, it moves one seat further.
        int dealer = NextInHandSeat(desk->m_dealerSeat.load());
        CDeskSeat* seat = desk->Seat(dealer);
        if (seat && seat->m_newPlayer)
            dealer = NextInHandSeat(dealer);
        desk->m_dealerSeat.store(dealer);
    }
    // The new button is shown, with a short pause, before any blind is taken.
    desk->SendDeskState();
    m_rule->Pause(BUTTON_PAUSE_MS);

    PostBlindsAndDeal();
}

void CBlindRound::PostBlind(CPlayer* player, bool small)
{
    // The poster becomes both the seat to act and the closing seat while ApplyAction runs. A later
    // poster overwrites both.
    m_seatToAct = player->m_seat;
    m_closingSeat = player->m_seat;
    ApplyAction(player, small ? ACTION_POST_SMALL_BLIND : ACTION_POST_BIG_BLIND, 0);
    // A pending action the player had queued is cleared once his blind is posted.
    player->ClearPendingAction();
}

void CBlindRound::PostBlindsAndDeal()
{
    CGameDesk* desk = Desk();
    {
        CDeskLock lock(desk);
        // Players may have left during the pauses; a hand needs two.
        if (m_rule->m_inHand.load() < 2 || m_rule->MustEnd()) {
            m_rule->m_bettingOver.store(1);
            return;
        }
        const int dealer = desk->m_dealerSeat.load();
        m_seatToAct = dealer;
        // While blinds are posted only the two blind actions are allowed, and every other entry of
        // m_allowed is zeroed.
        for (int i = 0; i < ACTION_COUNT; ++i)
            m_allowed[i].store(i == ACTION_POST_SMALL_BLIND || i == ACTION_POST_BIG_BLIND ? 1 : 0);
        const CDeskSeat* dealerSeat = desk->Seat(dealer);
        const bool dealerIn = dealerSeat && dealerSeat->m_player && dealerSeat->m_player->m_inHand;
        // Heads-up with the dealer in the hand, the dealer posts the small blind. Otherwise the
        // small blind is the seat NextInHandSeat gives after the dealer, as with three players.
        const int small = (m_rule->m_inHand.load() > 2 || !dealerIn) ? NextInHandSeat(dealer) : dealer;

        CDeskSeat* smallSeat = desk->Seat(small);
        // A new player in the small-blind seat posts a big blind there instead, and stops counting
        // as new.
        if (smallSeat->m_newPlayer) {
            PostBlind(smallSeat->m_player, false);
            smallSeat->m_newPlayer = 0;
        } else {
            PostBlind(smallSeat->m_player, true);
        }
        const int big = NextInHandSeat(small);
        CDeskSeat* bigSeat = desk->Seat(big);
        PostBlind(bigSeat->m_player, false);
        // The big-blind player is no longer new after posting, so the loop below does not charge
        // him again.
        bigSeat->m_newPlayer = 0;

        // New players post a big blind out of turn.
        int s = NextInHandSeat(big);
        // The walk starts after the big blind and stops when it comes back to it, with at most one
        // step per seat. A new player who already has chips in this round is skipped.
        for (int k = 0; k < desk->GetSeatCount() && s != big; ++k, s = NextInHandSeat(s)) {
            CDeskSeat* seat = desk->Seat(s);
            if (seat->m_newPlayer && seat->m_player->m_betThisRound == 0) {
                PostBlind(seat->m_player, false);
                seat->m_newPlayer = 0;
            }
        }
        // After the extra blinds, the big blind closes the action again and the seat after him
        // acts first.
        m_closingSeat = big;
        m_seatToAct = NextInHandSeat(big);
        // The count is tested again after posting. Below two the round gives up here; otherwise
        // the deck is shuffled while still under the lock.
        if (m_rule->m_inHand.load() < 2) {
            m_rule->m_bettingOver.store(1);
        } else {
            desk->ShuffleDeck();
        }
    }
    // From here on EndRound is called on each path, outside the desk lock.
    if (m_rule->m_bettingOver.load()) {
        EndRound();
        return;
    }
    DealHoleCards();
    // Players may leave during the pauses between cards, and with fewer than two left no betting
    // runs.
    if (m_rule->m_inHand.load() < 2) {
        m_rule->m_bettingOver.store(1);
        EndRound();
        return;
    }
    BettingLoop();
    EndRound();
}

void CBlindRound::DealHoleCards()
{
    CGameDesk* desk = Desk();
    // m_seatToAct is saved before the deal and restored after it, so the seat set after the blinds
    // still acts first.
    const int saved = m_seatToAct;
    bool firstCard = true;
    // There is one pass per hole card. Each pass rereads the dealer seat and walks from the seat
    // after it, so the dealer seat is served last.
    for (int pass = 0; pass < 2; ++pass) {
        int dealer;
        {
            CDeskLock lock(desk);
            dealer = desk->m_dealerSeat.load();
        }
        int s = dealer;
        // The desk lock is taken separately for the step and for the deal, so it is not held
        // during the pause between cards.
        for (int k = 0; k < desk->GetSeatCount(); ++k) {
            {
                CDeskLock lock(desk);
                const int next = NextInHandSeat(s);
                const CDeskSeat* seat = desk->Seat(next);
                const CPlayer* p = seat ? seat->m_player : nullptr;
                // The pass ends at a player who already holds its card (the walk came round).
                if (!p || !p->m_inHand || p->m_holeCardsHeld > pass)
                    break;
                s = next;
            }
            // The first card of the deal goes out at once, and each later card waits
            // HOLE_CARD_PAUSE_MS first.
            if (!firstCard)
                m_rule->Pause(HOLE_CARD_PAUSE_MS);
            firstCard = false;
            {
                CDeskLock lock(desk);
                CDeskSeat* seat = desk->Seat(s);
                CPlayer* p = seat ? seat->m_player : nullptr;
                // These checks are repeated after the pause, because the player may have left or
                // folded in the meantime. A player whose held count differs from the pass gets no
                // card, so nobody gets two cards in one pass.
                if (p && p->m_inHand && p->m_holeCardsHeld == pass) {
                    const CCard card = desk->DealCard();
                    p->m_holeCards[pass].rank = card.GetRank();
                    p->m_holeCards[pass].suit = card.GetSuit();
                    p->m_holeCardsHeld = pass + 1;
                    // Only the owner sees the card; everybody else gets a face-down card.
                    for (int i = 0; i < desk->GetConnectionCount(); ++i) {
                        CPlayer* c = desk->GetConnection(i);
                        MsgCard message;
                        message.seat = s;
                        if (c == p) {
                            message.card.rank = card.GetRank();
                            message.card.suit = card.GetSuit();
                        }
                        message.holeCard = 1;
                        message.revealed = 0;
                        desk->SendToConnection(c, &message, sizeof(message));
                    }
                }
            }
            // Dealing to the dealer seat ends the pass. If seats 0 to 3 are all in and
            // NextInHandSeat walks upward, dealer 1 gives the order 2, 3, 0, 1.
            if (s == dealer)
                break;
        }
    }
    m_seatToAct = saved;
}
