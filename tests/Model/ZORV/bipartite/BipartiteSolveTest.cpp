// Whole solves through the driver on small raw models in presolved form,
// each result checked against the model's own data (objective recomputed
// from the returned values, constraints re-evaluated).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <string>

#include "CAS/linear/LinTerm.h"
#include "Model/ZORV/SolveDriver.h"
#include "matrices/Dense.h"
#include "runtime/SolveStatus.h"
#include "tests/Model/ZORV/BipartiteModels.h"

namespace {

using bgtest::addVar;

// A model together with its known answer. optimum[k] belongs to watched[k] and must have as many
// entries as that variable has elements; auxiliary copies and slacks may be left out of both
// lists.
struct Problem {
    kp::RawModel raw;
    std::vector<kp::Var> watched;            // the variables whose optimum we know
    std::vector<std::vector<double>> optimum;  // per watched variable
    double objective = 0.0;
};

// min 0.5 (x - 1)^2 + 0.5 (x - 2)^2, x split into x = z.
Problem twoQuadratics() {
    // With x = z the slope (x - 1) + (x - 2) vanishes at 1.5, where each piece contributes 0.5 *
    // 0.25 = 0.125, giving the objective 0.25.
    Problem p;
    const kp::Var x = addVar(p.raw, "x", 1, 0);
    const kp::Var z = addVar(p.raw, "z", 1, 1);
    p.raw.addObjective(bgtest::squarePiece(x, {1.0}));
    p.raw.addObjective(bgtest::squarePiece(z, {2.0}));
    bgtest::addCopyEquality(p.raw, x, z);
    p.watched = {x, z};
    p.optimum = {{1.5}, {1.5}};
    p.objective = 0.25;
    return p;
}

// min x + 2y s.t. x + y = 1, x, y >= 0; the bounds sit on copies.
Problem smallLP() {
    // x costs less than y, so the whole unit goes to x and the value is 1. The colours are chosen
    // so that each of the three equalities joins colour 0 to colour 1: x with y, x with its copy,
    // and y with its copy. A new equality has to keep to this.
    Problem p;
    const kp::Var x = addVar(p.raw, "x", 1, 0);
    const kp::Var y = addVar(p.raw, "y", 1, 1);
    const kp::Var xs = addVar(p.raw, "x_copy", 1, 1);
    const kp::Var ys = addVar(p.raw, "y_copy", 1, 0);
    p.raw.addObjective(bgtest::linearPiece(x, 1.0));
    p.raw.addObjective(bgtest::linearPiece(y, 2.0));
    p.raw.addObjective(bgtest::nonNegativePiece(xs));
    p.raw.addObjective(bgtest::nonNegativePiece(ys));
    bgtest::addScalarEquality(p.raw, {{1.0, x}, {1.0, y}}, 1.0);
    bgtest::addCopyEquality(p.raw, x, xs);
    bgtest::addCopyEquality(p.raw, y, ys);
    p.watched = {x, y};
    p.optimum = {{1.0}, {0.0}};
    p.objective = 1.0;
    return p;
}

// min 0.5 |x - (3, -1)|^2 s.t. x1 + x2 <= 1, with the slack aux_x >= 0.
Problem projectionWithSlack() {
    // The point (3, -1) has sum 2, one above the limit. The projection takes 0.5 off each element,
    // giving (2.5, -1.5) with zero slack and the objective 0.5 * (0.25 + 0.25) = 0.25.
    Problem p;
    const kp::Var x = addVar(p.raw, "x", 2, 0);
    const kp::Var s = addVar(p.raw, "aux_x", 1, 1);
    p.raw.addObjective(bgtest::squarePiece(x, {3.0, -1.0}));
    p.raw.addObjective(bgtest::nonNegativePiece(s));
    bgtest::addRowEquality(p.raw, {1.0, 1.0}, x, 1.0, s, 1.0);
    p.watched = {x};
    p.optimum = {{2.5, -1.5}};
    p.objective = 0.25;
    return p;
}

// 0.5 sum d_i (x_i - a_i)^2 + 0.5 sum e_i (z_i - b_i)^2 with x = z and
// curvatures over four decades: plain splitting crawls on the elements far
// from rho.
Problem badlyScaledQP() {
    Problem p;
    const int n = 8;
    const kp::Var x = addVar(p.raw, "x", n, 0);
    const kp::Var z = addVar(p.raw, "z", n, 1);
    std::vector<double> a(n), b(n), d(n), e(n), opt(n);
    double objective = 0.0;
    for (int i = 0; i < n; ++i) {
        a[i] = 1.0 + i;
        b[i] = -0.5 * i;
        // The exponent runs evenly from -2 to 2, so d goes from 0.01 at i = 0 to 100 at i = 7. The
        // factor 4.0 keeps the division in floating point; in integers the steps would be uneven.
        d[i] = std::pow(10.0, -2.0 + 4.0 * i / (n - 1));
        e[i] = 0.5 * d[i];
        // Elements are independent once x = z, so each optimum is the mean of a and b weighted by
        // curvature. As e is half of d, this is (2a + b) / 3: 2/3 for the first element and 12.5 /
        // 3 for the last.
        opt[i] = (d[i] * a[i] + e[i] * b[i]) / (d[i] + e[i]);
        objective += 0.5 * d[i] * std::pow(opt[i] - a[i], 2) + 0.5 * e[i] * std::pow(opt[i] - b[i], 2);
    }
    p.raw.addObjective(bgtest::squarePiece(x, a, d));
    p.raw.addObjective(bgtest::squarePiece(z, b, e));
    bgtest::addCopyEquality(p.raw, x, z);
    p.watched = {x};
    p.optimum = {opt};
    p.objective = objective;
    return p;
}

// A solution keeps one-element variables in a map of scalars and longer ones in a map of vectors.
// Both come back as a vector here, so that callers can compare them in the same way.
std::vector<double> valuesOf(const kp::KPSolution& s, const kp::Var& v) {
    if (v.memory().size == 1) return {s.scalarValues.at(v.memory())};
    return s.vectorValues.at(v.memory());
}

// The input holds a pointer to the problem's raw model, not a copy, so the problem must outlive
// the call. Tests that solve more than once build a new Problem for each run, so no run starts
// from a model that an earlier one has been given.
kp::KPSolution solve(Problem& p, const SolverParams& params) {
    SolveInput input;
    input.rawModel = &p.raw;
    return kp::solveModel(input, params);
}

// Sum of the element violations of every constraint at the solution.
double violation(const Problem& p, const kp::KPSolution& s) {
    double sum = 0.0;
    for (const kp::Constraint& c : p.raw.constraints)
        for (const double v : c.violation(s.scalarValues, s.vectorValues)) sum += v;
    return sum;
}

// A case stores the builder and not a finished model, so that each solve can have one of its own.
struct Case {
    const char* name;
    std::function<Problem()> make;
};

const Case kCases[] = {
    {"TwoQuadraticsOnOneVariable", twoQuadratics},
    {"SmallLP", smallLP},
    {"ProjectionWithSlack", projectionWithSlack},
};

// The ASSERT lines leave only this function, and the calling test goes on with its next case; the
// label tells which one failed.
void expectOptimum(const Problem& p, const kp::KPSolution& s, const std::string& label) {
    ASSERT_EQ(s.status, kp::SOLVE_OPT_SUCCESS) << label;
    // Zero would pass the multiple-of-25 check below, so a run that never iterated has to be
    // caught here.
    EXPECT_GT(s.iterations, 0) << label;
    // Success is expected at a mark of the fixed gate, such as 25 or 50. A stop at 60, which
    // frequent adaptation permits, would fail here.
    EXPECT_EQ(s.iterations % 25, 0) << label;
    EXPECT_NEAR(s.primalObjective, p.objective, 1e-4) << label;
    for (std::size_t k = 0; k < p.watched.size(); ++k) {
        const std::vector<double> got = valuesOf(s, p.watched[k]);
        // The sizes must agree before the loop below indexes both vectors by the same i.
        ASSERT_EQ(got.size(), p.optimum[k].size()) << label;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], p.optimum[k][i], 1e-3) << label;
    }
    // The model's own constraints at the returned values.
    EXPECT_LT(violation(p, s), 1e-3) << label;
}

