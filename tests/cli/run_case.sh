#!/usr/bin/env bash
# Runs one command-line golden case: copies the case directory to a scratch directory, runs
# the command there with the arguments in `args` (one per line) and compares:
#   stderr          standard error, byte for byte
#   status          the exit status (a number, or "abort" for the abort signal)
#   expect.<name>   the file <name> as the run left it, byte for byte
#   absent          names (one per line) that must not exist after the run
#   stdout          standard output, byte for byte (optional: without it, it must stay empty)
#   stdout.sed      a sed -E program applied to standard output before the comparison, for
#                   figures that differ from run to run (times)
# An optional `stdin` file is fed to standard input.
# Symbolic links in the case directory are copied as the files they point to, so a case can
# run a file kept elsewhere in the tree (the examples) without a copy of its own.
set -u
command=$1
case_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -RL "$case_dir"/. "$work"/
cd "$work" || exit 2

args=()
if [ -f args ]; then
  while IFS= read -r line || [ -n "$line" ]; do args+=("$line"); done < args
fi
input=/dev/null
[ -f stdin ] && input=stdin
"$command" "${args[@]}" < "$input" > actual.stdout 2> actual.stderr
status=$?

failed=0
fail() { echo "FAIL: $*"; failed=1; }

expected_status=$(tr -d '[:space:]' < status)
if [ "$expected_status" = abort ]; then
  [ "$status" -eq 134 ] || fail "status $status, expected the abort signal (134)"
elif [ "$status" != "$expected_status" ]; then
  fail "status $status, expected $expected_status"
fi
if [ -f stdout.sed ]; then
  sed -E -f stdout.sed actual.stdout > actual.stdout.filtered && mv actual.stdout.filtered actual.stdout
fi
if [ -f stdout ]; then
  if ! cmp -s stdout actual.stdout; then
    fail "standard output differs (expected, actual):"; diff <(cat -A stdout) <(cat -A actual.stdout) | head -40
  fi
elif [ -s actual.stdout ]; then
  fail "standard output is not empty:"; head -c 400 actual.stdout
fi
if ! cmp -s stderr actual.stderr; then
  fail "standard error differs (expected, actual):"; diff <(cat -A stderr) <(cat -A actual.stderr) | head -40
fi
for expected in expect.*; do
  [ -e "$expected" ] || continue
  name=${expected#expect.}
  if [ ! -f "$name" ]; then
    fail "$name was not written"
  elif ! cmp -s "$expected" "$name"; then
    fail "$name differs (expected, actual):"; diff "$expected" "$name" | head -40
  fi
done
if [ -f absent ]; then
  while IFS= read -r name || [ -n "$name" ]; do
    [ -z "$name" ] || [ ! -e "$name" ] || fail "$name exists but should not"
  done < absent
fi
exit $failed
