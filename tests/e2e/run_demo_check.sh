#!/usr/bin/env bash
# The README's first command as a new user types it, with no display: scripts/run-demo.sh must
# build the release flavour (with the compiler CC/CXX name, if any), end with exit code 0 and
# leave a screenshot that shows the lit toon character on black.
# Usage: tests/e2e/run_demo_check.sh      prints one result line; exit 0 when it holds
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
compiler=${CXX:-default compiler}
shot="$root/out/toon-demo.png"
log=$(mktemp)
# A runtime directory of its own, as a login session has: the demo's one-copy lock lives there,
# and another copy running elsewhere on a shared machine must not stop this one.
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$log" "$runtime"' EXIT

fail() {
    echo "run-demo check ($compiler): FAIL: $*"
    exit 1
}

rc=0
env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$runtime" bash "$root/scripts/run-demo.sh" >"$log" 2>&1 || rc=$?
if ((rc != 0)); then
    tail -n 40 "$log" | sed 's/^/  /'
    fail "scripts/run-demo.sh exited with $rc"
fi
grep -q "screenshot: $shot" "$log" || { sed 's/^/  /' "$log"; fail "no screenshot path printed"; }
[[ -f $shot ]] || fail "$shot missing"
size=$(identify -format '%wx%h' "$shot" 2>/dev/null) || fail "$shot is not an image"
[[ $size == 640x480 ]] || fail "the screenshot is $size, not the 640x480 client area"

# The demo is animated, so the shot is judged by what holds in every frame: the character fills
# a good part of the middle of the picture, its suit is green, the toon ramp gives it flat bands
# of colour (about twenty of 100 pixels or more; under ten without the ramp), and the background
# (the corners) is black.
histogram=$(convert "$shot" -crop 200x300+220+90 +repage -format %c histogram:info:-)
read -r lit green bands < <(sed -nE 's/^ *([0-9]+): *\( *([0-9.]+), *([0-9.]+), *([0-9.]+).*/\1 \2 \3 \4/p' <<<"$histogram" |
    awk '$2 + $3 + $4 > 0 {
            lit += $1
            if ($3 > $2 + 20 && $3 > $4 + 20) green += $1
            if ($1 >= 100) bands++
         }
         END { print lit + 0, green + 0, bands + 0 }')
((lit >= 5000)) || fail "only $lit lit pixels where the character stands"
((green >= 2000)) || fail "only $green green pixels: the character is not lit as it should be"
((bands >= 10)) || fail "only $bands colour bands of 100 pixels or more: not the toon ramp's shading"
for corner in 100x100+0+0 100x100+540+0 100x100+0+380 100x100+540+380; do
    dark=$(convert "$shot" -crop "$corner" +repage -format '%[fx:maxima.r+maxima.g+maxima.b]' info:)
    [[ $dark == 0 ]] || fail "corner $corner is not black"
done
echo "run-demo check ($compiler): ok: exit 0, $lit lit pixels, $green green, $bands colour bands; $shot"
