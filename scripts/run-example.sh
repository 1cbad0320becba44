#!/usr/bin/env bash
# Set up, build the library and run an example program (examples/):
#
#   scripts/run-example.sh [NAME ...]
#
# Without a name it runs the tour (examples/example.c): it builds a model and
# prints its tables, writes and reads it as a model file, then solves a small
# quadratic programme: the solver's iteration log, the solve status, the
# objective and the solution go to the standard output.  NAME is one of the
# other examples (lasso, logistic_regression, portfolio, tv_denoise,
# parameter_sweep, progress_callback), or "all".
#
# It builds in build/ through the "release" preset, the same directory and
# generator as scripts/test.sh, so the two scripts run in either order on one
# clone; only the library and the examples are compiled here.
set -euo pipefail
. "$(dirname "$0")/common.sh"
examples=(lasso logistic_regression portfolio tv_denoise parameter_sweep progress_callback)
names=("$@")
[ ${#names[@]} -eq 0 ] && names=(tour)
[ "${names[0]}" = all ] && names=(tour "${examples[@]}")
targets=()
for n in "${names[@]}"; do
  case " tour ${examples[*]} " in
    *" $n "*) targets+=("$([ "$n" = tour ] && echo zorv_example || echo "example_$n")") ;;
    *) echo "run-example.sh: no example named $n (tour ${examples[*]} all)" >&2; exit 2 ;;
  esac
done
"$root/scripts/setup.sh"
configure_preset release "$root/build"
cmake --build "$root/build" --target "${targets[@]}" -j "$jobs"
cd "$root/build/examples"
# One BLAS thread: the examples are small, and OpenBLAS's threads would only
# compete for the cores (set OPENBLAS_NUM_THREADS yourself to try others).
for t in "${targets[@]}"; do
  [ ${#targets[@]} -gt 1 ] && echo "== $t"
  OPENBLAS_NUM_THREADS="${OPENBLAS_NUM_THREADS:-1}" "./$t"
done
