#!/bin/sh
# xinfo end to end: JSON and exit 0 for a file that loads, the log line and exit 1 for a
# refused one, exit 2 for a wrong command line.
#   xinfo_check.sh XINFO REPO_DIR CORPUS_DIR
set -u
tool=$1 repo=$2 corpus=$3
fail() { echo "xinfo_check: $*" >&2; exit 1; }

out=$("$tool" "$repo/data/Character.x") || fail "Character.x: exit $?"
echo "$out" | grep -q '"encoding": "text"' || fail "Character.x: no encoding in $out"
echo "$out" | grep -q '"totalTime": ' || fail "Character.x: no animation totals"
if command -v python3 >/dev/null; then
    echo "$out" | python3 -c 'import json, sys; json.load(sys.stdin)' || fail "Character.x: not JSON"
    "$tool" "$corpus/x/dxsdk/tiny.x" | python3 -c '
import json, sys
j = json.load(sys.stdin)
assert j["bones"] == 35 and j["animationSets"][0]["totalTime"] == 4960, j
assert j["animationSets"][0]["keyTypes"] == [4], j' || fail "tiny.x: wrong figures"
fi

err=$("$tool" "$corpus/x/dxsdk/cube_on_plane.x" 2>&1 >/dev/null)
[ $? -eq 1 ] || fail "compressed file: exit is not 1"
echo "$err" | grep -q '^XFILE: .*compressed' || fail "compressed file: no log line ($err)"

"$tool" >/dev/null 2>&1
[ $? -eq 2 ] || fail "no argument: exit is not 2"
echo "xinfo_check: ok"
