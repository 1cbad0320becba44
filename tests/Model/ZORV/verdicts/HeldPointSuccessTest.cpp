// A success is judged at the point the caller reads: the values handed back
// are moved into the bounds the model declares on its variables, and a row
// with large coefficients moves with them.  Model: 1e6·x0 + x1 ≤ 1 with
// x ≥ 0 declared, judged at 1e-6.  At x = (−5e-7, 1.4) the row (0.9) and
// the bound (5e-7 off) hold within the tolerance, but the caller reads
// x0 = 0 and the row at 1.4.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "CAS/Linear.h"
#include "CAS/linear/LinTerm.h"
#include "Model/ZORV/KPSolution.h"
#include "runtime/SolveStatus.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "Model/ZORV/verdicts/CallerRowsCheck.h"
#include "matrices/Dense.h"

namespace heldpointsuccess {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Fixture {
    kp::Memory xm{"x", 2};
    kp::RawModel model;

    explicit Fixture(bool declared) {
        kp::Linear row;
        row.addTerm(kp::LinTerm(1.0, std::make_shared<trelm::DenseMat<double>>(1, 2, std::vector<double>{1e6, 1.0}),
                                kp::Var(xm, 2, 1)));
        model.constraints.emplace_back(-kInf, std::move(row), 1.0);
        kp::Linear bound;
        bound.addVarTerm(1.0, kp::Var(xm, 2, 1));
        model.constraints.emplace_back(0.0, std::move(bound), kInf);
        if (declared) model.declaredBounds[xm] = {{0.0, 0.0}, {kInf, kInf}};
    }

    std::int32_t verdictAt(std::vector<double> x) const {
        kp::KPSolution point;
        point.vectorValues[xm] = std::move(x);
        const kp::CallerRows rows(model);
        return kp::successVerdict(rows, point, 1e-6, 1e-6);
    }
};

TEST(HeldPointSuccess, ARowBrokenByMovingAnElementOntoItsDeclaredBoundIsNoSuccess) {
    EXPECT_EQ(Fixture(true).verdictAt({-5e-7, 1.4}), 0);
    // Bounds the model states only as rows leave the values as they are.
    EXPECT_EQ(Fixture(false).verdictAt({-5e-7, 1.4}), kp::SOLVE_OPT_SUCCESS);
}

TEST(HeldPointSuccess, APointThatHoldsOnceMovedIsASuccess) {
    EXPECT_EQ(Fixture(true).verdictAt({-5e-7, 0.5}), kp::SOLVE_OPT_SUCCESS);
    EXPECT_EQ(Fixture(true).verdictAt({0.0, 1.0}), kp::SOLVE_OPT_SUCCESS);
}

}  // namespace heldpointsuccess
