// The norm-ball and cone projections on 10^6 elements, each beside a plain
// loop or an Eigen expression that computes the same projection in the same
// run.  Every point starts well outside its set, and is reset outside the
// timed region before each call.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "CAS/Memory.h"
#include "CAS/storage/Var.h"
#include "Model/ZORV/ProximalLib/indicators/NormBall.h"
#include "Model/ZORV/ProximalLib/indicators/SOC.h"

namespace {

// The matrix cases keep this total in other shapes, 1000 x 1000 and 100000 x 10, so their item
// rates stay comparable.
constexpr int kElements = 1000000;

// The seed is fixed, so a projection and its baseline start from the same point whenever they ask
// for the same shape.
Eigen::MatrixXd randomMatrix(int rows, int cols) {
    std::mt19937 rng(17);
    std::normal_distribution<double> d(0.0, 1.0);
    Eigen::MatrixXd m(rows, cols);
    for (double& e : m.reshaped()) e = d(rng);
    return m;
}

kp::Var matrixVar(int rows, int cols) { return kp::Var(kp::Memory("X", rows * cols), rows, cols); }

// Runs apply on a fresh copy of start in every iteration. Without the reset, the second call would
// get a point already projected and would time the cheap case where little or nothing changes.
// Both sides of a comparison go through this loop, so they carry the same pause and resume
// overhead.
template <class Apply>
void timeInPlace(benchmark::State& state, const Eigen::MatrixXd& start, Apply apply) {
    Eigen::MatrixXd x = start;
    for (auto _ : state) {
        state.PauseTiming();
        // The sizes match, so this assignment reuses the buffer of x and does not allocate.
        x = start;
        state.ResumeTiming();
        apply(x);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * start.size());
}

// The operator is made once, before timing. It receives the bare column-major buffer and
// overwrites it. The proximal map of a set's indicator is the projection for any positive step, so
// the 1.0 does not affect the comparison.
void timeBall(benchmark::State& state, kp::ProximalFunction& f, const Eigen::MatrixXd& start) {
    const kp::ProxOp op = f.proxOp();
    timeInPlace(state, start, [&](Eigen::MatrixXd& x) { op(1.0, x.data()); });
}

// ---- L-infinity ball ----

void BM_LinfBall(benchmark::State& state) {
    kp::LinfBall f(matrixVar(kElements, 1), 0.5);
    timeBall(state, f, randomMatrix(kElements, 1));
}

void BM_LinfBaselineClampLoop(benchmark::State& state) {
    timeInPlace(state, randomMatrix(kElements, 1), [](Eigen::MatrixXd& x) {
        double* p = x.data();
        for (Eigen::Index i = 0; i < x.size(); ++i) p[i] = std::clamp(p[i], -0.5, 0.5);
    });
}

// ---- L1 ball of a vector ----

void BM_L1Ball(benchmark::State& state) {
    // The magnitudes of 10^6 standard normal values sum to about 798000, far above the radius of
    // 1000.
    kp::L1Ball f(matrixVar(kElements, 1), 1000.0);
    timeBall(state, f, randomMatrix(kElements, 1));
}

// Sort the magnitudes, find the threshold from the running sums, cut.
void BM_L1BaselineSortLoop(benchmark::State& state) {
    const double r = 1000.0;
    timeInPlace(state, randomMatrix(kElements, 1), [r](Eigen::MatrixXd& x) {
        std::vector<double> a(x.size());
        for (Eigen::Index i = 0; i < x.size(); ++i) a[i] = std::fabs(x.data()[i]);
        std::sort(a.begin(), a.end(), std::greater<double>());
        double sum = 0, tau = 0;
        for (std::size_t k = 0; k < a.size(); ++k) {
            sum += a[k];
            const double t = (sum - r) / double(k + 1);
            // The test holds for a leading run of the sorted magnitudes, and the last success
            // fixes tau. For magnitudes 3, 1 and r = 2: t = 1 passes for 3, then t = (4 - 2) / 2 =
            // 1 fails for 1, so tau = 1 and the result 2, 0 sums to 2. This relies on a start
            // outside the ball; inside it, tau could turn negative and enlarge the point.
            if (a[k] > t) tau = t;
        }
        for (Eigen::Index i = 0; i < x.size(); ++i) {
            const double v = std::max(std::fabs(x.data()[i]) - tau, 0.0);
            x.data()[i] = x.data()[i] < 0 ? -v : v;
        }
    });
}

// ---- L2 balls: Frobenius, per column ----

void BM_L2BallFrobenius(benchmark::State& state) {
    // The start has a Frobenius norm near sqrt(10^6) = 1000, so the whole matrix shrinks by a
    // factor of about 100.
    kp::L2Ball f(matrixVar(1000, 1000), 10.0, 2);
    timeBall(state, f, randomMatrix(1000, 1000));
}

void BM_L2BaselineEigenScale(benchmark::State& state) {
    timeInPlace(state, randomMatrix(1000, 1000), [](Eigen::MatrixXd& x) {
        const double n = x.norm();
        if (n > 10.0) x *= 10.0 / n;
    });
}

void BM_L2BallColumns(benchmark::State& state) {
    // With 0 as the last argument the counterpart is the per-column loop below. A column of 1000
    // values has a norm near 31.6, so the radius of 10 cuts every column by about a third of its
    // length left.
    kp::L2Ball f(matrixVar(1000, 1000), 10.0, 0);
    timeBall(state, f, randomMatrix(1000, 1000));
}

void BM_L2BaselineEigenColumns(benchmark::State& state) {
    timeInPlace(state, randomMatrix(1000, 1000), [](Eigen::MatrixXd& x) {
        for (Eigen::Index c = 0; c < x.cols(); ++c) {
            const double n = x.col(c).norm();
            if (n > 10.0) x.col(c) *= 10.0 / n;
        }
    });
}

// ---- nuclear-norm ball of a tall matrix ----

void BM_NuclearNormBall(benchmark::State& state) {
    // Each of the ten singular values is near sqrt(100000) = 316, so their sum of roughly 3160
    // lies far outside the radius of 5.
    kp::NuclearNormBall f(matrixVar(kElements / 10, 10), 5.0);
    timeBall(state, f, randomMatrix(kElements / 10, 10));
}

// The decomposition alone, without the simplex step and the rebuild.
void BM_NuclearBaselineJacobiSvd(benchmark::State& state) {
    timeInPlace(state, randomMatrix(kElements / 10, 10), [](Eigen::MatrixXd& x) {
        // The thin form keeps U at 100000 x 10; a full U would be 100000 x 100000.
        Eigen::JacobiSVD<Eigen::MatrixXd> svd(x, Eigen::ComputeThinU | Eigen::ComputeThinV);
        benchmark::DoNotOptimize(svd.singularValues().data());
    });
}

// ---- second-order cone ----

void BM_SecondOrderCone(benchmark::State& state) {
    kp::SOC f(1.0, matrixVar(kElements, 1), matrixVar(1, 1));
    // The buffer holds the vector part first and the scalar bound in the extra last element.
    // Setting that to 1.0 against a norm near 1000 puts the point outside the cone and selects the
    // rescaling case.
    Eigen::MatrixXd start = randomMatrix(kElements + 1, 1);
    start(kElements) = 1.0;
    timeBall(state, f, start);
}

void BM_SecondOrderConeBaselineLoop(benchmark::State& state) {
    Eigen::MatrixXd start = randomMatrix(kElements + 1, 1);
    start(kElements) = 1.0;
    timeInPlace(state, start, [](Eigen::MatrixXd& v) {
        double* p = v.data();
        double sq = 0;
        for (int i = 0; i < kElements; ++i) sq += p[i] * p[i];
        const double g = std::sqrt(sq), t = p[kElements];
        // Here the point lies in the polar cone, whose nearest cone point is the origin. Past this
        // test, t < g implies g > 0, so t / g below is defined. A point with t >= g is already in
        // the cone and stays as it is.
        if (g + t <= 0) {
            std::fill(p, p + kElements + 1, 0.0);
        } else if (t < g) {
            // For g = 3 and t = 1, a = (1/3 + 1) / 2 = 2/3: the vector part shrinks to norm 2 and
            // the scalar becomes 2, on the cone's boundary.
            const double a = (t / g + 1) / 2;
            for (int i = 0; i < kElements; ++i) p[i] *= a;
            p[kElements] = a * g;
        }
    });
}

}  // namespace

BENCHMARK(BM_LinfBall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinfBaselineClampLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_L1Ball)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_L1BaselineSortLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_L2BallFrobenius)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_L2BaselineEigenScale)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_L2BallColumns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_L2BaselineEigenColumns)->Unit(benchmark::kMicrosecond);
// The decomposition dominates this pair, so it is reported in milliseconds, unlike the other
// projections.
BENCHMARK(BM_NuclearNormBall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NuclearBaselineJacobiSvd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondOrderCone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SecondOrderConeBaselineLoop)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
