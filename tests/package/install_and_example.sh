#!/usr/bin/env bash
# Installs the current build under a temporary prefix and uses it as a program of someone else
# would: examples/ and tests/package/assembler_user built out of tree with find_package, the
# example linked a second time from `pkg-config --static`, and both builds of the example run in
# a virtual X server of their own until Escape ends them.
# BUILD_DIR, SOURCE_DIR, CMAKE, GENERATOR, MAKE_PROGRAM, CXX, PKG_CONFIG and WERROR come from ctest.
set -euo pipefail

work=$(mktemp -d /tmp/toon-package-XXXXXX)
prefix=$work/prefix
xvfb_pid=""
run_pid=""

cleanup() {
    [[ -n $run_pid ]] && kill "$run_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

run_dir=""
fail() {
    echo "package: $*" >&2
    if [[ -n $run_dir && -f $run_dir/Log.txt ]]; then
        sed 's/^/  Log.txt: /' "$run_dir/Log.txt" >&2
    fi
    if [[ -n ${DISPLAY:-} && -n $xvfb_pid ]]; then
        xwininfo -root -tree 2>&1 | sed 's/^/  windows: /' >&2 || true
    fi
    [[ -s $work/xvfb.log ]] && sed 's/^/  Xvfb: /' "$work/xvfb.log" >&2
    exit 1
}

# A step's output is shown only when it fails.
step() {
    local what=$1
    shift
    "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; fail "$what failed"; }
}

# --- Install. ---------------------------------------------------------------------------------
step "cmake --install" "$CMAKE" --install "$BUILD_DIR" --prefix "$prefix"

[[ -f $prefix/include/toon-platform/platform.h ]] || fail "no include/toon-platform/platform.h"
[[ -f $prefix/include/toon-platform/shasm/shasm.h ]] || fail "no include/toon-platform/shasm/shasm.h"
for tool in shasm xinfo xview chargen rampgen; do
    [[ -x $prefix/bin/$tool ]] || fail "no bin/$tool"
done
# The package must name nothing of the tree it was built in, or it would break once that goes.
if leaks=$(grep -rlF -e "$SOURCE_DIR" -e "$BUILD_DIR" "$prefix/lib/cmake" "$prefix/lib/pkgconfig"); then
    fail "installed package files name the source or build tree: $leaks"
fi

flags="-Wall -Wextra -Wpedantic"
[[ $WERROR == ON ]] && flags="$flags -Werror"

# Builds the CMake project in $1 against the installed package only, into $2.
build_against_package() {
    step "configuring $1" "$CMAKE" -S "$1" -B "$2" -G "$GENERATOR" -DCMAKE_MAKE_PROGRAM="$MAKE_PROGRAM" \
        -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    local found
    found=$(sed -n 's/^ToonPlatform_DIR:PATH=//p' "$2/CMakeCache.txt")
    [[ $found == "$prefix/lib/cmake/ToonPlatform" ]] || fail "$1 found the package at '$found'"
    step "building $1" "$CMAKE" --build "$2"
}

# --- The shader assembler: its library through the package and its installed program give
# the checked-in binary of the library's own vertex program, byte for byte. -------------------
build_against_package "$SOURCE_DIR/tests/package/assembler_user" "$work/assembler_user"
source_asm=$SOURCE_DIR/platform/shaders/model_vs.asm
step "assembling through ToonPlatform::shasm" "$work/assembler_user/assemble" "$source_asm" "$work/lib.vso"
step "assembling with bin/shasm" "$prefix/bin/shasm" "$source_asm" -o "$work/bin.vso"
cmp -s "$work/lib.vso" "$SOURCE_DIR/platform/shaders/model_vs.vso" || fail "ToonPlatform::shasm output differs"
cmp -s "$work/bin.vso" "$SOURCE_DIR/platform/shaders/model_vs.vso" || fail "bin/shasm output differs"

# --- The example, from the CMake package and from the pkg-config file. ------------------------
build_against_package "$SOURCE_DIR/examples" "$work/example"
[[ -f $work/example/cube.x ]] || fail "the example's build has no cube.x beside the program"

# The entry from the package is the library's: --help gives the program's own paragraph, then
# the library's part.
help=$("$work/example/cube_orbit" --help) || fail "cube_orbit --help did not exit with 0"
grep -q "^cube_orbit: the library's example" <<<"$help" && grep -q "Log.txt" <<<"$help" ||
    fail "cube_orbit --help: $help"

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
pc_flags=$("$PKG_CONFIG" --cflags --libs --static toon-platform) || fail "pkg-config refuses toon-platform"
mkdir -p "$work/example_pc"
# shellcheck disable=SC2086  # the flags are words
step "compiling the example from pkg-config" "$CXX" -std=c++17 $flags "$SOURCE_DIR/examples/cube_orbit.cpp" \
    -o "$work/example_pc/cube_orbit" $pc_flags
cp "$SOURCE_DIR/examples/cube.x" "$work/example_pc/"

# --- Run both in a virtual X server. -----------------------------------------------------------
# The server picks a free display and writes its number to the descriptor given. -noreset: by
# default the server resets whenever its last client leaves, and a program that connects during
# that reset is refused; the second run starts right after the first one and xdotool have gone.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 3>"$work/display" &
xvfb_pid=$!
for _ in $(seq 600); do
    [[ -s $work/display ]] && break
    sleep 0.1
done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display" | tr -d '[:space:]')"

# Mean brightness (0..1) of a region WxH+X+Y of a shot.
mean() { convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:mean]' info:; }

# Runs the program $2 in its own folder $1 (which holds cube.x): waits for its window to be
# mapped and visible, for the cube to show and to move, then holds Escape down until the
# program is gone and checks that it ended with 0. Limits are generous for a loaded machine.
run_example() {
    local dir=$1 program=$2 label=$3 window="" rc=0
    run_dir=$dir
    mkdir -p "$work/runtime_$label"
    chmod 700 "$work/runtime_$label"
    # X11 only: a program that cannot reach the server ends with -1 at once, where SDL would
    # otherwise fall back to drawing off screen without a window.
    (cd "$dir" && SDL_VIDEODRIVER=x11 XDG_RUNTIME_DIR="$work/runtime_$label" exec "$program") &
    run_pid=$!

    for _ in $(seq 600); do
        window=$(xdotool search --onlyvisible --name '^Toon Demo$' 2>/dev/null | head -n1 || true)
        if [[ -n $window ]] && xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable'; then
            break
        fi
        window=""
        kill -0 "$run_pid" 2>/dev/null || fail "$label ended before its window appeared"
        sleep 0.1
    done
    [[ -n $window ]] || fail "$label: no visible window"

    # The cube sits in the middle of a black picture; the camera orbits, so the picture moves.
    local first="$work/${label}_1.png" next="$work/${label}_2.png" drawn="" moved=""
    for _ in $(seq 300); do
        import -window "$window" "$first" 2>/dev/null || true
        if [[ -s $first ]] && awk -v m="$(mean "$first" 200x200+220+140)" 'BEGIN { exit !(m > 0.05) }'; then
            drawn=1
            break
        fi
        sleep 0.2
    done
    [[ -n $drawn ]] || fail "$label: no cube in the middle of the window"
    for _ in $(seq 300); do
        sleep 0.2
        import -window "$window" "$next" 2>/dev/null || continue
        changed=$(compare -metric AE "$first" "$next" null: 2>&1 || true)
        [[ ${changed%% *} =~ ^[0-9]+$ ]] && ((${changed%% *} > 100)) && { moved=1; break; }
    done
    [[ -n $moved ]] || fail "$label: the picture does not move"
    for corner in 100x100+0+380 100x100+540+380; do
        awk -v m="$(mean "$next" "$corner")" 'BEGIN { exit !(m == 0) }' || fail "$label: corner $corner is not black"
    done

    # Escape as a person presses it: at the focused window, held until the program has seen it
    # (it samples the key once a frame), then let go.
    timeout 20 xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window" 2>/dev/null || true
    xdotool keydown Escape
    for _ in $(seq 600); do
        kill -0 "$run_pid" 2>/dev/null || break
        sleep 0.1
    done
    xdotool keyup Escape
    kill -0 "$run_pid" 2>/dev/null && fail "$label: Escape did not end the run"
    wait "$run_pid" || rc=$?
    run_pid=""
    [[ $rc -eq 0 ]] || fail "$label: exit code $rc after Escape"
    grep -q "shutdown complete" "$dir/Log.txt" || fail "$label: no clean shutdown in Log.txt"
    echo "package: $label drew the cube, moved, and ended with 0 on Escape"
}

run_example "$work/example" "$work/example/cube_orbit" cmake-package
run_example "$work/example_pc" "$work/example_pc/cube_orbit" pkg-config
echo "package: install, find_package, pkg-config and both runs ok"
