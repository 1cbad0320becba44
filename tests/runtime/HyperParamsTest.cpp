/*
 * Registers hyperparameter descriptions and reads them back from the separate integer and double
 * lists of a registry. Names are unique across both lists, and one shared counter gives the
 * indices, so the order of registration matters.
 */
#include "runtime/HyperParams.h"

#include <gtest/gtest.h>

namespace {

// The index -5 is only a filler that registration must overwrite, as the next test shows.
HyperParamDesc desc(const char* name, int32_t isInt) {
    return HyperParamDesc{name, isInt, -5, 1.0, 0.0, 2.0, "zh", "en"};
}

TEST(HyperParamRegistry, IndicesCountEveryRegistrationAcrossBothLists) {
    HyperParamRegistry r;
    r.add(desc("a", 0));
    r.add(desc("b", 0));
    r.add(desc("n", 1));
    ASSERT_EQ(r.intCount(), 1u);
    ASSERT_EQ(r.doubleCount(), 2u);
    EXPECT_EQ(r.intAt(0).name, "n");
    // "n" is first in the integer list but was registered third, so its index is 2.
    EXPECT_EQ(r.intAt(0).index, 2);
    EXPECT_EQ(r.doubleAt(0).index, 0);
    EXPECT_EQ(r.doubleAt(1).index, 1);
}

TEST(HyperParamRegistry, ANameIsKeptOnceWhateverItsType) {
    HyperParamRegistry r;
    r.add(desc("a", 0));
    // The name is already taken, so this entry is dropped although its type differs. The first
    // registration wins.
    r.add(desc("a", 1));
    HyperParamDesc moved = desc("a", 0);
    moved.enText = "other";
    r.addMoved(std::move(moved));
    EXPECT_EQ(r.intCount(), 0u);
    ASSERT_EQ(r.doubleCount(), 1u);
    EXPECT_EQ(r.doubleAt(0).enText, "en");
}

TEST(HyperParamRegistry, TextPointersStayValidAsTheRegistryGrows) {
    HyperParamRegistry r;
    r.add(desc("first", 0));
    // A short string may keep its characters inside the object, so this pointer survives only if
    // growth never relocates the entries.
    const char* name = r.doubleAt(0).name.c_str();
    for (int i = 0; i < 200; ++i) r.add(desc(("m" + std::to_string(i)).c_str(), 0));
    EXPECT_EQ(name, r.doubleAt(0).name.c_str());
}

TEST(HyperParamRegistry, TheTwoTunableHyperParameters) {
    defineHyperParams();
    // The second call must add nothing, which the counts below confirm.
    defineHyperParams();
    const HyperParamRegistry& r = hyperParamRegistry();
    EXPECT_EQ(r.intCount(), 0u);
    ASSERT_EQ(r.doubleCount(), 2u);
    const HyperParamDesc& rho = r.doubleAt(0);
    EXPECT_EQ(rho.name, "constr_penalty");
    EXPECT_EQ(rho.index, 0);
    EXPECT_EQ(rho.defaultValue, 1.0);
    EXPECT_EQ(rho.lower, 1e-6);
    EXPECT_EQ(rho.upper, 1e6);
    EXPECT_EQ(rho.zhText, "约束惩罚因子");
    EXPECT_EQ(rho.enText, "Constraint penalty factor");
    const HyperParamDesc& alpha = r.doubleAt(1);
    EXPECT_EQ(alpha.name, "over_relaxation_alpha");
    EXPECT_EQ(alpha.index, 1);
    EXPECT_EQ(alpha.lower, 0.1);
    EXPECT_EQ(alpha.upper, 1.618);
    EXPECT_EQ(alpha.zhText, "超松弛因子");
    EXPECT_EQ(alpha.enText, "Over-relaxation factor");
    EXPECT_NE(&hyperParamRegistry(), &metricRegistry());
}

}  // namespace
