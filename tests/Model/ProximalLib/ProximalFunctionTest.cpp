// The proximal-function interface: printing with the weight, the default
// convexity, the descriptive record, copies, and the operations on the
// variable list (offsets, coverage, merging per storage).
#include "Model/ZORV/ProximalLib/ProximalFunction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using kp::IndexRangeList;
using kp::Memory;
using kp::Var;

// The smallest concrete function: prints "g", no operators.
class PlainFunction : public kp::ProximalFunction {
public:
    PlainFunction() = default;
    explicit PlainFunction(std::vector<Var> v) { vars = std::move(v); }
    // Cloning goes through the implicit copy constructor, so the copy test below really checks how
    // the base class copies its fields.
    std::shared_ptr<kp::ProximalFunction> clone() const override { return std::make_shared<PlainFunction>(*this); }
    std::string name() const override { return "plain"; }
    void collectParams(std::set<kp::ValuePtr>&) const override {}
    // An empty operator is the way a function says it has none. None of the tests here calls one,
    // so all four forms can stay empty.
    kp::ProxOp proxOp() override { return {}; }
    kp::ValueOp valueOp() override { return {}; }
    kp::ProxOpF proxOpF() override { return {}; }
    kp::ValueOpF valueOpF() override { return {}; }
    std::ostream& print(std::ostream& os, const kp::DumpOptions*) const override { return os << "g"; }
};

std::string dumped(const kp::ProximalFunction& f) {
    std::ostringstream os;
    f.dump(os, nullptr);
    return os.str();
}

TEST(ProximalFunction, DumpWritesTheWeightOnlyWhenItIsNotOne) {
    PlainFunction f;
    EXPECT_EQ(dumped(f), "g");
    f.weight = 2.0;
    EXPECT_EQ(dumped(f), "2*g");
    // NaN compares unequal to 1, so the weight is written. The spelling of NaN depends on the
    // platform, which is why the expected text is made by streaming the same value.
    f.weight = std::numeric_limits<double>::quiet_NaN();
    std::ostringstream nan;
    nan << f.weight;
    EXPECT_EQ(dumped(f), nan.str() + "*g");
}

TEST(ProximalFunction, DefaultConvexityFollowsTheSignOfTheWeight) {
    PlainFunction f;
    struct Case { double w; bool convex; };
    // The results agree with the test weight >= 0: zero still counts as convex, and NaN does not
    // because every ordered comparison with it is false.
    for (const Case& c : {Case{1.0, true}, Case{0.0, true}, Case{-1.0, false},
                          Case{std::numeric_limits<double>::quiet_NaN(), false}}) {
        f.weight = c.w;
        EXPECT_EQ(f.isConvex(), c.convex) << c.w;
    }
}

