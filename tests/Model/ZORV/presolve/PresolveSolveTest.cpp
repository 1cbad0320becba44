// A whole solve through the driver with the presolve pipeline in place: the
// objective constant is taken out before the iterations and is back in the
// reported objective.
#include <gtest/gtest.h>

#include "Model/ZORV/SolveDriver.h"
#include "Model/ZORV/SolveInput.h"
#include "runtime/SolveStatus.h"
#include "tests/Model/ZORV/BipartiteModels.h"

TEST(PresolveSolve, TheObjectiveConstantIsRemovedForTheSolveAndAddedBackAfterIt) {
    // min 0.5 (x - 1)^2 + 0.5 (z - 2)^2 + 3 with x = z: x = z = 1.5, value 3.25.
    kp::RawModel raw;
    const kp::Var x = bgtest::addVar(raw, "x", 1, 0);
    const kp::Var z = bgtest::addVar(raw, "z", 1, 1);
    raw.addObjective(bgtest::squarePiece(x, {1.0}));
    raw.addObjective(bgtest::squarePiece(z, {2.0}));
    bgtest::addCopyEquality(raw, x, z);
    raw.constant = 3.0;
    SolveInput input;
    input.rawModel = &raw;
    const kp::KPSolution s = kp::solveModel(input, bgtest::quiet());
    ASSERT_EQ(s.status, kp::SOLVE_OPT_SUCCESS);
    EXPECT_NEAR(s.scalarValues.at(x.memory()), 1.5, 1e-4);
    EXPECT_NEAR(s.scalarValues.at(z.memory()), 1.5, 1e-4);
    EXPECT_NEAR(s.primalObjective, 3.25, 1e-4);
    EXPECT_EQ(raw.constant, 3.0) << "the caller's model keeps its constant";
}
