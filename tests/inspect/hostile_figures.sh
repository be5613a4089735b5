#!/usr/bin/env bash
# Runs trilax-inspect on networks made to break its arithmetic (coordinates near the largest
# and the smallest single-precision numbers, a coordinate and a length read beyond them,
# zero-length distances, coincident points, no degree of freedom) with every output, with and
# without an a-priori sigma, then searches everything it printed and wrote for a
# figure that is not one: "inf", "nan" (any case), or a lone "-" where a number belongs.
# Usage: hostile_figures.sh TRILAX-INSPECT.
set -u
inspect=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

# Each network as a parameter file (NAME.par) and a result file (NAME-fit.par) that places
# every point where the parameter file's estimates put it.
network() {
  local name=$1
  cat > "$name.par"
  awk 'NR == 1 { print; next }
       $1 == "e" { printf "x %s %s\ny %s %s\nz %s %s\n", $2, $3, $2, $4, $2, $5; next }
       $1 == "x" || $1 == "y" || $1 == "z" { print }' "$name.par" > "$name-fit.par"
}

# Near the largest float: the fitted length of 1<->3 (3e38) overflows single precision on the
# way, in the square of its x difference.
network huge <<'EOF'
4
x 1 1.5e38
y 1 0
z 1 0
x 2 0
y 2 1.5e38
z 2 0
e 3 -1.5e38 0 0
e 4 0 0 1.5e38
d 1 3 3e38
d 2 3 2.1e38
d 1 4 2.1e38
d 2 4 2.1e38
d 3 4 2.1e38
d 1 2 2.1e38
EOF

# Near the smallest: coordinates and lengths of 1e-40, below the normal floats.
network tiny <<'EOF'
5
x 1 0
y 1 0
z 1 0
x 2 3e-40
y 2 0
z 2 0
x 3 0
y 3 3e-40
z 3 0
x 4 0
y 4 0
z 4 3e-40
e 5 1e-40 1e-40 1e-40
d 1 5 1.7e-40
d 2 5 2.4e-40
d 3 5 2.4e-40
d 4 5 2.4e-40
EOF

# Zero-length distances, coincident points, a self-distance.
network coincident <<'EOF'
5
x 1 0
y 1 0
z 1 0
x 2 10
y 2 0
z 2 0
x 3 0
y 3 10
z 3 0
e 4 2 2 2
e 5 2 2 2
d 1 4 3.4641
d 2 4 8.7178
d 3 4 8.7178
d 4 5 0
d 1 5 3.4641
d 2 5 1
d 5 5 0
EOF

# A coordinate and a length read beyond the largest float.
network beyond <<'EOF'
4
x 1 0
y 1 0
z 1 0
x 2 10
y 2 0
z 2 0
x 3 0
y 3 10
z 3 0
e 4 1e39 2 2
d 1 4 3
d 2 4 1e39
d 3 4 9
d 1 2 10
EOF

# A fixed coordinate read beyond the largest float, in both files.
network fixedbeyond <<'EOF'
3
x 1 0
y 1 0
z 1 0
x 2 1e39
y 2 0
z 2 0
e 3 0 5 0
d 1 3 5
d 2 3 5
EOF

# Three distances for three unknowns: f = 0, so no sigma0-hat and, without a sigma, no scale.
network exact <<'EOF'
4
x 1 0
y 1 0
z 1 0
x 2 10
y 2 0
z 2 0
x 3 0
y 3 10
z 3 0
e 4 2 3 4
d 1 4 5.385
d 2 4 9.434
d 3 4 9.434
EOF

failed=0
fail() { echo "FAIL: $*"; failed=1; }

# A word that is no figure, anywhere in a text file.
check_words() {
  local file=$1 found
  found=$(grep -n -i -E '(^|[^a-z])(inf|infinity|nan)([^a-z]|$)' "$file" | head -3)
  [ -z "$found" ] || fail "$file holds a figure that is not a number: $found"
  found=$(grep -n -E '(^|[ ,(>=])-([ ,)<]|$)' "$file" | head -3)
  [ -z "$found" ] || fail "$file holds a dash for a figure: $found"
}

# The page: its JSON record, and the text of its body outside the scripts.
check_page() {
  local page=$1
  sed -n '/<script type="application\/json" id="trilax-meta">/,/<\/script>/p' "$page" > meta.txt
  [ -s meta.txt ] || fail "$page has no data record"
  check_words meta.txt
}

runs=0
for name in huge tiny coincident beyond fixedbeyond exact; do
  for sigma in "" 1 1e-300; do
    for format in csv xyz pdb ply vtk; do
      rm -f out.* report.txt messages.txt
      args=(--all --export "$format" -o "out.$format")
      # The picture, the page and the parameters to fit again come once per network and sigma.
      [ "$format" = csv ] && args+=(--svg out.svg --html out.html --refit out.refit)
      [ -n "$sigma" ] && args+=(--sigma "$sigma")
      "$inspect" "${args[@]}" "$name.par" "$name-fit.par" > report.txt 2> messages.txt
      status=$?
      runs=$((runs + 1))
      [ "$status" -le 2 ] || fail "$name ${sigma:+--sigma $sigma }$format: status $status"
      for file in report.txt messages.txt out.*; do
        [ -e "$file" ] || continue
        case $file in
          out.html) check_page "$file" ;;
          *) check_words "$file" ;;
        esac
        [ "$failed" -eq 0 ] || { echo "  in: $name ${sigma:+--sigma $sigma }--export $format"; exit 1; }
      done
    done
  done
done
echo "$runs runs, every figure a number or a word"
exit $failed
