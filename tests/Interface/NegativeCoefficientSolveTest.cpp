// Element functions with a negative coefficient solved through the exports:
//     coef * sum(f(x)) + sum((x - v)^2) / (2t),
// a model that need not be convex.  The solve may end at a local minimum,
// but at a minimum: the returned point is no worse than its neighbours, and
// "objval" is the model's value there.  Where the model falls without bound
// the solve ends unbounded.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct NegativeCase {
    const char* what;
    int32_t id;
    double second;  // the constant second operand, NaN for none
    double coef, t, v;
    std::function<double(double)> f;  // the element function, written out here
};

double logistic(double u) { return u > 0 ? u + std::log1p(std::exp(-u)) : std::log1p(std::exp(u)); }
double huber(double u) { return std::fabs(u) <= 1 ? 0.5 * u * u : std::fabs(u) - 0.5; }
double xLogX(double u) { return u > 0 ? u * std::log(u) : (u == 0 ? 0.0 : kInf); }

class NegativeModel : public SolveModel {
public:
    int32_t build(const NegativeCase& c) {
        const int32_t x = var({1});
        int32_t f = -1;
        if (std::isnan(c.second)) f = unary(c.id, x, ZORV_KIND_V);
        else EXPECT_EQ(zorv_add_binary_fun(m, c.id, x, ZORV_KIND_V, scalar(c.second), ZORV_KIND_D, &f), 0);
        const int32_t scaled = mul(scalar(c.coef), ZORV_KIND_D, sum(f, ZORV_KIND_E), ZORV_KIND_E);
        const int32_t diff = sub(x, ZORV_KIND_V, dense({1}, {c.v}), ZORV_KIND_D);
        const int32_t quad =
            mul(scalar(0.5 / c.t), ZORV_KIND_D, sum(unary(109, diff, ZORV_KIND_E), ZORV_KIND_E), ZORV_KIND_E);
        objective(add(scaled, ZORV_KIND_E, quad, ZORV_KIND_E));
        return x;
    }
};

// The element problems whose minimisers stopped at a local maximum: the
// solve used to stay where it started (the per-element steps left every
// element with a negative coefficient unchanged).
TEST(NegativeCoefficientSolve, EndsAtAMinimumOfTheModel) {
    const NegativeCase cases[] = {
        {"-huber", 205, 1.0, -1.0, 2.0, 0.2, huber},
        {"-logistic", 204, 1.0, -1.0, 8.0, 0.0, logistic},
        {"-2 entropy", 106, NAN, -2.0, 1.0, 0.5, xLogX},
    };
    for (const NegativeCase& c : cases) {
        SCOPED_TRACE(c.what);
        NegativeModel model;
        const int32_t x = model.build(c);
        const SolveModel::Result r = model.optimize();
        EXPECT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(r.status, 1) << r.message;
        const double u = model.values(x, 1)[0];
        // Outside the function's domain the model has no value at all.
        auto F = [&](double w) {
            const double fw = c.f(w);
            return std::isinf(fw) ? kInf : c.coef * fw + (w - c.v) * (w - c.v) / (2 * c.t);
        };
        EXPECT_NEAR(r.objective, F(u), 1e-6 * (1 + std::fabs(F(u))));
        for (double h : {1e-1, 1e-2, 1e-3}) {
            EXPECT_LE(F(u), F(u + h) + 1e-7) << "at " << u << " +" << h;
            EXPECT_LE(F(u), F(u - h) + 1e-7) << "at " << u << " -" << h;
        }
    }
}

// -exp(x) + (x - 1)^2 / 2 falls without bound: no minimum, no success.
TEST(NegativeCoefficientSolve, AModelThatFallsWithoutBoundEndsUnbounded) {
    NegativeModel model;
    model.build({"-exp", 102, NAN, -1.0, 1.0, 1.0, nullptr});
    const SolveModel::Result r = model.optimize();
    EXPECT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.status, 3) << r.message;
}

}  // namespace
