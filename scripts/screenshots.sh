#!/usr/bin/env bash
# Builds the screenshot programs and runs each under Xvfb: they drive the console, the lobby, a table in
# the middle of a hand, a scripted hand with the largest pot and its showdowns, scripted hands with pots of
# 790, 3,900 and a large one, a bet of 2,988 at every seat (the player at seat 4, then at seats 0, 5, 6 and
# 9), five bets of 2,988 around the player and bets of 150, 2,988, 20,000 and 250,000 beside a pot of
# 150,000 (the player at seats 0, 5, 6 and 9), a flop with five bets of 2,988 and the player at seat 6, a
# showdown at a top seat with a side pot of 790, and every dialog, and save PNG files under
# build/screenshots/ for people to look at.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# JOBS=3 keeps the build to three compilers on a shared machine.
jobs=${JOBS:-$(nproc)}
cmake -S . -B build/shots -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_BENCH=OFF > /dev/null
# Only the screenshot programs and what they need.
targets=()
for source in tools/shots/*Shot.cpp; do
    targets+=("$(basename "$source" .cpp)")
done
cmake --build build/shots -j "$jobs" --target "${targets[@]}"
out="$PWD/build/screenshots"
mkdir -p "$out"
export QT_QPA_PLATFORM=xcb
status=0
for shot in build/shots/tools/shots/*Shot; do
    [ -x "$shot" ] || continue
    echo "screenshots: $(basename "$shot")"
    xvfb-run -a -s "-screen 0 1280x1024x24" "$shot" "$out" || { echo "screenshots: $shot failed"; status=1; }
done
ls -1 "$out"/*.png 2>/dev/null || true
exit $status
