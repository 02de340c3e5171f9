#!/usr/bin/env bash
# Installs what is missing, builds every flavour and runs all of its tests through ctest.
# Each flavour has a build directory of its own (build-<flavour>):
#   sanitize  clang with AddressSanitizer and UndefinedBehaviorSanitizer, every test
#   fuzz      clang with libFuzzer: each parser's fuzz target for FUZZ_SECONDS (default 45)
#   ci        g++ with warnings as errors: every test, the end-to-end runs and the benchmarks'
#             smoke runs; last, so its ctest summary closes the output
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-45}

ctest_in() {
    local flavour=$1
    shift
    (cd "$root/build-$flavour" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
}

echo "== sanitize"
CC=clang-14 CXX=clang++-14 bash "$root/scripts/build.sh" sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPLATFORM_SANITIZE=ON -DPLATFORM_BENCH=OFF -DPLATFORM_WERROR=ON
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# System libraries keep caches for the life of the process; their "leaks" are suppressed by
# name. The end-to-end runs also load the X server's GL driver, whose allocations have no
# name left at exit, so they run without the leak check (every other check stays on).
LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp ctest_in sanitize -E '^e2e\.'
ASAN_OPTIONS=detect_leaks=0 ctest_in sanitize -R '^e2e\.'

echo "== fuzz"
CC=clang-14 CXX=clang++-14 bash "$root/scripts/build.sh" fuzz -DPLATFORM_FUZZ=ON -DPLATFORM_BENCH=OFF -DPLATFORM_WERROR=ON \
    -- fuzz_all
bash "$root/tests/fuzz/run_all.sh" "$fuzz_seconds" "$root/build-fuzz"

echo "== ci"
bash "$root/scripts/build.sh" ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLATFORM_WERROR=ON
ctest_in ci
