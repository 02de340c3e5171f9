#!/usr/bin/env bash
# The finished demo in a real X server: the toon character is animated, sits where the camera
# puts it on a black background, Escape ends the run with 0, and each missing data file still
# gives a running demo (the library's own shader, an empty ramp stage, or no character).
# Usage: toon_look_e2e.sh TOON_DEMO_BINARY DATA_DIR [SCREENSHOT_DIR]
set -euo pipefail

demo=$(realpath "$1")
data=$(realpath "$2")
shots=${3:-$(mktemp -d)}
mkdir -p "$shots"
work=$(mktemp -d)
files=(SkinMesh4_DirSpotPointLight_ToonVS.vso SkinMesh4_DirSpotPointLight_ToonPS.pso GradTex.bmp
       Character.x CharacterSkin.bmp)

# The server picks a free display and tells us which, so parallel runs never collide.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 3>"$work/display" &
xvfb=$!
demo_pid=
cleanup() {
    [[ -n $demo_pid ]] && kill "$demo_pid" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
[[ -s $work/display ]] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display" | tr -d '[:space:]')"
export XDG_RUNTIME_DIR=$work

fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts the demo in a fresh folder holding every data file but $1; sets $window.
start() {
    local omit=$1 run="$work/run_${1:-all}" f
    mkdir -p "$run"
    for f in "${files[@]}"; do [[ $f == "$omit" ]] || cp "$data/$f" "$run/"; done
    (cd "$run" && exec "$demo") &
    demo_pid=$!
    window=
    for _ in $(seq 100); do
        window=$(xdotool search --name "^Toon Demo$" 2>/dev/null | head -n1 || true)
        [[ -n $window ]] && break
        sleep 0.1
    done
    [[ -n $window ]] || fail "no window without '$omit'"
}

# The client area as a PNG.
shot() { import -window "$window" "$1"; }

# Mean brightness (0..1) of a region WxH+X+Y of a shot.
mean() { convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:mean]' info:; }

# Escape ends the run with exit code 0. The key stays down until the demo is gone: it is
# sampled once per frame, and a loaded machine makes frames slow.
stop() {
    xdotool keydown Escape
    local code=0
    for _ in $(seq 200); do kill -0 "$demo_pid" 2>/dev/null || break; sleep 0.1; done
    xdotool keyup Escape
    kill -0 "$demo_pid" 2>/dev/null && fail "Escape did not end the run (without '$1')"
    wait "$demo_pid" || code=$?
    demo_pid=
    [[ $code == 0 ]] || fail "exit code $code after Escape (without '$1')"
}

# Waits (up to 20 s, for a loaded machine) until the middle of the picture shows something,
# and takes that shot as $1.
shot_drawn() {
    for _ in $(seq 100); do
        shot "$1"
        awk -v m="$(mean "$1" 160x300+240+60)" 'BEGIN { exit !(m > 0.01) }' && return 0
        sleep 0.2
    done
    return 1
}

# The whole demo: two shots a second apart differ; the character stands in the middle of the
# picture (the camera looks at (0, 350, 0) from straight in front); the corners stay black.
start ""
shot_drawn "$shots/toon_look_1s.png" || fail "no character in the middle"
sleep 1
shot "$shots/toon_look_2s.png"
size=$(identify -format '%wx%h' "$shots/toon_look_1s.png")
[[ $size == 640x480 ]] || fail "client area is $size"
changed=$(compare -metric AE "$shots/toon_look_1s.png" "$shots/toon_look_2s.png" null: 2>&1 || true)
[[ ${changed%% *} -gt 200 ]] || fail "the picture did not move: $changed pixels changed"
for corner in 120x120+0+0 120x120+520+0 120x120+0+360 120x120+520+360; do
    m=$(mean "$shots/toon_look_2s.png" "$corner")
    awk -v m="$m" 'BEGIN { exit !(m == 0) }' || fail "corner $corner is not black (mean $m)"
done
stop ""

# Each missing file: the demo keeps running and draws the character unless it is the model.
for f in "${files[@]}"; do
    start "$f"
    if [[ $f == Character.x ]]; then
        sleep 2
        shot "$shots/toon_look_without_$f.png"
        m=$(mean "$shots/toon_look_without_$f.png" 160x300+240+60)
        awk -v m="$m" 'BEGIN { exit !(m == 0) }' || fail "something drawn without the model"
    else
        shot_drawn "$shots/toon_look_without_$f.png" || fail "no character without '$f'"
    fi
    kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended without '$f'"
    stop "$f"
done
echo "toon look e2e passed; shots in $shots"
