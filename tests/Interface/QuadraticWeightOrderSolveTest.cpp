// Weighted squares of a rearranged variable solved end to end through the
// exported interface: a weight multiplies the element of the expression it
// stands beside, so a transpose, reshape or slice between the variable and
// the weight moves which element of the variable the weight reaches.
//
// Every model is min 1/2 ||X - C||^2 + sum_i w_i x_i^2 with the weight w_i of
// each element of X worked out here from the layout; each element is least
// at x = c / (1 + 2 w), where it is c^2 w / (1 + 2 w).
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kFunSquare = 109;
constexpr double kTol = 1e-4;

// X is a 2 x 3 variable, row-major.
const std::vector<double> kC = {1.5, -2.0, 0.3, 3.0, -0.4, 2.5};
// A 3 x 2 weight: element (i, j) stands beside X.T(i, j) = X(j, i).
const std::vector<double> kW32 = {0.5, 1.0, 2.0, 0.25, 3.0, 0.1};
const std::vector<double> kT = {1, 2, 3, 4, 5, 6};

// The weight of X(j, i) when a 3 x 2 weight stands beside X.T.
std::vector<double> transposedWeights(const std::vector<double>& w) {
    std::vector<double> out(6);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) out[static_cast<std::size_t>(j * 3 + i)] = w[static_cast<std::size_t>(i * 2 + j)];
    return out;
}

struct Case {
    const char* what;
    std::vector<double> c;
    // The penalty term built on the variable x.
    std::function<int32_t(SolveModel&, int32_t)> penalty;
    std::vector<double> weights;  // of each element of X, row-major
};

int32_t transposed(SolveModel& s, int32_t x) {
    int32_t t = -1;
    EXPECT_EQ(zorv_add_expr_trans(s.m, x, ZORV_KIND_V, &t), 0);
    return t;
}

int32_t reshaped(SolveModel& s, int32_t ref, int32_t kind, std::vector<int32_t> dims) {
    int32_t r = -1;
    EXPECT_EQ(zorv_add_expr_reshape(s.m, ref, kind, static_cast<int32_t>(dims.size()), dims.data(), &r), 0);
    return r;
}

int32_t sliced(SolveModel& s, int32_t x, std::vector<int32_t> starts, std::vector<int32_t> stops) {
    const std::vector<int32_t> steps(starts.size(), 1);
    int32_t r = -1;
    EXPECT_EQ(zorv_add_expr_slice(s.m, x, ZORV_KIND_V, static_cast<int32_t>(starts.size()), starts.data(), stops.data(),
                                  steps.data(), &r),
              0);
    return r;
}

// sum(w .* (v .* v)) for v an expression of the variable.
int32_t weightedSelfProduct(SolveModel& s, int32_t w, int32_t v) {
    return s.sum(s.mul(w, ZORV_KIND_D, s.mul(v, ZORV_KIND_E, v, ZORV_KIND_E), ZORV_KIND_E), ZORV_KIND_E);
}

// sum(v .* (g .* v)) for v the second row of the variable.
int32_t rowWeightedInside(SolveModel& s, int32_t x, std::vector<int32_t> gDims) {
    const int32_t row = sliced(s, x, {1, 0}, {-1, 3});
    const int32_t inner = s.mul(s.dense(gDims, {10, 20, 30}), ZORV_KIND_D, row, ZORV_KIND_E);
    return s.sum(s.mul(row, ZORV_KIND_E, inner, ZORV_KIND_E), ZORV_KIND_E);
}

