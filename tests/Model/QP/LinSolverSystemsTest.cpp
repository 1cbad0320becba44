// Every linear-system solver on every kind of test system, in both penalty
// modes: the solution's residual is recomputed from the system's own entries,
// before and after a penalty change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "LinSolveTestSupport.h"
#include "Model/ZORV/QP/CGSolver.h"
#include "Model/ZORV/QP/DenseDirectSolver.h"
#include "Model/ZORV/QP/KktDirectSolver.h"
#include "Model/ZORV/QP/SparseDirectSolver.h"

namespace {

using namespace qptest;

enum class SolverKind { Dense, Sparse, Kkt, CG, CGMatrixFree };
enum class SystemKind { DenseSpd, SparseSpd, Laplacian2d, KktShaped, RepeatedCoupling, DiagonalBudget };

struct Case {
    SolverKind solver;
    SystemKind system;
    bool scalarMode;
};

System makeSystem(SystemKind kind) {
    switch (kind) {
        case SystemKind::DenseSpd:
            return denseSpdSystem(30, 11);
        case SystemKind::SparseSpd:
            return sparseSpdSystem(200, 12);
        case SystemKind::Laplacian2d:
            return laplacianSystem(15, 13);
        case SystemKind::KktShaped:
            return kktSpdSystem(120, 60, 14);
        case SystemKind::RepeatedCoupling: {
            // The first coupling again, as its own matrix of equal entries
            // (the products may apply the two once with their scales summed).
            System s = sparseSpdSystem(200, 15);
            s.E.push_back(s.E[0]);
            return s;
        }
        case SystemKind::DiagonalBudget:
            return diagonalBudgetSystem(150, 16);
    }
    return {};
}

std::shared_ptr<QP::LinSolver> makeSolver(SolverKind kind, const System& s, bool scalarMode) {
    const trelm::MatrixPtr P = matrixOfP(s);
    switch (kind) {
        case SolverKind::Dense:
            return std::make_shared<QP::DenseDirectSolver>(P, s.q.data(), scalarMode, couplingsOf(s));
        case SolverKind::Sparse:
            return std::make_shared<QP::SparseDirectSolver>(P, s.q.data(), scalarMode, couplingsOf(s));
        case SolverKind::Kkt:
            return std::make_shared<QP::KktDirectSolver>(P, s.q.data(), scalarMode, couplingsOf(s));
        case SolverKind::CG:
            return std::make_shared<QP::CGSolver>(P, s.q.data(), scalarMode, couplingsOf(s),
                                                  QP::CGSolver::Products::Assembled);
        case SolverKind::CGMatrixFree:
            return std::make_shared<QP::CGSolver>(P, s.q.data(), scalarMode, couplingsOf(s),
                                                  QP::CGSolver::Products::MatrixFree);
    }
    return nullptr;
}

// The diagonal shift each assembly puts into H: the dense scalar mode adds
// it twice (once on the empty matrix, once with K); the dense per-coupling
// mode keeps it where P stores no diagonal entry; the compressed-column
// per-coupling mode adds none; the quasi-definite form keeps it on every
// diagonal element in both modes.
double diagShiftOf(SolverKind kind, bool scalarMode) {
    if (kind == SolverKind::Dense) return scalarMode ? 2e-6 : 1e-6;
    if (kind == SolverKind::Kkt) return 1e-6;
    return scalarMode ? 1e-6 : 0.0;
}

class LinSolverSystems : public ::testing::TestWithParam<Case> {
  protected:
    // Solves once at the given penalties and returns the recomputed residual.
    double solveAndCheck(QP::LinSolver& solver, const System& s, const Vec& penalties, const Vec& residuals, Vec& x) {
        QP::SubSolverSettings settings;
        settings.maxIter = 20 * s.n();
        settings.epsAbs = 1e-30;
        const Case c = GetParam();
        const bool ok =
            c.scalarMode ? solver.solveForPenalty(settings, penalties[0], residuals.data(), x.data(), x.data())
                         : solver.solveForPenalties(settings, penalties.data(), residuals.data(), x.data(), x.data());
        EXPECT_TRUE(ok);
        return relativeResidual(s, c.scalarMode, penalties, diagShiftOf(c.solver, c.scalarMode), residuals, x,
                                c.solver == SolverKind::Kkt);
    }
};

TEST_P(LinSolverSystems, SolvesToTheRecomputedResidualBeforeAndAfterAPenaltyChange) {
    const Case c = GetParam();
    const System s = makeSystem(c.system);
    std::shared_ptr<QP::LinSolver> solver = makeSolver(c.solver, s, c.scalarMode);
    const Vec residuals = randomVector(s.couplingRows(), 99);
    Vec x(static_cast<std::size_t>(s.n()), 0.0);

    Vec first = c.scalarMode ? Vec{2.0} : Vec(s.E.size(), 0.0);
    Vec second = c.scalarMode ? Vec{0.25} : Vec(s.E.size(), 0.0);
    for (std::size_t i = 0; !c.scalarMode && i < s.E.size(); ++i) {
        first[i] = 1.0 + static_cast<double>(i);
        second[i] = 10.0 / (1.0 + static_cast<double>(i));
    }
    EXPECT_LT(solveAndCheck(*solver, s, first, residuals, x), 1e-10);
    const Vec before = x;
    EXPECT_LT(solveAndCheck(*solver, s, second, residuals, x), 1e-10);
    EXPECT_TRUE(solver->lastCallChangedMatrix());
    double moved = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) moved = std::max(moved, std::fabs(x[i] - before[i]));
    EXPECT_GT(moved, 1e-6) << "the penalty change must reach the solution";
    if (auto* dense = dynamic_cast<QP::DenseDirectSolver*>(solver.get())) {
        EXPECT_EQ(dense->factorisations(), 2);
    }
    if (auto* sparse = dynamic_cast<QP::SparseDirectSolver*>(solver.get())) {
        EXPECT_EQ(sparse->factorisations(), 2);
    }
    if (auto* kkt = dynamic_cast<QP::KktDirectSolver*>(solver.get())) {
        EXPECT_EQ(kkt->factorisations(), 2);
        // The diagonal upper block is reduced onto the coupling rows; P's
        // off-diagonal entries (or a diagonal entry of 0) keep K whole.
        EXPECT_EQ(kkt->reducedToRows(), c.system == SystemKind::DiagonalBudget);
    }
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (SolverKind solver :
         {SolverKind::Dense, SolverKind::Sparse, SolverKind::Kkt, SolverKind::CG, SolverKind::CGMatrixFree})
        for (SystemKind system :
             {SystemKind::DenseSpd, SystemKind::SparseSpd, SystemKind::Laplacian2d, SystemKind::KktShaped,
              SystemKind::RepeatedCoupling, SystemKind::DiagonalBudget})
            for (bool scalar : {true, false}) cases.push_back({solver, system, scalar});
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    static const char* solvers[] = {"Dense", "Sparse", "Kkt", "CG", "CGMatrixFree"};
    static const char* systems[] = {"DenseSpd", "SparseSpd", "Laplacian2d", "KktShaped", "RepeatedCoupling",
                                    "DiagonalBudget"};
    return std::string(solvers[static_cast<int>(info.param.solver)]) + "_" +
           systems[static_cast<int>(info.param.system)] + (info.param.scalarMode ? "_ScalarPenalty" : "_PerCoupling");
}

INSTANTIATE_TEST_SUITE_P(SolverTimesSystem, LinSolverSystems, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
