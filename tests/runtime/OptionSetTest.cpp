/*
 * Tests how an option set stores, finds and replaces options. Before each test the fixture
 * registers the options and builds a new set from the registered list, so what one test changes in
 * its set does not reach the next. Entries are reached by position or by category and key, and
 * both ways have to lead to the same entry.
 */
#include "runtime/OptionSet.h"

#include <gtest/gtest.h>

#include "runtime/OptionTable.h"

namespace {

class OptionSetTest : public testing::Test {
protected:
    void SetUp() override {
        op::defineOptions();
        set = op::OptionSet::fromOptionList();
    }
    op::OptionSet set;
};

TEST_F(OptionSetTest, SetByPositionStoresOutOfRangeValuesAndKeepsTheDefault) {
    // position 7: max_penalty_param, range [1e4, 1e8]
    ASSERT_STREQ(set.doubleAt(7).name(), "max_penalty_param");
    // 5.0 is below the lower bound 1e4 and is stored all the same: the setter does not enforce the
    // range, and a caller has to ask check() for it.
    set.setDouble(7, 5.0);
    EXPECT_EQ(set.doubleValueAt(7), 5.0);
    EXPECT_EQ(set.doubleAt(7).defaultValue, 1e6);
    EXPECT_FALSE(set.doubleAt(7).check());
    EXPECT_EQ(set.getDouble("Default", "hyper_para_strategy.max_rho"), 5.0);
}

TEST_F(OptionSetTest, SetsAreIndependentOfEachOtherAndOfTheRegisteredOptions) {
    op::OptionSet copy = set;
    copy.setInt(4, 77);
    EXPECT_EQ(copy.intAt(4).value, 77);
    EXPECT_EQ(set.intAt(4).value, 1000);
    op::OptionSet fresh = op::OptionSet::fromOptionList();
    EXPECT_EQ(fresh.intAt(4).value, 1000);
    copy = copy;  // self-assignment changes nothing
    EXPECT_EQ(copy.intAt(4).value, 77);
    copy = set;
    EXPECT_EQ(copy.intAt(4).value, 1000);
}

TEST_F(OptionSetTest, LookupsCompareCategoryAndKey) {
    EXPECT_TRUE(set.hasBool("ModelTransfer", "MergeLinObjTrans"));
    EXPECT_FALSE(set.getBool("ModelTransfer", "MergeLinObjTrans"));
    set.setBool(0, true);
    EXPECT_TRUE(set.getBool("ModelTransfer", "MergeLinObjTrans"));
    EXPECT_FALSE(set.hasBool("Default", "MergeLinObjTrans"));
    // A pair that is not found reads as false, just like a stored false, so hasBool is needed to
    // tell them apart.
    EXPECT_FALSE(set.getBool("Default", "MergeLinObjTrans"));
    EXPECT_TRUE(set.getBool("ModelTransfer", "MergeZeroObjVar"));
    EXPECT_TRUE(set.hasInt("Default", "iter_budge.iter_num_limit"));
    EXPECT_FALSE(set.hasInt("default", "iter_budge.iter_num_limit"));
    EXPECT_FALSE(set.hasDouble("Default", "iter_budge.iter_num_limit"));
    EXPECT_FALSE(set.hasString("Default", "verbose_strategy.log_name"));
    EXPECT_EQ(set.getString("Default", "verbose_strategy.log_name"), "");
}

TEST_F(OptionSetTest, PutReplacesAMatchingEntryOrAppends) {
    const size_t n = set.ints.size();
    // The copy keeps the category and key of entry 2, which makes putInt overwrite that entry
    // instead of adding one.
    op::IntOption replacement(set.intAt(2));
    replacement.value = 2;
    replacement.defaultValue = 0;
    set.putInt(replacement);
    EXPECT_EQ(set.ints.size(), n);
    EXPECT_EQ(set.intAt(2).value, 2);
    EXPECT_EQ(set.intAt(2).defaultValue, 0);
    {
        op::IntOption extra("OptionSetTest", "extra.key", "extra", op::OptionHelp(), op::OptionHelp(), 4, {0, 9},
                            nullptr, {});
        set.putInt(extra);
    }
    ASSERT_EQ(set.ints.size(), n + 1);
    EXPECT_STREQ(set.ints.back().key(), "extra.key");
    EXPECT_EQ(set.ints.back().value, 4);
}

}  // namespace
