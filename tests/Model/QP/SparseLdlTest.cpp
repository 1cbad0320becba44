// The sparse LDL^T routines and the sparse direct solver's diagnostics.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "LinSolveTestSupport.h"
#include "Model/ZORV/QP/SparseDirectSolver.h"
#include "Model/ZORV/QP/SparseLdl.h"

namespace {

using namespace qptest;

// Upper-triangle compressed columns of a symmetric entry list.
struct Upper {
    // Column j occupies positions starts[j] up to but not including starts[j + 1] in rows and
    // values, so starts has one more element than there are columns.
    std::vector<int> starts, rows;
    std::vector<double> values;
};

Upper upperOf(const Triplets& t) {
    Upper u;
    toCSCMatrix(t)->toCSC(u.starts, u.rows, u.values, trelm::kUpperGramTag);
    return u;
}

// Orders, permutes, analyses, factorises and solves H x = b with the free
// routines alone; returns the factor status.
int32_t factorAndSolve(const Triplets& H, const Vec& b, Vec& x) {
    const int n = H.cols;
    Upper u = upperOf(H);
    std::vector<int> perm, pinv(static_cast<std::size_t>(n));
    QP::amdOrder(n, u.starts, u.rows, perm);
    // perm maps a new position to an old index and pinv is its inverse: perm {1, 2, 0} gives pinv
    // {2, 0, 1}. The matrix is permuted through pinv, the vectors through perm.
    for (int i = 0; i < n; ++i) pinv[perm[i]] = i;
    std::vector<int64_t> moved;
    // This rewrites u in place, so it has to precede the symbolic pass; both the tree and the
    // factor below then refer to the permuted matrix.
    QP::permuteSymmetric(n, pinv, u.starts, u.rows, u.values, moved);
    // counts and parent carry the result of eliminationTree into ldlFactor, so they must not be
    // touched in between, whereas work is just scratch that both calls share.
    std::vector<int> work(3 * n), counts(n), parent(n), mark(n), lp(n + 1);
    const int32_t nnz =
        QP::eliminationTree(n, u.starts.data(), u.rows.data(), work.data(), counts.data(), parent.data());
    EXPECT_GE(nnz, 0);
    // The symbolic pass returns the number of entries in L, which sizes li and lx exactly.
    // EXPECT_GE does not stop the test, so the clamp keeps a negative error code from turning into
    // a huge unsigned size.
    std::vector<int> li(static_cast<std::size_t>(std::max(nnz, 0)));
    Vec lx(li.size()), d(n), dinv(n), y(n), pb(n);
    const int32_t status =
        QP::ldlFactor(n, u.starts.data(), u.rows.data(), u.values.data(), lp.data(), li.data(), lx.data(), d.data(),
                      dinv.data(), counts.data(), parent.data(), mark.data(), work.data(), y.data());
    // The factor lives in the permuted numbering: b is brought into it, ldlSolve overwrites pb
    // with the solution, and unpermuteVector returns that to the caller's order.
    QP::permuteVector(n, pb.data(), b.data(), perm.data());
    QP::ldlSolve(n, lp.data(), li.data(), lx.data(), dinv.data(), pb.data());
    x.assign(n, 0.0);
    QP::unpermuteVector(n, x.data(), pb.data(), perm.data());
    return status;
}

TEST(SparseLdl, SolvesAQuasiDefiniteKktSystemWithAsManyPositivePivotsAsPrimalUnknowns) {
    const Triplets K = kktQuasiDefinite(150, 70, 21, 1e-2);
    const Vec b = randomVector(220, 22);
    Vec x;
    // The status counts positive pivots. A quasi-definite matrix with 150 primal and 70 dual
    // unknowns has 150 positive and 70 negative pivots under any symmetric permutation, so the
    // expected number does not depend on the ordering chosen.
    EXPECT_EQ(factorAndSolve(K, b, x), 150);
    EXPECT_LT(relativeResidual(K, b, x), 1e-10);
}

TEST(SparseLdl, TheOrderingOfALaplacianIsAPermutationThatCutsTheFill) {
    const Triplets L = laplacian2d(30);
    Upper u = upperOf(L);
    std::vector<int> perm;
    EXPECT_GE(QP::amdOrder(900, u.starts, u.rows, perm), 0);
    std::vector<int> sorted = perm;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> identity(900);
    std::iota(identity.begin(), identity.end(), 0);
    // Sorting must give 0 to 899 with each index exactly once, which rules out duplicates and
    // out-of-range values before perm is used as an index below.
    EXPECT_EQ(sorted, identity);
    // Natural order fills the band (about g^3 entries); a minimum-degree
    // order does much better.
    std::vector<int> work(900), counts(900), parent(900);
    Upper natural = upperOf(L);
    const int32_t bandFill =
        QP::eliminationTree(900, natural.starts.data(), natural.rows.data(), work.data(), counts.data(), parent.data());
    std::vector<int> pinv(900);
    for (int i = 0; i < 900; ++i) pinv[perm[i]] = i;
    std::vector<int64_t> moved;
    QP::permuteSymmetric(900, pinv, u.starts, u.rows, u.values, moved);
    const int32_t amdFill =
        QP::eliminationTree(900, u.starts.data(), u.rows.data(), work.data(), counts.data(), parent.data());
    // Only symbolic counts are compared, nothing is factorised. With g = 30 the band holds about
    // 27000 entries, so the ordering has to stay below roughly half of that.
    EXPECT_LT(amdFill * 2, bandFill);
}

TEST(SparseLdl, AnAmdErrorFallsBackToTheIdentityOrder) {
    // Row index 5 in a 3 x 3 pattern is invalid input for the ordering.
    const std::vector<int> starts{0, 1, 2, 4}, rows{0, 1, 5, 2};
    // Prefilled with a non-permutation, so the identity seen at the end must have been written by
    // the failing call itself.
    std::vector<int> perm{2, 2, 2};
    testing::internal::CaptureStdout();
    EXPECT_LT(QP::amdOrder(3, starts, rows, perm), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AMD permutatation error.\n");
    EXPECT_EQ(perm, (std::vector<int>{0, 1, 2}));
}

TEST(SparseLdl, PermutingRecordsWhereEveryStoredEntryWent) {
    Triplets H{3, 3, {}, {}, {}};
    H.add(0, 0, 1.0);
    // The off-diagonal 5 is entered in both triangles, but the upper form stores it once, leaving
    // four entries and starts {0, 1, 2, 4}.
    H.add(0, 2, 5.0);
    H.add(2, 0, 5.0);
    H.add(1, 1, 2.0);
    H.add(2, 2, 3.0);
    Upper u = upperOf(H);
    const Upper before = u;
    const std::vector<int> pinv{2, 0, 1};  // old index -> new index
    std::vector<int64_t> moved;
    QP::permuteSymmetric(3, pinv, u.starts, u.rows, u.values, moved);
    for (std::size_t k = 0; k < before.values.size(); ++k) {
        // Finds the column that owns position k: for k = 3 the ends 1 and 2 are passed and the end
        // 4 stops the search at column 2.
        int oldCol = 0;
        while (before.starts[oldCol + 1] <= static_cast<int>(k)) ++oldCol;
        const int a = pinv[oldCol], c = pinv[before.rows[k]];
        // A permuted entry can land below the diagonal and is then mirrored. The 5 at row 0,
        // column 2 maps to row 2, column 1, so it is stored at row 1, column 2.
        const int newCol = std::max(a, c);
        EXPECT_EQ(u.values[moved[k]], before.values[k]);
        EXPECT_EQ(u.rows[moved[k]], std::min(a, c));
        EXPECT_GE(moved[k], u.starts[newCol]);
        EXPECT_LT(moved[k], u.starts[newCol + 1]);
    }
}

// Per-coupling mode without couplings factors P itself.
std::shared_ptr<QP::SparseDirectSolver> solverOf(const Triplets& H) {
    return std::make_shared<QP::SparseDirectSolver>(toCSCMatrix(H), nullptr, false, QP::LinSolver::MatrixList{});
}

bool solveOnce(QP::SparseDirectSolver& solver, Vec& x) {
    return solver.solveForPenalties(QP::SubSolverSettings{}, nullptr, nullptr, nullptr, x.data());
}

TEST(SparseDirectSolver, ADiagonalMatrixHasAnEmptyFactorAndDividesByItsDiagonal) {
    Triplets H = Triplets{4, 4, {}, {}, {}};
    for (int i = 0; i < 4; ++i) H.add(i, i, 1.0 + i);
    const Vec q{2.0, -3.0, 4.0, 5.0};
    auto solver =
        std::make_shared<QP::SparseDirectSolver>(toCSCMatrix(H), q.data(), false, QP::LinSolver::MatrixList{});
    Vec x(4, 0.0);
    ASSERT_TRUE(solveOnce(*solver, x));
    // The unit diagonal of L is implicit, so a diagonal matrix leaves no entries to store.
    EXPECT_EQ(solver->factorEntries(), 0);
    // The solver minimises 1/2 x'Hx + q'x, hence the minus sign: the second unknown is 3 / 2 =
    // 1.5.
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(x[i], -q[i] / (1.0 + i));
}

TEST(SparseDirectSolver, AColumnWithoutEntriesMakesTheSolverUnusable) {
    Triplets H{3, 3, {}, {}, {}};
    H.add(0, 0, 1.0);
    H.add(2, 2, 1.0);
    // Capture starts before construction because the analysis, and with it these messages, happens
    // in the constructor.
    testing::internal::CaptureStdout();
    auto solver = solverOf(H);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error in elimination tree calculation.\nMatrix is not perfectly upper triangular.\n"
              "Error in LDL initial factorization.\n");
    EXPECT_FALSE(solver->usable());
    // Recognisable values show that a refused solve leaves the caller's x untouched.
    Vec x{7.0, 8.0, 9.0};
    EXPECT_FALSE(solveOnce(*solver, x));
    EXPECT_EQ(x, (Vec{7.0, 8.0, 9.0}));
    Vec y(3, 0.0);
    // Products need no factor, so multiply still works on an unusable solver; the empty column 1
    // contributes nothing.
    solver->multiply(x.data(), y.data(), true);
    EXPECT_EQ(y, (Vec{7.0, 0.0, 9.0}));
}

TEST(SparseDirectSolver, AnIndefiniteMatrixIsReportedAsNonConvexWithItsCountsAsLongs) {
    Triplets H{2, 2, {}, {}, {}};
    H.add(0, 0, 1.0);
    H.add(1, 1, -1.0);
    auto solver = solverOf(H);
    Vec x{5.0, 6.0};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(solveOnce(*solver, x));
    // The status is again the positive pivot count: 1 of 2 here, while a convex problem needs all
    // of them positive.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error in LDL factorization when computing the nonzero elements. The problem seems to be "
              "non-convex.\nfactor_status: 1, num_vars: 2\n");
    EXPECT_EQ(x, (Vec{5.0, 6.0}));
    // A factorisation that is rejected does not count.
    EXPECT_EQ(solver->factorisations(), 0);
}

