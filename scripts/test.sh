#!/usr/bin/env bash
# Set up, build and run every test: a RelWithDebInfo build, an
# AddressSanitizer+UndefinedBehaviorSanitizer build, and the tests that run
# threads at once under ThreadSanitizer (the presets "release", "asan" and
# "tsan" of CMakePresets.json).
set -euo pipefail
. "$(dirname "$0")/common.sh"
"$root/scripts/setup.sh"
start=$(date +%s)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
passed=0; failed=0
count() {  # add up ctest's "N tests failed out of M" line
  local line; line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  local f t; f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((passed + t - f)); failed=$((failed + f))
}

echo "== RelWithDebInfo build"
(cd "$root" && cmake --preset release >/dev/null)
cmake --build "$root/build" -j "$jobs"
(cd "$root/build" && ctest --output-on-failure -j "$jobs") | tee "$log"
count

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
(cd "$root" && cmake --preset asan >/dev/null)
cmake --build "$root/build-asan" -j "$jobs"
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 \
   UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j "$jobs") | tee "$log"
count

echo "== ThreadSanitizer build (worker pool, user-function registry, solvers on pool threads)"
(cd "$root" && cmake --preset tsan >/dev/null)
# One program of the tests that run threads at once (tests/CMakeLists.txt).
cmake --build "$root/build-tsan" --target test_threads -j "$jobs"
# One BLAS thread: OpenBLAS's own workers synchronise where TSan cannot see.
OPENBLAS_NUM_THREADS=1 TSAN_OPTIONS=halt_on_error=1 "$root/build-tsan/tests/test_threads" \
  --gtest_filter='*Thread*' | tee "$log"
tsan_count=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?.*/\1/p' "$log" | tail -1)
if [ -z "$tsan_count" ] || [ "$tsan_count" -eq 0 ]; then
  echo "the ThreadSanitizer run passed no test" >&2; exit 1
fi
passed=$((passed + tsan_count))

echo "all test builds passed in $(( $(date +%s) - start )) s"
echo "tests: $passed passed, $failed failed"
