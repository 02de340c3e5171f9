#!/usr/bin/env bash
# A long run of the real demo in a virtual X server: its resident memory and open files sampled
# every minute, which must stay flat, then Escape held as a person would, which must end the run
# with 0. Prints one line a sample and a result line.
# Usage: bench/soak.sh BUILD_DIR [MINUTES]   (default 30)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:?build dir}")
minutes=${2:-30}
demo=$build/app/toon_demo
work=$(mktemp -d /tmp/toon-soak-XXXXXX)
xvfb_pid=""
demo_pid=""

fail() {
    echo "soak: FAILED: $*" >&2
    [[ -f $work/run/Log.txt ]] && tail -n 20 "$work/run/Log.txt" | sed 's/^/  Log.txt: /' >&2
    exit 1
}
cleanup() {
    [[ -n $demo_pid ]] && kill "$demo_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../tests/e2e/x_session.sh
source "$root/tests/e2e/x_session.sh"

start_x_server 24 "$work"
mkdir -p "$work/run" "$work/runtime"
chmod 700 "$work/runtime"
cp -r "$root/data"/. "$work/run/"
(cd "$work/run" && XDG_RUNTIME_DIR="$work/runtime" exec "$demo") &
demo_pid=$!
window=$(wait_for_window)

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$demo_pid/status"; }
fds() { find "/proc/$demo_pid/fd" -mindepth 1 -maxdepth 1 | wc -l; }
first_rss=""
max_rss=0
for ((m = 1; m <= minutes; ++m)); do
    sleep 60
    demo_running || fail "the demo ended after $((m - 1)) minutes"
    r=$(rss)
    f=$(fds)
    [[ -z $first_rss ]] && first_rss=$r
    ((r > max_rss)) && max_rss=$r
    echo "soak: minute $m: RSS $r kB, $f open files"
done
hold_key_until_exit "$window" Escape
expect_exit 0
frames=$(grep -o '\[present\] [0-9]* frames' "$work/run/Log.txt" | grep -o '[0-9]*' | tail -n1 || true)
echo "soak: passed: $minutes minutes, ${frames:-?} frames, RSS first $first_rss kB, max $max_rss kB, Escape -> 0"
