// The objective attributes of a presolve verdict are the verdict's own
// infinity, not the objective evaluated at the zeros left in the slots.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "tests/Interface/VerdictTestSupport.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(VerdictObjective, PresolveVerdictsReportTheirInfinityThroughTheAttributes) {
    struct Case {
        const char* what;
        BuildOnVariable build;
        int32_t status;
        double objective;
        const char* line;  // on stdout or stderr
    };
    // The sign follows minimisation: no lower bound gives -inf, no feasible point gives +inf. At x
    // = 0 these objectives are finite, for instance sum(0) - 5 = -5 in the second row, so a figure
    // evaluated at the zeros cannot be mistaken for the verdict's own.
    const Case cases[] = {
        {"min sum(x) over free x",
         [](SolveModel& s, int32_t x) { s.objective(s.sum(x, ZORV_KIND_V)); }, 3, -kInf,
         "Unbounded Detected"},
        {"min sum(x) - 5 over x <= 1",
         [](SolveModel& s, int32_t x) {
             s.constr(x, ZORV_KIND_V, ZORV_LE, s.scalar(1.0), ZORV_KIND_D);
             s.objective(s.sub(s.sum(x, ZORV_KIND_V), ZORV_KIND_E, s.scalar(5.0), ZORV_KIND_D));
         },
         3, -kInf, "Unbounded Detected"},
        {"x >= 1 and x <= 0",
         [](SolveModel& s, int32_t x) {
             s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(1.0), ZORV_KIND_D);
             s.constr(x, ZORV_KIND_V, ZORV_LE, s.scalar(0.0), ZORV_KIND_D);
             s.objective(s.sum(x, ZORV_KIND_V));
         },
         2, kInf, "Infeasible Detected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SolveModel s;
        const SolveModel::Result r = solveBuiltOn(s, {2}, c.build);
        expectVerdict(r, c.status, c.line, VerdictLineOn::EitherStream);
        // Exact equality lets equal infinities match; a tolerance check would subtract them and
        // get NaN, which fails.
        EXPECT_EQ(r.objective, c.objective);
        // Both start at a finite 0, so a read that leaves its slot untouched fails the infinite
        // comparison as well as the return code check.
        double dual = 0, primal = 0;
        EXPECT_EQ(zorv_get_double_attr(s.m, "dualobjval", &dual), 0);
        EXPECT_EQ(dual, c.objective);
        EXPECT_EQ(zorv_get_double_attr(s.m, "primalobjval", &primal), 0);
        EXPECT_EQ(primal, c.objective);
    }
}

}  // namespace
