// A log-on's password check at the production cost: a wrong password for a name that has a hash, and any
// password for a name that has none. The two should take the same time, so that the time of a refusal
// does not tell which names exist.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/sql/PasswordHash.h"

namespace {

void WrongPassword(benchmark::State& state)
{
    CPasswordHash::ResetCost();
    const std::string stored = CPasswordHash::Hash("the right one");
    for (auto _ : state)
        benchmark::DoNotOptimize(CPasswordHash::Verify(stored, "a wrong one"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WrongPassword)->Unit(benchmark::kMillisecond);

void NameWithoutAHash(benchmark::State& state)
{
    CPasswordHash::ResetCost();
    // The hash checked against is made once per cost, before the first check.
    CPasswordHash::VerifyNothing("warm-up");
    for (auto _ : state)
        benchmark::DoNotOptimize(CPasswordHash::VerifyNothing("a wrong one"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NameWithoutAHash)->Unit(benchmark::kMillisecond);

} // namespace