TEST(BipartiteSolve, EachSmallModelReachesItsOptimumAtAStopMark) {
    for (const Case& c : kCases) {
        Problem p = c.make();
        expectOptimum(p, solve(p, bgtest::quiet()), c.name);
    }
}

TEST(BipartiteSolve, AndersonOfEitherTypeReachesTheSameOptima) {
    for (const bool type1 : {true, false})
        for (const Case& c : kCases) {
            Problem p = c.make();
            SolverParams params = bgtest::quiet();
            params.anderson_acceleration_lookback = 5;
            params.anderson_acceleration_interval = 1;
            params.anderson_acceleration_type1 = type1;
            expectOptimum(p, solve(p, params), std::string(c.name) + (type1 ? " type I" : " type II"));
        }
}

// Tight tolerances: the loose defaults stop the plain run early on the
// slow elements.
SolverParams tight() {
    SolverParams p = bgtest::quiet();
    p.abs_epsilon = 1e-10;
    p.rel_epsilon = 1e-10;
    return p;
}

// Each run must first reach the known optimum, so that a low count from stopping at a poor point
// does not pass as a gain. Since the counts are multiples of 25, strictly fewer means at least one
// whole mark earlier.
TEST(BipartiteSolve, AndersonNeedsFewerIterationsOnABadlyScaledQP) {
    Problem plain = badlyScaledQP();
    const kp::KPSolution base = solve(plain, tight());
    expectOptimum(plain, base, "plain");
    for (const bool type1 : {true, false}) {
        Problem p = badlyScaledQP();
        SolverParams params = tight();
        params.anderson_acceleration_lookback = 5;
        params.anderson_acceleration_interval = 1;
        params.anderson_acceleration_type1 = type1;
        const kp::KPSolution fast = solve(p, params);
        expectOptimum(p, fast, type1 ? "type I" : "type II");
        EXPECT_LT(fast.iterations, base.iterations) << (type1 ? "type I" : "type II");
        std::cout << "iterations plain " << base.iterations << ", " << (type1 ? "type I " : "type II ") << fast.iterations << "\n";
    }
}

