// When the penalised solvers refactorise, what they do with a changed or
// unchanged penalty, and how a failure reaches the caller.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>

#include "LinSolveTestSupport.h"
#include "Model/ZORV/QP/CGSolver.h"
#include "Model/ZORV/QP/DenseDirectSolver.h"
#include "Model/ZORV/QP/KktDirectSolver.h"
#include "Model/ZORV/QP/SparseDirectSolver.h"
#include "matrices/ZeroMat.h"

namespace {

using namespace qptest;
using Factory = std::function<std::shared_ptr<QP::LinSolver>(const trelm::MatrixPtr&, const double*, bool,
                                                             QP::LinSolver::MatrixList)>;

struct Kind {
    const char* name;
    Factory make;
    double scalarShift;  // diagonal shift of the scalar-mode H
};

// The order matters: FailedFactorisation picks the direct solvers by the indices 0 to 2, so CG has
// to stay behind them. The static list is built once, which keeps references to its elements valid
// for the tests that hold them.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {"Dense",
         [](const trelm::MatrixPtr& P, const double* q, bool s, QP::LinSolver::MatrixList E) {
             return std::make_shared<QP::DenseDirectSolver>(P, q, s, std::move(E));
         },
         2e-6},
        {"Sparse",
         [](const trelm::MatrixPtr& P, const double* q, bool s, QP::LinSolver::MatrixList E) {
             return std::make_shared<QP::SparseDirectSolver>(P, q, s, std::move(E));
         },
         1e-6},
        {"Kkt",
         [](const trelm::MatrixPtr& P, const double* q, bool s, QP::LinSolver::MatrixList E) {
             return std::make_shared<QP::KktDirectSolver>(P, q, s, std::move(E));
         },
         1e-6},
        {"CG",
         [](const trelm::MatrixPtr& P, const double* q, bool s, QP::LinSolver::MatrixList E) {
             return std::make_shared<QP::CGSolver>(P, q, s, std::move(E));
         },
         1e-6},
    };
    return all;
}

// CG makes no factor and yields -1, so callers ask for >= 0 before comparing counts.
int32_t factorisations(const QP::LinSolver& s) {
    if (auto* d = dynamic_cast<const QP::DenseDirectSolver*>(&s)) return d->factorisations();
    if (auto* p = dynamic_cast<const QP::SparseDirectSolver*>(&s)) return p->factorisations();
    if (auto* k = dynamic_cast<const QP::KktDirectSolver*>(&s)) return k->factorisations();
    return -1;
}

// epsAbs bounds the squared residual, so 1e-30 asks for a norm of 1e-15. That lets CG be held to
// the same tolerances as the direct solvers.
QP::SubSolverSettings tightSettings() {
    QP::SubSolverSettings s;
    s.maxIter = 1000;
    s.epsAbs = 1e-30;
    return s;
}

Triplets scaledIdentity(int n, double a) {
    Triplets t{n, n, {}, {}, {}};
    for (int i = 0; i < n; ++i) t.add(i, i, a);
    return t;
}

TEST(LinSolverPenalty, ScalarModeWithoutPKeepsTheFactorWhileTheRightHandSideFollowsTheNewPenalty) {
    System s = sparseSpdSystem(40, 3);
    // Without P, H is the shift plus the sum of E^T E and no longer contains rho, so going from 1
    // to 4 must not refactorise. The reference list is emptied as well, so that relativeResidual
    // checks the same system.
    s.P = Triplets{40, 40, {}, {}, {}};
    const Vec r = randomVector(s.couplingRows(), 4);
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        auto solver = k.make(std::make_shared<trelm::ZeroMat>(40, 40), s.q.data(), true, couplingsOf(s));
        Vec x(40, 0.0);
        ASSERT_TRUE(solver->solveForPenalty(tightSettings(), 1.0, r.data(), nullptr, x.data()));
        const Vec b1 = solver->rhs();
        ASSERT_TRUE(solver->solveForPenalty(tightSettings(), 4.0, r.data(), x.data(), x.data()));
        EXPECT_FALSE(solver->lastCallChangedMatrix());
        if (factorisations(*solver) >= 0) {
            EXPECT_EQ(factorisations(*solver), 1);
        }
        // The right-hand side is -q / rho - sum E^T r. From rho = 1 to 4 its first part goes from
        // -q to -q / 4, a change of 0.75 q, while the coupling part cancels out.
        for (int i = 0; i < 40; ++i) EXPECT_NEAR(solver->rhs()[i] - b1[i], 0.75 * s.q[i], 1e-12);
        EXPECT_LT(relativeResidual(s, true, {4.0}, k.scalarShift, r, x), 1e-10);
    }
}

