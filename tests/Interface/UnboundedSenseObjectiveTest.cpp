// An unbounded run of the decomposition solver reports its objective as
// 1e30 in the caller's sense: -1e30 for a minimisation that falls without
// end and +1e30 for a maximisation that rises without end, whichever way
// the direction runs.  The models fall along the flat direction (1, 1) of
// (x0 - x1)^2, which the presolve passes leave to the solver.
#include <gtest/gtest.h>

#include <string>

#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kUnbounded = 3;
constexpr int32_t kFunSquare = 109;

struct Case {
    const char* name;
    bool minimise;
    double squareWeight;  // the weight of (x0 - x1)^2
    double sumWeight;     // the weight of x0 + x1
    double objective;     // "objval" and the summary's figure
};

TEST(UnboundedSenseObjective, AnUnboundedSolveReportsTheInfiniteFigureInTheCallersSense) {
    const Case cases[] = {
        {"min (x0 - x1)^2 - (x0 + x1), falls along (1, 1)", true, 1.0, -1.0, -1e30},
        {"min (x0 - x1)^2 + (x0 + x1), falls along (-1, -1)", true, 1.0, 1.0, -1e30},
        {"max -(x0 - x1)^2 + (x0 + x1), rises along (1, 1)", false, -1.0, 1.0, 1e30},
        {"max -(x0 - x1)^2 - (x0 + x1), rises along (-1, -1)", false, -1.0, -1.0, 1e30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolveModel s;
        const int32_t x = s.var({2}, "x");
        const int32_t difference = s.matmul(s.dense({2}, {1, -1}), ZORV_KIND_D, x, ZORV_KIND_V);
        const int32_t square = s.mul(s.scalar(c.squareWeight), ZORV_KIND_D,
                                     s.unary(kFunSquare, difference, ZORV_KIND_E), ZORV_KIND_E);
        const int32_t sum = s.matmul(s.dense({2}, {c.sumWeight, c.sumWeight}), ZORV_KIND_D, x, ZORV_KIND_V);
        s.objective(s.add(square, ZORV_KIND_E, sum, ZORV_KIND_E));
        zorv_set_minsense(s.m, c.minimise ? 1 : 0);
        // The closing summary is printed at this level.
        ASSERT_EQ(zorv_set_int_opt(s.m, "solver_verbosity_level", 2), 0);
        const SolveModel::Result r = s.optimize(true);
        ASSERT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(r.status, kUnbounded) << r.out;
        EXPECT_EQ(r.objective, c.objective);
        double dual = 0.0;
        EXPECT_EQ(zorv_get_double_attr(s.m, "dualobjval", &dual), 0);
        EXPECT_EQ(dual, c.objective);
        // The summary's objective line carries the same figure.
        const std::size_t at = r.out.find("Optimal objective:");
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
        EXPECT_NE(line.find(c.objective > 0 ? " 1e+30" : " -1e+30"), std::string::npos) << line;
    }
}

}  // namespace
