#!/usr/bin/env bash
# Every defined dynamic symbol of the library is a zorv_* export.
set -euo pipefail
lib="$1"
syms=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v '^$')
bad=$(printf '%s\n' "$syms" | grep -v '^zorv_' || true)
if [ -n "$bad" ]; then
  echo "symbols exported besides zorv_*:"; printf '%s\n' "$bad" | head -20
  exit 1
fi
count=$(printf '%s\n' "$syms" | grep -c '^zorv_')
echo "libzorv exports $count zorv_* symbols and nothing else"
[ "$count" -gt 0 ]
