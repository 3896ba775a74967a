#!/usr/bin/env bash
# Builds with ThreadSanitizer and runs the threaded tests (framework, engine, services, server, end to end).
# Extra arguments go to ctest, e.g. scripts/tsan.sh -R Send
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/tsan -G Ninja -DKELVANE_SANITIZE=thread -DKELVANE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/tsan -j "$jobs"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
export QT_QPA_PLATFORM=offscreen
cd build/tsan
ctest --output-on-failure -j "$jobs" -L 'framework|engine|services|server|e2e' "$@"
