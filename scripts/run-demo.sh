#!/usr/bin/env bash
# Installs what is missing, builds the demo and runs it from data/. Without a display it runs the
# demo inside a virtual X server for a few seconds and saves a screenshot, whose path it prints.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" release -DCMAKE_BUILD_TYPE=Release -DPLATFORM_TESTS=OFF -DPLATFORM_BENCH=OFF -- toon_demo
demo="$root/build-release/app/toon_demo"
mkdir -p "$root/data"
cd "$root/data"

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
    exec "$demo"
fi

seconds=${TOON_SHOT_SECONDS:-5}
shot="$root/out/toon-demo.png"
mkdir -p "$root/out"
# A display number nobody uses: the first free one from 99 up.
display=99
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$demo_pid" 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    [[ -e /tmp/.X11-unix/X$display ]] && break
    sleep 0.1
done
export DISPLAY=":$display"
"$demo" &
demo_pid=$!
for _ in $(seq $((seconds * 10))); do
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
done
if ! kill -0 "$demo_pid" 2>/dev/null; then
    rc=0
    wait "$demo_pid" || rc=$?
    echo "The demo ended early with exit code $rc; its log:" >&2
    sed 's/^/  /' "$root/data/Log.txt" >&2 || true
    exit 1
fi
window=$(xdotool search --onlyvisible --name "^Toon Demo$" | head -n1 || true)
if [[ -n $window ]]; then
    import -window "$window" "$shot"
else
    import -window root "$shot"
fi
kill "$demo_pid" 2>/dev/null || true
wait "$demo_pid" 2>/dev/null || true
echo "No display: ran the demo under Xvfb for ${seconds} s; screenshot: $shot"
