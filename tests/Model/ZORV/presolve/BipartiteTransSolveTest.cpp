// Whole solves of raw models that nobody has coloured: the presolve
// pipeline's partition step gives the storages their blocks (and turns wide
// constraints into hyperplane pieces), and the two-block solver reaches the
// optimum that the KKT conditions give.  Results are checked against the
// model's own data; the solution holds the model's storages only.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CAS/Linear.h"
#include "CAS/linear/LinTerm.h"
#include "Model/ZORV/SolveDriver.h"
#include "Model/ZORV/SolveInput.h"
#include "matrices/Dense.h"
#include "runtime/SolveStatus.h"
#include "tests/Model/ZORV/BipartiteModels.h"
#include "tests/Model/ZORV/RawModelTestSupport.h"

namespace {

using rawmodel_test::Point;
using Matrix = std::vector<std::vector<double>>;

constexpr double kInf = std::numeric_limits<double>::infinity();

kp::Var freshVar(const std::string& name, int rows = 1) { return kp::Var(kp::Memory(name, rows), rows, 1); }

void addSum(kp::RawModel& m, const std::vector<std::pair<double, kp::Var>>& terms, double lo, double hi) {
    kp::Linear form;
    for (const auto& [c, v] : terms) form.addVarTerm(c, v);
    m.addConstraint(kp::Constraint(lo, std::move(form), hi));
}

// Solves A z = b by Gaussian elimination with partial pivoting.
std::vector<double> solveDense(Matrix A, std::vector<double> b) {
    const std::size_t n = b.size();
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t p = k;
        for (std::size_t i = k + 1; i < n; ++i)
            if (std::fabs(A[i][k]) > std::fabs(A[p][k])) p = i;
        std::swap(A[k], A[p]);
        std::swap(b[k], b[p]);
        for (std::size_t i = k + 1; i < n; ++i) {
            const double f = A[i][k] / A[k][k];
            for (std::size_t j = k; j < n; ++j) A[i][j] -= f * A[k][j];
            b[i] -= f * b[k];
        }
    }
    std::vector<double> z(n);
    for (std::size_t k = n; k-- > 0;) {
        double s = b[k];
        for (std::size_t j = k + 1; j < n; ++j) s -= A[k][j] * z[j];
        z[k] = s / A[k][k];
    }
    return z;
}

// The minimiser of sum 0.5 d_i (x_i - a_i)^2 subject to C x = r, from the
// KKT system [D C'; C 0] [x; lambda] = [D a; r].
std::vector<double> equalityQPOptimum(const std::vector<double>& d, const std::vector<double>& a, const Matrix& C,
                                      const std::vector<double>& r) {
    const std::size_t n = d.size(), m = r.size();
    Matrix K(n + m, std::vector<double>(n + m, 0.0));
    std::vector<double> rhs(n + m, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        K[i][i] = d[i];
        rhs[i] = d[i] * a[i];
    }
    for (std::size_t k = 0; k < m; ++k) {
        for (std::size_t i = 0; i < n; ++i) K[i][n + k] = K[n + k][i] = C[k][i];
        rhs[n + k] = r[k];
    }
    std::vector<double> z = solveDense(K, rhs);
    z.resize(n);
    return z;
}

kp::KPSolution solve(kp::RawModel& raw) {
    SolveInput input;
    input.rawModel = &raw;
    return kp::solveModel(input, bgtest::quiet());
}

double valueOf(const kp::KPSolution& s, const kp::Var& x, std::size_t i = 0) {
    if (x.memory().size == 1) return s.scalarValues.at(x.memory());
    return s.vectorValues.at(x.memory()).at(i);
}

// The solution is the optimum of the caller's model: usable, only the
// model's storages, feasible and with the reported objective recomputed from
// the pieces.
void expectSolutionOfModel(const kp::RawModel& raw, const kp::KPSolution& s, double objective) {
    ASSERT_EQ(s.status, kp::SOLVE_OPT_SUCCESS);
    const Point p = rawmodel_test::pointOf(s);
    EXPECT_EQ(p.size(), raw.memorySet().size()) << "no storage of the presolve is left in the solution";
    EXPECT_LT(rawmodel_test::violationAt(raw, p), 1e-3);
    EXPECT_NEAR(rawmodel_test::objectiveAt(raw, p), objective, 1e-3);
    EXPECT_NEAR(s.primalObjective, objective, 1e-3);
}

}  // namespace

