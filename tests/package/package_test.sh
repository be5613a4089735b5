#!/usr/bin/env bash
# Builds the Debian package from the build tree into a scratch directory, prints its control
# fields and file list, checks both, then unpacks it and runs the packaged command.
#   package_test.sh <cpack> <build dir> <version>
set -u
cpack=$1
build=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
fail() { echo "FAIL: $*"; failed=1; }

(cd "$build" && "$cpack" -G DEB -B "$work" > "$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1; }
deb=$(ls "$work"/trilax_"$version"_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { ls "$work"; echo "FAIL: no trilax_$version package was made"; exit 1; }

dpkg-deb --info "$deb"
dpkg-deb --contents "$deb" | tee "$work/contents"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = trilax ] || fail "package name is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "version is '$(field Version)'"
[ "$(field Section)" = science ] || fail "section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
[ -n "$(field Description)" ] || fail "no description"
for needed in libc6 libstdc++6 libcholmod3 libopenblas0; do
  field Depends | grep -q "\b$needed\b" || fail "Depends lacks $needed: $(field Depends)"
done

for path in ./usr/bin/trilax \
    ./usr/share/man/man1/trilax.1.gz \
    ./usr/share/bash-completion/completions/trilax \
    ./usr/bin/trilax-inspect \
    ./usr/share/man/man1/trilax-inspect.1.gz \
    ./usr/share/bash-completion/completions/trilax-inspect \
    ./usr/bin/trilax-adjust \
    ./usr/share/man/man1/trilax-adjust.1.gz \
    ./usr/share/bash-completion/completions/trilax-adjust \
    ./usr/share/doc/trilax/copyright \
    ./usr/include/trilax/support/arrays.h \
    ./usr/include/trilax/support/string.h \
    ./usr/include/trilax/support/system.h \
    ./usr/lib/libtrilax_support.a \
    ./usr/lib/cmake/trilax/trilaxConfig.cmake \
    ./usr/lib/cmake/trilax/trilaxConfigVersion.cmake \
    ./usr/lib/cmake/trilax/trilaxTargets.cmake \
    ./usr/lib/pkgconfig/trilax.pc; do
  awk '{print $6}' "$work/contents" | grep -qxF "$path" || fail "$path is not in the package"
done

dpkg-deb --extract "$deb" "$work/root"
grep -q 'three.js authors' "$work/root/usr/share/doc/trilax/copyright" ||
  fail "the copyright file lacks the licence of the embedded 3-D library"
"$work/root/usr/bin/trilax" -v 2> "$work/version"
grep -qxF "trilax $version" "$work/version" || fail "the packaged trilax does not answer -v"
gzip -dc "$work/root/usr/share/man/man1/trilax.1.gz" | grep -q '^\.SH DIAGNOSTICS' ||
  fail "the packaged manual page is not trilax(1)"
for page in "$work"/root/usr/share/man/man1/*.1.gz; do
  gzip -dc "$page" | grep -q "^\.TH .* \"trilax $version\" " ||
    fail "$(basename "$page") does not carry version $version"
done
# Each network tool runs from the package, with its own manual page (a section only it has).
for tool in 'trilax-inspect:THE PAGE' 'trilax-adjust:DATA SNOOPING'; do
  command=${tool%%:*}
  [ "$("$work/root/usr/bin/$command" --version)" = "$command $version" ] ||
    fail "the packaged $command does not answer --version"
  gzip -dc "$work/root/usr/share/man/man1/$command.1.gz" | grep -qxF ".SH ${tool#*:}" ||
    fail "the packaged manual page is not $command(1)"
done
exit $failed
