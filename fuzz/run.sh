#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time on its corpus:
#   fuzz/run.sh <build dir> <target> <seconds> [more libFuzzer options]
# The corpus lives in <build dir>/corpus/<target> and grows there between runs; it starts from
# the seeds in fuzz/seeds/<topic> (the target name without "_fuzz"), the run target also from
# every parameter file of the command-line cases and of examples/, and the inspect target from
# every golden case of trilax-inspect (its args, a NUL, the first parameter file the args name,
# a NUL, the second). A finding is written to <build dir>/findings/ and makes
# the script fail; the full output is in <build dir>/findings/<target>.log.
set -euo pipefail
build=$1
target=$2
seconds=$3
shift 3
source_dir=$(cd "$(dirname "$0")/.." && pwd)
fuzzer=$build/fuzz/$target
corpus=$build/corpus/$target
topic=${target%_fuzz}
seeds=$build/seeds/$target
mkdir -p "$corpus" "$seeds" "$build/findings"

rm -f "$seeds"/*
[ -d "$source_dir/fuzz/seeds/$topic" ] && cp "$source_dir/fuzz/seeds/$topic"/* "$seeds"/ 2>/dev/null || true
if [ "$target" = run_fuzz ]; then
  for file in "$source_dir"/tests/cli/cases/*/*.par "$source_dir"/examples/*.par; do
    [ -f "$file" ] || continue
    case_name=$(basename "$(dirname "$file")")
    cp "$file" "$seeds/$case_name-$(basename "$file")"
  done
fi
if [ "$target" = inspect_fuzz ]; then
  for case_dir in "$source_dir"/tests/inspect/cases/*/; do
    [ -f "$case_dir/args" ] || continue
    files=()
    while IFS= read -r word; do
      case $word in *.par) [ -f "$case_dir/$word" ] && files+=("$case_dir/$word") ;; esac
    done < "$case_dir/args"
    {
      cat "$case_dir/args"
      printf '\0'
      [ ${#files[@]} -ge 1 ] && cat "${files[0]}"
      printf '\0'
      [ ${#files[@]} -ge 2 ] && cat "${files[1]}"
    } > "$seeds/case-$(basename "$case_dir")" || true
  done
fi

# OpenBLAS's worker threads spin between calls; on the small systems the targets make they only
# take the processor from the target.
export OPENBLAS_NUM_THREADS=1

options=(-max_total_time="$seconds" -timeout=60 -print_final_stats=1
         -artifact_prefix="$build/findings/$target-")
dict=$source_dir/fuzz/$topic.dict
[ -f "$dict" ] && options+=(-dict="$dict")
log=$build/findings/$target.log
if ! "$fuzzer" "${options[@]}" "$@" "$corpus" "$seeds" > "$log" 2>&1; then
  tail -n 60 "$log"
  echo "$target: a finding; see $log and $build/findings/"
  exit 1
fi
grep -E '^#[0-9]+[[:space:]]+DONE|^stat::|^'"$target: " "$log" | sed "/^$target: /!s/^/$target: /"
