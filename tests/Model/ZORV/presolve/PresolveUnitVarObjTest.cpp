// The step that gives every objective piece a block of its own: presolve,
// post-solve a point of the rewritten model and check it in the original.
#include <gtest/gtest.h>

#include <random>

#include "CAS/storage/IndexRange.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/presolve/UnitVarObjTrans.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "runtime/SolveStatus.h"
#include "runtime/SolverParams.h"
#include "tests/Model/ZORV/RawModelTestSupport.h"

namespace {

using kp::BasicPFun;
using kp::Constraint;
using kp::KPSolution;
using kp::Memory;
using kp::RawModel;
using kp::Var;
using rawmodel_test::partOf;
using rawmodel_test::Point;

}  // namespace

// The piece on x[1..3) covers only half of x and must move to a new block, while z^2 already
// covers all of z. Points are drawn in the rewritten variables, sent through postsolve and
// compared with a copy of the model taken before the step ran.
TEST(PresolveUnitVarObj, APieceOnPartOfABlockMovesOntoItsOwnBlockAndComesBack) {
    const Memory x("x", 4), z("z", 2);
    RawModel model;
    model.addObjective(std::make_shared<BasicPFun>(kp::kAbsKind, partOf(x, 1, 3)));
    model.addObjective(std::make_shared<BasicPFun>(kp::kSquareKind, Var(z)));
    model.addConstraint(Constraint(-1.0, partOf(x, 1, 3), 1.0));
    model.addConstraint(Constraint(0.0, Var(z), 2.0));
    // The copy must come before run, which rewrites model in place; it is the reference for the
    // checks below.
    const RawModel before(model);
    SolverParams params;

    kp::UnitVarObjTrans step;
    ASSERT_EQ(step.run(model, params), 0);
    ASSERT_TRUE(step.applied);
    ASSERT_EQ(step.entries.size(), 1u) << "the piece over the whole of z is left alone";
    const Memory aux = step.entries[0].replacement;
    EXPECT_EQ(aux.size, 2);
    EXPECT_EQ(aux.name().rfind("aux_x", 0), 0u) << aux.name();
    for (const kp::ProximalFunctionPtr& p : model.pieces) EXPECT_TRUE(p->coversWholeMemory());
    // The piece and the constraint both named x, so x only disappears if the step rewrites the
    // constraint as well.
    EXPECT_EQ(model.memorySet().count(x), 0u);

    std::mt19937 gen(3);
    for (int k = 0; k < 10; ++k) {
        const Point reduced = rawmodel_test::randomPoint({aux, z}, gen);
        KPSolution s;
        s.status = kp::SOLVE_OPT_SUCCESS;
        s.vectorValues[aux] = reduced.at(aux);
        s.vectorValues[z] = reduced.at(z);
        step.postsolve(s);
        EXPECT_EQ(s.vectorValues.count(aux), 0u);
        const std::vector<double>& xs = s.vectorValues.at(x);
        ASSERT_EQ(xs.size(), 4u);
        // Element i of the new block belongs to x[1 + i]. The values are moved and not computed,
        // hence the exact comparison.
        EXPECT_EQ(xs[1], reduced.at(aux)[0]);
        EXPECT_EQ(xs[2], reduced.at(aux)[1]);
        const Point recovered{{x, xs}, {z, s.vectorValues.at(z)}};
        EXPECT_NEAR(rawmodel_test::objectiveAt(before, recovered), rawmodel_test::objectiveAt(model, reduced), 1e-12);
        // A random point may break the bounds, so the test asks for equal violation instead of
        // zero.
        EXPECT_NEAR(rawmodel_test::violationAt(before, recovered), rawmodel_test::violationAt(model, reduced), 1e-12);
    }

    // After one run no piece covers just part of a block, so a second run must report that it did
    // nothing.
    kp::UnitVarObjTrans again;
    EXPECT_EQ(again.run(model, params), 0);
    EXPECT_FALSE(again.applied);
}