TEST(LinSolverPenalty, TheSamePenaltyTwiceRebuildsOnlyTheRightHandSide) {
    const System s = laplacianSystem(6, 5);
    for (const Kind& k : kinds())
        for (bool scalar : {true, false}) {
            SCOPED_TRACE(std::string(k.name) + (scalar ? " scalar" : " per coupling"));
            auto solver = k.make(matrixOfP(s), s.q.data(), scalar, couplingsOf(s));
            const Vec rho(s.E.size(), 3.0);
            Vec r = randomVector(s.couplingRows(), 6);
            Vec x(static_cast<std::size_t>(s.n()), 0.0);
            // Captures r by reference, so the second call sees the new residuals at an unchanged
            // penalty. x is both warm start and output.
            auto call = [&] {
                return scalar ? solver->solveForPenalty(tightSettings(), 3.0, r.data(), x.data(), x.data())
                              : solver->solveForPenalties(tightSettings(), rho.data(), r.data(), x.data(), x.data());
            };
            ASSERT_TRUE(call());
            EXPECT_TRUE(solver->lastCallChangedMatrix());
            r = randomVector(s.couplingRows(), 7);
            ASSERT_TRUE(call());
            EXPECT_FALSE(solver->lastCallChangedMatrix());
            if (factorisations(*solver) >= 0) {
                EXPECT_EQ(factorisations(*solver), 1);
            }
            // Per coupling: the dense form keeps the shift where P stores no
            // diagonal, the quasi-definite form on every diagonal element.
            const bool kkt = std::string(k.name) == "Kkt";
            // The Laplacian stores 4 on each diagonal element, so the 1e-6 passed for the dense
            // solver lands nowhere in relativeResidual. For Kkt the last argument of the check
            // makes it count on every element.
            const double shift = scalar ? k.scalarShift : (std::string(k.name) == "Dense" || kkt ? 1e-6 : 0.0);
            EXPECT_LT(relativeResidual(s, scalar, Vec(s.E.size(), 3.0), shift, r, x, kkt), 1e-10);
        }
}

TEST(LinSolverPenalty, AMissingLinearPartStartsTheRightHandSideAtZero) {
    const System s = sparseSpdSystem(30, 8);
    const Vec r = randomVector(s.couplingRows(), 9);
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        auto solver = k.make(matrixOfP(s), nullptr, false, couplingsOf(s));
        // Two different penalties, so that swapping them or using one for both couplings would
        // show.
        const Vec rho{2.0, 5.0};
        Vec x(30, 0.0);
        ASSERT_TRUE(solver->solveForPenalties(tightSettings(), rho.data(), r.data(), nullptr, x.data()));
        Vec expected(30, 0.0);
        const double* ri = r.data();
        for (std::size_t i = 0; i < s.E.size(); ++i) {
            s.E[i].multiplyTransAdd(ri, -rho[i], expected.data());
            // Steps to the residuals of the next coupling: for n = 30 the couplings have 7 and 6
            // rows, so the second starts at r[7].
            ri += s.E[i].rows;
        }
        for (int i = 0; i < 30; ++i) EXPECT_NEAR(solver->rhs()[i], expected[i], 1e-12);
    }
}

TEST(DenseDirectSolver, AnIdentityCouplingWithoutPGivesAPenaltyFreeMatrixWithTheShiftTwice) {
    auto solver =
        std::make_shared<QP::DenseDirectSolver>(std::make_shared<trelm::ZeroMat>(2, 2), nullptr, true,
                                                QP::LinSolver::MatrixList{toCSCMatrix(scaledIdentity(2, 1.0))});
    const Vec r{0.5, -2.0};
    Vec x(2, 0.0);
    for (double rho : {1.0, 7.0}) {
        ASSERT_TRUE(solver->solveForPenalty(tightSettings(), rho, r.data(), nullptr, x.data()));
        // With P = 0, no q and E = I, the system is (1 + 2e-6) x = -r for any rho. Both penalties
        // must therefore give the same x from one factorisation.
        EXPECT_DOUBLE_EQ(x[0], -0.5 / (1.0 + 2e-6));
        EXPECT_DOUBLE_EQ(x[1], 2.0 / (1.0 + 2e-6));
    }
    EXPECT_EQ(solver->factorisations(), 1);
    std::ostringstream dump;
    solver->print(dump);
    EXPECT_EQ(dump.str().substr(0, 4), "H=[ ");
    EXPECT_NE(dump.str().find("U=["), std::string::npos);
    EXPECT_NE(dump.str().find(" ]\n\nb=["), std::string::npos);
}

