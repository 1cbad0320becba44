// Function operands of different but compatible shapes solved end to end
// through the exported interface: a scalar or a [1, k] row operand
// broadcasts as it does in the tensor kernels, so the model solves to the
// same optimum as with the operand spelled out at the full shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kFunSquare = 109;
constexpr int32_t kFunKLDiv = 206;
constexpr double kTol = 1e-4;

class FunctionOperandShapes : public testing::Test, public SolveModel {};

// sum(kl_div(x, q)) with kl_div(p, q) = p log(p / q): each element is least
// at p = q / e, where it is -q / e.
struct KlCase {
    const char* what;
    int32_t n;                  // elements of x
    std::vector<int32_t> qDims;  // shape of the constant q
    std::vector<double> q;
};

TEST_F(FunctionOperandShapes, TheDivergenceBroadcastsAScalarSecondOperand) {
    const std::vector<KlCase> cases = {
        {"x [3], q 0-d", 3, {}, {0.7}},
        {"x [3], q [1]", 3, {1}, {0.7}},
        {"x [3], q [3]", 3, {3}, {0.7, 0.7, 0.7}},
        {"x [3], q [3] unequal", 3, {3}, {0.5, 1.0, 2.0}},
        {"x [1], q 0-d", 1, {}, {0.7}},
        {"x [1], q [1]", 1, {1}, {0.7}},
        {"x [1], q [1] of 2.5", 1, {1}, {2.5}},
    };
    for (const KlCase& c : cases) {
        SCOPED_TRACE(c.what);
        SolveModel s;
        const int32_t x = s.var({c.n});
        const int32_t count = c.n;
        int32_t kl = -1;
        ASSERT_EQ(zorv_add_binary_fun(s.m, kFunKLDiv, x, ZORV_KIND_V, s.dense(c.qDims, c.q), ZORV_KIND_D, &kl), 0);
        s.objective(s.sum(kl, ZORV_KIND_E));
        const SolveModel::Result r = s.optimize();
        EXPECT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(r.status, 1) << r.message;
        if (r.status != 1) continue;
        const std::vector<double> v = s.values(x, static_cast<std::size_t>(count));
        double optimum = 0.0, atPoint = 0.0;
        for (int32_t i = 0; i < count; ++i) {
            const double qi = c.q.size() == 1 ? c.q[0] : c.q[static_cast<std::size_t>(i)];
            optimum -= qi / std::exp(1.0);
            EXPECT_NEAR(v[static_cast<std::size_t>(i)], qi / std::exp(1.0), kTol) << "element " << i;
            atPoint += v[static_cast<std::size_t>(i)] * std::log(v[static_cast<std::size_t>(i)] / qi);
        }
        EXPECT_NEAR(r.objective, optimum, kTol);
        EXPECT_NEAR(atPoint, optimum, kTol);
    }
}

// minimise sum(w .* abs(u)) + 1/2 sum((u - c)^2): each element is c
// soft-thresholded by its weight, u = sign(c) max(|c| - w, 0).
struct WeightCase {
    const char* what;
    std::vector<int32_t> wDims;
    bool weightFirst;  // w .* abs(u), else abs(u) .* w
};

TEST_F(FunctionOperandShapes, ARowOfWeightsPairsWithAVectorArgumentElementByElement) {
    const std::vector<double> w = {0.5, 1.0, 2.0}, c = {2.0, -0.5, 3.0};
    const std::vector<WeightCase> cases = {
        {"w [3] .* abs(u)", {3}, true},
        {"w [1, 3] .* abs(u)", {1, 3}, true},
        {"abs(u) .* w [1, 3]", {1, 3}, false},
        {"abs(u) .* w [3]", {3}, false},
    };
    std::vector<double> u(3);
    double optimum = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        u[i] = std::copysign(std::max(std::fabs(c[i]) - w[i], 0.0), c[i]);
        optimum += w[i] * std::fabs(u[i]) + 0.5 * (u[i] - c[i]) * (u[i] - c[i]);
    }
    EXPECT_NEAR(optimum, 5.0, 1e-12);
    for (const WeightCase& k : cases) {
        SCOPED_TRACE(k.what);
        SolveModel s;
        const int32_t x = s.var({3});
        const int32_t weights = s.dense(k.wDims, w);
        const int32_t a = s.unary(kFunAbs, x, ZORV_KIND_V);
        const int32_t weighted = k.weightFirst ? s.mul(weights, ZORV_KIND_D, a, ZORV_KIND_E)
                                               : s.mul(a, ZORV_KIND_E, weights, ZORV_KIND_D);
        const int32_t d = s.sub(x, ZORV_KIND_V, s.dense({3}, c), ZORV_KIND_D);
        const int32_t fit = s.mul(s.scalar(0.5), ZORV_KIND_D, s.sum(s.unary(kFunSquare, d, ZORV_KIND_E), ZORV_KIND_E),
                                  ZORV_KIND_E);
        s.objective(s.add(s.sum(weighted, ZORV_KIND_E), ZORV_KIND_E, fit, ZORV_KIND_E));
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(r.status, 1) << r.message;
        const std::vector<double> v = s.values(x, 3);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(v[i], u[i], kTol) << "element " << i;
        EXPECT_NEAR(r.objective, optimum, kTol);
    }
}

}  // namespace
