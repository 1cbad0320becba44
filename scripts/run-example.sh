#!/usr/bin/env bash
# Set up, build the library and run the example program.
set -euo pipefail
. "$(dirname "$0")/common.sh"
"$root/scripts/setup.sh"
configure "$root/build" -DZORV_BUILD_TESTS=OFF
cmake --build "$root/build" --target zorv_example -j "$jobs"
cd "$root/build" && ./examples/zorv_example
