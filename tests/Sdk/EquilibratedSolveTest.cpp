// A badly scaled QP and LP (rows and columns over eight decades) against the
// same model scaled by hand, with the coupling equilibration of the
// decomposition solver on and off: the same answer in the caller's units,
// and a returned point whose own rows, recomputed from the model's data,
// meet the tolerance the solve was asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Sdk/zorv.h"
#include "tests/Sdk/ToleranceSolveSupport.h"

namespace {

constexpr int kVars = 6;
constexpr int kRows = 4;
constexpr double kEps = 1e-7;

// minimise ½ Σ p_j x_j² + qᵀx  subject to  A x ≤ u,  0 ≤ x ≤ ub.
struct Problem {
    std::vector<double> a;  // kRows x kVars, row-major
    std::vector<double> u, p, q, ub;
};

// The hand-scaled model times row factors r and column factors c: the
// model in y = x / c with rows multiplied by r, so its optimum is y* = x*/c
// with the same objective.  r = c = 1 gives the model as scaled by hand.
Problem makeProblem(bool quadratic, bool badlyScaled) {
    Problem pr;
    std::vector<double> r(kRows, 1.0), c(kVars, 1.0);
    if (badlyScaled) {
        for (int i = 0; i < kRows; ++i) r[i] = std::pow(10.0, 4.0 - 8.0 * i / (kRows - 1));
        for (int j = 0; j < kVars; ++j) c[j] = std::pow(10.0, -4.0 + 8.0 * ((3 * j) % kVars) / (kVars - 1));
    }
    for (int i = 0; i < kRows; ++i) {
        double atHalf = 0.0;
        for (int j = 0; j < kVars; ++j) {
            const double entry = std::sin(1.0 + 3 * i + 7 * j);
            pr.a.push_back(r[i] * entry * c[j]);
            atHalf += 0.5 * entry;
        }
        pr.u.push_back(r[i] * (atHalf + 0.5));
    }
    for (int j = 0; j < kVars; ++j) {
        pr.q.push_back(c[j] * std::cos(2.0 * j + 1.0));
        pr.p.push_back(quadratic ? c[j] * c[j] * (1.0 + 0.5 * std::sin(j)) : 0.0);
        pr.ub.push_back(1.0 / c[j]);
    }
    return pr;
}

double objective(const Problem& pr, const std::vector<double>& x) {
    double f = 0.0;
    for (int j = 0; j < kVars; ++j) f += 0.5 * pr.p[j] * x[j] * x[j] + pr.q[j] * x[j];
    return f;
}

// Every row and bound within its own share of the tolerance, in the units
// of its own data: 10·(eps·Σ|a_ij| + eps·max(Σ|a_ij x_j|, |u_i|)).
void expectRowsHold(const Problem& pr, const std::vector<double>& x, const std::string& label) {
    for (int i = 0; i < kRows; ++i) {
        double ax = 0.0, sumAbs = 0.0, sumAbsAx = 0.0;
        for (int j = 0; j < kVars; ++j) {
            const double a = pr.a[static_cast<size_t>(i * kVars + j)];
            ax += a * x[j];
            sumAbs += std::abs(a);
            sumAbsAx += std::abs(a * x[j]);
        }
        const double tol = 10.0 * (kEps * sumAbs + kEps * std::max(sumAbsAx, std::abs(pr.u[i])));
        EXPECT_LE(ax - pr.u[i], tol) << label << ": row " << i;
    }
    for (int j = 0; j < kVars; ++j) {
        const double tol = 10.0 * (kEps + kEps * pr.ub[j]);
        EXPECT_GE(x[j], -tol) << label << ": lower bound " << j;
        EXPECT_LE(x[j] - pr.ub[j], tol) << label << ": upper bound " << j;
    }
}

using Outcome = sdk_test::ToleranceOutcome;

// How a solve sets the equilibration option: off, on, or left at its
// default.
using Switch = sdk_test::Equilibration;

// The index an export hands back, after checking that it accepted.
template <class Call>
int32_t made(Call call) {
    int32_t index = -1;
    EXPECT_EQ(call(&index), 0);
    return index;
}

// The model through the exports, solved with the equilibration switched as
// asked.
Outcome solve(const Problem& pr, Switch equilibrate) {
    ApiModel* m = nullptr;
    EXPECT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
    const int32_t n = kVars, rows = kRows, dimsA[2] = {kRows, kVars}, dimsP[2] = {kVars, kVars};
    std::vector<double> halfP(static_cast<size_t>(kVars * kVars), 0.0);
    for (int j = 0; j < kVars; ++j) halfP[static_cast<size_t>(j * kVars + j)] = 0.5 * pr.p[j];
    const double nothing = 0.0;
    const int32_t x = made([&](int32_t* i) { return zorv_add_var(m, 1, &n, "x", 0, i); });
    const int32_t P = made([&](int32_t* i) { return zorv_add_dense(m, 2, dimsP, halfP.data(), i); });
    const int32_t q = made([&](int32_t* i) { return zorv_add_dense(m, 1, &n, pr.q.data(), i); });
    const int32_t A = made([&](int32_t* i) { return zorv_add_dense(m, 2, dimsA, pr.a.data(), i); });
    const int32_t u = made([&](int32_t* i) { return zorv_add_dense(m, 1, &rows, pr.u.data(), i); });
    const int32_t zero = made([&](int32_t* i) { return zorv_add_dense(m, 0, nullptr, &nothing, i); });
    const int32_t ub = made([&](int32_t* i) { return zorv_add_dense(m, 1, &n, pr.ub.data(), i); });
    const int32_t px = made([&](int32_t* i) { return zorv_add_expr_matmul(m, P, ZORV_KIND_D, x, ZORV_KIND_V, i); });
    const int32_t quad = made([&](int32_t* i) { return zorv_add_expr_matmul(m, x, ZORV_KIND_V, px, ZORV_KIND_E, i); });
    const int32_t lin = made([&](int32_t* i) { return zorv_add_expr_matmul(m, q, ZORV_KIND_D, x, ZORV_KIND_V, i); });
    const int32_t obj = made([&](int32_t* i) { return zorv_add_expr_add(m, quad, ZORV_KIND_E, lin, ZORV_KIND_E, i); });
    EXPECT_EQ(zorv_set_objective(m, obj), 0);
    zorv_set_minsense(m, 1);
    const int32_t ax = made([&](int32_t* i) { return zorv_add_expr_matmul(m, A, ZORV_KIND_D, x, ZORV_KIND_V, i); });
    made([&](int32_t* i) { return zorv_add_constr(m, ax, ZORV_KIND_E, ZORV_LE, u, ZORV_KIND_D, i); });
    made([&](int32_t* i) { return zorv_add_constr(m, x, ZORV_KIND_V, ZORV_GE, zero, ZORV_KIND_D, i); });
    made([&](int32_t* i) { return zorv_add_constr(m, x, ZORV_KIND_V, ZORV_LE, ub, ZORV_KIND_D, i); });

    return sdk_test::solveAtTolerance(m, x, kVars, equilibrate, 50000, kEps);
}

struct Case {
    const char* name;
    bool quadratic;
    bool badlyScaled;
    bool equilibrate;
    bool mustSucceed;
};

// The badly scaled models without the step run out of iterations (the QP)
// or need forty times as many (the LP); when they report a success, its
// answer must still be the right one.
const Case kCases[] = {
    {"QpByHand", true, false, false, true},      {"QpByHandEquilibrated", true, false, true, true},
    {"QpBadly", true, true, false, false},       {"QpBadlyEquilibrated", true, true, true, true},
    {"LpByHand", false, false, false, true},     {"LpByHandEquilibrated", false, false, true, true},
    {"LpBadly", false, true, false, false},      {"LpBadlyEquilibrated", false, true, true, true},
};

class EquilibratedSolve : public testing::TestWithParam<Case> {};

TEST_P(EquilibratedSolve, ReachesTheAnswerOfTheModelScaledByHand) {
    const Case& c = GetParam();
    const Problem byHand = makeProblem(c.quadratic, false);
    const Outcome reference = solve(byHand, Switch::kOff);
    ASSERT_EQ(reference.status, 1);
    ASSERT_EQ(reference.x.size(), static_cast<size_t>(kVars));
    const double fRef = objective(byHand, reference.x);

    const Problem pr = makeProblem(c.quadratic, c.badlyScaled);
    const Outcome got = solve(pr, c.equilibrate ? Switch::kOn : Switch::kOff);
    if (c.mustSucceed) { ASSERT_EQ(got.status, 1); }
    if (got.status != 1) return;
    ASSERT_EQ(got.x.size(), static_cast<size_t>(kVars));
    const double f = objective(pr, got.x);
    EXPECT_NEAR(f, fRef, 1e-5 * std::max(1.0, std::abs(fRef)));
    // Back in the hand-scaled variables: x = c y with y the returned point
    // (the QP's optimum is unique; the LP's objective says it all).
    const Problem unit = makeProblem(c.quadratic, false);
    for (int j = 0; j < kVars && c.quadratic; ++j) {
        const double x = got.x[j] / pr.ub[j] * unit.ub[j];
        EXPECT_NEAR(x, reference.x[j], 1e-3) << "element " << j;
    }
    expectRowsHold(pr, got.x, c.name);
}

// What the stop test judged is what the caller gets: every row and bound
// of the returned point, recomputed here from the model's data, meets the
// test a success is granted on, abs + rel·max(|aᵢx|, |uᵢ|), with nothing to
// spare beyond rounding.  A scaling not undone exactly on write-back (or a
// stop judged on the scaled rows) shows as rows off by the row factors.
TEST_P(EquilibratedSolve, TheReturnedPointMeetsTheRowTestTheSolveStoppedOn) {
    const Case& c = GetParam();
    const Problem pr = makeProblem(c.quadratic, c.badlyScaled);
    const Outcome got = solve(pr, c.equilibrate ? Switch::kOn : Switch::kOff);
    if (c.mustSucceed) { ASSERT_EQ(got.status, 1); }
    if (got.status != 1) return;
    ASSERT_EQ(got.x.size(), static_cast<size_t>(kVars));
    const auto allowed = [](double side, double bound) {
        return (kEps + kEps * std::max(std::abs(side), std::abs(bound))) * (1.0 + 1e-9);
    };
    for (int i = 0; i < kRows; ++i) {
        double ax = 0.0;
        for (int j = 0; j < kVars; ++j) ax += pr.a[static_cast<size_t>(i * kVars + j)] * got.x[j];
        EXPECT_LE(ax - pr.u[i], allowed(ax, pr.u[i])) << "row " << i;
    }
    for (int j = 0; j < kVars; ++j) {
        EXPECT_GE(got.x[j], -allowed(got.x[j], 0.0)) << "lower bound " << j;
        EXPECT_LE(got.x[j] - pr.ub[j], allowed(got.x[j], pr.ub[j])) << "upper bound " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(ScaledModels, EquilibratedSolve, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Left at its default, the option equilibrates only a badly scaled model:
// a well-scaled one is solved exactly as with the option off (the same
// iterations, the same point to the last bit), a badly scaled one exactly
// as with the option on, and reaches the answer of the model scaled by hand.
struct DefaultCase {
    const char* name;
    bool quadratic;
    bool badlyScaled;
};

const DefaultCase kDefaultCases[] = {
    {"WellScaledQp", true, false},
    {"WellScaledLp", false, false},
    {"BadlyScaledQp", true, true},
    {"BadlyScaledLp", false, true},
};

class EquilibrationByDefault : public testing::TestWithParam<DefaultCase> {};

TEST_P(EquilibrationByDefault, ScalesOnlyABadlyScaledModel) {
    const DefaultCase& c = GetParam();
    const Problem pr = makeProblem(c.quadratic, c.badlyScaled);
    const Outcome byDefault = solve(pr, Switch::kDefault);
    const Outcome same = solve(pr, c.badlyScaled ? Switch::kOn : Switch::kOff);
    const Outcome other = solve(pr, c.badlyScaled ? Switch::kOff : Switch::kOn);
    ASSERT_EQ(byDefault.status, 1);
    ASSERT_EQ(byDefault.x.size(), static_cast<size_t>(kVars));
    EXPECT_EQ(byDefault.iterations, same.iterations);
    EXPECT_EQ(byDefault.x, same.x);
    // The badly scaled model without the step does not reach the success in
    // the same iterations (it runs out of them, or needs many more).
    if (c.badlyScaled) { EXPECT_TRUE(other.status != 1 || other.iterations > 2 * byDefault.iterations); }

    const Problem byHand = makeProblem(c.quadratic, false);
    const Outcome reference = solve(byHand, Switch::kOff);
    ASSERT_EQ(reference.status, 1);
    const double fRef = objective(byHand, reference.x);
    EXPECT_NEAR(objective(pr, byDefault.x), fRef, 1e-5 * std::max(1.0, std::abs(fRef)));
    expectRowsHold(pr, byDefault.x, c.name);
}

INSTANTIATE_TEST_SUITE_P(ScaledModels, EquilibrationByDefault, testing::ValuesIn(kDefaultCases),
                         [](const testing::TestParamInfo<DefaultCase>& info) { return std::string(info.param.name); });

}  // namespace
