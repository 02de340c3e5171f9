#!/usr/bin/env bash
# Configures and builds one flavour of the project in build-<flavour>/ under the source tree.
# Usage: scripts/build.sh <flavour> [cmake options...] [-- targets...]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
flavour=${1:?flavour}
shift
options=()
while (($#)) && [[ $1 != -- ]]; do
    options+=("$1")
    shift
done
[[ ${1:-} == -- ]] && shift
build="$root/build-$flavour"

cmake -S "$root" -B "$build" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build" ${@:+--target "$@"}
