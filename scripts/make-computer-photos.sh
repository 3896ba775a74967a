#!/usr/bin/env bash
# Draws the computer players' photos into data/ComputerPhotos: the default "commonPhoto.jpg" and one photo
# per sample computer player, small JPEGs well below the 8000 bytes a table sends. They come from the asset
# generator (tools/assetgen), which the build also runs into its own runtime folder; run this again to
# redraw the copies kept in data/ (the output is the same every time).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/assets
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=OFF -DKELVANE_BENCH=OFF > /dev/null
cmake --build "$build" --target kelvane_assetgen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen "$build/tools/assetgen/kelvane_assetgen" "$work"
mkdir -p data/ComputerPhotos
cp "$work"/ComputerPhotos/*.jpg data/ComputerPhotos/
ls -l data/ComputerPhotos