std::vector<Case> cases() {
    const std::vector<double> wt = transposedWeights(kW32);
    const std::vector<double> rowWeights = {0, 0, 0, 10, 20, 30};
    return {
        {"sum(W .* square(X.T))", kC,
         [](SolveModel& s, int32_t x) {
             const int32_t sq = s.unary(kFunSquare, transposed(s, x), ZORV_KIND_E);
             return s.sum(s.mul(s.dense({3, 2}, kW32), ZORV_KIND_D, sq, ZORV_KIND_E), ZORV_KIND_E);
         },
         wt},
        {"sum(square(X.T) .* W)", kC,
         [](SolveModel& s, int32_t x) {
             const int32_t sq = s.unary(kFunSquare, transposed(s, x), ZORV_KIND_E);
             return s.sum(s.mul(sq, ZORV_KIND_E, s.dense({3, 2}, kW32), ZORV_KIND_D), ZORV_KIND_E);
         },
         wt},
        {"sum(W .* (X.T .* X.T))", kC,
         [](SolveModel& s, int32_t x) { return weightedSelfProduct(s, s.dense({3, 2}, kW32), transposed(s, x)); }, wt},
        {"sum(W .* square(reshape(X, [3, 2])))", kC,
         [](SolveModel& s, int32_t x) {
             const int32_t sq = s.unary(kFunSquare, reshaped(s, x, ZORV_KIND_V, {3, 2}), ZORV_KIND_E);
             return s.sum(s.mul(s.dense({3, 2}, kW32), ZORV_KIND_D, sq, ZORV_KIND_E), ZORV_KIND_E);
         },
         kW32},
        {"sum(w .* square(reshape(X.T, [6])))", kC,
         [](SolveModel& s, int32_t x) {
             const int32_t sq = s.unary(kFunSquare, reshaped(s, transposed(s, x), ZORV_KIND_E, {6}), ZORV_KIND_E);
             return s.sum(s.mul(s.dense({6}, kW32), ZORV_KIND_D, sq, ZORV_KIND_E), ZORV_KIND_E);
         },
         wt},
        {"sum(w .* square(X[:, 1]))", kC,
         [](SolveModel& s, int32_t x) {
             const int32_t sq = s.unary(kFunSquare, sliced(s, x, {0, 1}, {2, -1}), ZORV_KIND_E);
             return s.sum(s.mul(s.dense({2}, {0.5, 2.0}), ZORV_KIND_D, sq, ZORV_KIND_E), ZORV_KIND_E);
         },
         {0, 0.5, 0, 0, 2.0, 0}},
        {"sum(w .* (X[:, 1] .* X[:, 1]))", kC,
         [](SolveModel& s, int32_t x) {
             return weightedSelfProduct(s, s.dense({2}, {0.5, 2.0}), sliced(s, x, {0, 1}, {2, -1}));
         },
         {0, 0.5, 0, 0, 2.0, 0}},
        {"sum(X[1, :] .* (g [3] .* X[1, :]))", kT,
         [](SolveModel& s, int32_t x) { return rowWeightedInside(s, x, {3}); }, rowWeights},
        {"sum(X[1, :] .* (g [1, 3] .* X[1, :]))", kT,
         [](SolveModel& s, int32_t x) { return rowWeightedInside(s, x, {1, 3}); }, rowWeights},
    };
}

TEST(QuadraticWeightOrder, AWeightReachesTheElementOfTheRearrangedVariableItMultiplies) {
    for (const Case& k : cases()) {
        SCOPED_TRACE(k.what);
        SolveModel s;
        const int32_t x = s.var({2, 3});
        const int32_t d = s.sub(x, ZORV_KIND_V, s.dense({2, 3}, k.c), ZORV_KIND_D);
        const int32_t fit = s.mul(s.scalar(0.5), ZORV_KIND_D, s.sum(s.unary(kFunSquare, d, ZORV_KIND_E), ZORV_KIND_E),
                                  ZORV_KIND_E);
        s.objective(s.add(fit, ZORV_KIND_E, k.penalty(s, x), ZORV_KIND_E));
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(r.status, 1) << r.message;
        const std::vector<double> v = s.values(x, 6);
        double optimum = 0.0;
        for (std::size_t i = 0; i < 6; ++i) {
            const double w = k.weights[i], c = k.c[i];
            optimum += c * c * w / (1.0 + 2.0 * w);
            EXPECT_NEAR(v[i], c / (1.0 + 2.0 * w), kTol) << "element " << i;
        }
        EXPECT_NEAR(r.objective, optimum, kTol);
    }
}

}  // namespace