TEST(BipartiteTransSolve, TheSmallLPWithSignConstraintsReachesItsVertex) {
    // min x + 2y s.t. x + y = 1, x >= 0, y >= 0, as the expression road
    // states it: one linear piece per variable, the signs as constraints.
    kp::RawModel raw;
    const kp::Var x = freshVar("x"), y = freshVar("y");
    raw.addObjective(bgtest::linearPiece(x, 1.0));
    raw.addObjective(bgtest::linearPiece(y, 2.0));
    addSum(raw, {{1.0, x}, {1.0, y}}, 1.0, 1.0);
    addSum(raw, {{1.0, x}}, 0.0, kInf);
    addSum(raw, {{1.0, y}}, 0.0, kInf);
    const kp::KPSolution s = solve(raw);
    expectSolutionOfModel(raw, s, 1.0);
    EXPECT_NEAR(valueOf(s, x), 1.0, 1e-3);
    EXPECT_NEAR(valueOf(s, y), 0.0, 1e-3);
}

TEST(BipartiteTransSolve, TheSmallLPWithSignPiecesOnItsVariablesReachesItsVertex) {
    // The same LP with the signs as indicator pieces on x and y themselves,
    // so that two pieces share each storage.
    kp::RawModel raw;
    const kp::Var x = freshVar("x"), y = freshVar("y");
    raw.addObjective(bgtest::linearPiece(x, 1.0));
    raw.addObjective(bgtest::linearPiece(y, 2.0));
    raw.addObjective(bgtest::nonNegativePiece(x));
    raw.addObjective(bgtest::nonNegativePiece(y));
    addSum(raw, {{1.0, x}, {1.0, y}}, 1.0, 1.0);
    const kp::KPSolution s = solve(raw);
    ASSERT_EQ(s.status, kp::SOLVE_OPT_SUCCESS);
    EXPECT_EQ(rawmodel_test::pointOf(s).size(), 2u);
    // The sign indicators have no slack, so the objective is recomputed from
    // the linear pieces.
    EXPECT_NEAR(valueOf(s, x) + 2.0 * valueOf(s, y), 1.0, 1e-3);
    EXPECT_NEAR(s.primalObjective, 1.0, 1e-3);
    EXPECT_NEAR(valueOf(s, x), 1.0, 1e-3);
    EXPECT_NEAR(valueOf(s, y), 0.0, 1e-3);
    EXPECT_LT(rawmodel_test::violationAt(raw, rawmodel_test::pointOf(s)), 1e-3);
}

TEST(BipartiteTransSolve, AProjectionOntoAHalfSpaceOfThreeTermsMatchesItsClosedForm) {
    // min 0.5 |w - a|^2 s.t. w1 + w2 + w3 <= 1: w = a - t (1, 1, 1) with
    // t = (sum a - 1) / 3 when positive.
    const std::vector<double> a{1.0, 0.5, 0.25};
    kp::RawModel raw;
    std::vector<kp::Var> w;
    for (int k = 0; k < 3; ++k) {
        w.push_back(freshVar("w" + std::to_string(k)));
        raw.addObjective(bgtest::squarePiece(w.back(), {a[static_cast<std::size_t>(k)]}));
    }
    addSum(raw, {{1.0, w[0]}, {1.0, w[1]}, {1.0, w[2]}}, -kInf, 1.0);
    const double t = (a[0] + a[1] + a[2] - 1.0) / 3.0;
    const kp::KPSolution s = solve(raw);
    expectSolutionOfModel(raw, s, 1.5 * t * t);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(valueOf(s, w[k]), a[k] - t, 1e-3);
}

TEST(BipartiteTransSolve, AProjectionOntoABoxedSimplexMatchesItsClosedForm) {
    // min 0.5 |w - a|^2 s.t. w1 + w2 + w3 = 1, 0 <= w <= 0.6: w = clip(a -
    // t, 0, 0.6) summing to 1, here t = 0.1 and w = (0.6, 0.4, 0).
    const std::vector<double> a{1.0, 0.5, -0.25}, opt{0.6, 0.4, 0.0};
    kp::RawModel raw;
    std::vector<kp::Var> w;
    double objective = 0.0;
    for (std::size_t k = 0; k < 3; ++k) {
        w.push_back(freshVar("w" + std::to_string(k)));
        raw.addObjective(bgtest::squarePiece(w.back(), {a[k]}));
        addSum(raw, {{1.0, w.back()}}, 0.0, 0.6);
        objective += 0.5 * (opt[k] - a[k]) * (opt[k] - a[k]);
    }
    addSum(raw, {{1.0, w[0]}, {1.0, w[1]}, {1.0, w[2]}}, 1.0, 1.0);
    const kp::KPSolution s = solve(raw);
    expectSolutionOfModel(raw, s, objective);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(valueOf(s, w[k]), opt[k], 1e-3);
}

