#!/usr/bin/env bash
# Sets up, builds (release) and starts the server program KelvaneServer in run/ with the sample settings.
# On a new database it first adds one account and prints its name and random password, once.
# Without a display the console runs on the offscreen platform and prints what it shows; Ctrl+C (or a
# termination signal) closes the server and stores everything.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=OFF -DKELVANE_BENCH=OFF
cmake --build build/release -j "$jobs"
mkdir -p run/photos
for f in Ostrel.dml ComputerPlayerconfig.dml servercfg.ini; do
    if [ -f "data/$f" ] && [ ! -f "run/$f" ]; then cp "data/$f" "run/$f"; fi
done
if [ -d data/ComputerPhotos ] && [ ! -d run/ComputerPhotos ]; then cp -r data/ComputerPhotos run/; fi
# The pictures drawn by the build (tools/assetgen), fresh on every run.
if [ -d build/release/bin/bitmaps ]; then cp -r build/release/bin/bitmaps run/; fi
new_database=0
[ -e run/game.ptf ] || new_database=1
bash scripts/make-database.sh run
if [ "$new_database" -eq 1 ]; then
    echo "run-server: a first account for the client (shown only now; add more with Settings > User Setting):"
    build/release/server/KelvaneFirstAccount run/game.ptf player 10000
fi
cd run
exec ../build/release/server/KelvaneServer "$@"
