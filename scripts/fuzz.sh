#!/usr/bin/env bash
# Builds the fuzz programs (one per receiving entity: LoginServer, DatabaseServer, GameServer, Table, and the
# client's dispatcher with its models: Client) with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, then runs each for the given number of seconds (default 180)
# with its corpus in build/fuzz/corpus/<entity>, seeded with the kept inputs of fuzz/regressions/<entity>.
# Findings are written to build/fuzz/findings/<entity>. Not part of the test command, which replays the kept
# inputs through the same entry functions (tests/fuzz).
# Usage: scripts/fuzz.sh [seconds] [entity...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
seconds="${1:-180}"
shift || true
entities=("$@")
[ ${#entities[@]} -eq 0 ] && entities=(LoginServer DatabaseServer GameServer Table Client)
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
CC=clang CXX=clang++ cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/fuzz -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for entity in "${entities[@]}"; do
    corpus="build/fuzz/corpus/$entity"
    findings="build/fuzz/findings/$entity"
    mkdir -p "$corpus" "$findings"
    # New inputs go to the first folder only; the kept ones are read as seeds.
    seeds=()
    [ -d "fuzz/regressions/$entity" ] && seeds=("fuzz/regressions/$entity")
    echo "== fuzz_$entity for $seconds s"
    if ! "build/fuzz/fuzz_$entity" "$corpus" "${seeds[@]}" -max_total_time="$seconds" -timeout=20 \
        -rss_limit_mb=4096 -max_len=4096 -artifact_prefix="$findings/" -print_final_stats=1; then
        echo "fuzz_$entity found a fault; the input is in $findings" >&2
        status=1
    fi
done
exit $status
