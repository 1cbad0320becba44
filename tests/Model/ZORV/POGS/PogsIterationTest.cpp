// The graph-form iteration pogs::Pogs on its own: solves of problems with
// known optima in both precisions, the penalty rule, the printed tables and
// the write-back of the duals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Model/ZORV/POGS/cpu/pogs.h"
#include "runtime/SolveStatus.h"
#include "tests/Model/ZORV/POGS/PogsProblems.h"

namespace {

using namespace pogs_test;

// Runs the solver on a Problem without a driver in between. Members are destroyed in reverse
// order, so the solver goes before the model it was configured with, and the model before the
// array its matrix was built from.
template <class T>
struct DirectRun {
    std::vector<T> values;
    std::unique_ptr<pogs::DenseModel<T>> model;
    pogs::Pogs<T> solver;
    // Stays -1 until configure has answered; 0 means success.
    std::int32_t configured = -1;

    DirectRun(const Problem& p, const SolverParams& params) {
        const int m = static_cast<int>(p.A.rows()), n = static_cast<int>(p.A.cols());
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) values.push_back(static_cast<T>(p.A(i, j)));
        // The loop above pushes row by row to match the 'r' letter. It has to finish before data()
        // is taken, because push_back may move the storage.
        model = std::make_unique<pogs::DenseModel<T>>(pogs::MatrixDense<T>('r', m, n, values.data()));
        model->rowFunctions = p.f;
        model->colFunctions = p.g;
        configured = solver.configure(model.get(), params);
    }
    Vec x() const {
        Vec out(solver.xOut.size());
        for (std::size_t j = 0; j < solver.xOut.size(); ++j) out(j) = solver.xOut[j];
        return out;
    }
    Vec y() const {
        Vec out(solver.yOut.size());
        for (std::size_t i = 0; i < solver.yOut.size(); ++i) out(i) = solver.yOut[i];
        return out;
    }
};

// Float gets tolerances of 1e-5 absolute and 1e-4 relative, since it can't resolve the 1e-7 and
// 1e-6 used for double. Level 3 keeps the solver from printing.
template <class T>
SolverParams quietParams() {
    SolverParams p;
    p.verbose_level = 3;
    p.iter_num_limit = 20000;
    p.abs_epsilon = std::is_same_v<T, float> ? 1e-5 : 1e-7;
    p.rel_epsilon = std::is_same_v<T, float> ? 1e-4 : 1e-6;
    return p;
}

template <class T>
class PogsSolveTyped : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(PogsSolveTyped, Precisions);

TYPED_TEST(PogsSolveTyped, SolvesLassoBoundedLeastSquaresAndLinearProgramsToTheirOptima) {
    using T = TypeParam;
    struct Case {
        const char* name;
        Problem problem;
    };
    const Case cases[] = {{"lasso", lasso(40, 15, 3)},
                          {"lasso wide", lasso(12, 30, 4)},
                          {"bounded least squares", boundedLeastSquares(30, 10, 5)},
                          {"linear programme", plantedLinearProgram(30, 8, 6)}};
    // Twenty times the solver's relative tolerance, because the stop test bounds residuals and the
    // gap, not the distance to the optimum.
    const double tol = std::is_same_v<T, float> ? 2e-3 : 2e-5;
    for (const Case& c : cases) {
        DirectRun<T> run(c.problem, quietParams<T>());
        ASSERT_EQ(run.configured, 0) << c.name;
        const std::int32_t status = run.solver.solveAll();
        ASSERT_EQ(status, kp::SOLVE_OPT_SUCCESS) << c.name << " after " << run.solver.iter;
        const Vec x = run.x();
        const double scale = 1.0 + std::abs(c.problem.optimum);
        // The objective is recomputed from the problem at x and also taken as the solver reports
        // it, so a good point with a wrong report fails, and the reverse too.
        EXPECT_NEAR(c.problem.objective(c.problem, x), c.problem.optimum, tol * scale) << c.name;
        EXPECT_NEAR(run.solver.primalObjective, c.problem.optimum, tol * scale) << c.name << ": reported";
        // The point gets ten times the room of the objective: near a flat minimum, a small
        // objective error allows a larger error in x.
        EXPECT_LT((x - c.problem.xStar).norm() / (1.0 + c.problem.xStar.norm()), 10 * tol) << c.name;
        // y is A x up to the primal tolerance, in unscaled coordinates.
        EXPECT_LT((run.y() - c.problem.A * x).norm() / (1.0 + run.y().norm()), 10 * tol) << c.name;
    }
}

