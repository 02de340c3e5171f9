#!/bin/sh
# Runs every built fuzz target for SECONDS seconds on a copy of its seed folder and fails if
# any of them finds a crash, a leak or a sanitizer report.
#   tests/fuzz/run_all.sh SECONDS [BUILD_DIR]     (BUILD_DIR defaults to build-fuzz)
set -u
seconds=${1:?usage: run_all.sh SECONDS [BUILD_DIR]}
build=${2:-build-fuzz}
manifest="$build/tests/fuzz/fuzz_targets.txt"
if [ ! -f "$manifest" ]; then
    echo "run_all.sh: $manifest not found (configure with -DPLATFORM_FUZZ=ON and clang)" >&2
    exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
ran=0
while read -r name program seeds; do
    [ -n "$name" ] || continue
    if [ ! -x "$program" ]; then
        echo "run_all.sh: $name is not built ($program)" >&2
        status=1
        continue
    fi
    mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
    [ -d "$seeds" ] && cp -r "$seeds/." "$work/$name/corpus/"
    echo "== $name for ${seconds}s"
    if ! "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$work/$name/artifacts/" "$work/$name/corpus" > "$work/$name/log" 2>&1; then
        echo "run_all.sh: $name failed" >&2
        tail -n 40 "$work/$name/log" >&2
        mkdir -p "$build/fuzz-artifacts/$name"
        cp -r "$work/$name/artifacts/." "$build/fuzz-artifacts/$name/" 2>/dev/null
        status=1
    else
        tail -n 1 "$work/$name/log"
    fi
    ran=$((ran + 1))
done < "$manifest"
[ "$ran" -gt 0 ] || { echo "run_all.sh: no fuzz targets listed" >&2; exit 2; }
exit $status
