// The scale of the costs does not change the answer.  min s·(x0 + 2x1)
// s.t. x0 + x1 ≥ 1, x ≥ 0 has the optimum x = (1, 0), f* = s, for every
// s > 0; at s = 1e-6 the solve used to stop at (0.53, 0.47), and below 1e-8
// the costs were ignored altogether, because the stop tests are partly
// absolute.  The same holds for a QP scaled by s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/solve_suite/SuiteSolve.h"

namespace {

constexpr int32_t kSuccess = 1;

suite::Instance scaledLp(double s) {
    suite::Instance in;
    in.family = "cost_scale";
    in.addBlock("x", 2);
    in.q = {s, 2.0 * s};
    suite::RowGroup& g = in.addGroup("cover", 1, suite::RowKind::Lower);
    g.a.add(0, 0, 1.0);
    g.a.add(0, 1, 1.0);
    g.l[0] = 1.0;
    in.addBounds("nonneg", 0, 0.0, suite::kInf);
    return in;
}

// min s·(½‖x‖² - x0 - 3x1) s.t. x0 + x1 ≤ 1, x ≥ 0: the projection of
// (1, 3) onto the simplex-like set, x* = (0, 1), f* = s·(½ - 3).
suite::Instance scaledQp(double s) {
    suite::Instance in;
    in.family = "cost_scale_qp";
    in.addBlock("x", 2);
    in.p.add(0, 0, s);
    in.p.add(1, 1, s);
    in.q = {-s, -3.0 * s};
    suite::RowGroup& g = in.addGroup("budget", 1, suite::RowKind::Upper);
    g.a.add(0, 0, 1.0);
    g.a.add(0, 1, 1.0);
    g.u[0] = 1.0;
    in.addBounds("nonneg", 0, 0.0, suite::kInf);
    return in;
}

const std::vector<double> kScales = {1e-8, 1e-6, 1e-4, 1e-2, 1.0, 1e2, 1e4, 1e6, 1e8};

struct Model {
    const char* name;
    suite::Instance (*build)(double);
    std::vector<double> xStar;
    double unitOptimum;  // f* at s = 1
};

TEST(CostScaleSolve, EveryCostScaleGivesTheSamePointAndTheScaledObjective) {
    const std::vector<Model> models = {{"lp", scaledLp, {1.0, 0.0}, 1.0}, {"qp", scaledQp, {0.0, 1.0}, -2.5}};
    for (const Model& m : models)
        for (double s : kScales) {
            SCOPED_TRACE(std::string(m.name) + " s=" + std::to_string(s));
            const suite::SolveResult r = suite::solve(m.build(s), {"1e-6", 1e-6});
            ASSERT_EQ(r.code, 0) << r.message;
            ASSERT_EQ(r.status, kSuccess) << r.statusName;
            ASSERT_EQ(r.x.size(), 2u);
            EXPECT_NEAR(r.x[0], m.xStar[0], 1e-4);
            EXPECT_NEAR(r.x[1], m.xStar[1], 1e-4);
            const double fStar = s * m.unitOptimum;
            EXPECT_NEAR(r.objective, fStar, 1e-4 * std::max(std::abs(fStar), 1e-12));
            EXPECT_NEAR(r.reported, fStar, 1e-4 * std::max(std::abs(fStar), 1e-12));
        }
}

}  // namespace
