#!/bin/bash
# Times whole trilax-adjust runs beside trilax's whole fit of the same file, on the generated
# sensor networks its speed is judged on, with /usr/bin/time: wall seconds, processor seconds
# (user and system) and peak resident memory, each the median of the runs.
#
#   bench/adjust_time.sh [build directory] [runs] [networks...]
#       (defaults: build 3 sn10000 sn100000)
#
# sn10000 is 10,000 points (800 anchors, 50,000 distances, 0.05 length noise, estimates within
# 2); sn100000 the same density at 100,000 points and 500,000 distances. Each network is run as
# trilax, as trilax-adjust from its estimates with and without the precision figures, and as
# trilax-adjust from the distances alone (--start=distances) without them. The machine may be
# shared: repeat, and read the processor time beside the wall time.
set -eu
build=${1:-build}
runs=${2:-3}
shift $(($# < 2 ? $# : 2))
networks=("$@")
[ ${#networks[@]} -gt 0 ] || networks=(sn10000 sn100000)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

flagsOf() {
    case $1 in
    sn10000) echo "-n 10000 -a 800 -m 50000 -lnoise 0.05 -noise 2 -s 1" ;;
    sn100000) echo "-n 100000 -side 215.44 -a 8000 -m 500000 -lnoise 0.05 -noise 2 -s 1" ;;
    *) echo "adjust_time.sh: unknown network $1" >&2; exit 2 ;;
    esac
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# timeRuns LABEL COMMAND...: runs COMMAND `runs` times and prints the medians.
timeRuns() {
    local label=$1
    shift
    : >"$work/times"
    for ((run = 0; run < runs; ++run)); do
        /usr/bin/time -o "$work/one" -f "%e %U %S %M" "$@" >/dev/null 2>&1 || true
        tail -n 1 "$work/one" >>"$work/times"
    done
    local wall cpu peak
    wall=$(awk '{ print $1 }' "$work/times" | median)
    cpu=$(awk '{ print $2 + $3 }' "$work/times" | median)
    peak=$(awk '{ print $4 / 1024 }' "$work/times" | median)
    printf '  %-40s %8.2f s wall %8.2f s cpu %8.1f MiB peak\n' "$label" "$wall" "$cpu" "$peak"
}

for network in "${networks[@]}"; do
    flags=$(flagsOf "$network")
    "$build/bench/make_network" $flags "$work/net.par" >/dev/null
    echo "$network ($flags), median of $runs runs:"
    timeRuns "trilax" "$build/fitting/trilax" "$work/net.par" "$work/fit.par"
    timeRuns "trilax-adjust" "$build/adjust/trilax-adjust" "$work/net.par" "$work/out.par"
    timeRuns "trilax-adjust --precision=none" \
        "$build/adjust/trilax-adjust" --precision=none "$work/net.par" "$work/out.par"
    timeRuns "trilax-adjust --start=distances --precision=none" \
        "$build/adjust/trilax-adjust" --start=distances --precision=none "$work/net.par" \
        "$work/out.par"
done
