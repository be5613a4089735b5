#!/bin/sh
# Times a whole fitting run phase by phase (reading, listings, relaxation, writing) and measures
# the tool's peak resident memory against the point set's own size, on a generated network.
#
#   bench/run_split.sh [build directory] [points] [distances]     (defaults: build 10000 1000000)
#
# The machine may be shared: the processor times are steadier than the wall times, and a few
# runs give a fair minimum.
set -eu
build=${1:-build}
points=${2:-10000}
distances=${3:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
"$build/bench/make_network" -n "$points" -m "$distances" -s 1 "$work/network.par" >/dev/null
"$build/bench/run_split" "$work/network.par" "$work/result.par" "$build/fitting/trilax" 2>/dev/null
