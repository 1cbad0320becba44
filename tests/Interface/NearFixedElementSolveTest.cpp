// An element pinned to one value, or to an interval narrower than the
// solver's tolerances, while it stays coupled to a free element through a
// quadratic: min (x0 + x1)^2 + x1 with 1 <= x0 <= 1 + w.  For fixed x0 the
// best x1 is -x0 - 1/2 and the value -x0 - 1/4, so the optimum is at
// x0 = 1 + w with the value -5/4 - w.  The pin is stated as two scalar
// constraints, as two single-entry rows of one matrix constraint, and as a
// nonneg attribute with one upper bound on a shift of x0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace near_fixed_element {

constexpr int32_t kFunSquare = 109;
constexpr int32_t kNonneg = 1;
constexpr double kTol = 1e-4;

enum class Pin { ScalarConstraints, SingleEntryRows, SlicedElement, AttributeAndBound, Equality };

const char* pinName(Pin p) {
    switch (p) {
        case Pin::ScalarConstraints:
            return "two scalar constraints";
        case Pin::SingleEntryRows:
            return "two single-entry rows of one matrix constraint";
        case Pin::SlicedElement:
            return "two constraints on the slice x[0] of a vector";
        case Pin::AttributeAndBound:
            return "nonneg attribute and an upper bound";
        case Pin::Equality:
            return "one equality";
    }
    return "";
}

struct Outcome {
    SolveModel::Result r;
    double x0 = NAN, x1 = NAN;
};

// Builds and solves the model with x0 pinned to [1, 1 + w].
Outcome solvePinned(Pin pin, double w) {
    const int32_t V = ZORV_KIND_V, D = ZORV_KIND_D, E = ZORV_KIND_E;
    SolveModel s;
    Outcome o;
    if (pin == Pin::SingleEntryRows || pin == Pin::SlicedElement) {
        // x = (x0, x1)
        const int32_t x = s.var({2});
        const int32_t total = s.sum(x, V);
        const int32_t sq = s.unary(kFunSquare, total, E);
        const int32_t lin = s.matmul(s.dense({1, 2}, {0.0, 1.0}), D, x, V);
        s.objective(s.add(sq, E, s.sum(lin, E), E));
        if (pin == Pin::SingleEntryRows) {
            // [1 0; -1 0] x <= [1 + w; -1]
            const int32_t rows = s.matmul(s.dense({2, 2}, {1.0, 0.0, -1.0, 0.0}), D, x, V);
            s.constr(rows, E, ZORV_LE, s.dense({2}, {1.0 + w, -1.0}), D);
        } else {
            const int32_t start = 0, stop = 1, step = 1;
            int32_t first = -1;
            EXPECT_EQ(zorv_add_expr_slice(s.m, x, V, 1, &start, &stop, &step, &first), 0);
            s.constr(first, E, ZORV_GE, s.scalar(1.0), D);
            s.constr(first, E, ZORV_LE, s.scalar(1.0 + w), D);
        }
        o.r = s.optimize();
        if (o.r.status == 1 || o.r.status == 4 || o.r.status == 5) {
            const std::vector<double> v = s.values(x, 2);
            o.x0 = v[0];
            o.x1 = v[1];
        }
        return o;
    }
    const int32_t attr = pin == Pin::AttributeAndBound ? kNonneg : 0;
    int32_t y = -1;
    EXPECT_EQ(zorv_add_var(s.m, 0, nullptr, nullptr, attr, &y), 0);
    const int32_t x1 = s.var();
    // With the attribute the pinned element is y = x0 - 1 in [0, w].
    const int32_t x0 = pin == Pin::AttributeAndBound ? s.add(y, V, s.scalar(1.0), D) : y;
    const int32_t x0Kind = pin == Pin::AttributeAndBound ? E : V;
    const int32_t sq = s.unary(kFunSquare, s.add(x0, x0Kind, x1, V), E);
    s.objective(s.add(sq, E, x1, V));
    switch (pin) {
        case Pin::ScalarConstraints:
            s.constr(y, V, ZORV_GE, s.scalar(1.0), D);
            s.constr(y, V, ZORV_LE, s.scalar(1.0 + w), D);
            break;
        case Pin::AttributeAndBound:
            s.constr(y, V, ZORV_LE, s.scalar(w), D);
            break;
        case Pin::Equality:
            s.constr(y, V, ZORV_EQ, s.scalar(1.0), D);
            break;
        case Pin::SingleEntryRows:
        case Pin::SlicedElement:
            break;
    }
    o.r = s.optimize();
    if (o.r.status == 1 || o.r.status == 4 || o.r.status == 5) {
        o.x0 = s.values(y, 1)[0] + (pin == Pin::AttributeAndBound ? 1.0 : 0.0);
        o.x1 = s.values(x1, 1)[0];
    }
    return o;
}

TEST(NearFixedElementSolve, APinnedElementInACoupledQuadraticSolvesToItsOptimum) {
    struct Case {
        Pin pin;
        double w;
    };
    std::vector<Case> cases = {{Pin::Equality, 0.0}};
    for (Pin pin : {Pin::ScalarConstraints, Pin::SingleEntryRows, Pin::SlicedElement, Pin::AttributeAndBound})
        for (double w : {0.0, 1e-12, 1e-10, 1e-8, 1e-6}) cases.push_back({pin, w});
    for (const Case& c : cases) {
        char w[32];
        std::snprintf(w, sizeof w, ", w = %g", c.w);
        SCOPED_TRACE(std::string(pinName(c.pin)) + w);
        const Outcome o = solvePinned(c.pin, c.w);
        EXPECT_EQ(o.r.code, 0) << o.r.message;
        EXPECT_EQ(o.r.status, 1) << o.r.message;
        if (o.r.status != 1) continue;
        // The bounds hold exactly at the point handed back.
        EXPECT_GE(o.x0, 1.0);
        EXPECT_LE(o.x0, 1.0 + c.w);
        EXPECT_NEAR(o.x1, -o.x0 - 0.5, kTol);
        EXPECT_NEAR(o.r.objective, -1.25 - c.w, kTol);
        // The value reported is the objective at the returned point.
        const double at = (o.x0 + o.x1) * (o.x0 + o.x1) + o.x1;
        EXPECT_NEAR(o.r.objective, at, 1e-9 * (1.0 + std::fabs(at)));
    }
}

}  // namespace near_fixed_element
