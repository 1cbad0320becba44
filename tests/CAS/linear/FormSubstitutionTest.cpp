// Form rewrites through variable maps: substitution onto an auxiliary block,
// fixed elements, moving coefficients between blocks, renumbering, and the
// per-term tests.  Values are checked by evaluating before and after.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <unordered_map>

#include "CAS/Linear.h"
#include "CAS/linear/LinearCoefTable.h"
#include "CAS/storage/VarIndexMap.h"
#include "LinearTestSupport.h"

namespace {

using kp::AuxVarMap;
using kp::IndexRangeList;
using kp::Linear;
using kp::LinTerm;
using kp::Memory;
using kp::Var;
using kp::lintest::denseOf;
using kp::lintest::evalForm;
using kp::lintest::expectSameMat;
using kp::lintest::Values;

class FormSubstitution : public ::testing::Test {
protected:
    // Ranges are half open, so {0, 3} means elements 0, 1 and 2. The values are looked up by
    // memory key, which lets a test evaluate a form again after its terms have moved to another
    // block.
    Memory am{"A", 6};
    Memory bm{"B", 4};
    Var a012{am, IndexRangeList{{0, 3}}};
    Values values{{am.key, {0.5, -1.0, 2.0, 3.0, -0.25, 1.5}}, {bm.key, {1.0, 2.0, -3.0, 0.75}}};

