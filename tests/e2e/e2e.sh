#!/usr/bin/env bash
# One end-to-end case of the demo in a virtual X server of its own.
# Usage: e2e.sh <case>; DEMO, TEXT_REFERENCE, CLOSE_REQUEST and DATA_DIR come from ctest.
set -euo pipefail

case_name=${1:?case}
work=$(mktemp -d /tmp/toon-e2e-XXXXXX)
xvfb_pid=""
demo_pid=""

cleanup() {
    [[ -n $demo_pid ]] && kill "$demo_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

fail() {
    echo "e2e $case_name: $*" >&2
    [[ -f $work/run/Log.txt ]] && sed 's/^/  Log.txt: /' "$work/run/Log.txt" >&2
    [[ -s $work/xvfb.log ]] && sed 's/^/  Xvfb: /' "$work/xvfb.log" >&2
    [[ -n $xvfb_pid ]] && ! kill -0 "$xvfb_pid" 2>/dev/null && echo "  Xvfb ($DISPLAY) has ended" >&2
    [[ -n ${DISPLAY:-} ]] && ! xwininfo -root >/dev/null 2>&1 && echo "  $DISPLAY does not answer" >&2
    exit 1
}

start_x() { start_x_server "$1" "$work"; }

# Each run gets a working directory with the data files and a runtime directory of its own,
# so that its lock and Log.txt are its own.
start_demo() {
    mkdir -p "$work/run" "$work/runtime"
    chmod 700 "$work/runtime"
    cp -r "$DATA_DIR"/. "$work/run/" 2>/dev/null || true
    (cd "$work/run" && XDG_RUNTIME_DIR="$work/runtime" exec "$DEMO") &
    demo_pid=$!
}

find_window() { wait_for_window; }

client_size() {
    xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'
}

# The message must match the library's own rendering pixel for pixel. The front screen is
# refreshed every 32 ms once the demo waits for a key, so shots are taken until one matches.
check_fallback_text() {
    local window=$1 size diff="" end=$((SECONDS + E2E_LIMIT))
    "$TEXT_REFERENCE" "$work/expected.ppm" || fail "cannot render the reference text"
    while ((SECONDS < end)); do
        grab "$window" "$work/shot.png"
        size=$(identify -format '%wx%h' "$work/shot.png")
        [[ $size == 640x480 ]] || fail "screenshot is $size"
        diff=$(compare -metric AE "$work/expected.ppm" "$work/shot.png" "$work/diff.png" 2>&1 || true)
        [[ $diff == 0 ]] && return 0
        sleep 0.2
    done
    fail "$diff pixels differ from the library's own rendering of the message"
}

case $case_name in
    window)
        start_x 24
        start_demo
        w=$(find_window)
        [[ $(xdotool getwindowname "$w") == "Toon Demo" ]] || fail "caption"
        [[ $(client_size "$w") == 640x480 ]] || fail "client area $(client_size "$w")"
        hints=$(xprop -id "$w" WM_NORMAL_HINTS)
        grep -q "minimum size: 640 by 480" <<<"$hints" && grep -q "maximum size: 640 by 480" <<<"$hints" ||
            fail "the window can be resized: $hints"
        hold_key_until_exit "$w" Escape
        expect_exit 0
        ;;
    escape)
        start_x 24
        start_demo
        w=$(find_window)
        hold_key_until_exit "$w" Escape
        expect_exit 0
        grep -q "shutdown complete" "$work/run/Log.txt" || fail "no shutdown in Log.txt"
        ;;
    close)
        start_x 24
        start_demo
        w=$(find_window)
        "$CLOSE_REQUEST" "$w"
        expect_exit 0
        ;;
    second-copy)
        start_x 24
        start_demo
        w=$(find_window)
        first=$demo_pid
        cp "$work/run/Log.txt" "$work/first.log"
        rc=0
        (cd "$work/run" && XDG_RUNTIME_DIR="$work/runtime" timeout "$E2E_LIMIT" "$DEMO") 2>"$work/second.err" || rc=$?
        [[ $rc -eq 255 ]] || fail "second copy exit code $rc, expected 255 (-1)"
        count=$(xdotool search --onlyvisible --name '^Toon Demo$' | wc -l)
        [[ $count -eq 1 ]] || fail "$count windows"
        # The refusal is on stderr and in Log.refused.txt; the first copy's log is untouched.
        grep -q "another copy is already running" "$work/second.err" || fail "no refusal on stderr"
        grep -q "another copy is already running" "$work/run/Log.refused.txt" || fail "no refusal in Log.refused.txt"
        cmp -s "$work/first.log" <(head -c "$(stat -c %s "$work/first.log")" "$work/run/Log.txt") ||
            fail "the first copy's Log.txt changed under the second start"
        demo_pid=$first
        hold_key_until_exit "$w" Escape
        expect_exit 0
        grep -q "shutdown complete" "$work/run/Log.txt" || fail "no shutdown in Log.txt"
        ! grep -q "another copy" "$work/run/Log.txt" || fail "the refusal landed in the first copy's log"

        # Two copies started together: one window, one refusal recorded, one whole log.
        rm -f "$work/run/Log.refused.txt" "$work/run/Log.txt"
        (cd "$work/run" && XDG_RUNTIME_DIR="$work/runtime" exec "$DEMO") 2>/dev/null &
        a=$!
        (cd "$work/run" && XDG_RUNTIME_DIR="$work/runtime" exec "$DEMO") 2>/dev/null &
        b=$!
        rc=0
        wait -n "$a" "$b" || rc=$?
        [[ $rc -eq 255 ]] || fail "the refused copy of a simultaneous start exit code $rc, expected 255"
        for p in $a $b; do
            if kill -0 "$p" 2>/dev/null; then demo_pid=$p; fi
        done
        w=$(find_window)
        count=$(xdotool search --onlyvisible --name '^Toon Demo$' | wc -l)
        [[ $count -eq 1 ]] || fail "$count windows after a simultaneous start"
        refusals=$(grep -c "another copy is already running" "$work/run/Log.refused.txt" || true)
        [[ $refusals -eq 1 ]] || fail "$refusals refusals recorded for two simultaneous starts"
        [[ $(grep -c "^WINDOW: \[library\] start-up$" "$work/run/Log.txt") -eq 1 ]] || fail "Log.txt is not one copy's"
        end=$((SECONDS + E2E_LIMIT))
        until grep -q "start-up complete" "$work/run/Log.txt" || ((SECONDS >= end)); do
            sleep 0.05
        done
        grep -q "start-up complete" "$work/run/Log.txt" || fail "the running copy's start-up is missing from Log.txt"
        hold_key_until_exit "$w" Escape
        expect_exit 0
        ;;
    fallback | fallback-16bit)
        depth=24
        [[ $case_name == fallback-16bit ]] && depth=16
        start_x "$depth"
        export TOON_NO_SHADERS=1
        start_demo
        w=$(find_window)
        check_fallback_text "$w"
        hold_key_until_exit "$w" space
        expect_exit 0
        ;;
    pacing)
        # Black frames (no data files): the loop runs at the refresh rate, never faster.
        start_x 24
        DATA_DIR=/nonexistent start_demo
        w=$(find_window)
        sleep 2
        hold_key_until_exit "$w" Escape
        expect_exit 0
        line=$(grep "\[present\]" "$work/run/Log.txt") || fail "no present figures in Log.txt"
        rate=$(sed -E 's/.* ([0-9.]+) per second.*/\1/' <<<"$line")
        awk -v r="$rate" 'BEGIN { exit !(r <= 61 && r >= 20) }' || fail "$line"
        echo "e2e pacing: $line"
        ;;
    *)
        fail "unknown case"
        ;;
esac
echo "e2e $case_name: ok"
