#!/usr/bin/env bash
# Sets up, builds (release) and starts the server program with its default settings.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=OFF -DKELVANE_BENCH=OFF
cmake --build build/release -j "$jobs"
if [ ! -x build/release/server/KelvaneServer ]; then
    echo "Everything is built; the server program KelvaneServer is not built yet."
    exit 0
fi
mkdir -p run/photos
for f in Ostrel.dml ComputerPlayerconfig.dml servercfg.ini; do
    [ -f "data/$f" ] && [ ! -f "run/$f" ] && cp "data/$f" "run/$f"
done
[ -d data/ComputerPhotos ] && [ ! -d run/ComputerPhotos ] && cp -r data/ComputerPhotos run/
[ -d build/release/bin/bitmaps ] && cp -r build/release/bin/bitmaps run/  # drawn by the build (tools/assetgen)
bash scripts/make-database.sh run
cd run
exec ../build/release/server/KelvaneServer "$@"
