#!/usr/bin/env bash
# Both present paths in a real X server, at 24 and 16 bits: the window shows the pixels that
# were presented, whichever path the library takes (PLATFORM_PRESENT forces one), Log.txt
# names the path, and the animated demo runs and draws on each.
# The still picture is e2e_present_pattern's: a colour ramp presented every frame after ones
# where a block moves over it (each handed to the window only in part), written out
# as the library reads its back buffer. At 16 bits the server and the library widen 5 and 6
# bits to 8 each their own way (one step apart at most), hence a fuzz of 1% there.
# Usage: present_paths_e2e.sh TOON_DEMO PRESENT_PATTERN DATA_DIR
set -euo pipefail

demo=$(realpath "$1")
pattern=$(realpath "$2")
data=$(realpath "$3")
work=$(mktemp -d /tmp/toon-present-XXXXXX)
xvfb_pid=""
demo_pid=""
run=""
# shellcheck source=x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

cleanup() {
    [[ -n $demo_pid ]] && kill "$demo_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "present paths e2e: $*" >&2
    [[ -f $run/Log.txt ]] && sed 's/^/  Log.txt: /' "$run/Log.txt" >&2
    exit 1
}

start_x() {
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
    rm -f "$work/display"
    start_x_server "$1" "$work"
}

# Starts program $2 (args after it) on path $1 in a fresh folder ($run) with the data files;
# sets $window.
start_on() {
    local path=$1
    shift
    run="$work/run_$RANDOM"
    mkdir -p "$run"
    chmod 700 "$run"
    cp -r "$data"/. "$run/"
    (cd "$run" && XDG_RUNTIME_DIR="$run" PLATFORM_PRESENT="$path" exec "$@") &
    demo_pid=$!
    window=$(wait_for_window)
}

# Holds the key until the demo is gone (a key is sampled once per frame) and checks exit 0.
end_with() {
    hold_key_until_exit "$window" "$1"
    expect_exit 0
}

expect_path() {
    local want="[present path] window surface"
    [[ $1 == renderer ]] && want="[present path] renderer"
    grep -qF "$want" "$run/Log.txt" || fail "Log.txt does not name the $1 path"
}

differing() { compare -metric AE ${3:+-fuzz "$3"} "$1" "$2" null: 2>&1 || true; }
mean() { convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:mean]' info:; }

for depth in 24 16; do
    start_x "$depth"
    fuzz=""
    [[ $depth == 16 ]] && fuzz=1%
    for path in surface renderer; do
        # The still picture, compared pixel for pixel with what was presented.
        start_on "$path" "$pattern" "$work/presented.ppm"
        shot="$work/pattern_${depth}_$path.png"
        end=$((SECONDS + E2E_LIMIT))
        while ((SECONDS < end)); do
            if [[ -s $work/presented.ppm ]]; then
                grab "$window" "$shot"
                [[ $(differing "$work/presented.ppm" "$shot" "$fuzz") == 0 ]] && break
            fi
            sleep 0.25
        done
        [[ $(differing "$work/presented.ppm" "$shot" "$fuzz") == 0 ]] ||
            fail "$(differing "$work/presented.ppm" "$shot" "$fuzz") pixels differ from the presented frame at $depth bits on the $path path"
        expect_path "$path"
        end_with Escape
        rm -f "$work/presented.ppm"

        # The animated demo: the character in the middle, black corners, frames presented.
        start_on "$path" "$demo"
        shot="$work/demo_${depth}_$path.png"
        drawn=""
        end=$((SECONDS + E2E_LIMIT))
        while ((SECONDS < end)); do
            grab "$window" "$shot"
            awk -v m="$(mean "$shot" 160x300+240+60)" 'BEGIN { exit !(m > 0.01) }' && drawn=1 && break
            sleep 0.2
        done
        [[ -n $drawn ]] || fail "no character at $depth bits on the $path path"
        for corner in 100x100+0+0 100x100+540+380; do
            awk -v m="$(mean "$shot" "$corner")" 'BEGIN { exit !(m == 0) }' ||
                fail "corner $corner is not black at $depth bits on the $path path"
        done
        end_with Escape
        expect_path "$path"
        grep -q "\[present\] .* frames" "$run/Log.txt" || fail "no present figures on the $path path"
    done
    [[ $(differing "$work/pattern_${depth}_surface.png" "$work/pattern_${depth}_renderer.png") == 0 ]] ||
        fail "the two paths show different pixels at $depth bits"
done
echo "present paths e2e: ok"
