#!/usr/bin/env bash
# Size and load-to-first-frame time of trilax-inspect's HTML page in headless Chromium, for the
# 10,000-point / 50,000-distance and the 100,000-point / 500,000-distance networks, fitted by
# trilax first, each without and with the precision figures. Run from the source directory:
#
#     bench/html_page_load.sh [build-directory] [runs]
#
# Times are the best of `runs` (default 3); Chromium draws with SwiftShader on the processor,
# so the frame times say more about this machine than about a browser with a GPU.
set -euo pipefail
build=${1:-build}
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Writes a page: `<command> [--precision=none] --html FILE PARAMETER RESULT`.
make_page=("$build/inspect/trilax-inspect")

for network in "10000 50000" "100000 500000"; do
  read -r points distances <<< "$network"
  name="$work/network-$points"
  "$build/bench/make_network" -n "$points" -m "$distances" "$name.par" > /dev/null
  "$build/fitting/trilax" "$name.par" "$name-fitted.par" > "$work/fit.log" 2>&1 || {
    tail -5 "$work/fit.log"
    exit 1
  }
  "${make_page[@]}" --precision=none --html "$name.html" "$name.par" "$name-fitted.par" > /dev/null
  "${make_page[@]}" --html "$name-precision.html" "$name.par" "$name-fitted.par" > /dev/null
done
python3 tests/inspect/page/browser.py timing --runs "$runs" "$work"/network-*.html
