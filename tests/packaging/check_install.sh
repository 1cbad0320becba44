#!/usr/bin/env bash
# Install the built tree into a scratch prefix and build a C consumer against
# it, once through find_package(zorv) and once through pkg-config.  Both
# consumers run without LD_LIBRARY_PATH: the CMake one through the run-time
# path CMake gives a program in its build tree, the pkg-config one through
# the run-time path in the .pc file's Libs.
set -euo pipefail
cmake="$1"; build="$2"; consumer="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(find "$work/prefix" -name 'libzorv.so*' -printf '%h\n' | head -1)
unset LD_LIBRARY_PATH

# find_package
"$cmake" -S "$consumer" -B "$work/cm" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
"$cmake" --build "$work/cm" >/dev/null
"$work/cm/consumer"

# pkg-config: the flags name the prefix's directories as plain paths, with
# no detour through the .pc file's own folder.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
expect_flags() {  # expect_flags <what> <expected> <actual>
  local got; got=$(echo $3)  # pkg-config may end its line with a space
  if [ "$got" != "$2" ]; then
    echo "pkg-config $1: expected '$2', got '$got'" >&2; exit 1
  fi
}
expect_flags --cflags "-I$work/prefix/include" "$(pkg-config --cflags zorv)"
expect_flags --libs "-L$libdir -Wl,-rpath,$libdir -lzorv" "$(pkg-config --libs zorv)"
if grep -n '\.\.' "$libdir/pkgconfig/zorv.pc" >&2; then
  echo "zorv.pc names a path through '..'" >&2; exit 1
fi
cc "$consumer/consumer.c" $(pkg-config --cflags --libs zorv) -o "$work/pc_consumer"
"$work/pc_consumer"

# Staged into DESTDIR (as a package build does), the file holds the prefix
# the tree will live at, not the staging directory.
DESTDIR="$work/stage" "$cmake" --install "$build" --prefix /opt/zorv-check >/dev/null
staged=$(find "$work/stage" -name zorv.pc)
[ -n "$staged" ] || { echo "no zorv.pc under DESTDIR" >&2; exit 1; }
staged_libdir=$(dirname "$(dirname "$staged")")
staged_libdir=/${staged_libdir#"$work/stage/"}
expect_flags "--cflags (DESTDIR)" "-I/opt/zorv-check/include" \
  "$(PKG_CONFIG_PATH="$(dirname "$staged")" pkg-config --cflags zorv)"
expect_flags "--libs (DESTDIR)" "-L$staged_libdir -Wl,-rpath,$staged_libdir -lzorv" \
  "$(PKG_CONFIG_PATH="$(dirname "$staged")" pkg-config --libs zorv)"
