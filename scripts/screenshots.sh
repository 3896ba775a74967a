#!/usr/bin/env bash
# Builds the screenshot programs and runs each under Xvfb: they drive the console, the lobby, a table in
# the middle of a hand and every dialog, and save PNG files under build/screenshots/ for people to look at.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/shots -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_BENCH=OFF > /dev/null
cmake --build build/shots -j "$jobs"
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