// For f(y) = 1/2 ||y - b||^2 and g = lambda |.| the multipliers of a
// solution satisfy  lambda_y = grad f(y) = y - b,  mu = -A' lambda_y  and
// |mu_j| <= lambda with mu_j = lambda sign(x_j) where x_j != 0.
TYPED_TEST(PogsSolveTyped, WrittenBackMultipliersSatisfyTheOptimalityConditionsOfLasso) {
    using T = TypeParam;
    const Problem p = lasso(30, 12, 8);
    DirectRun<T> run(p, quietParams<T>());
    ASSERT_EQ(run.solver.solveAll(), kp::SOLVE_OPT_SUCCESS);
    // One multiplier for each row of A in lam and one for each column in mu.
    Vec lam(p.A.rows()), mu(p.A.cols());
    for (int i = 0; i < lam.size(); ++i) lam(i) = run.solver.lambdaOut[i];
    for (int j = 0; j < mu.size(); ++j) mu(j) = run.solver.muOut[j];
    const double tol = std::is_same_v<T, float> ? 5e-3 : 1e-5;
    const Vec x = run.x();
    const double scale = 1.0 + lam.norm();
    // Uses A x in place of y, which agrees with it only up to the primal tolerance.
    EXPECT_LT((lam - (p.A * x - p.b)).norm() / scale, tol);
    EXPECT_LT((mu + p.A.transpose() * lam).norm() / scale, tol);
    for (int j = 0; j < mu.size(); ++j) {
        EXPECT_LE(std::abs(mu(j)), p.lambda * (1 + tol));
        // At x_j = 0 the multiplier may lie anywhere between -lambda and lambda, so its sign is
        // checked only where x_j is clearly away from zero.
        if (std::abs(x(j)) > 1e-3) { EXPECT_NEAR(mu(j), p.lambda * (x(j) > 0 ? 1 : -1), tol * p.lambda * 10); }
    }
    EXPECT_EQ(run.solver.previous.size(), 0u) << "work vectors are released";
    EXPECT_TRUE(run.solver.rowProxFns.empty());
}

TYPED_TEST(PogsSolveTyped, TheIterationLimitEndsWithMaxIterAndStillHandsOutThePoint) {
    using T = TypeParam;
    SolverParams params = quietParams<T>();
    params.iter_num_limit = 7;
    DirectRun<T> run(lasso(20, 8, 9), params);
    EXPECT_EQ(run.solver.solveAll(), kp::SOLVE_MAX_ITER);
    EXPECT_EQ(run.solver.iter, 7);
    EXPECT_EQ(run.solver.solution.status, kp::SOLVE_MAX_ITER);
    // The -99 would reveal an entry that exportX left unwritten.
    std::vector<double> x(8, -99.0);
    run.solver.exportX(x.data());
    for (int j = 0; j < 8; ++j) EXPECT_EQ(x[j], static_cast<double>(run.solver.xOut[j]));
    // Without this, a hand-over of nothing but zeros would pass the comparison above.
    EXPECT_NE(run.x().norm(), 0.0);
}

// ---- the penalty rule, on a configured solver before its first iteration
// (every vector 0, so the dual update adds nothing) ----

