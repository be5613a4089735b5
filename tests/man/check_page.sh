#!/usr/bin/env bash
# Renders one manual page with every groff warning turned on and fails on any diagnostic, then
# checks that it renders to text at all.
#   check_page.sh <groff> <page>
set -u
groff=$1
page=$2
diagnostics=$("$groff" -man -ww -z "$page" 2>&1)
if [ -n "$diagnostics" ]; then
  echo "FAIL: $page renders with diagnostics:"
  echo "$diagnostics"
  exit 1
fi
text=$("$groff" -man -Tutf8 -P-cbou "$page" 2>/dev/null)
if ! grep -q '^NAME' <<< "$text"; then
  echo "FAIL: $page has no NAME section"
  exit 1
fi
exit 0
