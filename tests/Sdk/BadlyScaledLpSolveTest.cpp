// A small linear programme whose rows span six decades, in the shape of the
// constrained least-squares duals of the classic test sets: a few
// variables on the unit simplex and many inequality rows of very different
// sizes.  Its optimum is known by construction (a vertex, with positive
// multipliers on the rows that meet there), so the test judges the
// returned point against it and against the model's own rows, recomputed
// here, with the coupling equilibration on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Sdk/zorv.h"
#include "tests/Sdk/ToleranceSolveSupport.h"

namespace {

constexpr int kVars = 8;
constexpr int kRows = 120;

// minimise cᵀx  subject to  A x ≥ b,  Σ x = 1,  x ≥ 0.
struct Lp {
    std::vector<double> a;  // kRows x kVars, row-major
    std::vector<double> b, c, optimum;
    double fStar = 0.0;
};

double entry(int i, int j) { return std::sin(0.7 + 1.3 * i + 2.9 * j + 0.01 * i * j); }

// Row i is multiplied by 10^(-3 .. 3).  The first kVars - 1 rows meet at
// x*, where the simplex row is the kVars-th active constraint; the others
// keep a slack of a fifth of their row's size.  c = Σ λ_i a_i + μ·1 with
// λ_i > 0 in the caller's units, so x* is the unique optimum.
Lp makeLp() {
    Lp lp;
    double sum = 0.0;
    for (int j = 0; j < kVars; ++j) {
        lp.optimum.push_back(1.0 + 0.5 * std::cos(3.0 * j));
        sum += lp.optimum.back();
    }
    for (double& v : lp.optimum) v /= sum;
    lp.c.assign(kVars, 0.3);
    for (int i = 0; i < kRows; ++i) {
        const double size = std::pow(10.0, -3.0 + 6.0 * ((5 * i) % 13) / 12.0);
        double ax = 0.0, rowSize = 0.0;
        for (int j = 0; j < kVars; ++j) {
            const double v = size * entry(i, j);
            lp.a.push_back(v);
            ax += v * lp.optimum[j];
            rowSize = std::max(rowSize, std::abs(v));
        }
        const bool active = i < kVars - 1;
        lp.b.push_back(active ? ax : ax - 0.2 * rowSize);
        if (active) {
            const double lambda = (1.0 + 0.25 * i) / size;
            for (int j = 0; j < kVars; ++j) lp.c[j] += lambda * lp.a[static_cast<size_t>(i * kVars + j)];
        }
    }
    for (int j = 0; j < kVars; ++j) lp.fStar += lp.c[j] * lp.optimum[j];
    return lp;
}

template <class Call>
int32_t made(Call call) {
    int32_t index = -1;
    EXPECT_EQ(call(&index), 0);
    return index;
}

using Outcome = sdk_test::ToleranceOutcome;

Outcome solve(const Lp& lp, bool equilibrate, double eps) {
    ApiModel* m = nullptr;
    EXPECT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
    const int32_t n = kVars, rows = kRows, dimsA[2] = {kRows, kVars};
    const std::vector<double> ones(kVars, 1.0);
    const double one = 1.0, nothing = 0.0;
    const int32_t x = made([&](int32_t* i) { return zorv_add_var(m, 1, &n, "x", 0, i); });
    const int32_t c = made([&](int32_t* i) { return zorv_add_dense(m, 1, &n, lp.c.data(), i); });
    const int32_t A = made([&](int32_t* i) { return zorv_add_dense(m, 2, dimsA, lp.a.data(), i); });
    const int32_t b = made([&](int32_t* i) { return zorv_add_dense(m, 1, &rows, lp.b.data(), i); });
    const int32_t e = made([&](int32_t* i) { return zorv_add_dense(m, 1, &n, ones.data(), i); });
    const int32_t unit = made([&](int32_t* i) { return zorv_add_dense(m, 0, nullptr, &one, i); });
    const int32_t zero = made([&](int32_t* i) { return zorv_add_dense(m, 0, nullptr, &nothing, i); });
    const int32_t obj = made([&](int32_t* i) { return zorv_add_expr_matmul(m, c, ZORV_KIND_D, x, ZORV_KIND_V, i); });
    EXPECT_EQ(zorv_set_objective(m, obj), 0);
    zorv_set_minsense(m, 1);
    const int32_t ax = made([&](int32_t* i) { return zorv_add_expr_matmul(m, A, ZORV_KIND_D, x, ZORV_KIND_V, i); });
    made([&](int32_t* i) { return zorv_add_constr(m, ax, ZORV_KIND_E, ZORV_GE, b, ZORV_KIND_D, i); });
    const int32_t total = made([&](int32_t* i) { return zorv_add_expr_matmul(m, e, ZORV_KIND_D, x, ZORV_KIND_V, i); });
    made([&](int32_t* i) { return zorv_add_constr(m, total, ZORV_KIND_E, ZORV_EQ, unit, ZORV_KIND_D, i); });
    made([&](int32_t* i) { return zorv_add_constr(m, x, ZORV_KIND_V, ZORV_GE, zero, ZORV_KIND_D, i); });

    return sdk_test::solveAtTolerance(m, x, kVars, equilibrate ? sdk_test::Equilibration::kOn : sdk_test::Equilibration::kOff,
                                      100000, eps);
}

struct Case {
    const char* name;
    bool equilibrate;
    double eps;
    // Without the step the iteration's own residuals settle while the
    // caller's rows are still off, so the run ends at its limit; when a run
    // reports a success, its answer must be the vertex all the same.
    bool mustSucceed;
};

const Case kCases[] = {
    {"Plain1e3", false, 1e-3, false},
    {"Equilibrated1e3", true, 1e-3, true},
    {"Plain1e6", false, 1e-6, false},
    {"Equilibrated1e6", true, 1e-6, false},
};

class BadlyScaledLpSolve : public testing::TestWithParam<Case> {};

TEST_P(BadlyScaledLpSolve, ReachesTheVertexItWasBuiltAround) {
    const Case& k = GetParam();
    const Lp lp = makeLp();
    const Outcome got = solve(lp, k.equilibrate, k.eps);
    if (k.mustSucceed) { ASSERT_EQ(got.status, 1); }
    if (got.status != 1) return;
    ASSERT_EQ(got.x.size(), static_cast<size_t>(kVars));
    double f = 0.0, total = 0.0;
    for (int j = 0; j < kVars; ++j) {
        f += lp.c[j] * got.x[j];
        total += got.x[j];
        EXPECT_GE(got.x[j], -10.0 * k.eps) << "element " << j;
    }
    EXPECT_LE(std::abs(f - lp.fStar), 10.0 * k.eps * std::max(1.0, std::abs(lp.fStar)))
        << "objective " << f << " against " << lp.fStar;
    EXPECT_NEAR(total, 1.0, 10.0 * k.eps);
    // Every row within ten times the tolerance a caller's row is held to:
    // eps + eps·max(|aᵢx|, |bᵢ|).
    for (int i = 0; i < kRows; ++i) {
        double ax = 0.0;
        for (int j = 0; j < kVars; ++j) ax += lp.a[static_cast<size_t>(i * kVars + j)] * got.x[j];
        EXPECT_LE(lp.b[i] - ax, 10.0 * k.eps * (1.0 + std::max(std::abs(ax), std::abs(lp.b[i])))) << "row " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(DualLikeRows, BadlyScaledLpSolve, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
