#!/usr/bin/env bash
# Loads the bash completion of the three commands and completes command lines in a scratch
# directory holding a.par, b.par and the directory sub.
#   completion_test.sh <completion directory>
set -u
completions=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
touch a.par b.par
mkdir sub

source "$completions/trilax"
source "$completions/trilax-inspect"
source "$completions/trilax-adjust"

failed=0
# expect "<expected words, sorted, space-separated>" <function> <word>...: completes the last word.
# bash splits "--start=d" into the words "--start", "=" and "d" (the equals sign breaks words),
# so a value after an equals sign is given as those words, and also as one word for a shell
# whose COMP_WORDBREAKS leaves the sign out.
expect() {
    local expected=$1 function=$2
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$function"
    local actual
    actual=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
    actual=${actual% }
    if [ "$actual" != "$expected" ]; then
        echo "FAIL: '$*' completes to '$actual', expected '$expected'"
        failed=1
    fi
}

expect "-changes -v" _trilax trilax -
expect "-changes" _trilax trilax -c
expect "a.par" _trilax trilax a
expect "a.par b.par sub" _trilax trilax ""
expect "a.par b.par sub" _trilax trilax a.par ""
expect "" _trilax trilax -v ""
expect "" _trilax trilax -changes ""
expect "" _trilax trilax a.par b.par ""

expect "--export" _trilax_inspect trilax-inspect --ex
expect "--sigma --strict --svg" _trilax_inspect trilax-inspect --s
expect "--ellipsoids --export" _trilax_inspect trilax-inspect --e
expect "--force" _trilax_inspect trilax-inspect --f
expect "none" _trilax_inspect trilax-inspect --precision n
expect "full" _trilax_inspect trilax-inspect --precision=f
expect "full" _trilax_inspect trilax-inspect --precision = f
expect "full none" _trilax_inspect trilax-inspect --precision =
expect "--all --alpha" _trilax_inspect trilax-inspect --a
expect "" _trilax_inspect trilax-inspect --alpha ""
expect "" _trilax_inspect trilax-inspect --sigma ""
expect "a.par" _trilax_inspect trilax-inspect --html a
expect "pdb ply" _trilax_inspect trilax-inspect --export p
expect "vtk" _trilax_inspect trilax-inspect --export=v
expect "vtk" _trilax_inspect trilax-inspect --export = v
expect "" _trilax_inspect trilax-inspect --top ""
expect "b.par" _trilax_inspect trilax-inspect -o b
expect "a.par b.par sub" _trilax_inspect trilax-inspect --all ""

expect "--max-drops --max-iterations --max-memory" _trilax_adjust trilax-adjust --max
expect "--sigma --snoop --start --strict" _trilax_adjust trilax-adjust --s
expect "--all --alpha" _trilax_adjust trilax-adjust --a
expect "--force" _trilax_adjust trilax-adjust --f
expect "distances estimates" _trilax_adjust trilax-adjust --start ""
expect "distances" _trilax_adjust trilax-adjust --start d
expect "distances estimates" _trilax_adjust trilax-adjust --start =
expect "estimates" _trilax_adjust trilax-adjust --start = e
expect "estimates" _trilax_adjust trilax-adjust --start=e
expect "none" _trilax_adjust trilax-adjust --precision = n
expect "full" _trilax_adjust trilax-adjust --precision=f
for option in --sigma --max-iterations --max-drops --confidence --alpha --top --max-memory; do
    expect "" _trilax_adjust trilax-adjust "$option" ""
done
expect "a.par" _trilax_adjust trilax-adjust --snoop a
expect "--kept" _trilax_adjust trilax-adjust --k
expect "b.par" _trilax_adjust trilax-adjust --snoop --kept b
expect "a.par b.par sub" _trilax_adjust trilax-adjust --sigma 0.002,2 ""
expect "a.par b.par sub" _trilax_adjust trilax-adjust --start = distances ""
expect "b.par" _trilax_adjust trilax-adjust a.par b

for command in trilax trilax-inspect trilax-adjust; do
    complete -p "$command" > /dev/null 2>&1 || { echo "FAIL: no completion for $command"; failed=1; }
done
exit $failed
