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

xvfb_pid=
demo_pid=
cleanup() {
    [[ -n $demo_pid ]] && kill "$demo_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
run=
fail() {
    echo "FAIL: $*" >&2
    [[ -n $run && -f $run/Log.txt ]] && sed 's/^/  Log.txt: /' "$run/Log.txt" >&2
    [[ -n ${DISPLAY:-} ]] && ! xwininfo -root >/dev/null 2>&1 && echo "  $DISPLAY does not answer" >&2
    exit 1
}
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

start_x_server 24 "$work"
export XDG_RUNTIME_DIR=$work

# Starts the demo in a fresh folder holding every data file but $1; sets $window.
start() {
    local omit=$1 f
    run="$work/run_${1:-all}"
    mkdir -p "$run"
    for f in "${files[@]}"; do [[ $f == "$omit" ]] || cp "$data/$f" "$run/"; done
    (cd "$run" && exec "$demo") &
    demo_pid=$!
    window=$(wait_for_window)
}

# The client area as a PNG.
shot() { grab "$window" "$1"; }

# Mean brightness (0..1) of a region WxH+X+Y of a shot.
mean() { convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:mean]' info:; }

# Escape ends the run with exit code 0.
stop() {
    local code=0
    hold_key_until_exit "$window" Escape
    demo_running && fail "Escape did not end the run (without '$1')"
    wait "$demo_pid" || code=$?
    demo_pid=
    [[ $code == 0 ]] || fail "exit code $code after Escape (without '$1')"
}

# Waits until the middle of the picture shows something, and takes that shot as $1.
shot_drawn() {
    local end=$((SECONDS + E2E_LIMIT))
    while ((SECONDS < end)); do
        shot "$1"
        awk -v m="$(mean "$1" 160x300+240+60)" 'BEGIN { exit !(m > 0.01) }' && return 0
        sleep 0.2
    done
    return 1
}

# Waits until a shot differs from $1 in more than 200 pixels (the animation moves on, however
# slowly frames come), and takes that shot as $2.
shot_moved() {
    local end=$((SECONDS + E2E_LIMIT))
    changed=0
    while ((SECONDS < end)); do
        sleep 0.5
        shot "$2"
        changed=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
        changed=${changed%% *}
        [[ $changed -gt 200 ]] && return 0
    done
    return 1
}

# The whole demo: the picture moves; the character stands in the middle of the picture (the
# camera looks at (0, 350, 0) from straight in front); the corners stay black.
start ""
shot_drawn "$shots/toon_look_1s.png" || fail "no character in the middle"
shot_moved "$shots/toon_look_1s.png" "$shots/toon_look_2s.png" ||
    fail "the picture did not move: $changed pixels changed"
size=$(identify -format '%wx%h' "$shots/toon_look_1s.png")
[[ $size == 640x480 ]] || fail "client area is $size"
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
    demo_running || fail "the demo ended without '$f'"
    stop "$f"
done
echo "toon look e2e passed; shots in $shots"
