#!/usr/bin/env bash
# Installs what is missing, builds every flavour and runs all of its tests through ctest.
# Each flavour has a build directory of its own (build-<flavour>); add a flavour as one line in
# the list below.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
jobs=$(nproc)

run_flavour() {
    local flavour=$1
    shift
    echo "== $flavour"
    bash "$root/scripts/build.sh" "$flavour" "$@"
    (cd "$root/build-$flavour" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

run_flavour ci -DCMAKE_BUILD_TYPE=RelWithDebInfo
