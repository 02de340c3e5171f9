#!/usr/bin/env bash
# Every tool program against one exit-status convention: 0 done, 1 input refused, 2 bad
# arguments. --help and -h print the usage on stdout only; a bad command line prints the usage on
# stderr only; a refused file gives a reason on stderr and no usage.
#   exit_codes.sh REPO_DIR TOOL_PROGRAM...
# A row's expected code written ~N is the convention the tool does not follow yet in this tree:
# a mismatch there is reported, not counted as a failure.
set -u
repo=$1
shift
declare -A tool
for program in "$@"; do tool[$(basename "$program")]=$(realpath "$program"); done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'not a model file\n' >"$tmp/garbage.x"
printf 'vs_2_0\nnot_an_instruction r0\n' >"$tmp/bad.asm"
printf '\1\2\3' >"$tmp/three_bytes.bin"
mkdir "$tmp/out"
model=$repo/data/Character.x

# expected-code tool arguments...   (@T is a scratch folder, @R the repository)
rows=$(cat <<'ROWS'
0 xinfo --help
0 xinfo -h
2 xinfo
2 xinfo --bogus
2 xinfo @R/data/Character.x @R/data/Character.x
1 xinfo @T/missing.x
1 xinfo @T/garbage.x
1 xinfo @T
0 xinfo @R/data/Character.x

0 xview --help
0 xview -h @R/data/Character.x @T/out/a.png
2 xview
2 xview @R/data/Character.x
2 xview @R/data/Character.x @T/out/a.png @T/out/b.png
2 xview @R/data/Character.x @T/out/a.png --bogus
2 xview @R/data/Character.x @T/out/a.png --size
2 xview @R/data/Character.x @T/out/a.png --size 0x10
2 xview @R/data/Character.x @T/out/a.png --size 8193x10
2 xview @R/data/Character.x @T/out/a.png --size 64x
2 xview @R/data/Character.x @T/out/a.png --size 64x64x2
2 xview @R/data/Character.x @T/out/a.png --frames 0
2 xview @R/data/Character.x @T/out/a.png --frames 10001
2 xview @R/data/Character.x @T/out/a.png --frames 2.5
2 xview @R/data/Character.x @T/out/a.png --fps 0
2 xview @R/data/Character.x @T/out/a.png --time nan
2 xview @R/data/Character.x @T/out/a.png --step 1e99
2 xview @R/data/Character.x @T/out/a.png --set -2
2 xview @R/data/Character.x @T/out/a.png --set 2
1 xview @T/missing.x @T/out/a.png
1 xview @T/garbage.x @T/out/a.png
1 xview @R/data/Character.x @T/no/such/folder/a.png
0 xview @R/data/Character.x @T/out/a.png --size 32x24 --set 1 --time 100
0 xview --frames 3 --fps 10 --size 16x16 @R/data/Character.x @T/out/anim.png

0 chargen --help
0 chargen -h
2 chargen
2 chargen --bogus
2 chargen @T/out @T/out @T/out
2 chargen --preview
2 chargen --preview @T/out/p.ppm 2
2 chargen --preview @T/out/p.ppm 0 soon
2 chargen --preview @T/out/p.ppm 0 0 0 0
2 chargen --preview @T/out/p.ppm 0 0 0 1 more
1 chargen @T/no/such/folder
1 chargen --preview @T/no/such/folder/p.ppm
0 chargen @T/out

0 rampgen --help
0 rampgen -h
2 rampgen --bogus
2 rampgen @T/out/a.bmp @T/out/b.bmp
1 rampgen @T/no/such/folder/g.bmp
0 rampgen @T/out/g.bmp

0 shasm --help
0 shasm -h
2 shasm
2 shasm --bogus
2 shasm -d
2 shasm @R/platform/shaders/model_vs.asm -o
1 shasm @T/missing.asm -o @T/out/v.vso
1 shasm @T/bad.asm -o @T/out/v.vso
1 shasm @R/platform/shaders/model_vs.asm -o @T/no/such/folder/v.vso
1 shasm -d @T/missing.vso
1 shasm -d @T/three_bytes.bin
0 shasm @R/platform/shaders/model_vs.asm -o @T/out/v.vso
0 shasm -d @R/platform/shaders/model_vs.vso
ROWS
)

failures=0 pending=0 count=0
while read -r expect name args; do
    [[ -z $expect ]] && continue
    program=${tool[$name]:-}
    if [[ -z $program ]]; then
        echo "FAIL $name: no such program was given"
        failures=$((failures + 1))
        continue
    fi
    args=${args//@T/$tmp}
    args=${args//@R/$repo}
    # shellcheck disable=SC2086  # the row's arguments are words without spaces
    (cd "$tmp" && "$program" $args) >"$tmp/stdout" 2>"$tmp/stderr" </dev/null
    code=$?
    want=${expect#\~}
    problem=""
    if [[ $code != "$want" ]]; then
        problem="exit $code, expected $want"
    elif [[ $want == 0 && $args =~ (^| )(--help|-h)( |$) ]]; then
        grep -q '^usage: ' "$tmp/stdout" && grep -q '^exit status: ' "$tmp/stdout" ||
            problem="no usage with the exit status on stdout"
        [[ -s $tmp/stderr ]] && problem="help wrote to stderr"
    elif [[ $want == 2 ]]; then
        grep -q '^usage: ' "$tmp/stderr" && grep -q '^exit status: ' "$tmp/stderr" ||
            problem="no usage with the exit status on stderr"
        [[ -s $tmp/stdout ]] && problem="a refused command line wrote to stdout"
    elif [[ $want == 1 ]]; then
        [[ -s $tmp/stderr ]] || problem="no reason on stderr"
        grep -q '^usage: ' "$tmp/stderr" && problem="a refused file printed the usage"
    fi
    count=$((count + 1))
    if [[ -n $problem ]]; then
        if [[ $expect == \~* ]]; then
            echo "pending $name $args: $problem"
            pending=$((pending + 1))
        else
            echo "FAIL $name $args: $problem"
            sed 's/^/  stderr: /' "$tmp/stderr" | head -n 5
            failures=$((failures + 1))
        fi
    fi
done <<<"$rows"

# What the successful rows wrote.
for f in out/a.png out/anim.png out/Character.x out/CharacterSkin.bmp out/Character_bin.x out/v.vso; do
    [[ -s $tmp/$f ]] || { echo "FAIL: $f was not written"; failures=$((failures + 1)); }
done
cmp -s "$tmp/out/g.bmp" "$repo/data/GradTex.bmp" || { echo "FAIL: rampgen's ramp differs from data/"; failures=$((failures + 1)); }

echo "exit_codes: $count rows, $failures failed, $pending pending"
[[ $failures == 0 ]]
