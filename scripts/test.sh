#!/usr/bin/env bash
# Installs what Ostrel needs, builds it twice and runs the tests under a virtual display:
# - a build with AddressSanitizer and UndefinedBehaviorSanitizer that runs every test (the
#   host-level ones drive its Ostrel.clap and app) and compiles the benchmarks;
# - a build with ThreadSanitizer of the areas where threads meet, whose reports fail the run.
# The test sources themselves are compiled without the undefined-behaviour checks (the code
# they test keeps them): instrumenting every assertion macro cost a third of the build.
# An optimised build for figures: scripts/configure.sh build/bench -DCMAKE_BUILD_TYPE=Release,
# then build/bench/bench/ostrel_bench.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs="$(nproc)"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Builds of other checkouts share the cache: paths below the tree count as relative, and the
# working folder is left out of the hash.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true

# -Og keeps the sanitized code quick to build and still quick enough to run every test.
scripts/configure.sh build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_SANITIZE=ON -DOSTREL_BUILD_TESTS=ON \
    -DOSTREL_BUILD_BENCHMARKS=ON -DOSTREL_TEST_AREAS= -DOSTREL_TEST_PER_SUITE=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-Og -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-Og -g1 -DNDEBUG"
cmake --build build/sanitize -j"$jobs"

# ThreadSanitizer: the areas where the audio, message and worker threads meet. Every test of the
# snapshot, notes, bond, copy-and-paste and utility areas (trees freed on a worker, the background
# worker), of the settings (written to disk by a thread of their own) and of the CLAP bridge (a
# host calls it from its audio and main threads) runs; of the
# engine's real-time and host-level areas, the tests that process on a thread of their own beside
# the message thread (the rest of those two areas is single-threaded and already runs in the
# sanitizer build); of the generation area, the phrase writer's own tests.
tsanAreas="EngineRealtime;Host;Snapshot;Notes;Bond;CopyPaste;Utility;Generation;Clap;Settings"
tsanTests='^(EngineRealtimeAllocation\.|ConcurrentInstances\.|AllocationProbe\.|HostTest\.ProcessingWhileTheMainThreadRunsThePluginsLoop$|GeneratedPhrases\.)'
scripts/configure.sh build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_TSAN=ON -DOSTREL_BUILD_TESTS=ON \
    -DOSTREL_BUILD_BENCHMARKS=OFF "-DOSTREL_TEST_AREAS=$tsanAreas" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
cmake --build build/tsan -j"$jobs" --target $(printf 'ostrel_tests_%s ' ${tsanAreas//;/ })

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Each test's own home starts empty: a test that died half-way leaves no folders behind for the next run.
rm -rf build/sanitize/test-home build/tsan/test-home

status=0
xvfb-run -a -s "-screen 0 1600x1000x24" ctest --test-dir build/sanitize --output-on-failure --timeout 3000 -j"$jobs" || status=1
# The sanitizer build runs each suite in one process, so CTest counts a suite with a skipped test
# as passed: name every test that skipped itself, with its reason.
scripts/report-skips.sh build/sanitize/Testing/Temporary/LastTest.log
export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1"
xvfb-run -a -s "-screen 0 1600x1000x24" ctest --test-dir build/tsan --output-on-failure -j"$jobs" \
    -L '^(Snapshot|Notes|Bond|CopyPaste|Utility|Clap|Settings)$' || status=1
xvfb-run -a -s "-screen 0 1600x1000x24" ctest --test-dir build/tsan --output-on-failure -j"$jobs" \
    -R "$tsanTests" || status=1
exit $status
