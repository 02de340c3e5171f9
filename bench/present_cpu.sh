#!/usr/bin/env bash
# CPU the real demo uses while it runs at the display's rate: on CPUS (taskset) with
# PLATFORM_THREADS workers in a virtual X server, user + system time of the demo process over
# SECONDS after a warm-up, per second of wall time, split into the main thread and the others
# (the device's workers), and the presents a second from its Log.txt.
# Usage: bench/present_cpu.sh BUILD_DIR [SECONDS] [CPUS] [THREADS]; PLATFORM_PRESENT passes on.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:?build dir}")
seconds=${2:-10}
cpus=${3:-0,1}
threads=${4:-2}
demo=$build/app/toon_demo

work=$(mktemp -d /tmp/toon-cpu-XXXXXX)
# shellcheck source=../tests/e2e/x_session.sh
source "$root/tests/e2e/x_session.sh"
fail() { echo "$(basename "$0"): $*" >&2; exit 1; }
start_x_server 24 "$work"
xvfb=$xvfb_pid
demo_pid=
trap '[[ -n $demo_pid ]] && kill $demo_pid 2>/dev/null; kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/runtime"
chmod 700 "$work/runtime"
cp -r "$root/data"/. "$work/run/"

(cd "$work/run" && XDG_RUNTIME_DIR="$work/runtime" PLATFORM_THREADS=$threads exec taskset -c "$cpus" "$demo") &
demo_pid=$!
sleep 2
ticks() { awk '{ print $14 + $15 }' "/proc/$demo_pid/stat"; }
# Time on a CPU in ns of the main thread and of all the others (the device's workers), which
# tells the frame loop's own share from the pool's.
runtime() {
    local main=0 rest=0 task ns
    for task in /proc/"$demo_pid"/task/*; do
        ns=$(cut -d' ' -f1 "$task/schedstat" 2>/dev/null) || continue
        if [[ ${task##*/} == "$demo_pid" ]]; then main=$((main + ns)); else rest=$((rest + ns)); fi
    done
    echo "$main $rest"
}
hz=$(getconf CLK_TCK)
t0=$(ticks)
r0=$(runtime)
s0=$(date +%s.%N)
sleep "$seconds"
t1=$(ticks)
r1=$(runtime)
s1=$(date +%s.%N)
kill -TERM "$demo_pid"
wait "$demo_pid" || true
demo_pid=
awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s0="$s0" -v s1="$s1" \
    'BEGIN { printf "CPU %.3f s per second (%.2f s over %.1f s)\n", (b - a) / hz / (s1 - s0), (b - a) / hz, s1 - s0 }'
read -r m0 w0 <<<"$r0"
read -r m1 w1 <<<"$r1"
awk -v m="$((m1 - m0))" -v w="$((w1 - w0))" -v s0="$s0" -v s1="$s1" \
    'BEGIN { printf "  main thread %.3f, other threads %.3f s per second\n", m / 1e9 / (s1 - s0), w / 1e9 / (s1 - s0) }'
grep -h -E '\[present\]|\[renderer\]|\[present path\]' "$work/run/Log.txt" | sed 's/^/  /'