// Counts occurrences of the needle rather than lines: two on one line count twice. The search
// resumes one character after the last hit, so overlapping hits count too, and "aa" is found twice
// in "aaa".
std::size_t countLines(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

TEST(BipartiteSolve, ASafeguardThatRejectsEveryStepStillEndsAtTheOptimum) {
    Problem p = twoQuadratics();
    SolverParams params = bgtest::quiet();
    params.verbose_level = 0;
    params.anderson_acceleration_lookback = 3;
    params.anderson_acceleration_interval = 2;
    // Any step from an extrapolated point counts as growth.
    params.anderson_acceleration_safeguard_factor = 0.0;
    testing::internal::CaptureStdout();
    const kp::KPSolution s = solve(p, params);
    // The capture ends before the first check, so that gtest's own failure reports are printed and
    // not swallowed into the text under test.
    const std::string out = testing::internal::GetCapturedStdout();
    expectOptimum(p, s, "safeguarded");
    // Both messages must be seen at least once, because the comparison of counts below also holds
    // when neither is printed (0 + 1 >= 0). With 7 applied, 6 rejections pass it and 5 do not.
    EXPECT_NE(out.find("[Anderson] Applied at iter="), std::string::npos) << out;
    EXPECT_NE(out.find("[Anderson] Safeguard rejected at iter="), std::string::npos) << out;
    // Every extrapolation is taken back one iteration later (the last one
    // may have no later iteration).
    EXPECT_GE(countLines(out, "[Anderson] Safeguard rejected") + 1, countLines(out, "[Anderson] Applied")) << out;
}

// The limit of one iteration lies before the first positive stop mark, so the run ends by the
// limit and not by convergence.
TEST(BipartiteSolve, OneIterationStopsAtTheLimitWithAHeaderOneRowAndTheSummary) {
    Problem p = smallLP();
    SolverParams params = bgtest::quiet(1);
    params.verbose_level = 2;
    testing::internal::CaptureStdout();
    const kp::KPSolution s = solve(p, params);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.status, kp::SOLVE_MAX_ITER);
    EXPECT_EQ(s.iterations, 1);
    // The header, one row and the four summary lines.
    EXPECT_EQ(countLines(out, "PRIMAL_OBJ"), 1u) << out;
    EXPECT_EQ(countLines(out, "\n"), 6u) << out;
    EXPECT_NE(out.find("Status:"), std::string::npos) << out;
    EXPECT_NE(out.find("SOLVE_MAX_ITER"), std::string::npos) << out;
    EXPECT_NE(out.find("Optimal objective:"), std::string::npos) << out;
    EXPECT_NE(out.find("The model residual (norm1,norm2) is:"), std::string::npos) << out;
    // A run cut off by the limit still returns a value for the model's own variable; how good it
    // is does not matter here.
    EXPECT_EQ(valuesOf(s, p.watched[0]).size(), 1u);
}

}  // namespace

