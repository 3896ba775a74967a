// Screenshots of the table window at the no-limit 100/200 table fed scripted hands record by record: a
// pot of 790 with an all-in of 2,988 in front of a seat, a pot of 3,900, a pot larger than the middle of
// the table holds, a bet of 2,988 in front of every seat, and a showdown won by a top seat whose winning
// card is raised while a side pot of 790 stays in the middle. Saves <out>/table-pot-790.png,
// <out>/table-pot-3900.png, <out>/table-pot-large.png, <out>/table-bets-2988.png and
// <out>/table-showdown-side-pot.png.

#include "tools/shots/ScriptedTable.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int ME = CScriptedTable::ME;

// A seat is asked to act; the player gets the buttons to check or bet, or to call or raise, and loses
// them when another seat is asked.
void Ask(CScriptedTable& script, int seat, int call, int chipsLeft)
{
    MsgActionRequest request;
    request.seatToAct = seat;
    request.allowCheck = request.allowBet = call == 0 ? 1 : 0;
    request.allowCall = request.allowRaise = call > 0 ? 1 : 0;
    request.callAmount = call;
    request.minRaise = call > 0 ? 2 * call : 200;
    request.maxAmount = chipsLeft;
    script.Feed(&CTableWindowDlg::OnActionRequest, request);
}

void FoldAround(CScriptedTable& script, std::initializer_list<int> seats, const int* chips)
{
    for (int seat : seats)
        script.Action(seat, 0, ACTION_FOLD, chips[seat]);
}

