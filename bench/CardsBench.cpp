// Speed of the card code: one five-card rating, the value of the best five of seven, the best hand of seven
// with its cards, the win share on the flop, the turn and the river, and a shuffle. Hands are dealt at random
// from a fixed seed and visited in order, so that no single hand stays in the caches.

#include "engine/cards/Deck.h"
#include "engine/cards/HandCards.h"
#include "engine/cards/HandTables.h"
#include "engine/cards/TableCards.h"
#include "platform/base/Random.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

constexpr int kHands = 1 << 14;

// count different cards from a fresh deck.
std::vector<CCard> Deal(CRandom& random, int count)
{
    CDeck deck;
    deck.Build();
    std::array<int, 52> positions{};
    for (int i = 0; i < 52; ++i)
        positions[i] = i;
    std::vector<CCard> cards;
    for (int i = 0; i < count; ++i) {
        const int pick = i + random.Below(52 - i);
        std::swap(positions[i], positions[pick]);
        cards.push_back(deck.GetCard(positions[i]));
    }
    return cards;
}

void EvaluateFive(benchmark::State& state)
{
    CRandom random(1);
    std::vector<CHandCards> hands(kHands);
    for (CHandCards& hand : hands) {
        const std::vector<CCard> cards = Deal(random, 5);
        for (int i = 0; i < 5; ++i)
            hand.SetCard(i, cards[i]);
    }
    CHandTables::Get();
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hands[next].Evaluate());
        next = (next + 1) & (kHands - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(EvaluateFive);

// The argument is the number of hands visited: 1 << 14 fit in the caches, 1 << 20 do not.
void SevenCardValue(benchmark::State& state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    CRandom random(2);
    // Seven bytes a hand, back to back.
    std::vector<uint8_t> hands;
    for (size_t h = 0; h < count; ++h)
        for (const CCard& card : Deal(random, 7))
            hands.push_back(static_cast<uint8_t>(CHandState::IndexOf(card)));
    const CHandTables& tables = CHandTables::Get();
    const uint8_t* const first = hands.data();
    const uint8_t* const end = first + hands.size();
    const uint8_t* next = first;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tables.SevenValue(next));
        next += 7;
        if (next == end)
            next = first;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SevenCardValue)->Arg(1 << 14)->Arg(1 << 20);

// The same from seven card objects, with the check for no card and a card twice.
void SevenCardValueOfCardObjects(benchmark::State& state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    CRandom random(2);
    std::vector<std::array<CCard, 7>> hands(count);
    for (auto& hand : hands) {
        const std::vector<CCard> cards = Deal(random, 7);
        for (int i = 0; i < 7; ++i)
            hand[i] = cards[i];
    }
    const CHandTables& tables = CHandTables::Get();
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tables.BestValue(hands[next].data(), 7));
        next = (next + 1) & (count - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SevenCardValueOfCardObjects)->Arg(1 << 14)->Arg(1 << 20);

// The argument is the number of workspaces visited: 1 << 8 stay in the caches, 1 << 14 (about 11 MB of
// workspaces) do not.
void FindBestHandOfSeven(benchmark::State& state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    CRandom random(3);
    std::vector<CTableCards> workspaces(count);
    for (CTableCards& workspace : workspaces)
        for (const CCard& card : Deal(random, 7))
            workspace.AddCard(card);
    // The tables are built before the timing starts.
    CHandTables::Get();
    size_t next = 0;
    for (auto _ : state) {
        workspaces[next].FindBestHand();
        benchmark::DoNotOptimize(workspaces[next].GetBestHand().GetValue());
        next = (next + 1) & (count - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FindBestHandOfSeven)->Arg(1 << 8)->Arg(1 << 14);

// The argument is the board count: 3 the flop, 4 the turn, 5 the river.
void CalcWinProbability(benchmark::State& state)
{
    const int boardCount = static_cast<int>(state.range(0));
    CRandom random(4 + static_cast<uint64_t>(boardCount));
    std::vector<CTableCards> workspaces(256);
    for (CTableCards& workspace : workspaces) {
        const std::vector<CCard> cards = Deal(random, 2 + boardCount);
        for (int i = 0; i < 2 + boardCount; ++i) {
            workspace.AddCard(cards[i]);
            if (i < 2)
                workspace.AddHoleCard(cards[i], 0);
            else
                workspace.AddBoardCard(cards[i]);
        }
    }
    CHandTables::Get();
    size_t next = 0;
    for (auto _ : state) {
        double lost = 0;
        benchmark::DoNotOptimize(workspaces[next].CalcWinProbability(2 + boardCount, 0, lost));
        benchmark::DoNotOptimize(lost);
        next = (next + 1) % workspaces.size();
    }
    state.SetItemsProcessed(state.iterations());
    // Every call rates one seven-, six- or five-card hand per pair of unseen cards: 1081, 1035 or 990.
    const int unseen = 50 - boardCount;
    state.counters["opponent_hands_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * unseen * (unseen - 1) / 2, benchmark::Counter::kIsRate);
}
BENCHMARK(CalcWinProbability)->Arg(3)->Arg(4)->Arg(5);

void Shuffle(benchmark::State& state)
{
    CRandom random(9);
    CDeck deck;
    deck.Build();
    for (auto _ : state) {
        deck.Shuffle(random);
        benchmark::DoNotOptimize(deck.GetCard(0).GetRank());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Shuffle);

} // namespace
