// Interval arithmetic over n x n dense bounds beside plain loops over raw
// column-major arrays doing the same element rule, one core:
//   IntervalProduct      multiplyIntervals (four corner products per element);
//   PlainCornerLoop      the corner rule over four std::vector<double>;
//   IntervalReciprocal   reciprocalInterval;
//   PlainReciprocalLoop  the reciprocal rule over two arrays;
//   IntervalNonNegative  intervalOfNonNegative (bounds evaluated, truth
//                        matrices built);
//   PlainNonNegativeLoop the truth rule over two arrays.
// The gap is the per-element virtual read through the bound values and the
// allocation of the result matrices.  Argument: n.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "CAS/values/IntervalArith.h"
#include "matrices/Dense.h"

namespace {

// Bounds of n x n intervals as two flat column-major arrays. Element k is [lo[k], hi[k]], and
// randomEnds keeps lo[k] <= hi[k].
struct Ends {
    std::vector<double> lo, hi;
};

// Intervals of random ends in [-1, 1]; every 17th ends at 0 exactly.  None
// is empty, so the product takes its corner path.
Ends randomEnds(std::size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    Ends e{std::vector<double>(n), std::vector<double>(n)};
    for (std::size_t k = 0; k < n; ++k) {
        // Both numbers are drawn for each element, even where b goes unused, so the special
        // elements do not shift the random stream for those after them.
        const double a = d(g), b = d(g);
        const bool endsAtZero = k % 17 == 0;
        // Elements 0, 17, 34 and so on become [-|a|, 0], which steers the reciprocal into its
        // zero-ended branch. The others are two draws put in order.
        e.lo[k] = endsAtZero ? -std::fabs(a) : std::min(a, b);
        e.hi[k] = endsAtZero ? 0.0 : std::max(a, b);
    }
    return e;
}

kp::IntervalBounds intervalOf(int n, const Ends& e) {
    return {std::make_shared<trelm::DenseMat<double>>(n, n, e.lo), std::make_shared<trelm::DenseMat<double>>(n, n, e.hi)};
}

// The product is taken in the 64-bit type of range(0); n = 512 gives 262144 elements.
std::size_t count(const benchmark::State& st) { return static_cast<std::size_t>(st.range(0) * st.range(0)); }

void BM_IntervalProduct(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    // Seeds 1 and 2 recur in BM_PlainCornerLoop, so both sides multiply the same intervals. Setup
    // stays ahead of the loop and is not timed.
    const kp::IntervalBounds a = intervalOf(n, randomEnds(count(st), 1)), b = intervalOf(n, randomEnds(count(st), 2));
    for (auto _ : st) {
        kp::IntervalBounds r = kp::multiplyIntervals(a, b);
        benchmark::DoNotOptimize(r.lower.get());
    }
    // Items are matrix elements, which makes the reported rate comparable across sizes.
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(count(st)));
}

void BM_PlainCornerLoop(benchmark::State& st) {
    const Ends a = randomEnds(count(st), 1), b = randomEnds(count(st), 2);
    for (auto _ : st) {
        // Allocated inside the timed loop on purpose, since the library side also builds new
        // result matrices on each pass.
        std::vector<double> lo(count(st)), hi(count(st));
        for (std::size_t k = 0; k < lo.size(); ++k) {
            // A product over two intervals takes its extremes at the corners. For [-0.5, 0.2]
            // times [-1, 0.4] they are 0.5, -0.2, -0.2 and 0.08, giving [-0.2, 0.5].
            const double c[4] = {kp::cornerProduct(a.lo[k], b.lo[k]), kp::cornerProduct(a.lo[k], b.hi[k]),
                                 kp::cornerProduct(a.hi[k], b.lo[k]), kp::cornerProduct(a.hi[k], b.hi[k])};
            lo[k] = std::min(std::min(c[0], c[1]), std::min(c[2], c[3]));
            hi[k] = std::max(std::max(c[0], c[1]), std::max(c[2], c[3]));
        }
        benchmark::DoNotOptimize(lo.data());
        benchmark::DoNotOptimize(hi.data());
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(count(st)));
}