// P = -I and E = 2I in scalar mode: H = (4 - 1/rho + shift) I is positive
// definite for rho = 1 and negative definite for rho = 0.1.
class FailedFactorisation : public ::testing::TestWithParam<int> {};

// With E = 2I and no q the right-hand side is -2r. At rho = 1, H is 4 - 1 = 3 plus the shift, so
// x[0] is about -2/3; at rho = 0.1 it is 4 - 10 = -6, which has no positive definite factor.
TEST_P(FailedFactorisation, LeavesOutUntouchedAndIsNeverAnsweredWithTheOldFactor) {
    const Kind& k = kinds()[GetParam()];
    auto solver = k.make(toCSCMatrix(scaledIdentity(3, -1.0)), nullptr, true,
                         QP::LinSolver::MatrixList{toCSCMatrix(scaledIdentity(3, 2.0))});
    const Vec r{1.0, 2.0, 3.0};
    Vec x(3, 0.0);
    ASSERT_TRUE(solver->solveForPenalty(tightSettings(), 1.0, r.data(), nullptr, x.data()));
    EXPECT_NEAR(x[0], -2.0 / (3.0 + k.scalarShift), 1e-14);
    const Vec sentinel{42.0, 43.0, 44.0};
    // The second attempt repeats the penalty that has just failed. A solver that noted the penalty
    // as current before its factorisation succeeded would take the old factor for a match and
    // answer from it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        x = sentinel;
        // Captures whatever is printed to standard output during the expected failure, and the
        // text is then dropped.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(solver->solveForPenalty(tightSettings(), 0.1, r.data(), nullptr, x.data())) << attempt;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(x, sentinel);
        // Failed attempts are not counted, so the count stays at the one success.
        EXPECT_EQ(factorisations(*solver), 1);
    }
    ASSERT_TRUE(solver->solveForPenalty(tightSettings(), 1.0, r.data(), nullptr, x.data()));
    EXPECT_NEAR(x[2], -6.0 / (3.0 + k.scalarShift), 1e-14);
    // rho = 1 was factorised before, but the failure in between invalidates that factor, so
    // returning to it costs a second factorisation.
    EXPECT_EQ(factorisations(*solver), 2);
}

// The parameter is an index into kinds(), whose name becomes the test's suffix. CG is left out, as
// the test counts factorisations.
INSTANTIATE_TEST_SUITE_P(DirectSolvers, FailedFactorisation, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return kinds()[i.param].name; });

TEST(LinSolverFailure, ANonFiniteSolutionIsReportedAndNotCopiedOut) {
    const System s = sparseSpdSystem(20, 10);
    Vec r = randomVector(s.couplingRows(), 11);
    // The NaN reaches the right-hand side through E^T r: for n = 20 the first coupling has 5 rows,
    // so entry 3 belongs to it. x is passed as start and output, so its 1.5s also show that the
    // start was not overwritten.
    r[3] = std::numeric_limits<double>::quiet_NaN();
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        auto solver = k.make(matrixOfP(s), s.q.data(), true, couplingsOf(s));
        Vec x(20, 1.5);
        EXPECT_FALSE(solver->solveForPenalty(tightSettings(), 1.0, r.data(), x.data(), x.data()));
        EXPECT_EQ(x, Vec(20, 1.5));
    }
}

TEST(CGSolver, StartingAtTheSolutionReturnsItUnchanged) {
    const System s = laplacianSystem(5, 12);
    auto direct = std::make_shared<QP::SparseDirectSolver>(matrixOfP(s), s.q.data(), true, couplingsOf(s));
    auto cg = std::make_shared<QP::CGSolver>(matrixOfP(s), s.q.data(), true, couplingsOf(s));
    const Vec r = randomVector(s.couplingRows(), 13);
    Vec exact(25, 0.0);
    ASSERT_TRUE(direct->solveForPenalty(tightSettings(), 2.0, r.data(), nullptr, exact.data()));
    QP::SubSolverSettings loose;  // defaults: 10 steps, squared residual 1e-3
    Vec out(25, 0.0);
    // The direct solution leaves a residual at rounding level, so CG must stop before its first
    // step. Not even rounding may then alter the start, hence the exact comparison.
    ASSERT_TRUE(cg->solveForPenalty(loose, 2.0, r.data(), exact.data(), out.data()));
    EXPECT_EQ(cg->lastIterations(), 0);
    EXPECT_EQ(out, exact);
}

