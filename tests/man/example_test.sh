#!/usr/bin/env bash
# Runs the example of trilax(1) and compares what the tool writes with what the page shows:
# the page's first example block is the parameter file, the second the reports and the third
# the result file.
#   example_test.sh <trilax> <page>
set -u
trilax=$1
page=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Example block n of the page, with the roff escapes it uses turned back into text.
block() {
  awk -v want="$1" '/^\.EE/ { inside = 0 } inside && n == want { print } /^\.EX/ { n++; inside = 1 }' "$page" |
    sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g"
}
block 1 > "$work/table.par"
block 2 > "$work/expected.stderr"
block 3 > "$work/expected.par"

cd "$work" || exit 2
"$trilax" table.par table-fitted.par 2> actual.stderr
status=$?
failed=0
[ "$status" -eq 0 ] || { echo "FAIL: status $status"; failed=1; }
# The page shows the reports up to the last listing line; the tool ends them with a blank line.
if ! diff expected.stderr <(sed '$d' actual.stderr); then
  echo "FAIL: the reports differ from the page (page first)"; failed=1
fi
if ! diff expected.par table-fitted.par; then
  echo "FAIL: the result file differs from the page (page first)"; failed=1
fi
exit $failed
