// The primal–dual gap of the bipartite-block solver: the dual objective it
// forms from the pieces and the multipliers of the couplings, and the stop
// test's use of it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/SolveDriver.h"
#include "Model/ZORV/bipartite/AutoBGSolver.h"
#include "runtime/SolveStatus.h"
#include "tests/Model/ZORV/BipartiteModels.h"

namespace {

using bgtest::addVar;
using bgtest::squarePiece;

// u on the x side with 0.5 (u - b)^2, v on the z side under the given
// piece, tied by u - v = 0: the minimum of 0.5 (u - b)^2 over v's set.
struct BoundedCopy {
    std::string what;
    double b;
    std::function<kp::ProximalFunctionPtr(const kp::Var&)> bound;
    double optimum;
};

kp::ProximalFunctionPtr indicatorPiece(int kind, double a, double b, const kp::Var& v) {
    auto f = std::make_shared<kp::BasicPFun>(kind, v);
    f->setScaleValue(a);
    f->setOffsetValue(b);
    return f;
}

// The solver on the model as given (the presolve left out, so the pieces
// and couplings are the ones written here), run to a tight tolerance.
struct Solved {
    Solved(kp::RawModel& raw, SolverParams p) {
        solver.transforms.clear();
        SolveReport report;
        kp::runSolver(report, &raw, solver, p, makeLogColumns(kp::solveColumnNames(p)));
        status = kp::solutionOfRun(report).status;
    }
    kp::AutoBGSolver solver;
    std::int32_t status = 0;
};

SolverParams tight() {
    SolverParams p = bgtest::quiet(20000);
    p.abs_epsilon = p.rel_epsilon = p.sub_opt_gap = 1e-10;
    return p;
}

// Each bound kind, active with a multiplier and with a bound away from 0
// where that matters, so the support term's sign and size are both read:
// a dual objective off by the bound term misses the optimum by about it.
TEST(DualityGap, TheDualObjectiveMeetsTheOptimumAtTheSolution) {
    const std::vector<BoundedCopy> cases = {
        {"free copy", 2.0, [](const kp::Var&) { return kp::ProximalFunctionPtr(); }, 0.0},
        {"v >= 0 active", -1.0, [](const kp::Var& v) { return bgtest::nonNegativePiece(v); }, 0.5},
        {"v <= 1 active (bound indicator)", 3.0,
         [](const kp::Var& v) {
             return std::make_shared<kp::VarBoundIndicator>(v, std::vector<kp::ElementBound>{{0, -1e30, 1.0}});
         },
         2.0},
        {"v >= -2 active (bound indicator)", -4.0,
         [](const kp::Var& v) {
             return std::make_shared<kp::VarBoundIndicator>(v, std::vector<kp::ElementBound>{{0, -2.0, 1e30}});
         },
         2.0},
        // 2 v - 1 in [0, 1]: v in [0.5, 1], the lower end active.
        {"2v - 1 in [0, 1]", -3.0, [](const kp::Var& v) { return indicatorPiece(kp::kIndBox01Kind, 2.0, 1.0, v); },
         6.125},
        // -v + 3 <= 0: v >= 3.
        {"-v + 3 <= 0", 1.0, [](const kp::Var& v) { return indicatorPiece(kp::kIndLe0Kind, -1.0, -3.0, v); }, 2.0},
        {"2v - 3 = 0", 0.0, [](const kp::Var& v) { return indicatorPiece(kp::kIndEq0Kind, 2.0, 3.0, v); }, 1.125},
    };
    for (const BoundedCopy& c : cases) {
        kp::RawModel raw;
        const kp::Var u = addVar(raw, "u", 1, 1);
        const kp::Var v = addVar(raw, "v", 1, 0);
        raw.addObjective(squarePiece(u, {c.b}));
        if (kp::ProximalFunctionPtr piece = c.bound(v)) raw.addObjective(piece);
        bgtest::addCopyEquality(raw, u, v);
        Solved run(raw, tight());
        ASSERT_EQ(run.status, kp::SOLVE_OPT_SUCCESS) << c.what;
        const kp::AutoBGSolver::ObjectivePair o = run.solver.primalDualObjectives();
        ASSERT_TRUE(o.known) << c.what;
        EXPECT_NEAR(o.primal, c.optimum, 1e-7) << c.what;
        EXPECT_NEAR(o.dual, c.optimum, 1e-7) << c.what;
    }
}

// 0.5 u^2 + 0.5 v^2 with 2u - 3v = 1 (u on x, v on z): optimum u = 2/13,
// v = -3/13 with multiplier -1/13.  The stop test sees the residuals of the
// point it is handed; with no z step (dz = 0) the dual residual is 0 and
// the augmented Lagrangian equals the objective at a feasible point, so
// without the gap every feasible point passes.
TEST(DualityGap, AFeasiblePointWithWrongMultipliersIsNotTakenForOptimal) {
    struct Case {
        std::string what;
        double u, v, lambda;
        bool optimal;
    };
    const double lambda = -1.0 / 13.0;
    const std::vector<Case> cases = {
        {"the optimum", 2.0 / 13.0, -3.0 / 13.0, lambda, true},
        {"feasible, multiplier 0", 0.5, 0.0, 0.0, false},
        {"feasible, the optimum's multiplier", 0.5, 0.0, lambda, false},
        {"the optimum, multiplier doubled", 2.0 / 13.0, -3.0 / 13.0, 2.0 * lambda, false},
    };
    for (const Case& c : cases) {
        kp::RawModel raw;
        const kp::Var u = addVar(raw, "u", 1, 1);
        const kp::Var v = addVar(raw, "v", 1, 0);
        raw.addObjective(squarePiece(u, {0.0}));
        raw.addObjective(squarePiece(v, {0.0}));
        bgtest::addScalarEquality(raw, {{2.0, u}, {-3.0, v}}, 1.0);
        kp::AutoBGSolver s;
        s.transforms.clear();
        SolverParams p = bgtest::quiet();
        p.abs_epsilon = p.rel_epsilon = p.sub_opt_gap = 1e-6;
        ASSERT_EQ(s.configure(&raw, p), 0);
        s.x = {c.u};
        s.z = {c.v};
        s.dz = {0.0};
        s.y = {c.lambda / s.rho};
        s.computeResidual();
        ASSERT_LT(s.primalResidual, 1e-12) << c.what;
        EXPECT_EQ(s.dualResidual, 0.0) << c.what;
        EXPECT_EQ(s.isOptimal(), c.optimal) << c.what;
        const kp::AutoBGSolver::ObjectivePair o = s.primalDualObjectives();
        EXPECT_NEAR(o.primal, 0.5 * (c.u * c.u + c.v * c.v), 1e-15) << c.what;
        // d = -λ c - Σ f*(∇f) with f*(∇f(w)) = 0.5 w^2 for 0.5 w^2.
        EXPECT_NEAR(o.dual, -c.lambda - 0.5 * (c.u * c.u + c.v * c.v), 1e-15) << c.what;
    }
}

// A piece without a cheap conjugate (the absolute value) leaves the gap
// unknown, and the stop test then judges as it did without one.
TEST(DualityGap, APieceWithoutACheapConjugateLeavesTheGapOut) {
    kp::RawModel raw;
    const kp::Var u = addVar(raw, "u", 1, 1);
    const kp::Var v = addVar(raw, "v", 1, 0);
    raw.addObjective(squarePiece(u, {0.0}));
    raw.addObjective(std::make_shared<kp::BasicPFun>(kp::kAbsKind, v));
    bgtest::addScalarEquality(raw, {{2.0, u}, {-3.0, v}}, 1.0);
    kp::AutoBGSolver s;
    s.transforms.clear();
    ASSERT_EQ(s.configure(&raw, bgtest::quiet()), 0);
    s.x = {0.5};
    s.z = {0.0};
    s.dz = {0.0};
    s.y = {0.0};
    s.computeResidual();
    EXPECT_FALSE(s.primalDualObjectives().known);
    EXPECT_TRUE(s.isOptimal());
}

// The dual residuals of the pieces (a piece's gradient against its
// multipliers) enter the gap paired with the point.  Summed with their
// signs, as an optimum at the origin would pair them, they can cancel on a
// point far off, or stay on a point that is exact but large; the stop test
// bounds them instead, as errors of independent sign.  Points are set by
// hand with dz = 0, so the dual residual of the iteration is 0 and the
// rows hold: the gap alone decides.
TEST(DualityGap, ResidualsPairedWithThePointNeitherCancelNorAccumulate) {
    struct Case {
        std::string what;
        int pairs;
        double target, offset;          // 0.5 (u_i - target_i)^2, u_i - v_i = -offset
        std::vector<double> u, lambda;  // per pair (one value: every pair)
        bool optimal;
    };
    const std::vector<Case> cases = {
        // Two elements 0.1 off their targets 10 and 10.2, both at 10.1: the
        // residuals' pairings +0.1·10.1 and -0.1·10.1 cancel; the objective
        // is 0.01 above the optimum 0.
        {"two errors that cancel", 2, 0.0, 0.0, {10.1, 10.1}, {0.0}, false},
        // Four hundred cost-free copies at 1001 of elements exact at 1, with
        // multipliers 1e-11 where the optimum's are 0: signed, their
        // pairings add up to -4e-6, twice the tolerance; the point is the
        // optimum to 1e-8.
        {"a converged point with large cost-free copies", 400, 1.0, 1000.0, {1.0}, {1e-11}, true},
        {"the same multipliers, the point 1e-3 off", 400, 1.0, 1000.0, {1.001}, {1e-11}, false},
    };
    for (const Case& c : cases) {
        kp::RawModel raw;
        std::vector<double> targets(static_cast<std::size_t>(c.pairs), c.target);
        if (c.what == "two errors that cancel") targets = {10.0, 10.2};
        for (int i = 0; i < c.pairs; ++i) {
            const kp::Var u = addVar(raw, "u" + std::to_string(i), 1, 1);
            const kp::Var v = addVar(raw, "v" + std::to_string(i), 1, 0);
            raw.addObjective(squarePiece(u, {targets[static_cast<std::size_t>(i)]}));
            bgtest::addScalarEquality(raw, {{1.0, u}, {-1.0, v}}, -c.offset);
        }
        kp::AutoBGSolver s;
        s.transforms.clear();
        SolverParams p = bgtest::quiet();
        p.abs_epsilon = p.rel_epsilon = p.sub_opt_gap = 1e-6;
        ASSERT_EQ(s.configure(&raw, p), 0) << c.what;
        ASSERT_EQ(s.x.size(), static_cast<std::size_t>(c.pairs)) << c.what;
        for (std::size_t i = 0; i < s.x.size(); ++i) {
            s.x[i] = c.u.size() == 1 ? c.u[0] : c.u[i];
            s.z[i] = s.x[i] + c.offset;
            s.dz[i] = 0.0;
            s.y[i] = (c.lambda.size() == 1 ? c.lambda[0] : c.lambda[i]) / s.rho;
        }
        s.computeResidual();
        ASSERT_LT(s.primalResidual, 1e-9) << c.what;
        ASSERT_EQ(s.dualResidual, 0.0) << c.what;
        EXPECT_EQ(s.isOptimal(), c.optimal) << c.what;
    }
}

// 0.5 (u - 1)^2 + g(v) with u - v = 0, at u = v = 1 with multiplier 0 (the
// optimum) but a last z step dz: the dual residual rho·dz.  Its tolerance
// is 1e-6 + 1e-6·1; up to the square root of the tolerance the gap judges
// (0 here, the objective exact), beyond it the point is refused, and where
// no gap can be formed the residual's own tolerance stays.
TEST(DualityGap, ADualResidualAboveItsToleranceIsJudgedByTheGap) {
    struct Case {
        std::string what;
        bool cheapConjugate;
        double residual;  // rho·|dz|
        bool optimal;
    };
    const std::vector<Case> cases = {
        {"within its tolerance", true, 1e-6, true},
        {"fifty times its tolerance, the gap 0", true, 1e-4, true},
        {"above the square root of its tolerance", true, 1e-2, false},
        {"fifty times its tolerance, no gap", false, 1e-4, false},
        {"within its tolerance, no gap", false, 1e-6, true},
    };
    for (const Case& c : cases) {
        kp::RawModel raw;
        const kp::Var u = addVar(raw, "u", 1, 1);
        const kp::Var v = addVar(raw, "v", 1, 0);
        raw.addObjective(squarePiece(u, {1.0}));
        // |v - 1| has no cheap conjugate; 0.5 (v - 1)^2 does.
        if (c.cheapConjugate) raw.addObjective(squarePiece(v, {1.0}));
        else raw.addObjective(indicatorPiece(kp::kAbsKind, 1.0, 1.0, v));
        bgtest::addCopyEquality(raw, u, v);
        kp::AutoBGSolver s;
        s.transforms.clear();
        SolverParams p = bgtest::quiet();
        p.abs_epsilon = p.rel_epsilon = p.sub_opt_gap = 1e-6;
        ASSERT_EQ(s.configure(&raw, p), 0) << c.what;
        s.x = {1.0};
        s.z = {1.0};
        s.dz = {c.residual / s.rho};
        s.y = {0.0};
        s.computeResidual();
        ASSERT_NEAR(s.dualResidual, c.residual, 1e-12 * c.residual) << c.what;
        ASSERT_EQ(s.primalDualObjectives().known, c.cheapConjugate) << c.what;
        EXPECT_EQ(s.isOptimal(), c.optimal) << c.what;
    }
}

}  // namespace
