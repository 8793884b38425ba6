#!/usr/bin/env bash
# Prints each GoogleTest test that skipped itself in a CTest log, with the reason it gave:
#   scripts/report-skips.sh build/FOLDER/Testing/Temporary/LastTest.log
set -euo pipefail
log="$1"
[ -f "$log" ] || exit 0
awk '
    / Skipped$/ { reasonNext = 1; next }
    reasonNext { reason = $0; reasonNext = 0; next }
    /^\[  SKIPPED \] [A-Za-z_][A-Za-z0-9_\/]*\.[A-Za-z0-9_\/]+ \(/ {
        name = $4
        if (! (name in seen)) { seen[name] = 1; printf "Skipped: %s (%s)\n", name, reason; count++ }
    }
    END { if (count) printf "%d test(s) skipped themselves; the rest ran.\n", count }
' "$log"
