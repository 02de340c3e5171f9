#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, run and test, skipping those
# already there. Runs as root (or through sudo when it is available).
set -euo pipefail

packages=(
    cmake ninja-build pkg-config g++ python3
    libsdl2-dev libsdl2-image-dev libfreetype-dev libfontconfig-dev fontconfig
    libgtest-dev libgmock-dev libbenchmark-dev libhwy-dev zlib1g-dev
    clang-14 libclang-rt-14-dev
    libx11-dev xvfb xauth xdotool x11-utils imagemagick
    fonts-ipafont-gothic
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

echo "setup: installing ${missing[*]}"
as_root=()
if [[ $(id -u) -ne 0 ]]; then
    as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
