// The raw model's read-only queries, the model check, the residual norms,
// the refresh of the variable index, and the solver-side numbering of the
// model's storages.
#include <gtest/gtest.h>

#include <cmath>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/ProximalLib/matrix/ProjectionToSM.h"
#include "Model/ZORV/SolveInput.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "matrices/Dense.h"

namespace {

using kp::BasicPFun;
using kp::Constraint;
using kp::Linear;
using kp::Memory;
using kp::RawModel;
using kp::Var;

// The range is half open: part(x, 2, 5) names elements 2, 3 and 4, and e is one past the last
// element.
Var part(const Memory& m, std::uint64_t b, std::uint64_t e) { return Var(m, kp::IndexRangeList{{b, e}}); }

std::shared_ptr<BasicPFun> basic(int kind, const Var& x) { return std::make_shared<BasicPFun>(kind, x); }

// A one-element storage with a chosen id part and type code.
Memory withId(std::uint64_t id, unsigned code = 5) {
    // The id sits above the low ten bits and the type code fills those bits, so a code must stay
    // below 1024 or it would spill into the id. For example id 2 with code 6 gives 2 * 1024 + 6 =
    // 2054. The name carries both numbers, so two storages that share an id still differ in name.
    return Memory((id << 10) | code, "m" + std::to_string(id) + "_" + std::to_string(code), 1, 1);
}

TEST(RawModelQueries, AnEmptyModelAnswersEveryQueryWithoutChangingItsIndex) {
    RawModel m;
    const Memory known("known", 2);
    // The entry is set although no piece or constraint uses the storage. The checks after
    // updateVarIndex() below rely on it: with no pieces and no constraints the entry stays,
    // whereas a model in use loses its stale entries.
    m.setVarIndex(known, 1);
    EXPECT_TRUE(m.objectiveVars().empty());
    EXPECT_TRUE(m.constraintVars().empty());
    EXPECT_TRUE(m.allVars().empty());
    EXPECT_TRUE(m.memorySet().empty());
    EXPECT_TRUE(m.mergedPieceVars().empty());
    EXPECT_TRUE(m.constraintParams().empty());
    EXPECT_TRUE(m.pieceVarMap().entries.empty());
    EXPECT_TRUE(m.usedVarsPerMemory().empty());
    EXPECT_TRUE(m.unusedVarParts().empty());
    EXPECT_TRUE(m.freeVarParts().empty());
    EXPECT_TRUE(m.allEqualityConstraints());
    EXPECT_TRUE(m.constraintVarsCovered());
    EXPECT_TRUE(m.objectiveVarsDisjoint());
    EXPECT_TRUE(m.hasContiguousVarIds());
    EXPECT_FALSE(m.hasFreeVarPart());
    EXPECT_FALSE(m.hasImplicitDomainPiece());
    EXPECT_FALSE(m.hasImplicitDomainPieceExceptBounds());
    EXPECT_TRUE(m.namesAreUnique());
    EXPECT_TRUE(m.isComputable());
    // With no constraint rows there is nothing to average over. The result has to be exactly zero,
    // since a 0/0 mean would be NaN and compare unequal.
    EXPECT_EQ(m.residualNorms(kp::KPSolution()), (std::pair<double, double>{0.0, 0.0}));
    m.updateVarIndex();
    EXPECT_EQ(m.memoryIndex(known), 1);
    // The count is of storages, not elements: the one storage here has two elements.
    EXPECT_EQ(m.numVariables(), 1);
}

TEST(RawModelQueries, ContiguousIdsNeedZeroToCountMinusOneUnderOneTypeCodeEach) {
    struct Case {
        const char* what;
        std::vector<Memory> blocks;
        bool contiguous;
    };
    // The first case passes although id 2 has another type code than ids 0 and 1, so codes may
    // differ between ids. The last case fails because two storages share id 0, which leaves id 1
    // unused.
    const Case cases[] = {
        {"0, 1, 2", {withId(0), withId(1), withId(2, 6)}, true},
        {"1, 2, 3", {withId(1), withId(2), withId(3)}, false},
        {"0, 2", {withId(0), withId(2)}, false},
        {"id 0 under two type codes", {withId(0, 5), withId(0, 6)}, false},
    };
    for (const Case& c : cases) {
        RawModel m;
        for (const Memory& b : c.blocks) m.addObjective(basic(kp::kAbsKind, Var(b)));
        EXPECT_EQ(m.hasContiguousVarIds(), c.contiguous) << c.what;
    }
}

TEST(RawModelQueries, PartsOfStoragesAreFoundFreeUnusedOrShared) {
    const Memory x("x", 10);
    RawModel m;
    m.addObjective(basic(kp::kAbsKind, part(x, 0, 3)));
    m.addObjective(basic(kp::kSquareKind, part(x, 0, 5)));
    // Without constraints both uses are free. They come back one per piece, overlap included, and
    // are not merged into a single range 0 to 5.
    const std::vector<Var> free = m.freeVarParts();
    ASSERT_EQ(free.size(), 2u);
    EXPECT_EQ(free[0].ranges(), (kp::IndexRangeList{{0, 3}}));
    EXPECT_EQ(free[1].ranges(), (kp::IndexRangeList{{0, 5}}));
    EXPECT_TRUE(m.hasFreeVarPart());
    EXPECT_FALSE(m.objectiveVarsDisjoint());

    RawModel used;
    used.addConstraint(Constraint(0.0, part(x, 2, 5), 1.0));
    const std::vector<Var> unused = used.unusedVarParts();
    ASSERT_EQ(unused.size(), 1u);
    // The constraint uses elements 2, 3 and 4 of ten. What is left comes back as one variable with
    // two ranges, 2 + 5 = 7 elements, rather than as two variables.
    EXPECT_EQ(unused[0].ranges(), (kp::IndexRangeList{{0, 2}, {5, 10}}));
    EXPECT_EQ(unused[0].rows(), 7);
    EXPECT_FALSE(used.constraintVarsCovered());
    // Elements 1 to 5 enclose the constraint's 2 to 4, so the constraint is covered now. The
    // reverse does not hold, which is why a free part remains.
    used.addObjective(basic(kp::kAbsKind, part(x, 1, 6)));
    EXPECT_TRUE(used.constraintVarsCovered());
    EXPECT_TRUE(used.hasFreeVarPart()) << "elements 1 and 5 are in no constraint";
}

TEST(RawModelQueries, OnePieceNamingAnElementTwiceIsNotDisjoint) {
    const Memory x("x", 4);
    RawModel m;
    // A 2 by 2 variable over a storage of four names each element once, so this piece is disjoint
    // by itself.
    auto p = std::make_shared<kp::ProjectionToSM>(true, Var(x, 2, 2));
    m.addObjective(p);
    EXPECT_TRUE(m.objectiveVarsDisjoint());
    auto twice = basic(kp::kAbsKind, part(x, 0, 2));
    // The two variables of this single piece both name element 1. Comparing pieces with one
    // another would not find it, so the query also has to compare the variables inside a piece.
    twice->vars = {part(x, 0, 2), part(x, 1, 3)};
    RawModel shared;
    shared.addObjective(twice);
    EXPECT_FALSE(shared.objectiveVarsDisjoint());
}

TEST(RawModelQueries, TheModelCheckRefusesWhatTheSolverCannotTake) {
    const Var x(Memory("x", 2));
    // Each call builds a new model that passes the check, so a refusal below comes from the single
    // change made to it.
    const auto computable = [&] {
        RawModel m;
        m.addObjective(basic(kp::kAbsKind, x));
        m.addConstraint(Constraint(0.0, x, 1.0));
        return m;
    };
    EXPECT_TRUE(computable().isComputable());

    RawModel maximising = computable();
    maximising.sense = 1;
    EXPECT_FALSE(maximising.isComputable());

    RawModel noTerms = computable();
    noTerms.constraints.emplace_back(kp::makeScalarValue(0.0), Linear(), kp::makeScalarValue(1.0));
    EXPECT_FALSE(noTerms.isComputable());

    RawModel rightOperand = computable();
    Linear f;
    // The matrix stands to the right of the variable and the left operand is null. A 1 by 2
    // variable times a 2 by 1 matrix is 1 by 1, so the shapes fit the scalar bounds and the
    // refusal is not about a size mismatch.
    f.addTerm(kp::LinTerm(1.0, nullptr, kp::kTermMatrixProduct, Var(Memory("y", 2), 1, 2), kp::kTermMatrixProduct,
                          std::make_shared<trelm::DenseMat<double>>(2, 1, std::vector<double>{1, 1})));
    rightOperand.constraints.emplace_back(kp::makeScalarValue(0.0), std::move(f), kp::makeScalarValue(1.0));
    EXPECT_FALSE(rightOperand.isComputable());

    RawModel sameNames = computable();
    // Building Memory("x", 2) again gives a second storage with the name of the first, so names
    // clash although the storages are distinct.
    sameNames.addObjective(basic(kp::kAbsKind, Var(Memory("x", 2))));
    EXPECT_FALSE(sameNames.namesAreUnique());
    EXPECT_FALSE(sameNames.isComputable());
}

TEST(RawModelQueries, ImplicitDomainsAreFoundWithAndWithoutBoundIndicators) {
    const Var x(Memory("x", 2));
    RawModel bounds;
    // A bound indicator counts as an implicit domain in the first query and is passed over by the
    // second. The projection added below is what turns the second one true.
    bounds.addObjective(std::make_shared<kp::VarBoundIndicator>(x, 2, std::vector<double>{0.0, 1.0}));
    EXPECT_TRUE(bounds.hasImplicitDomainPiece());
    EXPECT_FALSE(bounds.hasImplicitDomainPieceExceptBounds());
    bounds.addObjective(std::make_shared<kp::ProjectionToSM>(true, Var(Memory("X", 4), 2, 2)));
    EXPECT_TRUE(bounds.hasImplicitDomainPieceExceptBounds());
}

TEST(RawModelQueries, ResidualNormsAreTheSumAndRootMeanSquareOfTheViolations) {
    const Memory x("x", 2), y("y", 1);
    RawModel m;
    m.addConstraint(Constraint(0.0, Var(x), 1.0));
    m.addConstraint(Constraint(-1.0, Var(y), 1.0));
    kp::KPSolution s;
    // The scalar bounds 0 and 1 apply to both elements: 3 - 1 = 2 above the upper bound, 0 -
    // (-0.5) = 0.5 below the lower one.
    s.vectorValues[x] = {3.0, -0.5};  // violations 2 and 0.5
    s.scalarValues[y] = -2.0;         // violation 1
    s.vectorValues[y] = {-2.0};
    const auto [sum, rms] = m.residualNorms(s);
    EXPECT_DOUBLE_EQ(sum, 3.5);
    // The mean is taken over the three violated rows, not over the two constraints: 5.25 / 3 =
    // 1.75, whose root is about 1.323.
    EXPECT_DOUBLE_EQ(rms, std::sqrt((4.0 + 0.25 + 1.0) / 3.0));
}

TEST(RawModelQueries, UpdatingTheIndexMarksCoverageAndFollowsTheStoragesInUse) {
    const Memory x("x", 2), y("y", 1), stale("stale", 1);
    RawModel m;
    m.addObjective(basic(kp::kAbsKind, Var(x)));
    m.addObjective(basic(kp::kZeroKind, Var(y)));
    m.addConstraint(Constraint(0.0, Var(x), 1.0));
    m.addConstraint(Constraint(0.0, Var(y), 1.0));
    m.setVarIndex(x, 1);
    m.setVarIndex(stale, 0);
    m.updateVarIndex();
    EXPECT_EQ(m.constraints[0].coverState, 1);
    EXPECT_EQ(m.constraints[1].coverState, 2) << "y is covered by a zero piece only";
    EXPECT_EQ(m.memoryIndex(x), 1);
    EXPECT_EQ(m.memoryIndex(y), -1);
    // A lookup result of -1 does not by itself show that an entry exists, so the key is counted
    // too: y has gained an entry, and the unused stale storage has lost its own.
    EXPECT_EQ(m.memoryIndices.count(y), 1u);
    EXPECT_EQ(m.memoryIndices.count(stale), 0u);
    EXPECT_EQ(m.numVariables(), 2);
}

TEST(RawModelQueries, TheSolveInputNumbersTheModelsStoragesWithoutGaps) {
    const Memory x("x", 4), y("y", 1);
    RawModel m;
    // Two pieces share x and y occurs in a constraint alone. A number per use would give three, so
    // this checks that numbering goes by storage and takes in constraints as well as pieces.
    m.addObjective(basic(kp::kAbsKind, part(x, 0, 2)));
    m.addObjective(basic(kp::kAbsKind, part(x, 2, 4)));
    m.addConstraint(Constraint(0.0, Var(y), 1.0));
    const SolveInput input(&m);
    EXPECT_EQ(input.rawModel, &m);
    ASSERT_EQ(input.toSolverIndex.size(), 2u);
    // A set drops repeated numbers, so two storages given the same one would leave fewer than two
    // members. Which storage gets 0 and which gets 1 is left open.
    std::set<kp::valueKey> numbers;
    for (const auto& [model, solver] : input.toSolverIndex) {
        numbers.insert(solver.idPart());
        EXPECT_EQ(solver.typeCode(), model.typeCode());
        EXPECT_EQ(solver.size, model.size);
        EXPECT_EQ(input.fromSolverIndex.at(solver), model);
    }
    EXPECT_EQ(numbers, (std::set<kp::valueKey>{0, 1}));
}

}  // namespace
