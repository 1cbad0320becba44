// A coupling row over every unknown (the budget row of a factor-model
// portfolio) in the quasi-definite form reduced onto its rows (ReducedKkt):
// its entry of S and its entry of each solve's right-hand side sum one term
// per unknown.  Their rounding must not grow with the row's length, or the
// first solve of a large model misses the refinement's target and every
// solve pays a second pair of triangular solves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "LinSolveTestSupport.h"
#include "Model/ZORV/QP/KktDirectSolver.h"
#include "Model/ZORV/QP/ReducedKkt.h"

namespace {

using namespace qptest;

namespace longrow {

constexpr double kShift = 1e-6;

// P diagonal and positive, a few factor rows of 30 entries, the budget row
// of ones and the bounds' identity: the shape of the suite's portfolio block.
struct Block {
    trelm::MatrixPtr P;
    std::vector<double> diagonal;
    QP::LinSolver::MatrixList couplings;
};

Block portfolioBlock(int n, int factors, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> diag(0.1, 3.0);
    std::normal_distribution<double> normal;
    std::uniform_int_distribution<int> column(0, n - 1);
    Block b;
    Triplets p{n, n, {}, {}, {}}, f{factors, n, {}, {}, {}}, budget{1, n, {}, {}, {}}, bounds{n, n, {}, {}, {}};
    for (int i = 0; i < n; ++i) {
        b.diagonal.push_back(diag(gen));
        p.add(i, i, b.diagonal.back());
        budget.add(0, i, 1.0);
        bounds.add(i, i, 1.0);
    }
    for (int r = 0; r < factors; ++r)
        for (int e = 0; e < 30; ++e) f.add(r, column(gen), normal(gen));
    b.P = toCSCMatrix(p);
    b.couplings = {toCSCMatrix(f), toCSCMatrix(budget), toCSCMatrix(bounds)};
    return b;
}

}  // namespace longrow

// Against the same sums in long double: S's budget entry
// 1 + sum_j 1 / a'_j (a'_j = p_j + shift + 1, the bound row folded in) and
// the budget entry of the right-hand side sum_j f_j / a'_j - g, each within
// a few roundings (of the sum, and of the terms) at 10^3 and at 10^5
// unknowns.
TEST(LongCouplingRow, ItsSumsCarryTheErrorOfAFewRoundingsWhateverItsLength) {
    constexpr double eps = std::numeric_limits<double>::epsilon();
    for (int n : {1000, 100000}) {
        SCOPED_TRACE(::testing::Message() << "n = " << n);
        const longrow::Block b = longrow::portfolioBlock(n, 20, 5);
        const QP::KktLayout k = QP::assembleKkt(*b.P, b.couplings, longrow::kShift);
        QP::ReducedKkt reduced;
        ASSERT_TRUE(reduced.build(k.order, n, k.colStarts.data(), k.rowIdx.data(), k.values.data(), longrow::kShift));
        ASSERT_TRUE(reduced.assemble(k.values.data()));
        // S spans the factor rows, then the budget row (K's row order).
        ASSERT_EQ(reduced.rows(), 21);
        const int budget = 20;
        std::vector<long double> folded(static_cast<std::size_t>(n));
        long double exactS = 1.0L;  // -D of the budget row is -1 at rho = 1
        for (int j = 0; j < n; ++j) {
            folded[j] = static_cast<long double>(b.diagonal[j] + longrow::kShift) + 1.0L;
            exactS += 1.0L / folded[j];
        }
        const double s = reduced.sValues()[reduced.colStarts()[budget + 1] - 1];
        EXPECT_LE(std::fabs(static_cast<double>(s - exactS)), 4.0 * eps * static_cast<double>(exactS));

        // A right-hand side with f_j of mixed signs (the sum cancels) and g = 0.
        const std::vector<double> f = randomVector(n, 11);
        std::vector<double> rhs(static_cast<std::size_t>(k.order), 0.0), solution(rhs.size());
        std::copy(f.begin(), f.end(), rhs.begin());
        // The terms' own roundings add up like a random walk: within a few
        // eps of the norm of the terms.
        long double exactU = 0.0L, squares = 0.0L;
        for (int j = 0; j < n; ++j) {
            const long double term = static_cast<long double>(f[j]) / folded[j];
            exactU += term;
            squares += term * term;
        }
        double u = 0.0;
        ASSERT_TRUE(reduced.solve(rhs.data(), solution.data(), [&](const double* in, double* z) {
            u = in[budget];
            std::fill(z, z + reduced.rows(), 0.0);
            return true;
        }));
        EXPECT_LE(std::fabs(static_cast<double>(u - exactU)), 4.0 * eps * std::sqrt(static_cast<double>(squares)))
            << "u = " << u << ", exact " << static_cast<double>(exactU);
    }
}

}  // namespace
