// The warm-started dual solver of 2-D TV: its points against the
// independent accelerated reference with its own duality-gap certificate,
// its error bound, the warm start across nearby problems and the edge sizes.
#include "Model/ZORV/ProximalLib/tv/TV2Dual.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Model/ZORV/ProximalLib/tv/TV1Routines.h"
#include "TVTestSupport.h"

namespace {

using kp::GridTv;
using kp::TV2DualSolver;
using tvtest::Vec;

struct GridCase {
    int M, N;
    double lambda;
    GridTv kind;
};

const GridCase kGrids[] = {
    {6, 5, 0.2, GridTv::Isotropic},  {9, 7, 0.5, GridTv::Isotropic},   {12, 10, 0.1, GridTv::Isotropic},
    {6, 5, 0.2, GridTv::Anisotropic}, {9, 7, 0.5, GridTv::Anisotropic}, {12, 10, 0.1, GridTv::Anisotropic},
    {2, 2, 3.0, GridTv::Isotropic},  {3, 3, 0.3, GridTv::Isotropic},
};

tvtest::DualProblem problemFor(const GridCase& c, double lambda) {
    return c.kind == GridTv::Isotropic ? tvtest::tv2IsotropicProblem(c.M, c.N, lambda)
                                       : tvtest::tv2Problem(c.M, c.N, lambda, 1);
}

const char* kindName(GridTv k) { return k == GridTv::Isotropic ? "iso" : "aniso"; }

double norm2(const Vec& v) {
    double s = 0;
    for (double e : v) s += e * e;
    return std::sqrt(s);
}

Vec minus(const Vec& a, const Vec& b) {
    Vec d(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
    return d;
}

// A loose tolerance is met to within the reach of its estimate; tolerance
// 0 asks for the most accurate point.
TEST(TV2Dual, PointsAgreeWithTheCertifiedReference) {
    for (const GridCase& c : kGrids) {
        SCOPED_TRACE(testing::Message() << c.M << "x" << c.N << " " << kindName(c.kind));
        const Vec y = tvtest::randomVector(c.M * c.N, 11, 2.0);
        const tvtest::DualProblem P = problemFor(c, c.lambda);
        const tvtest::Reference ref = tvtest::solveDual(y, P, 1e-15, 400000);
        TV2DualSolver solver(c.M, c.N, c.kind);
        Vec x(y.size());
        const double tol = 1e-4;
        solver.solve(y.data(), c.lambda, x.data(), tol, 100000);
        // Met as estimated from the steps of x, which is no bound.
        EXPECT_LE(norm2(minus(x, ref.x)), 3 * tol);

        TV2DualSolver exact(c.M, c.N, c.kind);
        exact.solve(y.data(), c.lambda, x.data(), 0.0, 100000);
        // The reference's own certificate reaches about 1e-8 in x.
        EXPECT_LT(tvtest::maxAbsDiff(x, ref.x), 1e-7);
        // The value the solver states is the penalty of the reference.
        EXPECT_NEAR(c.lambda * kp::gridTvValue(x.data(), c.M, c.N, c.kind), P.penalty(x), 1e-12);
    }
}

// A sequence of nearby problems as an outer method hands them over, each
// asked to a tenth of its input's change: after the first, every warm call
// needs at most two thirds of the iterations of a cold start (about half
// in practice), and each answer meets its
// tolerance against the certified reference.
TEST(TV2Dual, WarmStartsFollowNearbyProblemsInFewIterations) {
    for (GridTv kind : {GridTv::Isotropic, GridTv::Anisotropic}) {
        SCOPED_TRACE(kindName(kind));
        const int M = 16, N = 16;
        const Vec base = tvtest::randomVector(M * N, 3, 1.0);
        const Vec drift = tvtest::randomVector(M * N, 4, 1e-3);
        TV2DualSolver warm(M, N, kind);
        Vec x(base.size()), last = base;
        warm.solve(base.data(), 0.25, x.data(), 0.0, 100000);
        for (int step = 1; step <= 4; ++step) {
            Vec y = base;
            for (std::size_t i = 0; i < y.size(); ++i) y[i] += step * drift[i];
            // lambda moves too, as when the outer penalty changes.
            const double lambda = 0.25 * (1 + 0.01 * step);
            const double tol = 0.1 * norm2(minus(y, last));
            last = y;
            const TV2DualSolver::Outcome o = warm.solve(y.data(), lambda, x.data(), tol, 100000);
            TV2DualSolver cold(M, N, kind);
            Vec xc(y.size());
            const int coldIterations = cold.solve(y.data(), lambda, xc.data(), tol, 100000).iterations;
            EXPECT_LT(3 * o.iterations, 2 * coldIterations) << step;
            const tvtest::Reference ref = tvtest::solveDual(y, problemFor({M, N, lambda, kind}, lambda), 1e-15, 400000);
            EXPECT_LE(norm2(minus(x, ref.x)), 3 * tol) << step;
        }
    }
}

// An outer method whose input has settled keeps calling with a pass cap
// and an accuracy it cannot reach: the capped calls must add up to one
// accelerated run (the momentum goes on from call to call), so that 20
// calls of 10 iterations come as close to the certified point as one call
// of 200 iterations (restarting the momentum at every call leaves it
// orders of magnitude further off).
TEST(TV2Dual, CappedCallsOnASettledInputAddUpToOneRun) {
    for (GridTv kind : {GridTv::Isotropic, GridTv::Anisotropic}) {
        SCOPED_TRACE(kindName(kind));
        const int M = 12, N = 10;
        const double lambda = 0.3;
        const Vec y = tvtest::randomVector(M * N, 7, 1.0);
        const tvtest::Reference ref = tvtest::solveDual(y, problemFor({M, N, lambda, kind}, lambda), 1e-13, 100000);
        TV2DualSolver capped(M, N, kind);
        Vec x(y.size());
        for (int call = 0; call < 20; ++call) capped.solve(y.data(), lambda, x.data(), 1e-300, 10);
        const double cappedError = norm2(minus(x, ref.x));
        TV2DualSolver once(M, N, kind);
        Vec xo(y.size());
        once.solve(y.data(), lambda, xo.data(), 1e-300, 200);
        const double onceError = norm2(minus(xo, ref.x));
        EXPECT_LE(cappedError, 2 * onceError + 1e-12);
    }
}

TEST(TV2Dual, EdgeSizesAndZeroWeight) {
    const Vec y = tvtest::randomVector(7, 5, 1.0);
    Vec x(7);
    // No interior point: the isotropic sum is 0 and the point stays.
    TV2DualSolver row(1, 7, GridTv::Isotropic);
    row.solve(y.data(), 0.5, x.data(), 0, 1000);
    EXPECT_EQ(x, y);
    // One row of the anisotropic sum is the 1-D problem.
    TV2DualSolver line(1, 7, GridTv::Anisotropic);
    Vec want(7);
    TV1_directSolve(y.data(), 7, 0.3, want.data());
    line.solve(y.data(), 0.3, x.data(), 1e-12, 100000);
    EXPECT_LT(tvtest::maxAbsDiff(x, want), 1e-10);
    // lambda = 0 returns the input; y and x may be one array.
    TV2DualSolver grid(7, 1, GridTv::Anisotropic);
    Vec inPlace = y;
    grid.solve(inPlace.data(), 0.0, inPlace.data(), 0, 1000);
    EXPECT_EQ(inPlace, y);
    grid.solve(inPlace.data(), 0.3, inPlace.data(), 1e-12, 100000);
    EXPECT_LT(tvtest::maxAbsDiff(inPlace, want), 1e-10);
}

}  // namespace
