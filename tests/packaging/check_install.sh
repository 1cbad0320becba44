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

# pkg-config
export PKG_CONFIG_PATH="$libdir/pkgconfig"
cc "$consumer/consumer.c" $(pkg-config --cflags --libs zorv) -o "$work/pc_consumer"
"$work/pc_consumer"