TEST(BipartiteTransSolve, AThreeVariableEqualityQPWithAnOddCycleMatchesItsKKTSolution) {
    // x1 + x2 + x3 = 1 is wide, x1 - 2 x2 = 0.5 joins two of its terms'
    // groups: the graph has a triangle and one edge is split.
    const std::vector<double> d{1.0, 2.0, 0.5}, a{0.3, -0.4, 1.2};
    const Matrix C{{1.0, 1.0, 1.0}, {1.0, -2.0, 0.0}};
    const std::vector<double> r{1.0, 0.5};
    kp::RawModel raw;
    std::vector<kp::Var> x;
    for (std::size_t k = 0; k < 3; ++k) {
        x.push_back(freshVar("x" + std::to_string(k)));
        raw.addObjective(bgtest::squarePiece(x.back(), {a[k]}, {d[k]}));
    }
    addSum(raw, {{1.0, x[0]}, {1.0, x[1]}, {1.0, x[2]}}, 1.0, 1.0);
    addSum(raw, {{1.0, x[0]}, {-2.0, x[1]}}, 0.5, 0.5);
    const std::vector<double> opt = equalityQPOptimum(d, a, C, r);
    double objective = 0.0;
    for (std::size_t k = 0; k < 3; ++k) objective += 0.5 * d[k] * (opt[k] - a[k]) * (opt[k] - a[k]);
    const kp::KPSolution s = solve(raw);
    expectSolutionOfModel(raw, s, objective);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(valueOf(s, x[k]), opt[k], 1e-3);
}

TEST(BipartiteTransSolve, TwoVectorStoragesUnderAMatrixEqualityMatchTheirKKTSolution) {
    // min 0.5 |u - a|^2 + 0.5 |v - c|^2 s.t. A u + B v = r, A 2 x 3, B 2 x 2.
    const std::vector<double> Acm{1.0, 0.0, 2.0, 1.0, -1.0, 1.0};  // column-major
    const std::vector<double> Bcm{1.0, 0.5, 0.0, 1.0};
    const std::vector<double> a{1.0, -1.0, 0.5}, c{0.0, 2.0}, r{1.0, -0.5};
    kp::RawModel raw;
    const kp::Var u = freshVar("u", 3), v = freshVar("v", 2);
    raw.addObjective(bgtest::squarePiece(u, a));
    raw.addObjective(bgtest::squarePiece(v, c));
    kp::Linear form;
    form.addTerm(kp::LinTerm(1.0, std::make_shared<trelm::DenseMat<double>>(2, 3, Acm), u));
    form.addTerm(kp::LinTerm(1.0, std::make_shared<trelm::DenseMat<double>>(2, 2, Bcm), v));
    raw.addConstraint(kp::Constraint(rawmodel_test::scalarOrColumn(r), std::move(form), rawmodel_test::scalarOrColumn(r)));

    Matrix C(2, std::vector<double>(5, 0.0));
    for (std::size_t i = 0; i < 2; ++i) {
        for (std::size_t j = 0; j < 3; ++j) C[i][j] = Acm[i + 2 * j];
        for (std::size_t j = 0; j < 2; ++j) C[i][3 + j] = Bcm[i + 2 * j];
    }
    const std::vector<double> target{a[0], a[1], a[2], c[0], c[1]};
    const std::vector<double> opt = equalityQPOptimum(std::vector<double>(5, 1.0), target, C, r);
    double objective = 0.0;
    for (std::size_t k = 0; k < 5; ++k) objective += 0.5 * (opt[k] - target[k]) * (opt[k] - target[k]);
    const kp::KPSolution s = solve(raw);
    expectSolutionOfModel(raw, s, objective);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(valueOf(s, u, k), opt[k], 1e-3);
    for (std::size_t k = 0; k < 2; ++k) EXPECT_NEAR(valueOf(s, v, k), opt[3 + k], 1e-3);
}

TEST(BipartiteTransSolve, AModelWhoseConstraintsTouchOneStorageEachSolvesWithoutBlocks) {
    // min 0.5 |u - (1, 2, 3)|^2 s.t. u1 + u2 + u3 = 3: no constraint joins
    // two storages, so no block index is needed; u = (1, 2, 3) - (1, 1, 1).
    kp::RawModel raw;
    const kp::Var u = freshVar("u", 3);
    raw.addObjective(bgtest::squarePiece(u, {1.0, 2.0, 3.0}));
    kp::Linear form;
    form.addTerm(kp::LinTerm(1.0, std::make_shared<trelm::DenseMat<double>>(1, 3, std::vector<double>(3, 1.0)), u));
    raw.addConstraint(kp::Constraint(std::move(form), 0, 3.0));
    const kp::KPSolution s = solve(raw);
    expectSolutionOfModel(raw, s, 1.5);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(valueOf(s, u, k), static_cast<double>(k), 1e-3);
}

