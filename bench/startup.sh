#!/usr/bin/env bash
# Start-up of the real demo: exec to the first drawn frame on screen, N runs in a virtual X
# server, median. first_frame_probe (built beside the benchmarks) watches the server for the
# window and reads its middle until the character shows; each run's Log.txt gives the parts
# as the library timed them (its "[start-up]" line).
# Usage: bench/startup.sh BUILD_DIR [RUNS] ; extra environment (PLATFORM_PRESENT, ...) passes on.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:?build dir}")
runs=${2:-15}
demo=$build/app/toon_demo
probe=$build/bench/first_frame_probe
[[ -x $demo && -x $probe ]] || { echo "build toon_demo and first_frame_probe in $build first" >&2; exit 1; }

work=$(mktemp -d /tmp/toon-startup-XXXXXX)
# shellcheck source=../tests/e2e/x_session.sh
source "$root/tests/e2e/x_session.sh"
fail() { echo "$(basename "$0"): $*" >&2; exit 1; }
start_x_server 24 "$work"
xvfb=$xvfb_pid
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/runtime"
chmod 700 "$work/runtime"
cp -r "$root/data"/. "$work/run/"
export XDG_RUNTIME_DIR=$work/runtime

cd "$work/run"
for i in $(seq "$runs"); do
    line=$("$probe" "$demo")
    echo "run $i: $line | $(grep -h '\[start-up\]' Log.txt | sed 's/^[A-Z]*: //' || true)"
    sed -E 's/.*first frame ([0-9.]+) ms.*/\1/' <<<"$line" >>"$work/times"
    sleep 0.2
done
sort -n "$work/times" | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "exec to first frame on screen: median %.1f ms, min %.1f, max %.1f over %d runs\n", m, v[1], v[NR], NR }'