TEST(CGSolver, OneStepIsTakenWhenTheLimitIsOne) {
    const System s = laplacianSystem(5, 14);
    auto cg = std::make_shared<QP::CGSolver>(matrixOfP(s), s.q.data(), true, couplingsOf(s));
    const Vec r = randomVector(s.couplingRows(), 15);
    QP::SubSolverSettings one;
    one.maxIter = 1;
    // A zero tolerance leaves the iteration limit as what ends the solve. Reaching that limit
    // still counts as success, as the assertion below shows.
    one.epsAbs = 0.0;
    Vec x(25, 0.0);
    ASSERT_TRUE(cg->solveForPenalty(one, 2.0, r.data(), nullptr, x.data()));
    EXPECT_EQ(cg->lastIterations(), 1);
    // One preconditioned step from zero: x = alpha d, d = diag(H)^-1 b,
    // alpha = b'd / d'Hd, diag(H) read column by column from H's products.
    const Vec& b = cg->rhs();
    Vec d(25, 0.0), Hd(25, 0.0);
    // Multiplying H by the i-th unit vector gives its column i, whose element i is the diagonal
    // entry that the preconditioner divides by.
    for (int i = 0; i < 25; ++i) {
        Vec unit(25, 0.0), column(25, 0.0);
        unit[i] = 1.0;
        cg->multiply(unit.data(), column.data(), true);
        d[i] = b[i] / column[i];
    }
    cg->multiply(d.data(), Hd.data(), true);
    double bd = 0.0, dHd = 0.0;
    for (int i = 0; i < 25; ++i) {
        bd += b[i] * d[i];
        dHd += d[i] * Hd[i];
    }
    for (int i = 0; i < 25; ++i) EXPECT_NEAR(x[i], bd / dHd * d[i], 1e-12);
}

TEST(CGSolver, EachSolveGainsAFactorTenOnTheResidualOfItsWarmStart) {
    const System s = laplacianSystem(12, 16);
    auto cg = std::make_shared<QP::CGSolver>(matrixOfP(s), s.q.data(), true, couplingsOf(s));
    const Vec r = randomVector(s.couplingRows(), 17);
    QP::SubSolverSettings settings;  // squared residual 1e-3 at most, but 10 steps may not reach it
    settings.maxIter = 1000;
    const int n = s.n();
    Vec x(static_cast<std::size_t>(n), 0.0), start = randomVector(n, 18);
    // Measures against cg->rhs(), which a solve has to build first. The solve for exact does that,
    // and the later one has the same r and penalty, so both measurements share one right-hand
    // side.
    auto residualNorm = [&](const Vec& v) {
        Vec Hv(static_cast<std::size_t>(n), 0.0);
        cg->multiply(v.data(), Hv.data(), true);
        double sum = 0.0;
        for (int i = 0; i < n; ++i) sum += (Hv[i] - cg->rhs()[i]) * (Hv[i] - cg->rhs()[i]);
        return std::sqrt(sum);
    };
    // A start close to the solution: the absolute tolerance alone would stop
    // at once, the warm start's residual asks for ten times less.
    Vec exact(static_cast<std::size_t>(n), 0.0);
    QP::SubSolverSettings tight = tightSettings();
    ASSERT_TRUE(cg->solveForPenalty(tight, 2.0, r.data(), nullptr, exact.data()));
    // Turns the random vector into a small disturbance of the solution, in place.
    for (int i = 0; i < n; ++i) start[i] = exact[i] + 1e-4 * start[i];
    const double before = residualNorm(start);
    // Makes sure that the absolute tolerance is met before any step. The iterations counted below
    // can then come only from the demand relative to the start.
    ASSERT_LT(before * before, settings.epsAbs);
    ASSERT_TRUE(cg->solveForPenalty(settings, 2.0, r.data(), start.data(), x.data()));
    EXPECT_GT(cg->lastIterations(), 0);
    EXPECT_LE(residualNorm(x), 0.1 * before);
}

