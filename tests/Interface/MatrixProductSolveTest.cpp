// A constant vector times a row of a matrix variable, solved end to end
// through the exported interface in every way the product can be written:
// each gives the coefficients of the product itself, in the objective and
// in a constraint.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kFunSquare = 109;
constexpr double kTol = 1e-4;

// W is 2 x 3, T = [1 2 3; 4 5 6], g = (10, 20, 30).
const std::vector<double> kT = {1, 2, 3, 4, 5, 6};
const std::vector<double> kG = {10, 20, 30};

// A model over W with the pieces the cases share.
class ProductModel : public SolveModel {
public:
    int32_t slice(int32_t ref, int32_t kind, std::vector<int32_t> starts, std::vector<int32_t> stops) {
        const std::vector<int32_t> steps(starts.size(), 1);
        int32_t e = -1;
        EXPECT_EQ(zorv_add_expr_slice(m, ref, kind, static_cast<int32_t>(starts.size()), starts.data(), stops.data(),
                                      steps.data(), &e),
                  0);
        return e;
    }
    // 1/2 sum((W - T)^2).
    int32_t halfDistance(int32_t w) {
        const int32_t d = sub(w, ZORV_KIND_V, dense({2, 3}, kT), ZORV_KIND_D);
        return mul(scalar(0.5), ZORV_KIND_D, sum(unary(kFunSquare, d, ZORV_KIND_E), ZORV_KIND_E), ZORV_KIND_E);
    }
};

// The ways of writing g . W[1, :] over the model's W and g.
struct Writing {
    const char* what;
    std::function<int32_t(ProductModel&, int32_t w, int32_t g)> build;
};

std::vector<Writing> writings() {
    using S = ProductModel;
    const int32_t V = ZORV_KIND_V, E = ZORV_KIND_E, D = ZORV_KIND_D;
    return {
        {"g @ W[1, :]", [=](S& s, int32_t w, int32_t g) { return s.matmul(g, D, s.slice(w, V, {1, 0}, {-1, 3}), E); }},
        {"W[1, :] @ g", [=](S& s, int32_t w, int32_t g) { return s.matmul(s.slice(w, V, {1, 0}, {-1, 3}), E, g, D); }},
        {"g @ W[1]", [=](S& s, int32_t w, int32_t g) { return s.matmul(g, D, s.slice(w, V, {1}, {-1}), E); }},
        {"sum(g .* W[1, :])",
         [=](S& s, int32_t w, int32_t g) { return s.sum(s.mul(g, D, s.slice(w, V, {1, 0}, {-1, 3}), E), E); }},
        {"g @ W.T[:, 1]", [=](S& s, int32_t w, int32_t g) {
             int32_t t = -1;
             EXPECT_EQ(zorv_add_expr_trans(s.m, w, V, &t), 0);
             return s.matmul(g, D, s.slice(t, E, {0, 1}, {3, -1}), E);
         }},
        {"W[1:2, :] @ g", [=](S& s, int32_t w, int32_t g) {
             return s.sum(s.matmul(s.slice(w, V, {1, 0}, {2, 3}), E, g, D), E);
         }},
        {"g[1, 3] @ W[1, :]", [=](S& s, int32_t w, int32_t) {
             return s.sum(s.matmul(s.dense({1, 3}, kG), D, s.slice(w, V, {1, 0}, {-1, 3}), E), E);
         }},
    };
}

// minimise 1/2 |W - T|^2 + g . W[1, :]: W[1, :] = T[1, :] - g, the value
// 1/2 |g|^2 + g . (T[1, :] - g).
TEST(MatrixProductSolve, TheProductInTheObjectiveWeighsEachElementByItsOwnEntry) {
    for (const Writing& wr : writings()) {
        SCOPED_TRACE(wr.what);
        ProductModel s;
        const int32_t w = s.var({2, 3});
        const int32_t g = s.dense({3}, kG);
        s.objective(s.add(s.halfDistance(w), ZORV_KIND_E, wr.build(s, w, g), ZORV_KIND_E));
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(r.status, 1) << r.message;
        const std::vector<double> v = s.values(w, 6);
        double expected = 0.0;
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(v[k], kT[k], kTol) << "W[0, " << k << "]";
            const double want = kT[3 + k] - kG[k];
            EXPECT_NEAR(v[3 + k], want, kTol) << "W[1, " << k << "]";
            expected += 0.5 * kG[k] * kG[k] + kG[k] * want;
        }
        EXPECT_NEAR(expected, -380.0, 1e-12);
        EXPECT_NEAR(r.objective, expected, kTol * 380.0);
    }
}

// minimise 1/2 |W - T|^2 s.t. g . W[1, :] <= 0: T[1, :] projected onto the
// half-space, W[1, :] = T[1, :] - (g . T[1, :] / |g|^2) g.
TEST(MatrixProductSolve, TheProductInAConstraintWeighsEachElementByItsOwnEntry) {
    double gt = 0.0, gg = 0.0;
    for (std::size_t k = 0; k < 3; ++k) gt += kG[k] * kT[3 + k], gg += kG[k] * kG[k];
    for (const Writing& wr : writings()) {
        SCOPED_TRACE(wr.what);
        ProductModel s;
        const int32_t w = s.var({2, 3});
        const int32_t g = s.dense({3}, kG);
        s.constr(wr.build(s, w, g), ZORV_KIND_E, ZORV_LE, s.scalar(0.0), ZORV_KIND_D);
        s.objective(s.halfDistance(w));
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(r.status, 1) << r.message;
        const std::vector<double> v = s.values(w, 6);
        double product = 0.0, distance = 0.0;
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(v[k], kT[k], kTol) << "W[0, " << k << "]";
            EXPECT_NEAR(v[3 + k], kT[3 + k] - gt / gg * kG[k], kTol) << "W[1, " << k << "]";
            product += kG[k] * v[3 + k];
            distance += 0.5 * (v[k] - kT[k]) * (v[k] - kT[k]) + 0.5 * (v[3 + k] - kT[3 + k]) * (v[3 + k] - kT[3 + k]);
        }
        EXPECT_LE(product, 1e-3);
        EXPECT_NEAR(r.objective, 0.5 * gt * gt / gg, kTol * 40.0);
        EXPECT_NEAR(distance, 0.5 * gt * gt / gg, kTol * 40.0);
    }
}

}  // namespace
