// The dense solver's triangular solves on a small system run without the
// BLAS once the factor is made: they must give the BLAS call's result to the
// last bit, or every small solve would take other iterates.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "LinSolveTestSupport.h"
#include "Model/ZORV/QP/DenseDirectSolver.h"

namespace dense_small_solve_test {

using namespace qptest;

TEST(DenseSmallSolve, RepeatedSolveAtTheSameFactorGivesTheFactorisingSolvesBits) {
    QP::SubSolverSettings settings;
    for (int n : {3, 4, 5, 8, 13, 16, 17})
        for (unsigned seed : {3u, 4u, 5u}) {
            const System s = denseSpdSystem(n, seed);
            QP::DenseDirectSolver solver(matrixOfP(s), s.q.data(), true, couplingsOf(s));
            const Vec residuals = randomVector(s.couplingRows(), seed + 100);
            Vec first(static_cast<std::size_t>(n), 0.0), again(static_cast<std::size_t>(n), 0.0);
            // The first solve factorises and solves through the BLAS; the
            // second reuses the factor.
            ASSERT_TRUE(solver.solveForPenalty(settings, 2.0, residuals.data(), first.data(), first.data()));
            ASSERT_TRUE(solver.solveForPenalty(settings, 2.0, residuals.data(), again.data(), again.data()));
            EXPECT_EQ(solver.factorisations(), 1) << "n " << n;
            EXPECT_EQ(std::memcmp(first.data(), again.data(), first.size() * sizeof(double)), 0)
                << "n " << n << ", seed " << seed;
        }
}

}  // namespace dense_small_solve_test
