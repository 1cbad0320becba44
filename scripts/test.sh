#!/usr/bin/env bash
# Set up, build and run every test: a RelWithDebInfo build, its
# AddressSanitizer+UndefinedBehaviorSanitizer twins (the library compiled
# again with the sanitizers, linked with the same test objects), and the tests
# that run threads at once under ThreadSanitizer (the presets "release" and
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

# run_programs <directory>: runs every test program in <directory> whole,
# in one process each; starting a program once per test (as ctest does, one
# entry per test) would cost a process start for each of the thousands of
# tests, and a sanitized start costs more.  The programs run $jobs at a
# time, the largest first (they take the longest), and every one runs even
# when another failed, so one run shows all failures.  Returns non-zero when
# anything failed.  run_checks <build dir> runs the checks that are not test
# programs (ctest names without a dot) through ctest.
run_one() {  # run_one <program> <output file>: runs in the program's directory, as
             # ctest does; the exit code goes to <output>.rc
  local rc=0
  (cd "$(dirname "$1")" && OPENBLAS_NUM_THREADS=1 "$1") >"$2" 2>&1 || rc=$?
  echo "$rc" >"$2.rc"
}
run_checks() {
  local rc=0
  (cd "$1" && ctest --output-on-failure -j "$jobs" -E '[.]') | tee "$log" || rc=1
  count
  return "$rc"
}
run_programs() {
  local dir="$1" progs=() prog out rc n f any_failed=0
  while read -r prog; do
    [ "$(basename "$prog")" != test_c_api ] && progs+=("$prog")
  done < <(find "$dir" -maxdepth 1 -name 'test_*' -type f -executable -printf '%s %p\n' |
           sort -rn | cut -d' ' -f2-)
  for prog in "${progs[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run_one "$prog" "$log.$(basename "$prog")" &
  done
  wait
  for prog in "${progs[@]}"; do
    out="$log.$(basename "$prog")"
    rc=$(cat "$out.rc")
    n=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?.*/\1/p' "$out" | tail -1)
    passed=$((passed + ${n:-0}))
    if [ "$rc" -ne 0 ] || [ -z "$n" ]; then
      f=$(sed -nE 's/^\[  FAILED  \] ([0-9]+) tests?, listed below.*/\1/p' "$out" | tail -1)
      failed=$((failed + ${f:-1})); any_failed=1
      echo "$(basename "$prog") failed (exit $rc):"; grep -E '^\[  FAILED  \]|ERROR: |runtime error' "$out" | head -40
      tail -30 "$out"
    else
      echo "$(basename "$prog"): $n tests passed"
    fi
    rm -f "$out" "$out.rc"
  done
  return "$any_failed"
}
stage() {  # stage <name>: prints the name and the time the previous stage took
  local now; now=$(date +%s)
  [ -n "${stage_name:-}" ] && echo "-- $stage_name took $((now - stage_start)) s"
  stage_name="$1"; stage_start=$now
  [ -n "$1" ] && echo "== $1"
  return 0
}
stage "RelWithDebInfo build"
configure_preset release "$root/build"
cmake --build "$root/build" -j "$jobs"
stage "RelWithDebInfo tests"
tests_failed() { echo "tests: $passed passed, $failed failed"; exit 1; }
rel_rc=0
run_checks "$root/build" || rel_rc=1
run_programs "$root/build/tests" || rel_rc=1
[ "$rel_rc" -eq 0 ] || tests_failed

# The twins of the test programs link the objects the release build compiled
# (tests/CMakeLists.txt), so this step compiles only the library again.
stage "AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake --build "$root/build" --target asan_twins -j "$jobs"
stage "AddressSanitizer + UndefinedBehaviorSanitizer tests"
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
asan_rc=0
if (cd "$root/build/tests/asan" && OPENBLAS_NUM_THREADS=1 ./test_c_api) >"$log" 2>&1; then
  passed=$((passed + 1)); echo "test_c_api: passed"
else
  failed=$((failed + 1)); asan_rc=1; echo "test_c_api failed:"; tail -30 "$log"
fi
run_programs "$root/build/tests/asan" || asan_rc=1
[ "$asan_rc" -eq 0 ] || tests_failed
unset ASAN_OPTIONS UBSAN_OPTIONS

stage "ThreadSanitizer build and tests (worker pool, user-function registry, solvers on pool threads)"
configure_preset tsan "$root/build-tsan"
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
stage ""

echo "all test builds passed in $(( $(date +%s) - start )) s"
echo "tests: $passed passed, $failed failed"
