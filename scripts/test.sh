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
# Each line: a test program and the tests of it that run threads at once.
tsan_runs=(
  "test_runtime *ThreadPool*"
  "test_Sdk UserFunctionRegistryThreads.*"
  "test_Model *LinSolverThreads*:*ThreadSafety*"
)
targets=()
for run in "${tsan_runs[@]}"; do targets+=("${run%% *}"); done
cmake --build "$root/build-tsan" --target "${targets[@]}" -j "$jobs"
for run in "${tsan_runs[@]}"; do
  # One BLAS thread: OpenBLAS's own workers synchronise where TSan cannot see.
  OPENBLAS_NUM_THREADS=1 TSAN_OPTIONS=halt_on_error=1 "$root/build-tsan/tests/${run%% *}" \
    --gtest_filter="${run#* }" | tee "$log"
  if grep -q '^\[  PASSED  \] [1-9]' "$log"; then passed=$((passed + 1)); fi
done

echo "all test builds passed in $(( $(date +%s) - start )) s"
echo "tests: $passed passed, $failed failed"
