#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs to build, run and test, and only those that
# are missing: nothing already there is upgraded unless a package being installed cannot work
# without it, and then the script says so before it starts. Quiet when nothing is missing.
# Runs as root (or through sudo when it is available).
#   scripts/setup.sh            install what is missing
#   scripts/setup.sh --dry-run  only print what would be installed and upgraded
set -euo pipefail

packages=(
    cmake ninja-build pkg-config g++ python3
    libsdl2-dev libsdl2-image-dev libfreetype-dev libfontconfig-dev fontconfig
    libgtest-dev libgmock-dev libbenchmark-dev libhwy-dev zlib1g-dev
    clang-14 libclang-rt-14-dev clang-format-14
    libx11-dev xvfb xauth xdotool x11-utils imagemagick
    fonts-ipafont-gothic
)
dry_run=0
[[ ${1:-} == --dry-run ]] && dry_run=1

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
((${#missing[@]} == 0)) && exit 0

as_root=()
if [[ $(id -u) -ne 0 ]] && ((dry_run == 0)); then
    as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
apt_options=(--no-upgrade --no-install-recommends)

echo "setup: missing: ${missing[*]}"
# A simulation first, so that what apt will do is known (and said) before it does it. A fresh
# machine may have no package lists yet; they are fetched only then.
if ! plan=$(apt-get install -s "${apt_options[@]}" "${missing[@]}" 2>&1); then
    echo "setup: fetching the package lists (apt-get update)"
    "${as_root[@]}" apt-get update -qq
    plan=$(apt-get install -s "${apt_options[@]}" "${missing[@]}" 2>&1) || {
        echo "$plan" >&2
        exit 1
    }
fi
# "Inst NAME (VERSION ...)" is a new package, "Inst NAME [OLD] (NEW ...)" an upgrade.
new=$(sed -nE 's/^Inst ([^ ]+) \(([^ ]+).*/\1 \2/p' <<<"$plan")
upgrades=$(sed -nE 's/^Inst ([^ ]+) \[([^]]+)\] \(([^ ]+).*/\1 \2 \3/p' <<<"$plan")
echo "setup: installs $(wc -l <<<"$new") packages (the missing ones and what they need):"
awk '{printf "  %s %s\n", $1, $2}' <<<"$new"
if [[ -n $upgrades ]]; then
    # Debian's -dev packages depend on their runtime library at exactly their own version, so
    # an installed library older than the candidate -dev package has to move up with it. One
    # apt-cache call reads every new package's dependencies; the first that pins an upgraded
    # package at an exact version is named as the reason.
    mapfile -t new_names < <(awk '{print $1}' <<<"$new")
    pins=$(apt-cache show --no-all-versions "${new_names[@]}" 2>/dev/null |
        awk '/^Package:/ { pkg = $2 }
             /^(Pre-)?Depends:/ {
                 sub(/^[^:]+: /, "")
                 n = split($0, deps, /[,|] */)
                 for (i = 1; i <= n; i++)
                     if (deps[i] ~ /\(= /) { split(deps[i], w, /[ :]/); print w[1], pkg }
             }')
    echo "setup: must also upgrade $(wc -l <<<"$upgrades") installed packages, because a package it installs needs their newer version:"
    while read -r name old version; do
        why=$(awk -v n="${name%%:*}" '$1 == n { print $2; exit }' <<<"$pins")
        echo "  $name $old -> $version${why:+ (required at exactly that version by $why)}"
    done <<<"$upgrades"
fi
((dry_run)) && exit 0

"${as_root[@]}" apt-get install -y -q "${apt_options[@]}" "${missing[@]}"
echo "setup: installed ${missing[*]}"
