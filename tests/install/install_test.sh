#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, checks that every installed part is in its
# place, then builds and runs a small program against the installed library twice: once
# through find_package(trilax) and once through pkg-config.
#   install_test.sh <cmake> <build dir> <consumer source dir> <c++ compiler> [compiler flags]
# The flags (one argument) go to every compile and link of the program; a library built with
# sanitizers needs them. TRILAX_VERSION in the environment is the version the build carries.
set -u
version=${TRILAX_VERSION:?the version the build carries}
cmake=$1
build=$2
consumer=$3
cxx=$4
extra=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

failed=0
fail() { echo "FAIL: $*"; failed=1; }

"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" ||
  { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }

libdir=$(cd "$prefix" && ls -d lib*/pkgconfig | head -1)
libdir=${libdir%/pkgconfig}
for path in bin/trilax share/man/man1/trilax.1.gz \
    share/bash-completion/completions/trilax \
    bin/trilax-inspect share/man/man1/trilax-inspect.1.gz \
    share/bash-completion/completions/trilax-inspect \
    bin/trilax-adjust share/man/man1/trilax-adjust.1.gz \
    share/bash-completion/completions/trilax-adjust \
    include/trilax/support/arrays.h \
    include/trilax/support/string.h \
    include/trilax/support/system.h \
    "$libdir/cmake/trilax/trilaxConfig.cmake" \
    "$libdir/cmake/trilax/trilaxConfigVersion.cmake" \
    "$libdir/cmake/trilax/trilaxTargets.cmake" \
    "$libdir/pkgconfig/trilax.pc"; do
  [ -f "$prefix/$path" ] || fail "$path was not installed"
done
"$prefix/bin/trilax" -v 2> "$work/version" && grep -qxF "trilax $version" "$work/version" ||
  fail "the installed trilax does not answer -v"
for command in trilax-inspect trilax-adjust; do
  [ "$("$prefix/bin/$command" --version 2>&1)" = "$command $version" ] ||
    fail "the installed $command does not answer --version"
  title=$(tr a-z A-Z <<< "$command")
  title=${title//-/\\-}  # as the page spells it: TRILAX\-ADJUST
  gzip -dc "$prefix/share/man/man1/$command.1.gz" 2>/dev/null | grep '^\.TH ' |
    grep -F ".TH $title 1 " | grep -qF "\"trilax $version\"" ||
    fail "the installed manual page of $command is not $command($version)"
  grep -q "complete -F .* $command\$" "$prefix/share/bash-completion/completions/$command" ||
    fail "the installed completion of $command does not complete it"
done

expected="4 squares, sum 30
4 SQUARES, SUM 30"

# Through the CMake package; the source tree must not be reachable from the program.
if "$cmake" -S "$consumer" -B "$work/by-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$extra" \
    -DCMAKE_EXE_LINKER_FLAGS="$extra" > "$work/cmake.log" 2>&1 &&
    "$cmake" --build "$work/by-cmake" >> "$work/cmake.log" 2>&1; then
  actual=$("$work/by-cmake/consumer")
  [ "$actual" = "$expected" ] || fail "find_package build printed '$actual'"
else
  cat "$work/cmake.log"; fail "the find_package build failed"
fi

# Through pkg-config.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
if flags=$(pkg-config --cflags --libs trilax) &&
    "$cxx" -std=c++17 $extra -o "$work/by-pkg-config" "$consumer/consumer.cpp" $flags; then
  actual=$("$work/by-pkg-config")
  [ "$actual" = "$expected" ] || fail "pkg-config build printed '$actual'"
else
  fail "the pkg-config build failed (flags: ${flags:-none})"
fi
[ "$(pkg-config --modversion trilax)" = "$version" ] || fail "pkg-config version is not $version"
exit $failed