    // The map holding the given elements of A on a new auxiliary block, and
    // the values of that block copied from A.
    AuxVarMap mapOf(const IndexRangeList& r) {
        // For each mapped block the map holds a pair of range lists: first the elements in the
        // source, second their places in the auxiliary block. Equal positions in the two lists
        // belong together.
        AuxVarMap map = kp::makeAuxVarMap({Var(am, r)});
        const IndexRangeList& src = map.ranges.at(am).first;
        const IndexRangeList& aux = map.ranges.at(am).second;
        std::vector<double> av(static_cast<std::size_t>(map.auxiliary.size), 0.0);
        const std::vector<double>& A = values.at(am.key);
        // rangesIndexAt turns a position in the list into an element index. For the source {4, 6},
        // position 1 is element 5 of A.
        for (std::uint64_t p = 0; p < static_cast<std::uint64_t>(av.size()); ++p)
            av[kp::rangesIndexAt(aux, p)] = A[kp::rangesIndexAt(src, p)];
        // The new block needs values of its own, or a form rewritten through the map could not be
        // evaluated. Call mapOf before evaluating such a form.
        values[map.auxiliary.key] = av;
        return map;
    }
};

TEST_F(FormSubstitution, AMapNoTermMeetsLeavesTheFormUntouched) {
    Linear f;
    f.addVarTerm(2.0, a012);
    f.addVarTerm(2.0, a012);  // a merge or simplification would join these
    // The map covers elements 4 and 5 while the terms use 0 to 2. It is on the right block, so
    // only the element indices rule out a match.
    const AuxVarMap map = mapOf(IndexRangeList{{4, 6}});
    f.substituteVar(map);
    EXPECT_EQ(f.terms.size(), 2u);
}

TEST_F(FormSubstitution, ACoveredVariableMovesOnceToTheAuxiliaryBlock) {
    Linear f;
    f.addVarTerm(2.0, a012);
    f.addVarTerm(1.0, Var(bm, IndexRangeList{{1, 4}}));
    // The reference value is taken first because substituteVar rewrites the form in place.
    const auto before = evalForm(f, values);
    const AuxVarMap map = mapOf(IndexRangeList{{0, 3}});
    f.substituteVar(map);
    ASSERT_EQ(f.terms.size(), 2u);
    int onAux = 0, onB = 0;
    for (const LinTerm& t : f.terms) {
        // The comparisons add 0 or 1, so the two counters show that one term moved and the term on
        // B was neither moved nor duplicated.
        onAux += t.var.memory() == map.auxiliary;
        onB += t.var.memory() == bm;
        EXPECT_FALSE(t.var.memory() == am);
    }
    EXPECT_EQ(onAux, 1);
    EXPECT_EQ(onB, 1);
    expectSameMat(evalForm(f, values), before, "covered");
}

TEST_F(FormSubstitution, APartlyCoveredRowTermIsSplitAndKeepsItsValue) {
    Linear f;
    // The value is 1 * 0.5 + 2 * (-1) + 3 * 2 = 4.5. After the split, element 0 contributes 0.5
    // and the moved elements 1 and 2 contribute 4.
    f.terms.emplace_back(1.0, denseOf(1, 3, {1, 2, 3}), a012);
    const auto before = evalForm(f, values);
    const AuxVarMap map = mapOf(IndexRangeList{{1, 3}});
    // Works on a copy, so f still holds the unsplit term for the whole-form check below. The copy
    // keeps the uncovered part and moved receives the covered part.
    LinTerm t = f.terms[0], moved;
    ASSERT_TRUE(t.substituteVar(map, moved));
    EXPECT_EQ(t.coef, 1.0) << "the 1 x 1 kept operand folds into the coefficient";
    EXPECT_FALSE(t.left);
    EXPECT_EQ(t.var.elementIndices(), (std::vector<std::int64_t>{0}));
    ASSERT_TRUE(moved.left);
    EXPECT_EQ(moved.left->at(0, 0), 2.0);
    EXPECT_EQ(moved.left->at(0, 1), 3.0);
    EXPECT_TRUE(moved.var.memory() == map.auxiliary);
    f.substituteVar(map);
    expectSameMat(evalForm(f, values), before, "split");
    // Element 0 may still refer to A, but elements 1 and 2 must have left it.
    for (const LinTerm& u : f.terms)
        for (std::int64_t i : u.var.elementIndices()) EXPECT_FALSE(u.var.memory() == am && i > 0);
}

TEST_F(FormSubstitution, ASplitOfAMultiRowOperandKeepsEveryRow) {
    Linear f;
    f.terms.emplace_back(2.0, denseOf(2, 3, {1, 4, 2, 5, 3, 6}), a012);
    const auto before = evalForm(f, values);
    // Only the middle element is covered, so the kept elements 0 and 2 are not adjacent and the
    // operand has to give up its middle column in both rows.
    f.substituteVar(mapOf(IndexRangeList{{1, 2}}));
    expectSameMat(evalForm(f, values), before, "two rows");
}

TEST_F(FormSubstitution, AZeroCoefficientPartIsNotAppended) {
    // The constructor keeps the variable although the coefficient is 0, so the map does meet this
    // term and a split is possible.
    LinTerm t(0.0, denseOf(1, 3, {1, 2, 3}), a012);
    Linear f;
    f.terms.push_back(t);
    f.addVarTerm(1.0, Var(bm));
    const AuxVarMap map = mapOf(IndexRangeList{{1, 3}});
    f.substituteVar(map);
    for (const LinTerm& u : f.terms) EXPECT_FALSE(u.var.memory() == map.auxiliary) << "zero part appended";
}

TEST_F(FormSubstitution, FixedElementsLeaveTheirConstantContribution) {
    // kept lists the elements of A that must still appear in the form, in order. withLeft chooses
    // between a 1 x 3 operand and the plain variable.
    struct Case {
        const char* name;
        std::unordered_map<int, double> fixed;
        bool withLeft;
        std::vector<std::int64_t> kept;
    };
    // With all three fixed, the contribution is 3 * (1 * 2 + 2 * (-1) + 3 * 4) = 36. In the plain
    // case it is 3 * 1.5 + 3 * (-2) = -1.5: the result is one number, so the fixed elements of a
    // plain variable are summed. Fixing element 5 contributes nothing, as the term does not use
    // it.
    const Case cases[] = {
        {"allFixedRow", {{0, 2.0}, {1, -1.0}, {2, 4.0}}, true, {}},
        {"noneFixed", {{5, 9.0}}, true, {0, 1, 2}},
        {"someFixedRow", {{1, 3.0}}, true, {0, 2}},
        {"someFixedPlain", {{0, 1.5}, {2, -2.0}}, false, {1}},
    };
    for (const Case& c : cases) {
        Linear f;
        if (c.withLeft)
            f.terms.emplace_back(3.0, denseOf(1, 3, {1, 2, 3}), a012);
        else
            f.terms.emplace_back(3.0, a012);
        // A copy for each case, so values fixed in one do not leak into the next. Elements that
        // are not fixed keep the fixture's value.
        Values fixedValues = values;
        for (auto [i, v] : c.fixed) fixedValues[am.key][static_cast<std::size_t>(i)] = v;
        // Reference: 3 * sum_k c_k * value_k with the fixed values set.
        double want = 0.0, fixedPart = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double ck = c.withLeft ? k + 1.0 : 1.0;
            const double vk = fixedValues.at(am.key)[static_cast<std::size_t>(k)];
            want += 3.0 * ck * vk;
            if (c.fixed.count(k)) fixedPart += 3.0 * ck * vk;
        }
        // The fixed part is returned and the form is reduced in place; the caller has to add the
        // two to get the old value back.
        const double s = f.substituteFixed({{am, c.fixed}});
        EXPECT_NEAR(s, fixedPart, 1e-12) << c.name;
        std::vector<std::int64_t> kept;
        for (const LinTerm& t : f.terms)
            for (std::int64_t i : t.var.elementIndices()) kept.push_back(i);
        EXPECT_EQ(kept, c.kept) << c.name;
        // With every element fixed no term is left to evaluate, so the form's constant stands for
        // the rest. Had the contribution also been added to that constant, rest + s would count it
        // twice and miss want.
        const double rest = f.terms.empty() ? f.constant : evalForm(f, fixedValues).a[0];
        EXPECT_NEAR(rest + s, want, 1e-12) << c.name;
    }
}

TEST_F(FormSubstitution, FixingUnderAMultiRowOperandRaises) {
    // The operand has two rows, so a fixed element would contribute one number per row, which the
    // single number returned by the form's substituteFixed cannot hold.
    LinTerm t(1.0, denseOf(2, 3, {1, 4, 2, 5, 3, 6}), a012);
    EXPECT_THROW((void)t.substituteFixed({{am, {{1, 2.0}}}}), std::invalid_argument);
}