bool Shoot(CScriptedTable& script, const std::string& out)
{
    script.Open("Lantern Row", 100, 200, 1);
    int chips[] = {24000, 18500, 9000, 15000, 9000, 12000, 8000, 3308, 14000, 11000};
    script.TenPlayers(chips);
    script.Photo(0, "Amber.jpg");
    script.Photo(2, "Cleo.jpg");
    script.Photo(3, "Dario.jpg");
    script.Photo(8, "commonPhoto.jpg");

    // A pot of 790: the blinds fold to a raise to 320 and its call; on the flop Gil goes all in.
    script.Deal({14, 0}, {13, 0});
    script.Game(GAME_ROUND_START, 100);
    script.Action(2, 50, ACTION_POST_SMALL_BLIND, chips[2] -= 50);
    script.Action(3, 100, ACTION_POST_BIG_BLIND, chips[3] -= 100);
    script.Action(ME, 320, ACTION_BET, chips[ME] -= 320);
    FoldAround(script, {5, 6}, chips);
    script.Action(7, 320, ACTION_CALL, chips[7] -= 320);
    FoldAround(script, {8, 9, 0, 1}, chips);
    script.Action(2, 50, ACTION_FOLD, chips[2]);
    script.Action(3, 100, ACTION_FOLD, chips[3]);
    script.Game(GAME_ROUND_END);
    script.Settle();
    script.Board({{14, 2}, {9, 3}, {4, 1}});
    script.Game(GAME_ROUND_START, 100);
    script.Action(7, chips[7], ACTION_BET, 0);
    Ask(script, ME, 2988, chips[ME]);
    bool saved = script.Save(out + "/table-pot-790.png");
    Ask(script, 7, 0, 0);
    script.Action(ME, 0, ACTION_FOLD, chips[ME]);
    script.Game(GAME_ROUND_END);
    script.Game(GAME_HAND_END);
    script.Settle();

    // A pot of 3,900: a raise to 1,300 called by both blinds.
    chips[7] = 16000;
    script.Player(7, CScriptedTable::Name(7), chips[7]);
    script.Deal({12, 3}, {12, 1});
    script.Game(GAME_ROUND_START, 100);
    script.Action(3, 50, ACTION_POST_SMALL_BLIND, chips[3] -= 50);
    script.Action(ME, 100, ACTION_POST_BIG_BLIND, chips[ME] -= 100);
    FoldAround(script, {5, 6}, chips);
    script.Action(7, 1300, ACTION_BET, chips[7] -= 1300);
    FoldAround(script, {8, 9, 0, 1, 2}, chips);
    script.Action(3, 1300, ACTION_CALL, chips[3] -= 1250);
    script.Action(ME, 1300, ACTION_CALL, chips[ME] -= 1200);
    script.Game(GAME_ROUND_END);
    script.Settle();
    script.Board({{12, 2}, {7, 0}, {2, 3}});
    script.Game(GAME_ROUND_START, 100);
    script.Action(3, 0, ACTION_CHECK, chips[3]);
    Ask(script, ME, 0, chips[ME]);
    saved = script.Save(out + "/table-pot-3900.png") && saved;
    Ask(script, 7, 0, chips[7]);
    script.Action(ME, 0, ACTION_CHECK, chips[ME]);
    script.Action(7, 0, ACTION_CHECK, chips[7]);
    script.Game(GAME_ROUND_END);
    script.Game(GAME_HAND_END);
    script.Settle();

    // A pot of 48,888: two deep stacks and the player all in before the flop, more chips than the
    // middle of the table holds.
    const int deep = 20729;
    for (int seat : {0, 7}) {
        chips[seat] = deep;
        script.Player(seat, CScriptedTable::Name(seat), chips[seat]);
    }
    script.Deal({11, 0}, {11, 3});
    script.Game(GAME_ROUND_START, 100);
    script.Action(3, 50, ACTION_POST_SMALL_BLIND, chips[3] -= 50);
    script.Action(ME, 100, ACTION_POST_BIG_BLIND, chips[ME] -= 100);
    FoldAround(script, {5, 6}, chips);
    script.Action(7, deep, ACTION_BET, 0);
    FoldAround(script, {8, 9}, chips);
    script.Action(0, deep, ACTION_CALL, 0);
    FoldAround(script, {1, 2}, chips);
    script.Action(3, 50, ACTION_FOLD, chips[3]);
    script.Action(ME, chips[ME] + 100, ACTION_CALL, 0);
    script.Game(GAME_ROUND_END);
    script.Settle();
    // All in: the cards are turned up before the board comes.
    for (auto [seat, rank, suit] : std::vector<std::tuple<int, int, int>>{
             {0, 13, 1}, {0, 13, 2}, {7, 9, 0}, {7, 8, 0}, {ME, 11, 0}, {ME, 11, 3}})
        script.Card(seat, rank, suit, true, true);
    script.Board({{10, 1}, {6, 2}, {3, 0}});
    saved = script.Save(out + "/table-pot-large.png") && saved;
    script.Game(GAME_ROUND_END);
    script.Game(GAME_HAND_END);
    script.Settle();

    // Fresh stacks, and a photo beside Bruno's panel too.
    const int fresh[] = {9000, 8500, 9100, 7600, 9000, 8800, 9900, 8200, 7700, 9300};
    std::copy(std::begin(fresh), std::end(fresh), std::begin(chips));
    script.TenPlayers(chips);
    script.Photo(1, "Bruno.jpg");

    // Everybody calls the big blind, and on the flop a bet of 2,988 goes round the whole table.
    script.Deal({14, 0}, {13, 0});
    script.Game(GAME_ROUND_START, 100);
    script.Action(3, 50, ACTION_POST_SMALL_BLIND, chips[3] -= 50);
    script.Action(ME, 100, ACTION_POST_BIG_BLIND, chips[ME] -= 100);
    for (int seat : {5, 6, 7, 8, 9, 0, 1, 2})
        script.Action(seat, 100, ACTION_CALL, chips[seat] -= 100);
    script.Action(3, 100, ACTION_CALL, chips[3] -= 50);
    script.Action(ME, 100, ACTION_CHECK, chips[ME]);
    script.Game(GAME_ROUND_END);
    script.Settle();
    script.Board({{14, 2}, {9, 3}, {4, 1}});
    script.Game(GAME_ROUND_START, 100);
    script.Action(3, 2988, ACTION_BET, chips[3] -= 2988);
    for (int seat : {ME, 5, 6, 7, 8, 9, 0, 1, 2})
        script.Action(seat, 2988, ACTION_CALL, chips[seat] -= 2988);
    saved = script.Save(out + "/table-bets-2988.png") && saved;
    script.Game(GAME_ROUND_END);
    script.Game(GAME_HAND_END);
    script.Settle();

    // A side pot: Amber, short, goes all in for 1,000 and two players call over the folded blinds; on the
    // flop Bruno bets 395 and Player1 calls. Amber's queens win the main pot of 3,150 and the side pot of
    // 790 waits in the middle.
    chips[0] = 1000;
    script.Player(0, CScriptedTable::Name(0), chips[0]);
    script.Deal({12, 3}, {11, 3});
    script.Game(GAME_ROUND_START, 100);
    script.Action(5, 50, ACTION_POST_SMALL_BLIND, chips[5] -= 50);
    script.Action(6, 100, ACTION_POST_BIG_BLIND, chips[6] -= 100);
    for (int seat : {7, 8, 9})
        script.Action(seat, 0, ACTION_FOLD, chips[seat]);
    script.Action(0, 1000, ACTION_BET, chips[0] = 0);
    script.Action(1, 1000, ACTION_CALL, chips[1] -= 1000);
    for (int seat : {2, 3})
        script.Action(seat, 0, ACTION_FOLD, chips[seat]);
    script.Action(ME, 1000, ACTION_CALL, chips[ME] -= 1000);
    script.Action(5, 50, ACTION_FOLD, chips[5]);
    script.Action(6, 100, ACTION_FOLD, chips[6]);
    script.Game(GAME_ROUND_END);
    script.Settle();
    script.Board({{12, 2}, {7, 0}, {2, 3}});
    script.Game(GAME_ROUND_START, 100);
    script.Action(1, 395, ACTION_BET, chips[1] -= 395);
    script.Action(ME, 395, ACTION_CALL, chips[ME] -= 395);
    script.Game(GAME_ROUND_END);
    script.Settle();
    script.Board({{5, 1}, {9, 2}});
    script.Card(0, 12, 0, true, true);
    script.Card(0, 6, 1, true, true);
    script.Card(1, 8, 0, true, true);
    script.Card(1, 8, 1, true, true);
    script.Showdown(0, {{12, 0}, {12, 2}, {9, 2}, {7, 0}, {6, 1}}, {{12, 0}, {6, 1}}, 3150);
    return script.Save(out + "/table-showdown-side-pot.png") && saved;
}

} // namespace

int main(int argc, char** argv)
{
    return CScriptedTable::Run(argc, argv, "PotsShot", Shoot);
}
