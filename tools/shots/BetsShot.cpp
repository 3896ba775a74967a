// Screenshots of the table window at the no-limit 100/200 table fed scripted hands record by record: a
// bet of 2,988 in front of every seat on the flop, and a showdown won by a top seat whose winning card
// is raised while a side pot of 790 stays in the middle, with photos beside the panels. Saves
// <out>/table-bets-2988.png and <out>/table-showdown-side-pot.png.

#include "tools/shots/ScriptedTable.h"

#include <QApplication>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

const int SEATS[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
constexpr int ME = 4;

// A new hand: every seat gets two cards, mine face up.
void Deal(CScriptedTable& script, std::pair<int, int> first, std::pair<int, int> second)
{
    script.Game(GAME_HAND_START);
    for (auto card : {first, second})
        for (int seat : SEATS)
            script.Card(seat, seat == ME ? card.first : 0, seat == ME ? card.second : 0, true);
}

void Board(CScriptedTable& script, const std::vector<std::pair<int, int>>& cards)
{
    for (auto [rank, suit] : cards)
        script.Card(0, rank, suit, false);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: BetsShot <output folder>\n");
        return 2;
    }
    const std::string out = argv[1];
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tarvex");
    CScriptedTable::Prepare();

    CTableWindowDlg window(nullptr);
    CScriptedTable script(window);
    script.Open("Lantern Row", 100, 200, 2);
    const char* names[] = {"Amber", "Bruno", "Cleo", "Dario", "Player1",
                           "Edda",  "Faro",  "Gil",  "Hana",  "Ivo"};
    int chips[] = {9000, 8500, 9100, 7600, 9000, 8800, 9900, 8200, 7700, 9300};
    for (int seat : SEATS)
        script.Player(seat, names[seat], chips[seat], seat == ME);
    script.Photo(0, "Amber.jpg");
    script.Photo(1, "Bruno.jpg");
    script.Photo(2, "Cleo.jpg");
    script.Photo(3, "Dario.jpg");
    script.Photo(8, "commonPhoto.jpg");

    // Everybody calls the big blind, and on the flop a bet of 2,988 goes round the whole table.
    Deal(script, {14, 0}, {13, 0});
    script.Game(GAME_ROUND_START, 100);
    script.Action(3, 50, ACTION_POST_SMALL_BLIND, chips[3] -= 50);
    script.Action(ME, 100, ACTION_POST_BIG_BLIND, chips[ME] -= 100);
    for (int seat : {5, 6, 7, 8, 9, 0, 1, 2})
        script.Action(seat, 100, ACTION_CALL, chips[seat] -= 100);
    script.Action(3, 100, ACTION_CALL, chips[3] -= 50);
    script.Action(ME, 100, ACTION_CHECK, chips[ME]);
    script.Game(GAME_ROUND_END);
    script.Settle();
    Board(script, {{14, 2}, {9, 3}, {4, 1}});
    script.Game(GAME_ROUND_START, 100);
    script.Action(3, 2988, ACTION_BET, chips[3] -= 2988);
    for (int seat : {ME, 5, 6, 7, 8, 9, 0, 1, 2})
        script.Action(seat, 2988, ACTION_CALL, chips[seat] -= 2988);
    bool saved = script.Save(out + "/table-bets-2988.png");
    script.Game(GAME_ROUND_END);
    script.Game(GAME_HAND_END);
    script.Settle();

    // A side pot: Amber, short, goes all in for 1,000 and two players call over the folded blinds; on the
    // flop Bruno bets 395 and Player1 calls. Amber's queens win the main pot of 3,150 and the side pot of
    // 790 waits in the middle.
    chips[0] = 1000;
    script.Player(0, names[0], chips[0]);
    Deal(script, {12, 3}, {11, 3});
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
    Board(script, {{12, 2}, {7, 0}, {2, 3}});
    script.Game(GAME_ROUND_START, 100);
    script.Action(1, 395, ACTION_BET, chips[1] -= 395);
    script.Action(ME, 395, ACTION_CALL, chips[ME] -= 395);
    script.Game(GAME_ROUND_END);
    script.Settle();
    Board(script, {{5, 1}});
    Board(script, {{9, 2}});
    script.Card(0, 12, 0, true, true);
    script.Card(0, 6, 1, true, true);
    script.Card(1, 8, 0, true, true);
    script.Card(1, 8, 1, true, true);
    script.Showdown(0, {{12, 0}, {12, 2}, {9, 2}, {7, 0}, {6, 1}}, {{12, 0}, {6, 1}}, 3150);
    saved = script.Save(out + "/table-showdown-side-pot.png") && saved;
    window.hide();
    return saved ? 0 : 1;
}
