// A success on the Maros–Meszaros problems is their optimum: at the
// thresholds eps of a run, a status of 1 comes with an objective within
// 10·eps·max(1, |f*|) of the reference optimum and no row violated by more
// than 10·eps·max(1, |aᵢx|, |bound|); objval is the objective at the point
// read back.  The references are the collection's published optima.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bench/solve_suite/SuiteSolve.h"
#include "tests/Interface/MarosMeszarosInstances.h"

namespace {

struct Case {
    const char* name;
    double fStar;  // without the constant r
    double eps;
};

// The largest violation of a row relative to max(1, |aᵢx|, |bound|).
double relativeViolation(const suite::Instance& in, const std::vector<double>& x) {
    double worst = 0.0;
    for (const suite::RowGroup& g : in.groups) {
        std::vector<double> ax(static_cast<std::size_t>(g.a.rows), 0.0);
        g.a.multiplyAdd(x, ax);
        for (std::size_t i = 0; i < ax.size(); ++i) {
            const double over = std::max(g.l[i] - ax[i], ax[i] - g.u[i]);
            if (!(over > 0.0)) continue;
            const double bound = ax[i] < g.l[i] ? g.l[i] : g.u[i];
            worst = std::max(worst, over / std::max({1.0, std::abs(ax[i]), std::abs(bound)}));
        }
    }
    return worst;
}

class MarosMeszarosSolve : public ::testing::TestWithParam<Case> {};

TEST_P(MarosMeszarosSolve, ASuccessIsTheOptimumAndObjvalIsTheObjectiveAtThePoint) {
    const Case& c = GetParam();
    const mm::Problem p = mm::load(c.name);
    const suite::SolveResult r = suite::solve(p.instance, {c.name, c.eps}, {6000, 0.0});
    ASSERT_EQ(r.code, 0) << r.message;
    if (!r.x.empty()) {
        EXPECT_NEAR(r.reported, r.objective, 1e-9 * std::max(1.0, std::abs(r.objective)));
    }
    if (r.status != 1) return;
    EXPECT_LE(suite::relativeError(r.objective, c.fStar), 10.0 * c.eps);
    EXPECT_LE(relativeViolation(p.instance, r.x), 10.0 * c.eps);
}

const Case kCases[] = {
    {"HS21", 0.04000000000053678, 1e-3},    {"HS21", 0.04000000000053678, 1e-6},
    {"HS35", -8.888888887149912, 1e-3},     {"HS35", -8.888888887149912, 1e-6},
    {"GENHS28", 0.9271736949331522, 1e-3},  {"GENHS28", 0.9271736949331522, 1e-6},
    {"QAFIRO", -1.5907817938901996, 1e-3},  {"QAFIRO", -1.5907817938901996, 1e-6},
    {"DUALC2", 3551.307692659483, 1e-3},    {"DUALC2", 3551.307692659483, 1e-6},
    {"PRIMALC1", -6155.250829458938, 1e-3}, {"PRIMALC1", -6155.250829458938, 1e-6},
};

// A point that meets the accuracy test is a success, at a tight tolerance
// too: at 1e-6 LISWET4 reaches its optimum (objective to 6e-7, rows to
// 1e-6) in about two thousand iterations, long before its multipliers on
// the inactive rows settle to 1e-6 (they did at 68,400).
TEST(MarosMeszarosConverged, AConvergedPointIsASuccessAtATightTolerance) {
    const double fStar = -714.5158874177405;  // without r
    const mm::Problem p = mm::liswet4();
    for (const double eps : {1e-6}) {
        const suite::SolveResult r = suite::solve(p.instance, {"LISWET4", eps}, {6000, 0.0});
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(r.status, 1) << "eps " << eps << ": " << r.statusName << " after " << r.iterations;
        EXPECT_LE(suite::relativeError(r.objective, fStar), 10.0 * eps) << "eps " << eps;
        EXPECT_LE(relativeViolation(p.instance, r.x), 10.0 * eps) << "eps " << eps;
    }
}

INSTANTIATE_TEST_SUITE_P(Problems, MarosMeszarosSolve, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name) + (info.param.eps > 1e-4 ? "_loose" : "_tight");
                         });

}  // namespace
