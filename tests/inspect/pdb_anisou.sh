#!/usr/bin/env bash
# The ANISOU records of a PDB export, read back as viewers read them: a protein's C-alpha
# network, fitted by trilax, exported with and without --sigma, must give every point with a
# covariance a record whose tensor is positive definite, both as this script's own reader takes
# the record's columns and as gemmi (a structure library's command-line tool) converts it to
# mmCIF. Usage: pdb_anisou.sh MAKE-NETWORK TRILAX TRILAX-INSPECT STRUCTURE. Exits 77 (skipped)
# when gemmi is not installed.
set -u
make_network=$1 trilax=$2 inspect=$3 structure=$4
if ! command -v gemmi > /dev/null; then
  echo "gemmi is not installed (Debian package gemmi); skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

"$make_network" -pdb "$structure" -alpha net.par > /dev/null || { echo "FAIL: make_network"; exit 1; }
"$trilax" net.par fit.par > /dev/null 2>&1 || { echo "FAIL: trilax"; exit 1; }
anchors=$(grep -c '^x ' net.par)
points=$(head -1 net.par | awk '{print $1}')

# Reads six tensor terms per line (U11 U22 U33 U12 U13 U23) and prints how many lines there
# were and how many of them are not positive definite: a Cholesky factorization whose pivots
# must all be positive.
not_positive='
{
  a[1,1] = $1; a[2,2] = $2; a[3,3] = $3; a[1,2] = a[2,1] = $4; a[1,3] = a[3,1] = $5
  a[2,3] = a[3,2] = $6
  ok = 1
  for (j = 1; j <= 3 && ok; ++j) {
    pivot = a[j,j]
    for (k = 1; k < j; ++k) pivot -= l[j,k] * l[j,k]
    if (pivot <= 0) { ok = 0; break }
    l[j,j] = sqrt(pivot)
    for (i = j + 1; i <= 3; ++i) {
      s = a[i,j]
      for (k = 1; k < j; ++k) s -= l[i,k] * l[j,k]
      l[i,j] = s / l[j,j]
    }
  }
  bad += !ok
}
END { print NR + 0, bad + 0 }'

failed=0
for sigma in "" "--sigma=0.01"; do
  name=${sigma:-default}
  "$inspect" $sigma --export pdb -o net.pdb net.par fit.par > /dev/null ||
    { echo "FAIL: export ($name)"; exit 1; }
  # This script's reader: the record's fixed columns 29 to 70, seven each.
  read -r records bad < <(awk '/^ANISOU/ {
      for (k = 0; k < 6; ++k) printf "%s ", substr($0, 29 + 7 * k, 7) + 0; print "" }' net.pdb |
    awk "$not_positive")
  # gemmi's: the anisotropic U of each atom in the mmCIF it converts the file to.
  gemmi convert net.pdb net.cif || { echo "FAIL: gemmi cannot convert the export ($name)"; exit 1; }
  read -r gemmi_records gemmi_bad < <(awk '
      /^_atom_site_anisotrop\.U\[2\]\[3\]/ { table = 1; next }
      table && /^[0-9]/ { print $3, $4, $5, $6, $7, $8; next }
      table { table = 0 }' net.cif | awk "$not_positive")
  expected=$((points - anchors))
  echo "$name: $records ANISOU records for $expected points with a covariance, $bad not" \
       "positive definite; gemmi reads $gemmi_records, $gemmi_bad not positive definite"
  grep '^REMARK   1 UNIT SQUARED\|^REMARK   1 EACH THE\|^REMARK   1 NO ANISOU' net.pdb
  if [ "$records" != "$expected" ] || [ "$bad" != 0 ] || [ "$gemmi_records" != "$expected" ] ||
     [ "$gemmi_bad" != 0 ]; then
    echo "FAIL ($name)"
    failed=1
  fi
done
exit $failed