TEST(SparseDirectSolver, AZeroPivotIsReported) {
    Triplets H{2, 2, {}, {}, {}};
    // With all ones the first pivot is 1 and the second is 1 - 1 * 1 / 1, which is exactly zero
    // without rounding in either elimination order.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) H.add(i, j, 1.0);
    auto solver = solverOf(H);
    Vec x{5.0, 6.0};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(solveOnce(*solver, x));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error in LDL factorization when computing the nonzero elements. There are zeros in the diagonal "
              "matrix.\n");
    EXPECT_EQ(x, (Vec{5.0, 6.0}));
}

TEST(SparseDirectSolver, AQuasiDefiniteSystemIsRefusedAsNonConvex) {
    // The free routines factorise this kind of matrix without trouble; the solver demands more,
    // and 20 positive pivots out of 30 make it refuse.
    auto solver = solverOf(kktQuasiDefinite(20, 10, 23, 1e-2));
    Vec x(30, 0.0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(solveOnce(*solver, x));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("factor_status: 20, num_vars: 30\n"), std::string::npos);
}

TEST(SparseDirectSolver, MultiplyWorksInTheCallersNumbering) {
    const System s = sparseSpdSystem(50, 24);
    auto solver = std::make_shared<QP::SparseDirectSolver>(matrixOfP(s), nullptr, false, QP::LinSolver::MatrixList{});
    const Vec x = randomVector(50, 25);
    // Both vectors start at ones rather than zeros, so the comparison also shows that multiply
    // adds the product to y instead of overwriting it.
    Vec y(50, 1.0), expected(50, 1.0);
    solver->multiply(x.data(), y.data(), false);
    s.P.multiplyAdd(x.data(), 1.0, expected.data());
    for (int i = 0; i < 50; ++i) EXPECT_NEAR(y[i], expected[i], 1e-12);
}

}  // namespace
