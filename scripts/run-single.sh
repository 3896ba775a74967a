#!/usr/bin/env bash
# Sets up, builds (release) and starts the single-player edition TarvexSingle in run-single/: the sample
# settings of data/single, the drawn pictures, and on a new database one local user "Player" with 1000 chips.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=OFF -DKELVANE_BENCH=OFF
cmake --build build/release -j "$jobs"
mkdir -p run-single/photos
for f in Ostrel.dml clientcfg.ini; do
    if [ ! -f "run-single/$f" ]; then cp "data/single/$f" "run-single/$f"; fi
done
if [ ! -d run-single/ComputerPhotos ]; then cp -r data/ComputerPhotos run-single/; fi
if [ -d build/release/bin/bitmaps ]; then
    rm -rf run-single/bitmaps
    cp -r build/release/bin/bitmaps run-single/
fi
bash scripts/make-database.sh run-single
build/release/tools/localuser/KelvaneLocalUser run-single/game.ptf Player 1000
cd run-single
exec ../build/release/client/TarvexSingle "$@"
