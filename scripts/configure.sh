#!/usr/bin/env bash
# Configures a Ninja build folder: scripts/configure.sh FOLDER [cmake arguments...]. A folder
# that another generator made is started afresh.
set -euo pipefail
cd "$(dirname "$0")/.."

folder="$1"
shift
if [ -f "$folder/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$folder/CMakeCache.txt"; then
    rm -rf "$folder"
fi
exec cmake -G Ninja -S . -B "$folder" "$@"
