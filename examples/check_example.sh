#!/usr/bin/env bash
# check_example.sh <program> <expected file>: runs an example program and
# compares the numbers it prints with the optima an independent method
# computed.  The expected file holds lines "<name> <value> <tolerance>" (the
# name may hold spaces; # starts a comment); the program prints each as
# "<name> = <number>".  A value passes when
# |printed - expected| <= tolerance * max(1, |expected|).  The program must
# also exit with 0.
set -euo pipefail
program="$1"; expected="$2"
rc=0
out=$("$program") || rc=$?
if [ "$rc" -ne 0 ]; then echo "$out"; echo "FAIL: $(basename "$program") exited with $rc" >&2; exit 1; fi
echo "$out"
status=0
while read -r line; do
  [[ -z "$line" || "$line" == \#* ]] && continue
  tolerance=${line##* }; line=${line% *}
  value=${line##* }; name=${line% *}
  got=$(awk -v key="$name = " '{ i = index($0, key); if (i) { s = substr($0, i + length(key)); split(s, w, " "); print w[1]; exit } }' <<<"$out")
  if [ -z "$got" ]; then
    echo "FAIL: $name not printed" >&2; status=1; continue
  fi
  if awk -v g="$got" -v w="$value" -v t="$tolerance" \
       'BEGIN { d = g - w; if (d < 0) d = -d; s = w < 0 ? -w : w; if (s < 1) s = 1; exit !(d <= t * s) }'; then
    echo "ok: $name = $got (expected $value, tolerance $tolerance)"
  else
    echo "FAIL: $name = $got, expected $value (tolerance $tolerance)" >&2; status=1
  fi
done <"$expected"
exit $status
