#!/usr/bin/env bash
# Checks that every C/C++ source of the tree is laid out as .clang-format says, with
# clang-format 14 (scripts/setup.sh installs it; another version lays some lines out otherwise).
#   scripts/format-check.sh        names the files that differ, exit status 1 when there are any
#   scripts/format-check.sh --fix  rewrites those files in place
# Left alone: tests/layering/fixture, whose include lines and line numbers are what its tests
# expect, and tests/corpus, inputs kept as they were published.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
fix=0
case ${1:-} in
    --fix) fix=1 ;;
    "") ;;
    *) echo "usage: scripts/format-check.sh [--fix]" >&2; exit 2 ;;
esac
format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$format" >/dev/null; then
    echo "format-check: $format not found (scripts/setup.sh installs clang-format-14)" >&2
    exit 1
fi
if ! error=$("$format" --dump-config --style=file "$root/app/main_loop.cpp" 2>&1 >/dev/null); then
    echo "format-check: .clang-format is refused: $error" >&2
    exit 1
fi

# The tracked files in a git checkout, else every file of the tree (an unpacked archive).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cpp' '*.h' '*.inc' \
        ':!:tests/layering/fixture/**' ':!:tests/corpus/**')
else
    mapfile -d '' files < <(find . \( -path ./tests/layering/fixture -o -path ./tests/corpus \
        -o -path './build*' -o -path ./.git \) -prune -o -type f \
        \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) -printf '%P\0' | sort -z)
fi

# One clang-format per file, several at once: the names of those that differ.
mapfile -t differ < <(printf '%s\0' "${files[@]}" |
    xargs -0 -r -n 1 -P "$(nproc)" sh -c '"$0" --dry-run -Werror "$1" >/dev/null 2>&1 || echo "$1"' \
        "$format" | sort)

if ((${#differ[@]} == 0)); then
    echo "format-check: all ${#files[@]} files as .clang-format lays them out"
    exit 0
fi
if ((fix)); then
    printf '%s\0' "${differ[@]}" | xargs -0 -n 16 -P "$(nproc)" "$format" -i
    echo "format-check: rewrote ${#differ[@]} of ${#files[@]} files"
    exit 0
fi
echo "format-check: ${#differ[@]} of ${#files[@]} files differ from .clang-format" \
    "(bash scripts/format-check.sh --fix rewrites them): ${differ[*]}"
exit 1
