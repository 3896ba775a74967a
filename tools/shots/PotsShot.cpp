// Screenshots of the table window at the no-limit 100/200 table fed three scripted hands record by record:
// a pot of 790 with an all-in of 2,988 in front of a seat, a pot of 3,900, and a pot larger than the
// middle of the table holds. Saves <out>/table-pot-790.png, <out>/table-pot-3900.png and
// <out>/table-pot-large.png.

#include "tools/shots/ScriptedTable.h"

#include <QApplication>
#include <cstdio>
#include <string>
#include <tuple>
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: PotsShot <output folder>\n");
        return 2;
    }
    const std::string out = argv[1];
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tarvex");
    CScriptedTable::Prepare();

    CTableWindowDlg window(nullptr);
    CScriptedTable script(window);
    script.Open("Lantern Row", 100, 200, 1);
    const char* names[] = {"Amber", "Bruno", "Cleo", "Dario", "Player1",
                           "Edda",  "Faro",  "Gil",  "Hana",  "Ivo"};
    int chips[] = {24000, 18500, 9000, 15000, 9000, 12000, 8000, 3308, 14000, 11000};
    for (int seat : SEATS)
        script.Player(seat, names[seat], chips[seat], seat == ME);
    script.Photo(0, "Amber.jpg");
    script.Photo(2, "Cleo.jpg");
    script.Photo(3, "Dario.jpg");
    script.Photo(8, "commonPhoto.jpg");

    // A pot of 790: the blinds fold to a raise to 320 and its call; on the flop Gil goes all in.
    Deal(script, {14, 0}, {13, 0});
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
    Board(script, {{14, 2}, {9, 3}, {4, 1}});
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
    script.Player(7, names[7], chips[7]);
    Deal(script, {12, 3}, {12, 1});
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
    Board(script, {{12, 2}, {7, 0}, {2, 3}});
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
        script.Player(seat, names[seat], chips[seat]);
    }
    Deal(script, {11, 0}, {11, 3});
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
    Board(script, {{10, 1}, {6, 2}, {3, 0}});
    saved = script.Save(out + "/table-pot-large.png") && saved;
    window.hide();
    return saved ? 0 : 1;
}