// The outer iteration warm-starts every solve from the previous result
// while the residuals drift and now and then the penalty changes.  Along
// such a chain -- longer than the solver trusts a kept product, and in both
// ways of applying H -- every solve still gains a factor ten on the true
// residual of its start, H and b recomputed from the entry lists.
TEST(CGSolver, AChainOfWarmStartedSolvesGainsAFactorTenOnEachTrueResidual) {
    const System s = laplacianSystem(12, 19);
    const int n = s.n();
    const Vec base = randomVector(s.couplingRows(), 20), drift = randomVector(s.couplingRows(), 21);
    // relativeResidual returns a ratio, so this norm turns it back into an absolute residual. Both
    // are needed because the right-hand side changes along the chain and ratios of different steps
    // would not compare.
    auto rhsNorm = [&](double rho, const Vec& r) {
        Vec rhs(static_cast<std::size_t>(n), 0.0);
        for (int i = 0; i < n; ++i) rhs[i] = -s.q[i] / rho;
        int offset = 0;
        for (const Triplets& e : s.E) {
            e.multiplyTransAdd(r.data() + offset, -1.0, rhs.data());
            offset += e.rows;
        }
        double sum = 0.0;
        for (double v : rhs) sum += v * v;
        return std::sqrt(sum);
    };
    for (const auto products : {QP::CGSolver::Products::Assembled, QP::CGSolver::Products::MatrixFree}) {
        SCOPED_TRACE(products == QP::CGSolver::Products::Assembled ? "assembled" : "matrix-free");
        auto cg = std::make_shared<QP::CGSolver>(matrixOfP(s), s.q.data(), true, couplingsOf(s), products);
        QP::SubSolverSettings settings;  // squared residual 1e-3 at most
        settings.maxIter = 1000;
        Vec x(static_cast<std::size_t>(n), 0.0), r(base.size());
        for (int k = 0; k < 45; ++k) {
            SCOPED_TRACE(k);
            // The matrix changes at k = 15 and k = 30. Between these steps just the right-hand
            // side moves, so the solver may carry quantities over from one solve to the next.
            const double rho = k < 15 ? 2.0 : (k < 30 ? 0.5 : 3.0);
            for (std::size_t i = 0; i < r.size(); ++i) r[i] = base[i] + 0.02 * k * drift[i];
            const double norm = rhsNorm(rho, r);
            const double before = norm * relativeResidual(s, true, {rho}, 1e-6, r, x);
            // A separate output keeps x as the untouched start until both residuals are measured.
            // x then takes the result as the next start.
            Vec out(x.size(), 0.0);
            ASSERT_TRUE(cg->solveForPenalty(settings, rho, r.data(), x.data(), out.data()));
            const double after = norm * relativeResidual(s, true, {rho}, 1e-6, r, out);
            // The goal is the smaller of the absolute tolerance, sqrt(1e-3) or about 0.032, and a
            // tenth of the start's residual: a start at 5 must reach 0.032, one at 0.2 must reach
            // 0.02. The floor of 1e-12 times the norm avoids asking for less than rounding
            // permits, and 1.001 allows for the residual being recomputed another way.
            EXPECT_LE(after, 1.001 * std::max(1e-12 * norm, std::min(std::sqrt(settings.epsAbs), 0.1 * before)));
            x = out;
        }
    }
}

}  // namespace

namespace {

TEST(LinSolverPrint, DumpsTheSymmetricMatrixAndTheRightHandSide) {
    qptest::Triplets H{2, 2, {}, {}, {}};
    H.add(0, 0, 2.0);
    H.add(0, 1, 1.0);
    H.add(1, 0, 1.0);
    H.add(1, 1, 3.5);
    const qptest::Vec q{-1.0, 2.0};
    QP::CGSolver solver(qptest::toCSCMatrix(H), q.data(), false, {});
    qptest::Vec x(2, 0.0);
    // The solve builds H and b, so it must come before print. With no couplings there are no
    // penalties or residuals to read, and null is passed for both. b is -q, so q = (-1, 2) is
    // dumped as 1 and -2.
    ASSERT_TRUE(solver.solveForPenalties(QP::SubSolverSettings{}, nullptr, nullptr, nullptr, x.data()));
    std::ostringstream dump;
    solver.print(dump);
    EXPECT_EQ(dump.str(), "H=[      2       1\n        1     3.5 ]\n\nb=[      1\n        -2\n    ]");
}

}  // namespace
