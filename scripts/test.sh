#!/usr/bin/env bash
# Set up, build and run every test: a RelWithDebInfo build, an
# AddressSanitizer+UndefinedBehaviorSanitizer build, and the worker pool's
# test under ThreadSanitizer.
set -euo pipefail
. "$(dirname "$0")/common.sh"
"$root/scripts/setup.sh"
start=$(date +%s)

echo "== RelWithDebInfo build"
configure "$root/build"
cmake --build "$root/build" -j "$jobs"
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
configure "$root/build-asan" -DZORV_SANITIZE=address -DZORV_BUILD_EXAMPLES=OFF
cmake --build "$root/build-asan" -j "$jobs"
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 \
   UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j "$jobs")

echo "== ThreadSanitizer build (worker pool)"
configure "$root/build-tsan" -DZORV_SANITIZE=thread -DZORV_BUILD_EXAMPLES=OFF
cmake --build "$root/build-tsan" --target test_runtime -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 "$root/build-tsan/tests/test_runtime" --gtest_filter='*ThreadPool*'


echo "all test builds passed in $(( $(date +%s) - start )) s"
