#!/usr/bin/env bash
# Runs the site survey example of trilax-adjust(1) as the page gives its command line, and
# compares what the command prints with what the page shows: the start of the report (the
# seconds of each stage excepted), the line that says why the descent stopped, and the
# snooping section.
#   adjust_example_test.sh <trilax-adjust> <page> <examples dir> <times.sed>
set -u
adjust=$(realpath "$1")
page=$(realpath "$2")
examples=$(realpath "$3")
times=$(realpath "$4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The example block of the page whose first line starts with $1, with the roff escapes it uses
# turned back into text.
block() {
  sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(ha/^/g' "$page" |
    awk -v want="$1" '
      /^\.EE/ { inside = 0 }
      inside == 1 && first { taking = index($0, want) == 1; first = 0 }
      inside == 1 && taking { print }
      /^\.EX/ { inside = 1; first = 1; taking = 0 }'
}

failed=0
fail() { echo "FAIL: $*"; failed=1; }

command_line=$(block 'trilax-adjust --sigma 0.002,2 --snoop')
[ -n "$command_line" ] || { echo "FAIL: the page has no site survey example"; exit 1; }
read -r -a words <<< "$command_line"
cp "$examples/site_survey.par" "$work/site_survey.par"
cd "$work" || exit 2
"$adjust" "${words[@]:1}" > actual.stdout 2> actual.stderr
status=$?
[ "$status" -eq 0 ] || { fail "status $status"; cat actual.stderr; }
[ -s survey-adjusted.par ] || fail "no result file written"

block 'Parameter file:' | sed -E -f "$times" > expected.start
lines=$(wc -l < expected.start)
[ "$lines" -gt 3 ] || fail "the page shows no start of the report"
if ! diff expected.start <(head -n "$lines" actual.stdout | sed -E -f "$times"); then
  fail "the start of the report differs from the page (page first)"
fi

# The page breaks the descent line to fit; the command writes it as one line.
expected_descent=$(block 'Descent:' | tr '\n' ' ' | sed 's/ $//')
grep -qxF "$expected_descent" actual.stdout ||
  fail "the report has no line '$expected_descent'"

block 'Snooping:' > expected.snooping
[ -s expected.snooping ] || fail "the page shows no snooping section"
if ! diff expected.snooping <(grep -A "$(($(wc -l < expected.snooping) - 1))" '^Snooping:' actual.stdout); then
  fail "the snooping section differs from the page (page first)"
fi
exit $failed
