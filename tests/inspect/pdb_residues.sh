#!/usr/bin/env bash
# Reads a PDB export back with gemmi, a structure library's command-line tool, as a molecule
# viewer would: each point must be a residue of its own, and no two may share chain and number.
# Usage: pdb_residues.sh TRILAX-INSPECT. Exits 77 (skipped) when gemmi is not installed.
set -u
inspect=$1
if ! command -v gemmi > /dev/null; then
  echo "gemmi is not installed (Debian package gemmi); skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

# A chain of 10002 points, past the four columns of a residue number.
count=10002
{
  echo "$count"
  awk -v n="$count" 'BEGIN {
    for (i = 1; i <= n; ++i) printf "e %d %d %d 0\n", i, i % 100, int(i / 100)
    for (i = 1; i < n; ++i) printf "d %d %d 1\n", i, i + 1
  }'
} > chain.par
"$inspect" --export pdb -o chain.pdb chain.par > /dev/null || { echo "FAIL: export"; exit 1; }

# gemmi residues prints the file name, then one line per residue ("A    1  PNT  C").
residues=$(gemmi residues chain.pdb | grep -c ' PNT ')
if [ "$residues" != "$count" ]; then
  echo "FAIL: gemmi reads $residues residues, expected $count"
  exit 1
fi
duplicates=$(gemmi residues --check-seqid chain.pdb)
if [ -n "$duplicates" ]; then
  echo "FAIL: gemmi finds residues sharing chain and number:"; echo "$duplicates" | head
  exit 1
fi
echo "gemmi reads $residues residues, one per point"
