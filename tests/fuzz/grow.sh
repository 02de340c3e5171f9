#!/bin/sh
# Runs one fuzz target for HOURS hours on JOBS cores, then merges what it found back into the
# target's checked-in seed folder, minimised (libFuzzer -merge=1 keeps one input per new
# feature), so that CI's short runs start where the long ones stopped.
#   tests/fuzz/grow.sh TARGET HOURS JOBS [EXTRA_SEED_DIR...]
# HOURS may be a fraction (0.5). BUILD_DIR (default build-fuzz) names the fuzz build.
# SEED_MAX_BYTES (default 1024) keeps larger finds out of the checked-in seeds, so that a seed
# folder stays a few hundred kB; the seeds already there stay whatever their size. Inputs
# that crash are left in $BUILD_DIR/fuzz-grow/TARGET/artifacts: each becomes a case in
# tests/fuzz/regressions/<seed folder>/ once fixed, replayed by ctest in every normal build.
set -eu
target=${1:?usage: grow.sh TARGET HOURS JOBS [EXTRA_SEED_DIR...]}
hours=${2:?usage: grow.sh TARGET HOURS JOBS [EXTRA_SEED_DIR...]}
jobs=${3:?usage: grow.sh TARGET HOURS JOBS [EXTRA_SEED_DIR...]}
shift 3
build=${BUILD_DIR:-build-fuzz}
manifest="$build/tests/fuzz/fuzz_targets.txt"
[ -f "$manifest" ] || { echo "grow.sh: $manifest not found (configure with -DPLATFORM_FUZZ=ON and clang)" >&2; exit 2; }
line=$(awk -v t="$target" '$1 == t' "$manifest")
[ -n "$line" ] || { echo "grow.sh: no target $target in $manifest" >&2; exit 2; }
program=$(echo "$line" | cut -d' ' -f2)
seeds=$(echo "$line" | cut -d' ' -f3)
seconds=$(awk -v h="$hours" 'BEGIN { printf "%d", h * 3600 }')
work="$(cd "$build" && pwd)/fuzz-grow/$target"
mkdir -p "$work/corpus" "$work/artifacts" "$seeds"
cp -r "$seeds/." "$work/corpus/"
for extra in "$@"; do cp -r "$extra/." "$work/corpus/"; done
echo "grow.sh: $target for ${seconds}s on $jobs cores, logs in $work"
# -jobs with -workers: JOBS processes side by side, each for the whole time, sharing one corpus.
(cd "$work" && "$program" -jobs="$jobs" -workers="$jobs" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 ${FUZZ_FLAGS:-} -artifact_prefix="$work/artifacts/" "$work/corpus") || true
for log in "$work"/fuzz-*.log; do
    [ -f "$log" ] || continue
    echo "$(basename "$log"): $(grep -E '^#[0-9]+' "$log" | tail -n 1)"
done
rm -rf "$work/merged" "$work/small"
mkdir -p "$work/merged" "$work/small"
find "$work/corpus" -type f -size -"$((${SEED_MAX_BYTES:-1024} + 1))"c -exec cp {} "$work/small/" \;
"$program" -merge=1 -timeout=10 -rss_limit_mb=2048 ${FUZZ_FLAGS:-} "$work/merged" "$seeds" "$work/small" \
    > "$work/merge.log" 2>&1
tail -n 2 "$work/merge.log"
find "$seeds" -type f -delete
cp "$work/merged/." "$seeds/" -r
echo "grow.sh: $seeds now holds $(ls "$seeds" | wc -l) inputs, $(du -sk "$seeds" | cut -f1) kB"
if ls "$work/artifacts"/* > /dev/null 2>&1; then
    echo "grow.sh: crashes found, see $work/artifacts" >&2
    exit 1
fi
