#!/usr/bin/env bash
# Installs what is missing, builds every flavour and runs all of its tests through ctest.
# Each flavour has a build directory of its own (build-<flavour>):
#   sanitize      clang with AddressSanitizer and UndefinedBehaviorSanitizer, every test
#   tsan          clang with ThreadSanitizer: the device's tests (worker pool, threaded
#                 executor, the facade) and the demo's frames, drawn by several workers
#   fuzz          clang with libFuzzer: each parser's fuzz target for FUZZ_SECONDS (default 45)
#   release+demo  the README's first command, scripts/run-demo.sh, run as a user would with no
#                 display, once with the default compiler and once with clang 14, each judged
#                 by its exit code and its screenshot
#   ci            the layout check (scripts/format-check.sh), then g++ with warnings as errors:
#                 every test, the end-to-end runs and the benchmarks' smoke runs
# Every stage runs even when one before it failed; each prints one result line, and the
# summary at the end repeats them. Stage names as arguments run only those stages
# (scripts/test.sh tsan). TEST_JOBS sets how many tests ctest runs at once (default: one per core).
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
stages=(sanitize tsan fuzz release+demo ci)
for name in "$@"; do
    if [[ " ${stages[*]} " != *" $name "* ]]; then
        echo "usage: scripts/test.sh [stage...], stages: ${stages[*]}" >&2
        exit 2
    fi
done
wanted=("$@")
bash "$root/scripts/setup.sh" || exit 1
jobs=${TEST_JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-45}

ctest_in() {
    local flavour=$1
    shift
    (cd "$root/build-$flavour" && ${run_prefix:-} ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
}

sanitize() (
    CC=clang-14 CXX=clang++-14 bash "$root/scripts/build.sh" sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPLATFORM_SANITIZE=ON -DPLATFORM_BENCH=OFF -DPLATFORM_WERROR=ON || return
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    # System libraries keep caches for the life of the process; their "leaks" are suppressed by
    # name. The end-to-end runs also load the X server's GL driver, whose allocations have no
    # name left at exit, so they run without the leak check (every other check stays on).
    local rc=0
    LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp ctest_in sanitize -E '^e2e\.' || rc=1
    ASAN_OPTIONS=detect_leaks=0 ctest_in sanitize -R '^e2e\.' || rc=1
    return $rc
)

# Only the programs whose tests run the device's threads: the worker pool's own tests, the
# executor and the facade drawing with several workers, and the demo's frames, with four
# workers whatever the machine has. A report stops the test at once.
tsan() (
    CC=clang-14 CXX=clang++-14 bash "$root/scripts/build.sh" tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPLATFORM_SANITIZE=thread -DPLATFORM_BENCH=OFF -DPLATFORM_WERROR=ON -- test_device \
        test_golden || return
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    # clang 14's ThreadSanitizer cannot map its shadow memory when the kernel randomises more
    # than 28 bits of mmap addresses; there the tests run with address randomisation off.
    local run_prefix=""
    if (($(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0) > 28)) &&
        setarch "$(uname -m)" -R true 2>/dev/null; then
        run_prefix="setarch $(uname -m) -R"
    fi
    # The folders' other programs are not built; ctest stands a placeholder test in for each.
    local rc=0
    ctest_in tsan --test-dir tests/device -E '_NOT_BUILT$' || rc=1
    PLATFORM_THREADS=4 ctest_in tsan --test-dir tests/app/golden -E '_NOT_BUILT$' || rc=1
    return $rc
)

fuzz() {
    CC=clang-14 CXX=clang++-14 bash "$root/scripts/build.sh" fuzz -DPLATFORM_FUZZ=ON -DPLATFORM_BENCH=OFF \
        -DPLATFORM_WERROR=ON -- fuzz_all || return
    bash "$root/tests/fuzz/run_all.sh" "$fuzz_seconds" "$root/build-fuzz"
}

# The user's build: exactly what run-demo.sh builds (Release, -O3, warnings not errors).
release_demo() {
    local rc=0
    (unset CC CXX; bash "$root/tests/e2e/run_demo_check.sh") || rc=1
    CC=clang-14 CXX=clang++-14 bash "$root/tests/e2e/run_demo_check.sh" || rc=1
    return $rc
}

ci() {
    # A layout difference fails the stage but stops nothing: the build and the tests still run.
    # Its line, which names the files, goes into the summary too.
    local rc=0 format_line
    if ! format_line=$(bash "$root/scripts/format-check.sh" 2>&1); then
        rc=1
        results+=("test.sh: ci: $format_line")
    fi
    echo "$format_line"
    bash "$root/scripts/build.sh" ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLATFORM_WERROR=ON || return
    ctest_in ci || rc=1
    return $rc
}

results=()
status=0
stage() {
    local name=$1 fn=$2 start=$SECONDS rc=0 line
    ((${#wanted[@]} == 0)) || [[ " ${wanted[*]} " == *" $name "* ]] || return 0
    echo "== $name"
    "$fn" || rc=$?
    if ((rc == 0)); then
        line="test.sh: $name passed in $((SECONDS - start)) s"
    else
        line="test.sh: $name FAILED (exit $rc) after $((SECONDS - start)) s"
        status=1
    fi
    echo "$line"
    results+=("$line")
}

stage sanitize sanitize
stage tsan tsan
stage fuzz fuzz
stage release+demo release_demo
stage ci ci

echo "== summary"
printf '%s\n' "${results[@]}"
((status == 0)) && echo "test.sh: every stage passed in $SECONDS s" || echo "test.sh: some stage FAILED"
exit $status
