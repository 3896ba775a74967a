// Screenshots of the table window at the no-limit 100/200 table with bets at many seats, the player at
// seats 0, 5, 6 and 9: a bet of 2,988 at every seat; a flop where every seat called the big blind and the
// player with the two seats on either side put in 2,988; and a flop after every seat put in 15,000 (a pot
// of 150,000) where the seat left of the player bets 150, the player 2,988, the seat right of the player
// 20,000, the seat across 250,000 and seat 9, where it is free, 1,950. Saves
// <out>/table-bets-2988-player-<seat>.png, <out>/table-five-bets-player-<seat>.png,
// <out>/table-mixed-bets-player-<seat>.png and, as before, <out>/table-flop-player-6.png (seats 4, 5, 6, 7
// and 9 put in 2,988).

#include "tools/shots/ScriptedTable.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

struct SBet
{
    int seat;
    int amount;
};

// A hand where every seat puts in what it must before the flop (the big blind, or a raise to
// preflopEach that every seat calls); on the flop the given seats put in their amounts in turn. The
// dealer sits at seat 1, so seat 2 posts the small blind and seat 3 the big blind. The given seats show
// photos.
bool Shoot(int me, int preflopEach, const std::vector<SBet>& bets, const std::vector<int>& photos,
           const std::string& path)
{
    static const char* const files[CScriptedTable::SEAT_COUNT] = {
        "Amber.jpg", "Bruno.jpg", "Cleo.jpg",  "Dario.jpg",       "Cleo.jpg",
        "Amber.jpg", "Bruno.jpg", "Dario.jpg", "commonPhoto.jpg", "Bruno.jpg"};
    CTableWindowDlg window(nullptr);
    CScriptedTable script(window);
    script.SetMe(me);
    script.Open("Lantern Row", 100, 200, 1);
    const int deep = preflopEach > 100 ? 300000 : 0;
    int chips[] = {9000 + deep, 8500 + deep, 9100 + deep, 7600 + deep, 9000 + deep,
                   8800 + deep, 9900 + deep, 8200 + deep, 7700 + deep, 9300 + deep};
    script.TenPlayers(chips);
    for (int seat : photos)
        script.Photo(seat, files[seat]);
    script.Deal({14, 0}, {13, 0});
    script.Game(GAME_ROUND_START, 100);
    script.Action(2, 50, ACTION_POST_SMALL_BLIND, chips[2] -= 50);
    script.Action(3, 100, ACTION_POST_BIG_BLIND, chips[3] -= 100);
    const bool raised = preflopEach > 100;
    for (int seat : {4, 5, 6, 7, 8, 9, 0, 1})
        script.Action(seat, preflopEach, raised && seat == 4 ? ACTION_BET : ACTION_CALL,
                      chips[seat] -= preflopEach);
    script.Action(2, preflopEach, ACTION_CALL, chips[2] -= preflopEach - 50);
    if (raised)
        script.Action(3, preflopEach, ACTION_CALL, chips[3] -= preflopEach - 100);
    else
        script.Action(3, 100, ACTION_CHECK, chips[3]);
    script.Game(GAME_ROUND_END);
    script.Settle();
    script.Board({{14, 2}, {9, 3}, {4, 1}});
    script.Game(GAME_ROUND_START, 100);
    int most = 0;
    for (const SBet& bet : bets) {
        const int code = most == 0 ? ACTION_BET : (bet.amount > most ? ACTION_RAISE : ACTION_CALL);
        script.Action(bet.seat, bet.amount, code, chips[bet.seat] -= bet.amount);
        most = std::max(most, bet.amount);
    }
    const bool saved = script.Save(path);
    window.hide();
    return saved;
}

int SeatFrom(int me, int step)
{
    return (me + step + CScriptedTable::SEAT_COUNT) % CScriptedTable::SEAT_COUNT;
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
    const std::vector<int> photos = {0, 1, 2, 3, 8};
    // Seat 2 without a photo beside seat 1 with one, and a photo beside seat 4 next to seat 5.
    const std::vector<int> otherPhotos = {1, 3, 4, 8, 9};
    bool saved = true;
    for (int me : {0, 5, 6, 9}) {
        const std::string player = "-player-" + std::to_string(me) + ".png";
        std::vector<SBet> everySeat;
        for (int seat : {3, 4, 5, 6, 7, 8, 9, 0, 1, 2})
            everySeat.push_back({seat, 2988});
        saved = Shoot(me, 100, everySeat, photos, out + "/table-bets-2988" + player) && saved;
        std::vector<SBet> five;
        for (int step = -2; step <= 2; ++step)
            five.push_back({SeatFrom(me, step), 2988});
        saved = Shoot(me, 100, five, otherPhotos, out + "/table-five-bets" + player) && saved;
        std::vector<SBet> mixed = {
            {SeatFrom(me, -1), 150}, {me, 2988}, {SeatFrom(me, 1), 20000}, {SeatFrom(me, 5), 250000}};
        if (me != 9 && SeatFrom(me, -1) != 9 && SeatFrom(me, 1) != 9 && SeatFrom(me, 5) != 9)
            mixed.push_back({9, 1950});
        saved = Shoot(me, 15000, mixed, otherPhotos, out + "/table-mixed-bets" + player) && saved;
    }
    std::vector<SBet> flop;
    for (int seat : {4, 5, 6, 7, 9})
        flop.push_back({seat, 2988});
    saved = Shoot(6, 100, flop, photos, out + "/table-flop-player-6.png") && saved;
    return saved ? 0 : 1;
}