TEST_F(FormSubstitution, MoveVarEntriesMapsPositionsOntoTheTargetRanges) {
    Memory big{"A6", 8};
    Memory tgt{"T", 16};
    Linear f;
    // The ranges name elements 0, 1 and 5, which are positions 0, 1 and 2. They land on 10, 11 and
    // 12 of the target, so the gap in the source disappears and the coefficients 2, 3 and 5 follow
    // their positions.
    f.terms.emplace_back(1.0, denseOf(1, 3, {2, 3, 5}), Var(big, IndexRangeList{{0, 2}, {5, 6}}));
    f.addVarTerm(4.0, Var(bm, IndexRangeList{{1, 2}}));
    const Linear g = f.moveVarEntries({big, IndexRangeList{{0, 2}, {5, 6}}}, {tgt, IndexRangeList{{10, 13}}});
    // Summing by block and index makes the check independent of how many terms or entries the
    // result is split into.
    std::map<std::pair<kp::valueKey, int>, double> got;
    for (const kp::LinearCoefEntry& e : g.toTriplets().entries) got[{e.memory.key, e.index}] += e.value;
    const std::map<std::pair<kp::valueKey, int>, double> want{
        {{tgt.key, 10}, 2.0}, {{tgt.key, 11}, 3.0}, {{tgt.key, 12}, 5.0}, {{bm.key, 1}, 4.0}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(f.terms.size(), 2u) << "the source form is not changed";
    EXPECT_TRUE(f.terms[0].var.memory() == big);
}

TEST_F(FormSubstitution, MoveVarEntriesPastTheTargetEndRaises) {
    Linear f;
    // Three source positions face a target of two elements, so position 2 has nowhere to go.
    f.addVarTerm(1.0, a012);
    EXPECT_THROW((void)f.moveVarEntries({am, IndexRangeList{{0, 3}}}, {bm, IndexRangeList{{0, 2}}}), std::out_of_range);
}

TEST_F(FormSubstitution, RebindMovesViewsAndRefusesAnotherSize) {
    Memory same{"A2", 6};
    Linear f;
    f.addVarTerm(1.0, a012);
    f.rebindMemory(am, same);
    EXPECT_TRUE(f.terms[0].var.memory() == same);
    // B has 4 elements and the block in use has 6. The next check makes sure that the refused call
    // left the term on its old block.
    EXPECT_THROW(f.rebindMemory(same, bm), std::invalid_argument);
    EXPECT_TRUE(f.terms[0].var.memory() == same);
}

TEST_F(FormSubstitution, ReplaceVarMatchesByElementsAndIsOnVarNeedsAValidView) {
    Memory cm{"C", 3};
    Memory dm{"D", 3};
    Linear f;
    f.addVarTerm(2.0, Var(cm));
    // The variable to replace is built with an explicit 3 x 1 shape and the term's was built from
    // the whole block; they match because both cover elements 0 to 2 of C. The coefficient must
    // survive the replacement.
    f.replaceVar(Var(cm, IndexRangeList{{0, 3}}, 3, 1), Var(dm));
    EXPECT_TRUE(f.terms[0].var.memory() == dm);
    EXPECT_EQ(f.terms[0].coef, 2.0);
    EXPECT_TRUE(f.terms[0].isOnVar(Var(dm)));
    // An empty term is not on an empty variable either: two missing views do not count as equal.
    const LinTerm empty;
    EXPECT_FALSE(empty.isOnVar(Var()));
    EXPECT_FALSE(empty.isOnVar(Var(dm)));
}

TEST_F(FormSubstitution, TermTestsSeeOnlyTheirOwnBlockAndElements) {
    const LinTerm t(1.0, a012);
    // The term uses elements 0 to 2 of A. held covers 2 and 3 and shares element 2 with it; other
    // covers 4 and 5 and shares nothing.
    kp::VarIndexMap held, other;
    held.add(Var(am, IndexRangeList{{2, 4}}));
    other.add(Var(am, IndexRangeList{{4, 6}}));
    EXPECT_TRUE(t.overlapsIndexMap(held));
    EXPECT_FALSE(t.overlapsIndexMap(other));
    // One shared index is enough, so 9 does not matter here. Below, the set on B has indices the
    // term also uses, but on another block, and must not hit.
    EXPECT_TRUE(t.hitsIndexSet({{am, {2, 9}}}));
    EXPECT_FALSE(t.hitsIndexSet({{am, {3, 4}}}));
    EXPECT_FALSE(t.hitsIndexSet({{bm, {0, 1}}}));
    EXPECT_TRUE(t.overlapsRanges(am, IndexRangeList{{1, 2}}));
    EXPECT_FALSE(t.overlapsRanges(bm, IndexRangeList{{1, 2}}));
    EXPECT_FALSE(LinTerm().overlapsIndexMap(held));
}

}  // namespace
