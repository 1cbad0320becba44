// A coefficient below the tensor epsilon (2.22e-16) is still a
// coefficient: a constraint whose only coefficients are tiny bounds its
// variables as a scaled copy of itself would.  Only a coefficient that is
// exactly 0 drops a term.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

TEST(TinyCoefficient, ATinyCoefficientBoundsLikeItsScaledCopy) {
    struct Case {
        const char* what;
        double scale;  // the constraint scale * (x0 + x1) >= scale * rhs
        double rhs;
        double optimum;  // of x0 + x1 at the solution
    };
    // min (x0 + 1)^2 + (x1 + 1)^2 s.t. scale * (x0 + x1) >= scale * rhs: on
    // the constraint by symmetry, x0 = x1 = rhs / 2 when rhs > -2.
    const Case cases[] = {
        {"unit scale, rhs 0", 1.0, 0.0, 0.0},
        {"scale 1e-16, rhs 0", 1e-16, 0.0, 0.0},
        {"scale 1e-16, rhs 1", 1e-16, 1.0, 1.0},
        {"scale 1e-20, rhs 1", 1e-20, 1.0, 1.0},
        {"scale 1e-16, rhs -4: inactive", 1e-16, -4.0, -2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SolveModel s;
        const int32_t x = s.var({2});
        const int32_t shifted = s.add(x, ZORV_KIND_V, s.scalar(1.0), ZORV_KIND_D);
        const int32_t sq = s.binary(zorv_add_expr_pow, shifted, ZORV_KIND_E, s.scalar(2.0), ZORV_KIND_D);
        s.objective(s.sum(sq, ZORV_KIND_E));
        const int32_t lhs = s.mul(s.scalar(c.scale), ZORV_KIND_D, s.sum(x, ZORV_KIND_V), ZORV_KIND_E);
        s.constr(lhs, ZORV_KIND_E, ZORV_GE, s.scalar(c.scale * c.rhs), ZORV_KIND_D);
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, ZORV_OKAY) << r.message;
        EXPECT_EQ(r.status, 1);
        const std::vector<double> v = s.values(x, 2);
        EXPECT_NEAR(v[0] + v[1], c.optimum, 1e-3);
        EXPECT_NEAR(v[0], v[1], 1e-3);
    }
}

}  // namespace