TEST(ProximalFunction, CopiesCarryEveryFieldAndOwnTheirViews) {
    const Memory x("x", 4);
    PlainFunction f({Var(x, IndexRangeList{{0, 2}})});
    kp::FunctionMeta m;
    m.label = "term";
    m.tag2 = 7;
    m.entries.push_back({1.5, {1, 2}, {3}, {4.0}});
    f.setMeta(std::move(m));
    f.reserved1 = -1;
    f.reserved2 = 5;
    f.weight = 3.0;
    f.segmentOffset = 12;

    const auto copy = f.clone();
    EXPECT_EQ(copy->meta.label, "term");
    EXPECT_EQ(copy->meta.tag2, 7);
    // The test never assigns param1, yet the copy must hold -1 there, unlike the other fields
    // checked, which were given values above.
    EXPECT_EQ(copy->meta.param1, -1.0);
    ASSERT_EQ(copy->meta.entries.size(), 1u);
    EXPECT_EQ(copy->meta.entries[0].ints1, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(copy->reserved1, -1);
    EXPECT_EQ(copy->reserved2, 5);
    EXPECT_EQ(copy->weight, 3.0);
    EXPECT_EQ(copy->segmentOffset, 12);
    ASSERT_EQ(copy->vars.size(), 1u);
    EXPECT_TRUE(copy->vars[0] == f.vars[0]);
    // The variables compare equal while their view pointers differ. Sharing the view would let a
    // change made through the copy reach the original.
    EXPECT_NE(copy->vars[0].view.get(), f.vars[0].view.get());
}

TEST(ProximalFunction, SetMetaOfItsOwnRecordKeepsTheEntries) {
    PlainFunction f;
    f.meta.entries.resize(2);
    // The argument is the very record being replaced. A plain move assignment of a vector to
    // itself may leave it empty, so the two entries survive only if setMeta copes with this case.
    f.setMeta(std::move(f.meta));
    EXPECT_EQ(f.meta.entries.size(), 2u);
}

TEST(ProximalFunction, VarOffsetCountsTheElementsOfTheVariablesBefore) {
    const Memory x("x", 3), y("y", 4);
    PlainFunction f({Var(x), Var(y)});
    EXPECT_EQ(f.varOffset(static_cast<int>(x.idPart())), 0);
    // y starts after the 3 elements of x, so its offset is 3; the total is 3 + 4 = 7. The largest
    // row count is that of one variable, 4, and not a sum.
    EXPECT_EQ(f.varOffset(static_cast<int>(y.idPart())), 3);
    // An id that no variable in the list has gives -1, which cannot be mistaken for an offset.
    EXPECT_EQ(f.varOffset(static_cast<int>(y.idPart()) + 1000), -1);
    EXPECT_EQ(f.varSize(), 7);
    EXPECT_EQ(kp::varElementCount(f), 7);
    EXPECT_EQ(kp::maxVarRows(f.vars), 4);
    EXPECT_EQ(kp::maxVarRows({}), 0);
}

TEST(ProximalFunction, AVariableWithoutViewHasIdMinusOneAndNoElements) {
    const Memory x("x", 3);
    PlainFunction f({Var(), Var(x)});
    // Here -1 is the id looked up, not the not-found result: the empty variable is found at offset
    // 0. It adds no elements, so x starts at 0 too.
    EXPECT_EQ(f.varOffset(-1), 0);
    EXPECT_EQ(f.varOffset(static_cast<int>(x.idPart())), 0);
    EXPECT_EQ(f.varSize(), 3);
}

TEST(ProximalFunction, HasDistinctVarsFindsARepeatedVariable) {
    const Memory x("x", 3), y("y", 3);
    EXPECT_FALSE(PlainFunction({Var(x), Var(y), Var(x)}).hasDistinctVars());
    EXPECT_TRUE(PlainFunction({Var(x), Var(y)}).hasDistinctVars());
    EXPECT_TRUE(PlainFunction().hasDistinctVars());
}

// Ranges are half-open, so {0, 5} and {5, 10} meet without a gap. With {0, 4} first, element 4 is
// missing; with {0, 6} first, element 5 appears twice. An empty list covers nothing and gives
// false.
TEST(ProximalFunction, CoversWholeMemoryOnlyForOrderedGaplessPiecesOfOneStorage) {
    const Memory x("x", 10), y("y", 3);
    struct Case { std::vector<Var> vars; bool covers; const char* what; };
    const std::vector<Case> cases = {
        {{Var(x, IndexRangeList{{0, 5}}), Var(x, IndexRangeList{{5, 10}})}, true, "two halves in order"},
        {{Var(x, IndexRangeList{{5, 10}}), Var(x, IndexRangeList{{0, 5}})}, false, "halves out of order"},
        {{Var(x, IndexRangeList{{0, 10}}), Var(y, IndexRangeList{{0, 3}})}, false, "two storages"},
        {{Var(x, IndexRangeList{{0, 4}}), Var(x, IndexRangeList{{5, 10}})}, false, "a gap"},
        {{Var(x, IndexRangeList{{0, 6}}), Var(x, IndexRangeList{{5, 10}})}, false, "an overlap"},
        {{Var(x)}, true, "the whole storage"},
        {{}, false, "no variable"},
    };
    for (const Case& c : cases) EXPECT_EQ(PlainFunction(c.vars).coversWholeMemory(), c.covers) << c.what;
}

TEST(ProximalFunction, CollectMemoryVarsMergesTheRangesPerStorage) {
    const Memory x("x", 10), y("y", 10);
    // The pieces of x hold elements 0 to 2 and 2 to 5. They merge into {0, 6}, so element 2 counts
    // once and the result has 6 rows, not 3 + 4 = 7.
    PlainFunction f({Var(x, IndexRangeList{{0, 3}}), Var(y, IndexRangeList{{2, 4}}), Var(x, IndexRangeList{{2, 6}})});
    const std::vector<Var> merged = kp::collectMemoryVars(f);
    ASSERT_EQ(merged.size(), 2u);
    // The merged variables come out in the order of their storages, not in the order of the list.
    // The test asks the storages for that order instead of assuming it.
    const bool xFirst = x < y;
    const Var& vx = merged[xFirst ? 0 : 1];
    const Var& vy = merged[xFirst ? 1 : 0];
    EXPECT_EQ(vx.memory(), x);
    EXPECT_EQ(vx.ranges(), (IndexRangeList{{0, 6}}));
    EXPECT_EQ(vx.rows(), 6);
    EXPECT_EQ(vy.memory(), y);
    EXPECT_EQ(vy.ranges(), (IndexRangeList{{2, 4}}));
}

TEST(ProximalFunction, GetVarOnAnEmptyListAppendsAnEmptyVariableFirstVarDoesNot) {
    PlainFunction f;
    // firstVar has to be checked before getVar, because getVar appends to the list and would hide
    // whether firstVar had done so.
    EXPECT_TRUE(f.firstVar().isEmpty());
    EXPECT_TRUE(f.vars.empty());
    EXPECT_TRUE(f.getVar().isEmpty());
    EXPECT_EQ(f.vars.size(), 1u);
}

// The storages go from x, y, x to z, y, z after replaceVar, to z, x, z after rebindMemory, and to
// y, x, y after remapMemories. Each step starts from the previous result, so their order matters.
TEST(ProximalFunction, VariableRewritesReachEveryMatchingVariable) {
    const Memory x("x", 4), y("y", 4), z("z", 4);
    PlainFunction f({Var(x), Var(y), Var(x)});
    f.replaceVar(Var(x), Var(z));
    EXPECT_EQ(f.vars[0].memory(), z);
    EXPECT_EQ(f.vars[1].memory(), y);
    EXPECT_EQ(f.vars[2].memory(), z);

    f.rebindMemory(y, x);
    EXPECT_EQ(f.vars[1].memory(), x);

    f.remapMemories({{z, y}});
    EXPECT_EQ(f.vars[0].memory(), y);
    EXPECT_EQ(f.vars[2].memory(), y);
    EXPECT_EQ(f.vars[1].memory(), x);
}

TEST(ProximalFunction, UsesAnyElementOfLooksAtTheFirstVariableOnly) {
    const Memory x("x", 10), y("y", 10);
    PlainFunction f({Var(x, IndexRangeList{{2, 4}}), Var(y)});
    // The first variable holds elements 2 and 3. Index 3 therefore matches, while 4 is the
    // excluded end of the range. The last check names elements of y, which is in the list but not
    // first.
    EXPECT_TRUE(f.usesAnyElementOf({{x, {3}}}));
    EXPECT_FALSE(f.usesAnyElementOf({{x, {4, 9}}}));
    EXPECT_FALSE(f.usesAnyElementOf({{y, {0, 1, 2}}}));
}

TEST(ProximalFunction, SetVarsReplacesTheList) {
    const Memory x("x", 4);
    PlainFunction f;
    f.setVars({Var(x)});
    ASSERT_EQ(f.vars.size(), 1u);
    // Passing the function its own list must keep it: clearing `vars` before reading the argument
    // would lose the variable if the argument is taken by reference.
    f.setVars(f.vars);
    EXPECT_EQ(f.vars.size(), 1u);
}

}  // namespace
