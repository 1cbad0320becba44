#!/usr/bin/env bash
# Set up, build the library and run the example program.  The example builds
# a model and prints its tables, writes and reads it as a model file, then
# solves a small quadratic programme: the solver's iteration log, the solve
# status, the objective and the solution go to the standard output.
set -euo pipefail
. "$(dirname "$0")/common.sh"
"$root/scripts/setup.sh"
configure "$root/build" -DZORV_BUILD_TESTS=OFF
cmake --build "$root/build" --target zorv_example -j "$jobs"
cd "$root/build" && OPENBLAS_NUM_THREADS=1 ./examples/zorv_example