class PogsPenaltyRule : public ::testing::Test {
protected:
    // With tolerances of 1, a residual of 2 is above its tolerance and 0.5 below. Iteration 100
    // makes the marker comparison easy to follow, as 0.8 * 100 = 80. A failed ASSERT here keeps
    // GoogleTest from running the test body.
    void SetUp() override {
        SolverParams params = quietParams<double>();
        run = std::make_unique<DirectRun<double>>(lasso(6, 4, 10), params);
        ASSERT_EQ(run->configured, 0);
        s().primalTol = 1.0;
        s().dualTol = 1.0;
        s().iter = 100;
    }
    pogs::Pogs<double>& s() { return run->solver; }
    std::unique_ptr<DirectRun<double>> run;
};

TEST_F(PogsPenaltyRule, RaisingRhoRescalesTheScaledDualInTheSameStep) {
    // rho starts at 1, so the product rho * scaledDual[k] starts at 1 + k. When rho rises to 1.05,
    // each element has to shrink to (1 + k) / 1.05.
    for (std::size_t k = 0; k < s().scaledDual.size(); ++k) s().scaledDual[k] = 1.0 + k;
    s().primalResidual = 2.0;  // primal lags: raise rho
    s().dualResidual = 0.5;
    s().computeResidual();
    // The starting factor 1.05 is applied to rho first and only then grows by 1.01 to 1.0605, so
    // the next raise is a little stronger.
    EXPECT_DOUBLE_EQ(s().rho, 1.05);
    EXPECT_DOUBLE_EQ(s().rhoFactor, 1.05 * 1.01);
    EXPECT_EQ(s().lastIncreaseIter, 100u);
    for (std::size_t k = 0; k < s().scaledDual.size(); ++k)
        EXPECT_DOUBLE_EQ(s().scaledDual[k] * s().rho, 1.0 + k) << "rho * zt is kept";
}

TEST_F(PogsPenaltyRule, LoweringRhoNeedsTheIncreaseMarkerFarEnoughBehind) {
    s().primalResidual = 0.5;  // dual lags: lower rho
    s().dualResidual = 2.0;
    s().lastIncreaseIter = 80;  // 0.8 * 100 is not above 80
    s().computeResidual();
    EXPECT_EQ(s().rho, 1.0);
    EXPECT_EQ(s().rhoFactor, 1.05) << "the last branch resets the factor";
    // Now 80 is above 79 and the decrease goes through. It divides by 1.05, the factor the refused
    // call before has left behind.
    s().lastIncreaseIter = 79;
    s().computeResidual();
    EXPECT_DOUBLE_EQ(s().rho, 1.0 / 1.05);
    EXPECT_EQ(s().lastDecreaseIter, 100u);
}

TEST_F(PogsPenaltyRule, AtTheCeilingNothingMovesAndBothResidualsSmallTightenTheBalance) {
    // These residuals ask for a raise, as in the first test, but at 10000 it is withheld. The
    // factor 1.2 differs from the reset value 1.05, so an unwanted reset would be seen.
    s().rho = 10000.0;
    s().rhoFactor = 1.2;
    s().primalResidual = 2.0;
    s().dualResidual = 0.5;
    s().computeResidual();
    EXPECT_EQ(s().rho, 10000.0);
    EXPECT_EQ(s().rhoFactor, 1.2);
    EXPECT_EQ(s().lastIncreaseIter, 0u);
    EXPECT_EQ(s().balanceFactor, 1.0);

    s().rho = 1.0;
    s().primalResidual = 0.5;
    s().dualResidual = 0.5;
    // Each call with both residuals below tolerance multiplies the balance factor by 0.9: 1, then
    // 0.9, then 0.81.
    s().computeResidual();
    s().computeResidual();
    EXPECT_DOUBLE_EQ(s().balanceFactor, 0.81);
    EXPECT_EQ(s().rho, 1.0);
    // A NaN residual fails every comparison: only the factor is reset.
    s().primalResidual = std::nan("");
    s().computeResidual();
    EXPECT_EQ(s().rho, 1.0);
    EXPECT_EQ(s().rhoFactor, 1.05);
}

