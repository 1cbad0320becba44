#!/usr/bin/env bash
# Install the built tree into a scratch prefix and build a C consumer against
# it, once through find_package(zorv) and once through pkg-config.
set -euo pipefail
cmake="$1"; build="$2"; consumer="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(find "$work/prefix" -name 'libzorv.so*' -printf '%h\n' | head -1)

# find_package
"$cmake" -S "$consumer" -B "$work/cm" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
"$cmake" --build "$work/cm" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/cm/consumer"

# pkg-config
export PKG_CONFIG_PATH="$libdir/pkgconfig"
cc "$consumer/consumer.c" $(pkg-config --cflags --libs zorv) -o "$work/pc_consumer"
LD_LIBRARY_PATH="$libdir" "$work/pc_consumer"
