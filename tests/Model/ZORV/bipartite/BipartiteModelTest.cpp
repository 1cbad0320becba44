// The split of a presolved raw model into sides, blocks and couplings.
#include <gtest/gtest.h>

#include "Model/ZORV/bipartite/BipartiteModel.h"
#include "matrices/ConsVec.h"
#include "matrices/Dense.h"
#include "matrices/RowPermutationMatrix.h"
#include "matrices/ScaleMatrix.h"
#include "tests/Model/ZORV/BipartiteModels.h"

namespace {

using bgtest::addVar;
using bgtest::squarePiece;

// The raw model is taken by value, so the caller's own copy stays as it was and its variables can
// still be used to look up blocks by memory. The sides, blocks and couplings are read only after
// build() has run, which is why every test comes through here.
kp::BipartiteModel split(kp::RawModel raw) {
    kp::BipartiteModel m(std::move(raw));
    m.build();
    return m;
}

// With one variable of each colour the counts tie, so v, colour 1, becomes the x side although u
// was added first and stands first in the constraint. The coefficients follow their variables: -3
// goes to xCoef and 2 to zCoef, while the right-hand side keeps its sign.
TEST(BipartiteModelSplit, TwoScalarsOnATieTakeColourOneAsTheXSide) {
    kp::RawModel raw;
    const kp::Var u = addVar(raw, "u", 1, 0);
    const kp::Var v = addVar(raw, "v", 1, 1);
    raw.addObjective(squarePiece(u, {0.0}));
    raw.addObjective(squarePiece(v, {0.0}));
    bgtest::addScalarEquality(raw, {{2.0, u}, {-3.0, v}}, 1.0);
    const kp::BipartiteModel m = split(raw);

    EXPECT_EQ(m.xSide, 1);
    ASSERT_EQ(m.scalarCouplings.size(), 1u);
    const kp::ScalarCoupling& c = m.scalarCouplings[0];
    EXPECT_EQ(c.xCoef, -3.0);
    EXPECT_EQ(c.xBlock, 0);
    EXPECT_EQ(c.zCoef, 2.0);
    EXPECT_EQ(c.zBlock, 0);
    EXPECT_EQ(c.rhs, 1.0);
    // Both variables have an objective piece of their own, and the coupling is of kind 1; the
    // model further down whose second variable has no piece expects kind 2.
    EXPECT_EQ(c.kind, 1);
    EXPECT_EQ(m.xLength(), 1);
    EXPECT_EQ(m.zLength(), 1);
    EXPECT_EQ(m.dualLength(), 1);
    // v is the x side: its own memory maps to x block 0.
    EXPECT_EQ(m.xBlockOf.at(v.memory()), 0);
    EXPECT_EQ(m.zBlockOf.at(u.memory()), 0);
    EXPECT_TRUE(m.blockCouplings.empty());
}

TEST(BipartiteModelSplit, TheRarerColourIsTheXSideAndATieGoesToColourOne) {
    struct Case {
        int colour0;
        int colour1;
        int xSide;
    };
    // In {1, 3, 0} colour 0 has fewer variables, so the x side has length 1 and the z side length
    // 3. In {0, 2, 0} an absent colour still counts as the rarer one: the x side is empty and both
    // variables lie on the z side.
    for (const Case& k : {Case{3, 1, 1}, Case{1, 3, 0}, Case{2, 2, 1}, Case{0, 2, 0}}) {
        kp::RawModel raw;
        for (int i = 0; i < k.colour0 + k.colour1; ++i) {
            const kp::Var v = addVar(raw, "v" + std::to_string(i), 1, i < k.colour0 ? 0 : 1);
            raw.addObjective(squarePiece(v, {double(i)}));
        }
        const kp::BipartiteModel m = split(raw);
        EXPECT_EQ(m.xSide, k.xSide) << k.colour0 << " of colour 0, " << k.colour1 << " of colour 1";
        // Every variable has one element, so the length of a side equals its number of variables.
        const int xCount = k.xSide == 0 ? k.colour0 : k.colour1;
        EXPECT_EQ(m.xLength(), xCount);
        EXPECT_EQ(m.zLength(), k.colour0 + k.colour1 - xCount);
    }
}

TEST(BipartiteModelSplit, AVariableOnlyInAConstraintGetsAZeroFunctionAndACouplingOfKindTwo) {
    kp::RawModel raw;
    const kp::Var u = addVar(raw, "u", 1, 0);
    const kp::Var w = addVar(raw, "w", 1, 1);
    raw.addObjective(squarePiece(u, {1.0}));
    bgtest::addScalarEquality(raw, {{1.0, u}, {1.0, w}}, 0.0);
    const kp::BipartiteModel m = split(raw);
    ASSERT_EQ(m.xFunctions.size() + m.zFunctions.size(), 2u);
    ASSERT_EQ(m.scalarCouplings.size(), 1u);
    EXPECT_EQ(m.scalarCouplings[0].kind, 2);
    // The side of w is looked up by its memory instead of being taken from the tie rule, so these
    // checks hold whichever colour wins. Each side has a single block, hence index 0 in both
    // calls.
    const bool wIsX = m.xBlockOf.count(w.memory()) != 0;
    EXPECT_TRUE(wIsX ? m.xBlockIsZeroFunction(0) : m.zBlockIsZeroFunction(0));
    EXPECT_FALSE(wIsX ? m.zBlockIsZeroFunction(0) : m.xBlockIsZeroFunction(0));
}

// The constraint 5 x = 7 on four elements stands for four rows, 5 x_i = 7. The scalar coefficient
// becomes a 4 by 4 matrix with 5 on its diagonal, the scalar right-hand side becomes a column of
// four sevens, and the duals take four entries.
TEST(BipartiteModelSplit, AScalarCoefficientOnAFourElementBlockBecomesAScaledIdentity) {
    kp::RawModel raw;
    // One variable of each colour: the tie makes colour 1, x, the x side.
    const kp::Var x = addVar(raw, "x", 4, 1);
    const kp::Var w = addVar(raw, "w", 1, 0);
    raw.addObjective(squarePiece(x, {0.0}));
    raw.addObjective(squarePiece(w, {0.0}));
    kp::Linear form;
    form.addVarTerm(5.0, x);
    raw.addConstraint(kp::Constraint(std::move(form), 0, 7.0));
    const kp::BipartiteModel m = split(raw);
    ASSERT_EQ(m.xSide, 1);
    ASSERT_EQ(m.blockCouplings.size(), 1u);
    const kp::BlockCoupling& c = m.blockCouplings[0];
    const auto* A = dynamic_cast<const trelm::ScaleMatrix*>(c.xCoef.get());
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->rows, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(A->at(i, i), 5.0);
    // w does not occur in the constraint, so the z half of the coupling is absent: a null
    // coefficient together with block index -1.
    EXPECT_EQ(c.zCoef, nullptr);
    EXPECT_EQ(c.zBlock, -1);
    ASSERT_EQ(c.rhs->rows, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.rhs->at(i, 0), 7.0);
    EXPECT_EQ(c.rhsIsZero, 0);
    EXPECT_EQ(m.dualLength(), 4);
}

// The list is written row by row for reading, but DenseMat stores its columns one after another.
// Entry (0, 1), at list position 1, therefore goes to data[3].
std::shared_ptr<trelm::DenseMat<double>> dense3(const std::vector<double>& rowMajor) {
    auto A = std::make_shared<trelm::DenseMat<double>>(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) A->data[r + 3 * c] = rowMajor[static_cast<std::size_t>(3 * r + c)];
    return A;
}

TEST(BipartiteModelSplit, OneEntryPerRowBecomesARowPermutationAndADenseCoefficientStays) {
    for (const bool permutation : {true, false}) {
        kp::RawModel raw;
        const kp::Var x = addVar(raw, "x", 3, 0);
        const kp::Var y = addVar(raw, "y", 3, 1);
        const kp::Var s = addVar(raw, "s", 1, 0);
        const kp::Var t = addVar(raw, "t", 1, 1);
        raw.addObjective(squarePiece(x, {0.0}));
        raw.addObjective(squarePiece(y, {0.0}));
        raw.addObjective(squarePiece(s, {0.0}));
        raw.addObjective(squarePiece(t, {0.0}));
        bgtest::addScalarEquality(raw, {{1.0, s}, {1.0, t}}, 2.0);
        // The first matrix has one nonzero per row, in columns 1, 2 and 0, with values 2, 3 and 4,
        // so a row permutation with scales can hold it. Each row of the second has two nonzeros,
        // which rules that form out.
        const auto A = permutation ? dense3({0, 2, 0, 0, 0, 3, 4, 0, 0}) : dense3({1, 2, 0, 0, 1, 3, 4, 0, 1});
        kp::Linear form;
        form.addTerm(kp::LinTerm(1.0, A, x));
        form.addVarTerm(-1.0, y);
        raw.addConstraint(kp::Constraint(std::move(form), 0, 0.0));
        const kp::BipartiteModel m = split(raw);
        ASSERT_EQ(m.blockCouplings.size(), 1u);
        const kp::BlockCoupling& c = m.blockCouplings[0];
        // x is the side of A whichever colour won.
        const trelm::MatrixPtr& onX = m.xBlockOf.count(x.memory()) ? c.xCoef : c.zCoef;
        EXPECT_EQ(dynamic_cast<const trelm::RowPermutationMatrix*>(onX.get()) != nullptr, permutation);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(onX->at(r, k), A->at(r, k));
        EXPECT_EQ(c.rhsIsZero, 1);
        // One scalar coupling first, then the three rows of the block.
        EXPECT_EQ(m.rowOffsets, (std::vector<std::int32_t>{0, 1}));
        EXPECT_EQ(m.dualLength(), 4);
    }
}

// The pieces are added largest first, so a layout that kept the order of insertion would fail.
// Sorted, the two scalars take offsets 0 and 1 and the three elements of big start at 2, for a
// length of 1 + 1 + 3 = 5.
TEST(BipartiteModelSplit, SingleScalarFunctionsLeadTheOrder) {
    kp::RawModel raw;
    const kp::Var big = addVar(raw, "big", 3, 0);
    const kp::Var a = addVar(raw, "a", 1, 0);
    const kp::Var b = addVar(raw, "b", 1, 0);
    const auto fb = squarePiece(b, {0.0});
    const auto fa = squarePiece(a, {0.0});
    const auto fbig = squarePiece(big, {0.0});
    EXPECT_TRUE(kp::functionOrderLess(fa, fbig));
    EXPECT_FALSE(kp::functionOrderLess(fbig, fa));
    // Between two single scalars the order falls back on that of their variables, so the
    // expectation is a < b and not a fixed answer.
    EXPECT_EQ(kp::functionOrderLess(fa, fb), a < b);
    raw.addObjective(fbig);
    raw.addObjective(fb);
    raw.addObjective(fa);
    const kp::BipartiteModel m = split(raw);
    // All on colour 0 (3 of 3 variables): the z side, laid out in order.
    ASSERT_EQ(m.zFunctions.size(), 3u);
    EXPECT_EQ(m.zFunctions[2]->segmentOffset, 2);
    EXPECT_EQ(m.zLength(), 5);
    EXPECT_EQ(m.zBlockOffsets[2], 2);
}

}  // namespace
