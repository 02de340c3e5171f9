#!/usr/bin/env bash
# The library's main() as the demo's process entry: --help says what the program is, what the
# library reads and where Log.txt goes; any other argument is refused with 2; with no display
# the run ends at once with 255 and the reason once on stderr and in Log.txt.
#   demo_entry.sh DEMO
set -u
demo=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# Runs the demo in $work/run with no display of any kind and a lock of its own (plus the
# variables in $extra); a start that hangs is ended after 60 s (exit 124).
extra=()
run() {
    rm -rf "$work/run" && mkdir -p "$work/run" "$work/runtime"
    (cd "$work/run" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u PLATFORM_LOG_STDERR \
        XDG_RUNTIME_DIR="$work/runtime" "${extra[@]}" timeout 60 "$demo" "$@") \
        >"$work/stdout" 2>"$work/stderr" </dev/null
}

for help in --help -h; do
    run "$help"
    code=$?
    [[ $code == 0 ]] || fail "$help: exit $code"
    [[ -s $work/stderr ]] && fail "$help: wrote to stderr"
    for want in '^usage: toon_demo \[--help\]$' 'toon demo' 'Escape or closing the window ends it' \
                DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER PLATFORM_THREADS PLATFORM_PRESENT PLATFORM_LOG_STDERR \
                TOON_NO_SHADERS 'Log.txt is written into the working directory' '^exit status: '; do
        grep -q -- "$want" "$work/stdout" || fail "$help: no '$want' on stdout"
    done
    [[ -e $work/run/Log.txt ]] && fail "$help: the library was started"
done

for args in --bogus "--help extra" "-h -h" data; do
    # shellcheck disable=SC2086  # each case is words without spaces
    run $args
    code=$?
    [[ $code == 2 ]] || fail "'$args': exit $code, expected 2"
    grep -q '^usage: toon_demo \[--help\]$' "$work/stderr" || fail "'$args': no usage on stderr"
    [[ -s $work/stdout ]] && fail "'$args': wrote to stdout"
    [[ -e $work/run/Log.txt ]] && fail "'$args': the library was started"
done

run
code=$?
[[ $code == 255 ]] || fail "no display: exit $code, expected 255"
lines=$(wc -l <"$work/stderr")
[[ $lines == 1 ]] || fail "no display: $lines lines on stderr, expected one"
reason=$(head -n1 "$work/stderr")
[[ $reason == *"no display"* ]] || fail "no display: stderr says '$reason'"
grep -qxF -- "$reason" "$work/run/Log.txt" 2>/dev/null || fail "no display: '$reason' is not a line of Log.txt"
[[ -s $work/stdout ]] && fail "no display: wrote to stdout"

# With the log copied to stderr the reason still shows there once.
extra=(PLATFORM_LOG_STDERR=1)
run
code=$?
[[ $code == 255 ]] || fail "no display, log on stderr: exit $code, expected 255"
count=$(grep -cxF -- "$reason" "$work/stderr")
[[ $count == 1 ]] || fail "no display, log on stderr: the reason is on stderr $count times"

echo "demo_entry: $failures failed"
[[ $failures == 0 ]]
