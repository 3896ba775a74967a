// Screenshots of the table window fed a scripted hand record by record, as its socket would hand them
// over: the largest pot a table can hold with large bets in front of the seats, long and sitting-out
// names, then the showdown won by a top seat and by a bottom seat. Saves <out>/table-large-pot.png,
// <out>/table-showdown-top.png and <out>/table-showdown-bottom.png.

#include "tools/shots/ScriptedTable.h"

#include <climits>
#include <string>
#include <vector>

namespace {

bool Shoot(CScriptedTable& script, const std::string& out)
{
    script.Open("Harbour Lights", 20, 40, 2);
    script.Player(0, "Amber", 800000000);
    script.Player(1, "Bruno", 2210);
    script.Player(2, "Cleo", 760);
    script.Player(3, "Dario", 900000000);
    script.Player(5, "Maximilian Alexander von Bergen-Holstein", 3900);
    script.Player(6, "player", 940, false, true);
    script.Player(8, "Gil", 2750);
    script.Player(9, "Hana", 1320);
    script.Player(4, "Player1", INT_MAX, true);
    script.Photo(0, "Amber.jpg");
    script.Photo(1, "Bruno.jpg");
    script.Photo(2, "Cleo.jpg");
    script.Photo(3, "Dario.jpg");

    script.Game(GAME_HAND_START);
    for (int seat : {0, 1, 2, 3, 4, 5, 8, 9}) {
        if (seat == 4)
            script.Card(4, 14, 2, true);
        else
            script.Card(seat, 0, 0, true);
    }
    for (int seat : {0, 1, 2, 3, 4, 5, 8, 9}) {
        if (seat == 4)
            script.Card(4, 13, 2, true);
        else
            script.Card(seat, 0, 0, true);
    }
    script.Game(GAME_ROUND_START, 20);
    script.Action(3, 10, ACTION_POST_SMALL_BLIND, 899999990);
    script.Action(4, 20, ACTION_POST_BIG_BLIND, INT_MAX - 20);
    script.Action(5, 0, ACTION_FOLD, 3900);
    script.Action(8, 0, ACTION_FOLD, 2750);
    script.Action(9, 0, ACTION_FOLD, 1320);
    script.Action(0, 700000000, ACTION_RAISE, 100000000);
    script.Action(1, 0, ACTION_FOLD, 2210);
    script.Action(2, 0, ACTION_FOLD, 760);
    script.Action(3, 700000000, ACTION_CALL, 200000000);
    script.Action(4, 700000000, ACTION_CALL, INT_MAX - 700000000);
    script.Game(GAME_ROUND_END);
    script.Settle();
    for (auto [rank, suit] : std::vector<std::pair<int, int>>{{10, 2}, {12, 2}, {4, 0}})
        script.Card(0, rank, suit, false);
    script.Game(GAME_ROUND_START, 20);
    script.Action(3, 0, ACTION_CHECK, 200000000);
    script.Action(0, 15827882, ACTION_BET, 84172118);
    MsgActionRequest request;
    request.seatToAct = 4;
    request.allowCall = 1;
    request.allowRaise = 1;
    request.callAmount = 15827882;
    request.minRaise = 31655764;
    request.maxAmount = INT_MAX - 700000000;
    script.Feed(&CTableWindowDlg::OnActionRequest, request);
    bool saved = script.Save(out + "/table-large-pot.png");

    // Both call: the pot is one chip short of the most a table holds.
    script.Action(4, 15827882, ACTION_CALL, INT_MAX - 715827882);
    script.Action(3, 15827882, ACTION_CALL, 184172118);
    script.Game(GAME_ROUND_END);
    script.Settle();
    script.Card(0, 11, 2, false);
    script.Game(GAME_ROUND_START, 40);
    script.Game(GAME_ROUND_END);
    script.Settle();
    script.Card(0, 9, 0, false);
    script.Game(GAME_ROUND_START, 40);
    script.Game(GAME_ROUND_END);
    script.Settle();
    script.Card(0, 12, 0, true, true);
    script.Card(0, 12, 1, true, true);
    script.Card(3, 4, 3, true, true);
    script.Card(3, 4, 1, true, true);
    script.Card(4, 14, 2, true, true);
    script.Card(4, 13, 2, true, true);
    // A side pot to the top seat's three queens, the main pot to my royal flush.
    script.Showdown(0, {{12, 2}, {12, 0}, {12, 1}, {10, 2}, {9, 0}}, {{12, 0}, {12, 1}}, 100000000);
    saved = script.Save(out + "/table-showdown-top.png") && saved;
    script.Settle();
    script.Showdown(4, {{14, 2}, {13, 2}, {12, 2}, {11, 2}, {10, 2}}, {{14, 2}, {13, 2}}, 2047483646);
    return script.Save(out + "/table-showdown-bottom.png") && saved;
}

} // namespace

int main(int argc, char** argv)
{
    return CScriptedTable::Run(argc, argv, "ShowdownShot", Shoot);
}
