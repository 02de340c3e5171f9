#!/usr/bin/env bash
# Configures and builds one flavour of the project in build-<flavour>/ under the source tree.
# Usage: scripts/build.sh <flavour> [cmake options...] [-- targets...]
# CC and CXX pick the compilers, as for CMake itself.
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

# CMake reads CC and CXX only when it first configures a directory and then silently keeps the
# compiler in its cache. When the caller asks for another compiler than the cache holds, the
# directory is configured afresh instead of building with the wrong one.
cached_compiler() {
    sed -n "s/^CMAKE_$1_COMPILER:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null
}
asked_differs() {
    local lang=$1 asked=$2 cached resolved
    [[ -n $asked ]] || return 1
    cached=$(cached_compiler "$lang")
    [[ -n $cached ]] || return 1
    resolved=$(command -v "$asked" 2>/dev/null || echo "$asked")
    [[ $(realpath -m "$resolved") != $(realpath -m "$cached") ]]
}
if asked_differs CXX "${CXX:-}" || asked_differs C "${CC:-}"; then
    echo "build: build-$flavour was configured with $(cached_compiler CXX); configuring it afresh for ${CXX:-${CC}}"
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi

cmake -S "$root" -B "$build" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build" ${@:+--target "$@"}
