#!/usr/bin/env bash
# Creates an empty account database "game.ptf" from data/game.sql in the given folder (default: the current
# folder) when none is there. An existing file is left alone. The file is readable by its owner only.
# Usage: scripts/make-database.sh [folder]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
schema="$root/data/game.sql"
folder="${1:-.}"
target="$folder/game.ptf"

if [ -e "$target" ]; then
    exit 0
fi
if ! command -v sqlite3 >/dev/null 2>&1; then
    echo "make-database: the sqlite3 command is missing (scripts/setup.sh installs it)" >&2
    exit 1
fi
if [ ! -r "$schema" ]; then
    echo "make-database: cannot read $schema" >&2
    exit 1
fi

mkdir -p "$folder"
umask 077
# Build under another name and move it in whole, so a failure never leaves a half-made database behind.
partial="$(mktemp "$folder/game.ptf.XXXXXX")"
trap 'rm -f "$partial" "$partial-wal" "$partial-shm" "$partial-journal"' EXIT
rm -f "$partial"
sqlite3 -batch -bail "$partial" <"$schema" >/dev/null
# -n: a database that another run made meanwhile is kept.
mv -n "$partial" "$target"
echo "make-database: created $target"