// The stop test reads the primal residual of the solver's model and the
// dual residual and gap of the caller's (the equilibration undone): the
// scaled dual residual and gap tolerance only steer the penalty.
TEST_F(PogsPenaltyRule, TheStopTestNeedsThePrimalResidualAndTheUnscaledDualResidualAndGap) {
    // Starts from a state that passes, then spoils one quantity at a time and restores it, so each
    // refusal below has a single cause.
    s().primalResidual = 0.5;
    s().dualResidual = 1e9;  // scaled: not looked at
    s().gapTol = 1e-9;       // scaled: not looked at
    s().unscaledDualResidual = 0.5;
    s().unscaledDualTol = 1.0;
    s().gap = 0.5;
    s().unscaledGapTol = 1.0;
    EXPECT_TRUE(s().checkTerminal());
    EXPECT_EQ(s().status, kp::SOLVE_OPT_SUCCESS);
    // Success was stored in status by the call above; clearing it lets the next check show that a
    // refusal leaves status alone.
    s().status = 0;
    s().unscaledDualResidual = 1.0;  // strict comparison
    EXPECT_FALSE(s().checkTerminal());
    EXPECT_EQ(s().status, 0);
    s().unscaledDualResidual = 0.5;
    s().gap = 2.0;
    EXPECT_FALSE(s().checkTerminal()) << "the gap";
    s().gap = 0.5;
    // Equal to its tolerance of 1, which is already too large under the strict comparison.
    s().primalResidual = 1.0;
    EXPECT_FALSE(s().checkTerminal()) << "the primal residual";
    EXPECT_EQ(s()._Init(), 1) << "initialised once";
}

TEST(PogsOutput, PrintsTheTableHeaderThePenaltyLinesAndTheSummaryBlock) {
    SolverParams params = quietParams<double>();
    params.verbose_level = 1;
    const std::string rule(76, '-');
    // The table header is printed while the constructor configures the solver, so the capture has
    // to start before run exists.
    testing::internal::CaptureStdout();
    DirectRun<double> run(lasso(20, 8, 12), params);
    const std::string header = testing::internal::GetCapturedStdout();
    EXPECT_EQ(header, rule + "\n Iter | pri res | pri tol | dua res | dua tol |   gap   | eps gap | pri obj\n" + rule + "\n");
    testing::internal::CaptureStdout();
    ASSERT_EQ(run.solver.solveAll(), kp::SOLVE_OPT_SUCCESS);
    const std::string out = testing::internal::GetCapturedStdout();
    // The first raise from rho = 1 by the factor 1.05, printed on a line of its own.
    EXPECT_NE(out.find("+ rho 1.050000e+00\n"), std::string::npos) << out;
    // The summary is found by its rule and status line because the number of table lines before it
    // varies. The search text stops ahead of the time, which differs from run to run.
    const std::size_t block = out.find(rule + "\nStatus: SOLVE_OPT_SUCCESS\nTiming: Total = ");
    ASSERT_NE(block, std::string::npos) << out;
    const std::string tail = out.substr(block);
    EXPECT_NE(tail.find("\nIter  : " + std::to_string(run.solver.iter) + "\n" + rule + "\nError Metrics:\n"),
              std::string::npos)
        << tail;
    EXPECT_NE(tail.find("Pri: |Ax - y|    / (abs_tol sqrt(m)     / rel_tol + |y|)          = "), std::string::npos);
    EXPECT_NE(tail.find("Gap: |x'u + y'l| / (abs_tol sqrt(m + n) / rel_tol + |x,u| |y,l|)  = "), std::string::npos);
    // The output has to end with the rule and its newline, with nothing printed after them.
    EXPECT_EQ(tail.substr(tail.size() - rule.size() - 1), rule + "\n");

    params.verbose_level = 3;
    // One capture spans construction and solve, so it covers the header as well as the table and
    // the summary.
    testing::internal::CaptureStdout();
    DirectRun<double> silent(lasso(20, 8, 12), params);
    silent.solver.solveAll();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
