#!/usr/bin/env bash
# The library's SONAME carries the major number of the generated version
# header: libzorv.so.<ZORV_VERSION_MAJOR>.
set -euo pipefail
lib="$1"; header="$2"
major=$(sed -nE 's/^#define ZORV_VERSION_MAJOR ([0-9]+)$/\1/p' "$header")
text=$(sed -nE 's/^#define ZORV_VERSION_TEXT "([^"]+)"$/\1/p' "$header")
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" {print $2}')
[ -n "$major" ] && [ -n "$text" ] || { echo "no version in $header"; exit 1; }
[ "${text%%.*}" = "$major" ] || { echo "version text $text does not start with major $major"; exit 1; }
[ "$soname" = "libzorv.so.$major" ] || { echo "SONAME $soname, expected libzorv.so.$major"; exit 1; }
real=$(readlink -f "$lib")
[ "${real##*/}" = "libzorv.so.$text" ] || { echo "library file ${real##*/}, expected libzorv.so.$text"; exit 1; }
echo "libzorv $text, SONAME $soname"