void BM_IntervalReciprocal(benchmark::State& st) {
    const kp::IntervalBounds a = intervalOf(static_cast<int>(st.range(0)), randomEnds(count(st), 3));
    for (auto _ : st) {
        kp::IntervalBounds r = kp::reciprocalInterval(a);
        benchmark::DoNotOptimize(r.lower.get());
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(count(st)));
}

void BM_PlainReciprocalLoop(benchmark::State& st) {
    const Ends a = randomEnds(count(st), 3);
    for (auto _ : st) {
        std::vector<double> lo(count(st)), hi(count(st));
        for (std::size_t k = 0; k < lo.size(); ++k) {
            const double l = a.lo[k], h = a.hi[k];
            if (h < 0 || l > 0) {
                // Zero lies outside the interval and 1/x falls as x grows, so the ends swap:
                // [0.25, 0.5] gives [2, 4].
                lo[k] = 1 / h;
                hi[k] = 1 / l;
            } else if (h == 0 && l < 0) {
                // Towards 0 from below 1/x has no finite lower bound, so -1e30 is written instead
                // of dividing by h: [-0.5, 0] gives [-1e30, -2].
                lo[k] = -1e30;
                hi[k] = 1 / l;
            } else if (l == 0 && h > 0) {
                lo[k] = 1 / h;
                hi[k] = 1e30;
            } else {
                // Reached when zero lies strictly inside the interval, or when both ends are 0;
                // neither end of the reciprocal is then bounded.
                lo[k] = -1e30;
                hi[k] = 1e30;
            }
        }
        benchmark::DoNotOptimize(lo.data());
        benchmark::DoNotOptimize(hi.data());
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(count(st)));
}

void BM_IntervalNonNegative(benchmark::State& st) {
    const kp::IntervalBounds a = intervalOf(static_cast<int>(st.range(0)), randomEnds(count(st), 4));
    for (auto _ : st) {
        // The result is read back from the argument, so each pass starts from a copy of the
        // original ends, not from the last pass's truth values.
        kp::IntervalBounds r = a;
        kp::intervalOfNonNegative(r);
        benchmark::DoNotOptimize(r.lower.get());
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(count(st)));
}

void BM_PlainNonNegativeLoop(benchmark::State& st) {
    const Ends a = randomEnds(count(st), 4);
    for (auto _ : st) {
        std::vector<double> lo(count(st)), hi(count(st));
        for (std::size_t k = 0; k < lo.size(); ++k) {
            const double l = a.lo[k], h = a.hi[k];
            // True when the interval is not empty and holds some value >= 0; an upper end of
            // exactly 0 counts.
            const bool may = h >= l && h >= 0;
            // Truth as an interval: [0.2, 0.7] gives (1, 1) and [-0.5, 0.3] gives (0, 1). Where no
            // value qualifies, as in [-0.7, -0.2], the pair is (1, 0), with lower above upper.
            lo[k] = may ? (l < 0 ? 0 : 1) : 1;
            hi[k] = may ? 1 : 0;
        }
        benchmark::DoNotOptimize(lo.data());
        benchmark::DoNotOptimize(hi.data());
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(count(st)));
}

}  // namespace

// Each library benchmark and its plain loop need equal sizes to be compared. At n = 4 there are 16
// elements, so fixed costs weigh most; at 512 each bound array takes 2 MiB.
BENCHMARK(BM_IntervalProduct)->Arg(4)->Arg(64)->Arg(512);
BENCHMARK(BM_PlainCornerLoop)->Arg(4)->Arg(64)->Arg(512);
BENCHMARK(BM_IntervalReciprocal)->Arg(4)->Arg(64)->Arg(512);
BENCHMARK(BM_PlainReciprocalLoop)->Arg(4)->Arg(64)->Arg(512);
BENCHMARK(BM_IntervalNonNegative)->Arg(4)->Arg(64)->Arg(512);
BENCHMARK(BM_PlainNonNegativeLoop)->Arg(4)->Arg(64)->Arg(512);

BENCHMARK_MAIN();
