// Screenshots of the table window at the no-limit 100/200 table with bets at many seats, the player at
// different seats: a bet of 2,988 at every seat with the player at seat 0, 6 and 9, and a flop where
// every seat called the big blind and seats 4, 5, 6, 7 and 9 put in 2,988 with the player at seat 6.
// Saves <out>/table-bets-2988-player-0.png, -6.png, -9.png and <out>/table-flop-player-6.png.

#include "tools/shots/ScriptedTable.h"

#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A hand where every seat calls the big blind; on the flop the given seats put in 2,988, the first
// betting and the others calling. The dealer sits at seat 1, so seat 2 posts the small blind and seat 3
// the big blind.
bool Shoot(int me, const std::vector<int>& bettors, const std::string& path)
{
    CTableWindowDlg window(nullptr);
    CScriptedTable script(window);
    script.SetMe(me);
    script.Open("Lantern Row", 100, 200, 1);
    int chips[] = {9000, 8500, 9100, 7600, 9000, 8800, 9900, 8200, 7700, 9300};
    script.TenPlayers(chips);
    script.Photo(0, "Amber.jpg");
    script.Photo(1, "Bruno.jpg");
    script.Photo(2, "Cleo.jpg");
    script.Photo(3, "Dario.jpg");
    script.Photo(8, "commonPhoto.jpg");
    script.Deal({14, 0}, {13, 0});
    script.Game(GAME_ROUND_START, 100);
    script.Action(2, 50, ACTION_POST_SMALL_BLIND, chips[2] -= 50);
    script.Action(3, 100, ACTION_POST_BIG_BLIND, chips[3] -= 100);
    for (int seat : {4, 5, 6, 7, 8, 9, 0, 1})
        script.Action(seat, 100, ACTION_CALL, chips[seat] -= 100);
    script.Action(2, 100, ACTION_CALL, chips[2] -= 50);
    script.Action(3, 100, ACTION_CHECK, chips[3]);
    script.Game(GAME_ROUND_END);
    script.Settle();
    script.Board({{14, 2}, {9, 3}, {4, 1}});
    script.Game(GAME_ROUND_START, 100);
    bool first = true;
    for (int seat : bettors) {
        script.Action(seat, 2988, first ? ACTION_BET : ACTION_CALL, chips[seat] -= 2988);
        first = false;
    }
    const bool saved = script.Save(path);
    window.hide();
    return saved;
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
    const std::vector<int> everySeat = {3, 4, 5, 6, 7, 8, 9, 0, 1, 2};
    bool saved = true;
    for (int me : {0, 6, 9})
        saved = Shoot(me, everySeat, out + "/table-bets-2988-player-" + std::to_string(me) + ".png") && saved;
    saved = Shoot(6, {4, 5, 6, 7, 9}, out + "/table-flop-player-6.png") && saved;
    return saved ? 0 : 1;
}
