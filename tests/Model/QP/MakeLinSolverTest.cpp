// The dense/sparse choice of the linear-system factory.
#include <gtest/gtest.h>

#include "LinSolveTestSupport.h"
#include "Model/ZORV/QP/CGSolver.h"
#include "Model/ZORV/QP/DenseDirectSolver.h"
#include "Model/ZORV/QP/MakeLinSolver.h"
#include "Model/ZORV/QP/SparseDirectSolver.h"
#include "matrices/ZeroMat.h"

namespace {

using namespace qptest;

Triplets diagonal(int n) {
    Triplets t{n, n, {}, {}, {}};
    for (int i = 0; i < n; ++i) t.add(i, i, 2.0 + i);
    return t;
}

// A rows x cols matrix with count entries at distinct positions, the last
// row among them (so that no explicit zero is needed to record the shape).
Triplets spread(int rows, int cols, int count, double value = 1.0) {
    Triplets t{rows, cols, {}, {}, {}};
    for (int k = 0; k < count; ++k) t.add(rows - 1 - k % rows, (k / rows + k) % cols, value);
    return t;
}

trelm::MatrixPtr zero(int n) { return std::make_shared<trelm::ZeroMat>(n, n); }

enum class Expect { Dense, Sparse };

struct Case {
    const char* name;
    trelm::MatrixPtr P;
    std::vector<trelm::MatrixPtr> couplings;
    Expect expected;
};

TEST(MakeLinSolver, DensityOfPAndOfTheCouplingsPicksTheDirectSolver) {
    const std::vector<Case> cases = {
        {"diagonal P of order 100 alone: 100 / 10001", toCSCMatrix(diagonal(100)), {}, Expect::Sparse},
        {"70 coupling entries: 4900 <= 0.5 * 10001",
         toCSCMatrix(diagonal(100)),
         {toCSCMatrix(spread(100, 100, 70))},
         Expect::Sparse},
        {"71 coupling entries: 5041 > 0.5 * 10001",
         toCSCMatrix(diagonal(100)),
         {toCSCMatrix(spread(100, 100, 71))},
         Expect::Dense},
        {"identity coupling of order 2", zero(2), {toCSCMatrix(diagonal(2))}, Expect::Dense},
        {"identity coupling of order 1 gives exactly 1/2", zero(1), {toCSCMatrix(diagonal(1))}, Expect::Sparse},
        {"full 3 x 3 P: 9 / 10", toCSCMatrix(spread(3, 3, 9)), {}, Expect::Dense},
        {"a coupling storing only zeros takes no part",
         toCSCMatrix(diagonal(100)),
         {toCSCMatrix(spread(100, 100, 100, 0.0))},
         Expect::Sparse},
        {"a dense P of order 3", toDenseMatrix(spread(3, 3, 9)), {}, Expect::Dense},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QP::LinSolverPtr s = QP::makeLinSolver(0, c.P, nullptr, true, c.couplings);
        ASSERT_NE(s, nullptr);
        if (c.expected == Expect::Dense)
            EXPECT_NE(dynamic_cast<QP::DenseDirectSolver*>(s.get()), nullptr);
        else
            EXPECT_NE(dynamic_cast<QP::SparseDirectSolver*>(s.get()), nullptr);
    }
}

TEST(MakeLinSolver, MethodOneIsConjugateGradientsAndOtherMethodsGiveNothing) {
    const trelm::MatrixPtr P = toCSCMatrix(diagonal(200));
    EXPECT_NE(dynamic_cast<QP::CGSolver*>(QP::makeLinSolver(1, P, nullptr, true, {}).get()), nullptr);
    EXPECT_EQ(QP::makeLinSolver(2, P, nullptr, true, {}), nullptr);
    EXPECT_EQ(QP::makeLinSolver(-1, P, nullptr, true, {}), nullptr);
}

}  // namespace
