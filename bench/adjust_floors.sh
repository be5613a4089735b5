#!/bin/bash
# Runs trilax-adjust on the networks of the recorded floors (tests/adjust/floors/), from their
# estimates and from the distances alone, and prints for each run the points it leaves wrong
# against those the floor leaves wrong, its sum of squares S against the floor's F, and the median
# wall time, processor time and peak resident memory of the runs. Run from the source root.
#
#   bench/adjust_floors.sh [build directory] [runs] [record names...]
#       (defaults: build 1, every record; names as the files, e.g. sn1000_s1 7DDO_free)
set -eu
build=${1:-build}
runs=${2:-1}
shift $(($# < 2 ? $# : 2))
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for record in tests/adjust/floors/*.floor; do
        names+=("$(basename "$record" .floor)")
    done
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-14s %-10s %6s %6s %11s %9s %9s %9s\n' network start wrong floor "(S-F)/F" \
    "wall s" "cpu s" "peak MiB"
for name in "${names[@]}"; do
    record=tests/adjust/floors/$name.floor
    flags=$(sed -n 's/^flags //p' "$record")
    floorWrong=$(sed -n 's/^wrong *//p' "$record" | wc -w)
    "$build/bench/make_network" $flags -truth "$work/truth.par" "$work/net.par" >/dev/null
    for start in estimates distances; do
        : >"$work/times"
        for ((run = 0; run < runs; ++run)); do
            /usr/bin/time -o "$work/one" -f "%e %U %S %M" "$build/adjust/trilax-adjust" \
                --precision=none --start=$start "$work/net.par" "$work/out.par" >/dev/null
            tail -n 1 "$work/one" >>"$work/times"
        done
        read -r _ wrong _ _ _ _ _ _ _ excess < <("$build/bench/adjust_judge" "$work/net.par" \
            "$work/truth.par" "$work/out.par" "$record")
        printf '%-14s %-10s %6s %6s %11.2e %9.2f %9.2f %9.1f\n' "$name" "$start" "$wrong" \
            "$floorWrong" "$excess" "$(awk '{ print $1 }' "$work/times" | median)" \
            "$(awk '{ print $2 + $3 }' "$work/times" | median)" \
            "$(awk '{ print $4 / 1024 }' "$work/times" | median)"
    done
done
