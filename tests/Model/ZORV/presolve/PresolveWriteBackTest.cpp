// Writing the values of new storage blocks back onto the blocks they
// replaced, as the presolve steps do after a solve.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "CAS/storage/VarIndexMap.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/presolve/ModelTransfer.h"
#include "runtime/SolveStatus.h"

namespace {

using kp::IndexRangeList;
using kp::KPSolution;
using kp::Memory;
using kp::ReplacementEntry;
using kp::Var;

// The status is set to success before each test because the write-back functions leave a solution
// with an unusable status untouched. Values of one-element blocks are kept in scalarValues and
// those of larger blocks in vectorValues, so the tests check both maps.
class PresolveWriteBack : public ::testing::Test {
protected:
    Memory x{"x", 5};
    Memory y{"y", 4};
    Memory s{"s", 1};
    KPSolution solution;
    void SetUp() override { solution.status = kp::SOLVE_OPT_SUCCESS; }
};

// The part covers x[2] and x[3], but the single value 7 goes to x[2] alone. As x has no entry yet,
// one of its full size 5 is created with zeros elsewhere.
TEST_F(PresolveWriteBack, AOneElementReplacementWritesOnlyTheFirstIndexOfItsPart) {
    const Memory r("r", 1);
    solution.scalarValues[r] = 7.0;
    kp::scatterReplacementValues(solution, {ReplacementEntry{r, {Var(x, IndexRangeList{{2, 4}})}}});
    EXPECT_EQ(solution.vectorValues.at(x), (std::vector<double>{0, 0, 7, 0, 0}));
    EXPECT_EQ(solution.scalarValues.count(r), 0u);
}

TEST_F(PresolveWriteBack, AVectorReplacementIsSplitOverItsPartsInOrder) {
    const Memory r("r", 5);
    solution.vectorValues[r] = {1, 2, 3, 4, 5};
    // The nines show that elements outside the written part keep what they held.
    solution.vectorValues[x] = {9, 9, 9, 9, 9};
    // The ranges are deliberately out of ascending order: values follow the order of the list, so
    // the first goes to y[3] and the second to y[0].
    const Var yPart(y, IndexRangeList{{3, 4}, {0, 1}}, 2, 1);
    kp::scatterReplacementValues(solution,
                                 {ReplacementEntry{r, {Var(x, IndexRangeList{{1, 3}}), Var(s), yPart}}});
    // The five values are used up from left to right: 1 and 2 go to x[1] and x[2], 3 to s, and 4
    // and 5 to y[3] and y[0].
    EXPECT_EQ(solution.vectorValues.at(x), (std::vector<double>{9, 1, 2, 9, 9}));
    EXPECT_EQ(solution.scalarValues.at(s), 3.0);
    EXPECT_EQ(solution.vectorValues.at(y), (std::vector<double>{5, 0, 0, 4}));
    EXPECT_EQ(solution.vectorValues.count(r), 0u);
}

TEST_F(PresolveWriteBack, MissingReplacementValuesCountAsZero) {
    const Memory r("r", 3);
    // The block has three elements but the solution holds one value; the two absent ones are
    // written as 0.
    solution.vectorValues[r] = {4};
    kp::scatterReplacementValues(solution, {ReplacementEntry{r, {Var(x, IndexRangeList{{0, 3}})}}});
    EXPECT_EQ(solution.vectorValues.at(x), (std::vector<double>{4, 0, 0, 0, 0}));
}

TEST_F(PresolveWriteBack, NothingMovesForAnUnusableStatus) {
    const Memory r("r", 1);
    solution.status = kp::SOLVE_INFEASIBLE;
    solution.scalarValues[r] = 7.0;
    const KPSolution before = solution;
    kp::scatterReplacementValues(solution, {ReplacementEntry{r, {Var(x)}}});
    kp::AuxVarMap map;
    map.auxiliary = r;
    // The map names no target ranges, so the check here is that r itself is not erased from the
    // solution.
    kp::scatterMergedValues(solution, map);
    EXPECT_EQ(solution.scalarValues, before.scalarValues);
    EXPECT_TRUE(solution.vectorValues.empty());
}

TEST_F(PresolveWriteBack, MergedValuesLandRangeByRangeOnTheMappedBlocks) {
    const Memory aux("aux", 4);
    solution.vectorValues[aux] = {10, 20, 30, 40};
    kp::AuxVarMap map;
    map.auxiliary = aux;
    // The first list selects elements of x and the second the auxiliary elements that feed them,
    // paired in order: aux[1..4) = 20, 30, 40 lands on x[0], x[3] and x[4].
    map.ranges[x] = {IndexRangeList{{0, 1}, {3, 5}}, IndexRangeList{{1, 4}}};
    map.ranges[s] = {IndexRangeList{{0, 1}}, IndexRangeList{{0, 1}}};
    kp::scatterMergedValues(solution, map);
    EXPECT_EQ(solution.vectorValues.at(x), (std::vector<double>{20, 0, 0, 30, 40}));
    EXPECT_EQ(solution.scalarValues.at(s), 10.0);
    EXPECT_EQ(solution.vectorValues.count(aux), 0u);
}

// Both blocks map to aux[0..1), so 5 is copied to each, and the auxiliary may be erased only after
// the last copy.
TEST_F(PresolveWriteBack, AOneElementAuxiliaryValueGoesToEveryMappedBlock) {
    const Memory aux("a1", 1);
    solution.scalarValues[aux] = 5.0;
    kp::AuxVarMap map;
    map.auxiliary = aux;
    map.ranges[x] = {IndexRangeList{{2, 3}}, IndexRangeList{{0, 1}}};
    map.ranges[s] = {IndexRangeList{{0, 1}}, IndexRangeList{{0, 1}}};
    kp::scatterMergedValues(solution, map);
    EXPECT_EQ(solution.vectorValues.at(x), (std::vector<double>{0, 0, 5, 0, 0}));
    EXPECT_EQ(solution.scalarValues.at(s), 5.0);
    EXPECT_EQ(solution.scalarValues.count(aux), 0u);
}

// A wholly absent auxiliary throws, unlike the short replacement vector above, which is filled up
// with zeros. Sizes 4 and 1 are both tried because their values are looked up in different maps.
TEST_F(PresolveWriteBack, AMissingAuxiliaryValueIsOutOfRange) {
    kp::AuxVarMap map;
    map.auxiliary = Memory("aux", 4);
    map.ranges[x] = {IndexRangeList{{0, 1}}, IndexRangeList{{0, 1}}};
    EXPECT_THROW(kp::scatterMergedValues(solution, map), std::out_of_range);
    map.auxiliary = Memory("a1", 1);
    EXPECT_THROW(kp::scatterMergedValues(solution, map), std::out_of_range);
}

}  // namespace
