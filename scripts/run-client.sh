#!/usr/bin/env bash
# Sets up, builds (release) and starts the networked client Tarvex in the folder run-client/, whose
# clientcfg.ini points at the server program's log-on port on this computer and names the account that
# run-server.sh makes, unless it already exists.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=OFF -DKELVANE_BENCH=OFF
cmake --build build/release -j "$jobs" --target Tarvex Mordex
mkdir -p run-client
# The pictures the build drew (build/release/bin/bitmaps), or those of data/ where a checkout carries them.
for source in build/release/bin/bitmaps data/bitmaps; do
    [ -d "$source" ] && [ ! -d run-client/bitmaps ] && cp -r "$source" run-client/
done
if [ ! -f run-client/clientcfg.ini ]; then
    printf '[LoginServer]\nipaddress=127.0.0.1\nipport=8970\n\n[UserInfo]\nUsername=player\n' \
        > run-client/clientcfg.ini
    chmod 600 run-client/clientcfg.ini
fi
cd run-client
exec ../build/release/client/Tarvex "$@"