namespace {

// The values are compared for exact equality, without a tolerance, and each solution is read
// through the variables of its own problem. The iteration counts must agree as well, so both runs
// have to stop at the same mark.
TEST(BipartiteSolve, BlocksOnThePoolGiveTheSameIteratesAsInSequence) {
    Problem a = smallLP();
    Problem b = smallLP();
    SolverParams params = bgtest::quiet();
    const kp::KPSolution sequential = solve(a, params);
    params.iter_sub_solve_method = 1;
    const kp::KPSolution pooled = solve(b, params);
    EXPECT_EQ(pooled.status, sequential.status);
    EXPECT_EQ(pooled.iterations, sequential.iterations);
    // Every block writes only its own segment, so the order of the tasks
    // cannot change a single bit.
    for (std::size_t k = 0; k < a.watched.size(); ++k)
        EXPECT_EQ(valuesOf(pooled, b.watched[k]), valuesOf(sequential, a.watched[k]));
}

}  // namespace

namespace {

// min 0.5 |w - b|^2 + lambda |v|_1 s.t. A x - w = 0, x - v = 0, against
// plain proximal-gradient steps on 0.5 |A x - b|^2 + lambda |x|_1.
TEST(BipartiteSolve, ALassoWithADenseCouplingMatchesProximalGradient) {
    // x has colour 0 while w and v have colour 1, so both equalities join the two sides. The x
    // block is thus tied to a block of 6 elements through A and to one of 3 through the copy.
    const int m = 6, n = 3;
    const double lambda = 0.3;
    const double Arow[m][n] = {{1, 2, 0}, {0, 1, -1}, {2, 0, 1}, {1, 1, 1}, {-1, 0, 2}, {0, 3, 1}};
    const std::vector<double> b = {1, -2, 3, 0.5, 2, -1};
    auto A = std::make_shared<trelm::DenseMat<double>>(m, n);
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < n; ++c) A->data[r + m * c] = Arow[r][c];
    Problem p;
    const kp::Var x = addVar(p.raw, "x", n, 0);
    const kp::Var w = addVar(p.raw, "w", m, 1);
    const kp::Var v = addVar(p.raw, "v", n, 1);
    // x has no cost of its own: the quadratic sits on w and the absolute values on v, and x only
    // links them through the couplings.
    p.raw.addObjective(std::make_shared<kp::BasicPFun>(kp::kZeroKind, x));
    p.raw.addObjective(bgtest::squarePiece(w, b));
    auto l1 = std::make_shared<kp::BasicPFun>(kp::kAbsKind, v);
    l1->setCoefValue(lambda);
    p.raw.addObjective(l1);
    kp::Linear form;
    form.addTerm(kp::LinTerm(1.0, A, x));
    form.addVarTerm(-1.0, w);
    p.raw.addConstraint(kp::Constraint(std::move(form), 0, 0.0));
    bgtest::addCopyEquality(p.raw, x, v);

    // Reference: 20000 proximal-gradient steps with step 1 / |A|_F^2.
    std::vector<double> ref(n, 0.0);
    double fro = 0.0;
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < n; ++c) fro += Arow[r][c] * Arow[r][c];
    // The squares of all entries sum to 30, so t = 1/30. That sum is the trace of A'A and bounds
    // its largest eigenvalue, so the step is short enough for the iteration to converge.
    const double t = 1.0 / fro;
    for (int k = 0; k < 20000; ++k) {
        // The gradient A'(A x - b) is gathered in full from the old ref before any element
        // changes; updating ref inside the row loop would mix old and new values.
        std::vector<double> g(n, 0.0);
        for (int r = 0; r < m; ++r) {
            double res = -b[r];
            for (int c = 0; c < n; ++c) res += Arow[r][c] * ref[c];
            for (int c = 0; c < n; ++c) g[c] += Arow[r][c] * res;
        }
        for (int c = 0; c < n; ++c) {
            const double u = ref[c] - t * g[c];
            // Soft thresholding: u moves toward zero by t * lambda = 0.01 and stays at zero if it
            // would cross. In the first pass g[0] = -5.5, so u is about 0.1833 and ref[0] becomes
            // about 0.1733.
            ref[c] = std::copysign(std::max(std::fabs(u) - t * lambda, 0.0), u);
        }
    }
    SolverParams params = bgtest::quiet();
    // The stopping tolerances lie far below the 1e-5 allowed in the comparison, so an early stop
    // does not use up that margin.
    params.abs_epsilon = params.rel_epsilon = 1e-9;
    const kp::KPSolution s = solve(p, params);
    ASSERT_EQ(s.status, kp::SOLVE_OPT_SUCCESS);
    const std::vector<double> got = valuesOf(s, x);
    // The columns of A are linearly independent, so the minimiser is unique and the two methods
    // can be compared point by point, not just by objective.
    for (int c = 0; c < n; ++c) EXPECT_NEAR(got[c], ref[c], 1e-5) << c;
}

}  // namespace
