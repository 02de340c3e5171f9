#!/usr/bin/env bash
# Installs what is missing, builds the demo and runs it from data/. Without a display it runs the
# demo inside a virtual X server for a few seconds and saves a screenshot, whose path it prints.
# CC and CXX pick the compilers; each C++ compiler gets a build directory of its own
# (build-release for the default one, build-release-<compiler> otherwise).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
flavour=release${CXX:+-${CXX##*/}}
bash "$root/scripts/build.sh" "$flavour" -DCMAKE_BUILD_TYPE=Release -DPLATFORM_TESTS=OFF -DPLATFORM_BENCH=OFF \
    -- toon_demo
demo="$root/build-$flavour/app/toon_demo"
mkdir -p "$root/data"
cd "$root/data"

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
    exec "$demo"
fi

seconds=${TOON_SHOT_SECONDS:-5}
shot="$root/out/toon-demo.png"
mkdir -p "$root/out"
rm -f "$shot"
work=$(mktemp -d)
xvfb=""
demo_pid=""
cleanup() {
    [[ -n $demo_pid ]] && kill "$demo_pid" 2>/dev/null || true
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

ended_early() {
    local rc=0
    wait "$demo_pid" || rc=$?
    demo_pid=""
    echo "The demo ended early with exit code $rc; its log:" >&2
    sed 's/^/  /' "$root/data/Log.txt" >&2 || true
    exit 1
}

# The server picks a free display and writes its number to the descriptor given.
# -noreset: the server would otherwise reset when its last client leaves, dropping connections.
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 3>"$work/display" &
xvfb=$!
for _ in $(seq 200); do
    [[ -s $work/display ]] && break
    sleep 0.05
done
if [[ ! -s $work/display ]]; then
    echo "The virtual X server (Xvfb) did not start:" >&2
    sed 's/^/  /' "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$work/display" | tr -d '[:space:]')"

"$demo" &
demo_pid=$!
# The time counts from the moment the window is on the screen; a busy machine may take a while
# to get there.
window=""
for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --name "^Toon Demo$" 2>/dev/null | head -n1 || true)
    [[ -n $window ]] && break
    kill -0 "$demo_pid" 2>/dev/null || ended_early
    sleep 0.1
done
if [[ -z $window ]]; then
    echo "The demo's window did not appear within 60 s" >&2
    exit 1
fi
for _ in $(seq $((seconds * 10))); do
    kill -0 "$demo_pid" 2>/dev/null || ended_early
    sleep 0.1
done
import -window "$window" "$shot"
kill "$demo_pid" 2>/dev/null || true
wait "$demo_pid" 2>/dev/null || true
demo_pid=""
echo "No display: ran the demo under Xvfb for ${seconds} s; screenshot: $shot"
