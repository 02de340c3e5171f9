# Helpers for the end-to-end scripts, sourced by them: a virtual X server of their own, the
# demo's window once it is really on the screen, keys aimed at it and screenshots of it.
#
# A loaded machine (or a sanitizer build) may take many seconds for any of these steps, so each
# one polls with a generous limit and ends as soon as its condition holds. The caller defines
# fail() and sets demo_pid when the demo runs.

# The longest wait, in seconds, for any one step.
: "${E2E_LIMIT:=120}"
# The demo talks to our X server or fails: never SDL's silent stand-in without a screen.
export SDL_VIDEODRIVER=x11

# Starts Xvfb with the depth given; sets xvfb_pid and exports DISPLAY. The server picks a free
# display and writes its number to the descriptor given, so parallel runs never collide.
# -noreset: by default the server resets when its last client leaves and drops every connection
# that arrives meanwhile, so a demo started just after a probe (or after the previous demo) would
# now and then find no X server.
start_x_server() {
    local depth=$1 dir=$2 end=$((SECONDS + E2E_LIMIT))
    Xvfb -displayfd 3 -noreset -screen 0 "1024x768x$depth" -nolisten tcp >"$dir/xvfb.log" 2>&1 \
        3>"$dir/display" &
    xvfb_pid=$!
    until [[ -s $dir/display ]]; do
        kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended: $(tail -n1 "$dir/xvfb.log")"
        ((SECONDS < end)) || fail "Xvfb did not start"
        sleep 0.05
    done
    export DISPLAY=":$(head -n1 "$dir/display" | tr -d '[:space:]')"
}

demo_running() { [[ -n ${demo_pid:-} ]] && kill -0 "$demo_pid" 2>/dev/null; }

viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }

# Prints the id of the demo's window once it is mapped and viewable.
wait_for_window() {
    local id="" end=$((SECONDS + E2E_LIMIT))
    while ((SECONDS < end)); do
        id=$(xdotool search --onlyvisible --name '^Toon Demo$' 2>/dev/null | head -n1 || true)
        if [[ -n $id ]] && viewable "$id"; then
            echo "$id"
            return 0
        fi
        demo_running || fail "the demo ended before its window appeared"
        sleep 0.1
    done
    fail "no viewable window captioned 'Toon Demo' within $E2E_LIMIT s"
}

# Gives the window the keyboard focus, as a click on it would: with no window manager the focus
# otherwise follows the pointer, and the library reads every key as released while its window
# is inactive.
focus_window() {
    local window=$1 end=$((SECONDS + E2E_LIMIT))
    while ((SECONDS < end)); do
        timeout 10 xdotool windowfocus --sync "$window" 2>/dev/null || true
        [[ $(xdotool getwindowfocus 2>/dev/null) == "$window" ]] && return 0
        demo_running || return 0
        sleep 0.1
    done
    fail "the window never got the keyboard focus"
}

# Holds a key down on the window, as a person does until the program reacts, and lets it go
# when the demo has ended (or after the limit). Keys are sampled once per frame, and frames are
# slow on a loaded machine, so a short tap could pass unseen.
hold_key_until_exit() {
    local window=$1 key=$2 end=$((SECONDS + E2E_LIMIT))
    focus_window "$window"
    xdotool keydown "$key"
    while demo_running && ((SECONDS < end)); do
        sleep 0.1
    done
    xdotool keyup "$key" 2>/dev/null || true
}

# Waits for the demo to end and checks its exit code (255 is -1).
expect_exit() {
    local want=$1 rc=0 end=$((SECONDS + E2E_LIMIT))
    while demo_running && ((SECONDS < end)); do
        sleep 0.1
    done
    demo_running && fail "the demo did not end"
    wait "$demo_pid" || rc=$?
    demo_pid=""
    [[ $rc -eq $want ]] || fail "exit code $rc, expected $want"
}

# The window's client area as an image file; retried while the server cannot read it yet.
grab() {
    local window=$1 file=$2 end=$((SECONDS + E2E_LIMIT))
    until import -window "$window" "$file" 2>/dev/null; do
        demo_running || fail "the demo ended before a screenshot"
        ((SECONDS < end)) || fail "cannot read the window's image"
        sleep 0.2
    done
}
