#!/usr/bin/env bash
# Runs the solver suite: builds bench_solve_suite (Release, benchmarks on),
# writes every instance in the neutral form, gets the reference optima, solves
# each instance with zorv at the default tolerances and at 1e-3 and 1e-4,
# prints the table, writes it as CSV and draws the performance profile.
#
#   scripts/bench-solve.sh [--quick | --full] [--out DIR] [--refresh-reference]
#                          [--build DIR] [-- more bench_solve_suite arguments]
#
# --quick (the default) uses the committed reference optima of the quick set
# (bench/solve_suite/reference_quick.csv); --full, or --refresh-reference,
# computes them with scripts/reference_optima.py, which needs python3-cvxopt
# under /usr/bin/python3 (the run goes on without references when it is
# missing); REFERENCE_MAX_VARS (default 6000) skips the reference of larger
# instances, which cvxopt solves slowly.  The profile needs gnuplot (Debian
# gnuplot-nox).  JOBS sets the build's parallel jobs (default 2).
set -euo pipefail
. "$(dirname "$0")/common.sh"

set_name=quick
out=""
build="$root/build-bench"
refresh=0
extra=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --quick) set_name=quick ;;
    --full) set_name=full ;;
    --out) out="$2"; shift ;;
    --build) build="$2"; shift ;;
    --refresh-reference) refresh=1 ;;
    --) shift; extra=("$@"); break ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) echo "bench-solve.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
out="${out:-$build/solve_suite-$set_name}"
mkdir -p "$out"

echo "== building bench_solve_suite in $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCH=ON \
      -DZORV_BUILD_TESTS=OFF -DZORV_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target bench_solve_suite >&2
bin="$build/bench/bench_solve_suite"
export OPENBLAS_NUM_THREADS="${OPENBLAS_NUM_THREADS:-1}"

echo "== writing the $set_name instances to $out/neutral" >&2
rm -rf "$out/neutral"
"$bin" "--$set_name" --neutral "$out/neutral" --no-solve "${extra[@]}"

reference="$root/bench/solve_suite/reference_quick.csv"
if [[ $set_name == full || $refresh == 1 ]]; then
  reference="$out/reference.csv"
  if /usr/bin/python3 -c 'import cvxopt' 2>/dev/null; then
    echo "== reference optima (cvxopt) to $reference" >&2
    /usr/bin/python3 "$root/scripts/reference_optima.py" "$out/neutral" "$reference" "${REFERENCE_MAX_VARS:-6000}"
  else
    echo "bench-solve.sh: cvxopt is missing under /usr/bin/python3 (apt-get install python3-cvxopt):" \
         "no reference optima, the error column stays empty" >&2
    reference=""
  fi
fi

echo "== solving with zorv" >&2
"$bin" "--$set_name" ${reference:+--reference "$reference"} --csv "$out/results.csv" \
       --profile "$out/profile.dat" "${extra[@]}" | tee "$out/table.txt"
echo "table: $out/table.txt, CSV: $out/results.csv" >&2

if ! command -v gnuplot >/dev/null; then
  echo "bench-solve.sh: gnuplot is missing (apt-get install gnuplot-nox): no performance profile plot" \
       "(its data is in $out/profile.dat)" >&2
  exit 0
fi
settings=$(grep '^# ' "$out/profile.dat" | sed 's/^# //')
plots=""
index=0
for s in $settings; do
  plots+="${plots:+, }'$out/profile.dat' index $index using 1:2 with steps linewidth 2 title '$s'"
  index=$((index + 1))
done
gnuplot <<GNUPLOT
set terminal pngcairo size 900,560
set output '$out/profile.png'
set title 'zorv performance profile: $set_name set ($(date -u +%Y-%m-%d))'
set xlabel 'tau: solve time within a factor tau of the fastest setting'
set ylabel 'share of instances solved'
set logscale x 2
set xrange [1:*]
set yrange [0:1.05]
set key bottom right
set grid
plot $plots
GNUPLOT
echo "performance profile: $out/profile.png" >&2
