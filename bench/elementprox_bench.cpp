// Proximal maps of the element-wise functions over 10^6 elements beside a
// plain loop of the same formula: Huber and bathtub with one step (closed
// forms), and power with p = 2.5 (bounded Newton over the whole vector)
// beside a scalar Newton loop per element.  The point is reset outside the
// timed region before every call; "per_elem" is the time per element.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "Model/ZORV/ProximalLib/scalar/Bathtub.h"
#include "Model/ZORV/ProximalLib/scalar/Huber.h"
#include "Model/ZORV/ProximalLib/scalar/Power.h"

namespace {

constexpr int kN = 1000000;
// Shared by the library maps and the plain loops; both sides must use the same step for the times
// to be comparable.
constexpr double kStep = 0.5;

// Built on the first call and then handed out by const reference, so each benchmark starts from
// identical values in [-3, 3).
const std::vector<double>& startPoint() {
    static const std::vector<double> v = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(-3.0, 3.0);
        std::vector<double> x(kN);
        for (double& e : x) e = u(rng);
        return x;
    }();
    return v;
}

// The map overwrites its input, so without a reset the second iteration would start from an
// already mapped point and take different branches or Newton counts.
template <class Op>
void timeMap(benchmark::State& state, Op op) {
    std::vector<double> x;
    for (auto _ : state) {
        state.PauseTiming();
        x = startPoint();
        state.ResumeTiming();
        op(x.data());
        benchmark::DoNotOptimize(x.data());
    }
    // The rate is elements per second, and the inversion turns it into seconds per element: 10
    // iterations taking 0.02 s in total give 0.02 / 1e7 = 2 ns.
    state.counters["per_elem"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kN,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HuberProx(benchmark::State& state) {
    kp::Huber f(1.0, kp::Var(kp::Memory("x", kN)), 1.0);
    kp::ProxOp op = f.proxOp();
    timeMap(state, [&](double* x) { op(kStep, x); });
}

void BM_HuberPlainLoop(benchmark::State& state) {
    timeMap(state, [](double* x) {
        for (int i = 0; i < kN; ++i) {
            const double v = x[i];
            // The quadratic piece scales and the linear piece shifts by the step. With step 0.5
            // they meet at |v| = 1.5, where both give 1; v = 1.2 gives 0.8 and v = 2 gives 1.5.
            x[i] = std::fabs(v) <= kStep + 1.0 ? v / (kStep + 1.0) : v - kStep * (v > 0 ? 1.0 : -1.0);
        }
    });
}

void BM_BathtubProx(benchmark::State& state) {
    kp::Bathtub f(1.0, kp::Var(kp::Memory("x", kN)), 1.0);
    kp::ProxOp op = f.proxOp();
    timeMap(state, [&](double* x) { op(kStep, x); });
}

void BM_BathtubPlainLoop(benchmark::State& state) {
    timeMap(state, [](double* x) {
        for (int i = 0; i < kN; ++i) {
            const double v = x[i], a = std::fabs(v), s = v > 0 ? 1.0 : -1.0;
            // Three cases: inside (-1, 1) nothing moves, from 1 to 1.5 in size the value lands on
            // the edge, and beyond that it shifts by the step. So 1.3 becomes 1 and 2 becomes 1.5.
            x[i] = a < 1.0 ? v : (a > 1.0 + kStep ? v - kStep * s : s);
        }
    });
}

void BM_PowerNewtonProx(benchmark::State& state) {
    kp::Power f(1.0, kp::Var(kp::Memory("x", kN)), 2.5);
    kp::ProxOp op = f.proxOp();
    timeMap(state, [&](double* x) { op(kStep, x); });
}

// Solves z + step * p * z^(p-1) = a for the magnitude a = |x|, one element at a time, and puts the
// sign back at the end. For a = 1 the start 0.5 gives g of about -0.058 and h of about 2.326, so
// the next z is about 0.525.
void BM_PowerScalarNewtonLoop(benchmark::State& state) {
    const double p = 2.5;
    timeMap(state, [p](double* x) {
        for (int i = 0; i < kN; ++i) {
            const double a = std::fabs(x[i]);
            double z = a / 2;
            for (int k = 0; k < 100; ++k) {
                const double g = z + kStep * p * std::pow(z, p - 1) - a;
                const double h = 1 + kStep * p * (p - 1) * std::pow(z, p - 2);
                // Clamping at zero keeps the base of pow non-negative; a negative base with the
                // exponents 1.5 or 0.5 would give NaN.
                const double next = std::fmax(0.0, z - g / (1e-10 + h));
                // Compared before z is overwritten, since the test needs both the old and the new
                // iterate. An element that never meets it stops after 100 steps.
                const bool done = std::fabs(next - z) < 1e-8;
                z = next;
                if (done) break;
            }
            x[i] = x[i] < 0 ? -z : z;
        }
    });
}

BENCHMARK(BM_HuberProx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HuberPlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BathtubProx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BathtubPlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowerNewtonProx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowerScalarNewtonLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
