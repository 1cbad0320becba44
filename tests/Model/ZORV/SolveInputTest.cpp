// Solver-side numbering of variable storages.
#include "Model/ZORV/SolveInput.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using kp::Memory;
using kp::Var;

// Five views reach the indexer, but they cover only three storages: x appears as two single
// columns and as the whole, y once, z as one column. Slices must therefore collapse onto their
// storage, and a repeated one must not use up a number, or y and z would not get 1 and 2.
TEST(SolveInput, ViewsOfOneStorageShareOneNumberAndNumbersHaveNoGaps) {
    const Memory x("x", 4), y("y", 1), z("z", 6);
    const Var xWhole(x, 2, 2);
    const std::vector<Var> vars = {xWhole.colAt(1), Var(y), xWhole, Var(z, 2, 3).colAt(0), xWhole.colAt(0)};
    SolveInput input;
    input.indexVariableList(vars);

    // Fatal on mismatch, because the lookups by at() below throw when a storage is absent.
    ASSERT_EQ(input.toSolverIndex.size(), 3u);
    // First-seen order: x, y, z.
    const Memory* expected[] = {&x, &y, &z};
    for (int k = 0; k < 3; ++k) {
        const Memory& model = *expected[k];
        const Memory& solver = input.toSolverIndex.at(model);
        EXPECT_EQ(solver.idPart(), static_cast<kp::valueKey>(k)) << model.name();
        EXPECT_EQ(solver.typeCode(), model.typeCode());
        EXPECT_EQ(solver.baseName, model.baseName);
        EXPECT_EQ(solver.size, model.size);
    }
}

TEST(SolveInput, TheReverseIndexUndoesTheForwardOne) {
    const Memory a("a", 3), b("b", 1), c("c", 2);
    SolveInput input;
    input.indexVariableList({Var(c), Var(a), Var(b), Var(a)});
    ASSERT_EQ(input.fromSolverIndex.size(), input.toSolverIndex.size());
    // Collects the solver keys on their own: two storages given the same key would shrink this set
    // below three, even if each lookup looked plausible.
    std::set<kp::valueKey> solverKeys;
    for (const auto& [model, solver] : input.toSolverIndex) {
        EXPECT_EQ(input.fromSolverIndex.at(solver), model);
        solverKeys.insert(solver.key);
    }
    EXPECT_EQ(solverKeys.size(), 3u);
}

TEST(SolveInput, AVariableWithoutStorageIsNumberedAsTheDefaultBlock) {
    const Memory a("a", 2);
    SolveInput input;
    // The empty variable comes first and again last, so the default block takes 0, a takes 1, and
    // the repeat adds nothing.
    input.indexVariableList({Var(), Var(a), Var()});
    ASSERT_EQ(input.toSolverIndex.size(), 2u);
    EXPECT_EQ(input.toSolverIndex.at(kp::defaultMemory()).idPart(), 0u);
    EXPECT_EQ(input.toSolverIndex.at(a).idPart(), 1u);
}

TEST(SolveInput, RenumberingStartsAfresh) {
    const Memory a("a", 2), b("b", 2);
    SolveInput input;
    input.indexVariableList({Var(a), Var(b)});
    // b held number 1 after the first call. Dropping a and restarting the count gives it 0, and
    // both maps must lose their old entries.
    input.indexVariableList({Var(b)});
    ASSERT_EQ(input.toSolverIndex.size(), 1u);
    EXPECT_EQ(input.toSolverIndex.at(b).idPart(), 0u);
    EXPECT_EQ(input.fromSolverIndex.size(), 1u);
}

}  // namespace
