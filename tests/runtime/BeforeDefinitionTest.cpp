// What a record and an option set hold before the solver options exist.
// These run first in this program (their file sorts first); when some other
// test has already defined the options they are skipped.
#include <gtest/gtest.h>

#include "runtime/OptionSet.h"
#include "runtime/OptionTable.h"
#include "runtime/SolverParams.h"

namespace {

TEST(BeforeDefinition, OptionSetIsEmptyAndLookupsAnswerAbsent) {
    if (op::optionsDefined()) GTEST_SKIP() << "options already defined in this process";
    op::OptionSet set = op::OptionSet::fromOptionList();
    EXPECT_TRUE(set.doubles.empty());
    EXPECT_TRUE(set.ints.empty());
    EXPECT_TRUE(set.int64s.empty());
    EXPECT_TRUE(set.strings.empty());
    EXPECT_TRUE(set.bools.empty());
    EXPECT_TRUE(set.enums.empty());
    EXPECT_TRUE(set.stringVectors.empty());
    EXPECT_FALSE(set.hasInt("Default", "iter_budge.iter_num_limit"));
    EXPECT_FALSE(set.getBool("ModelTransfer", "MergeZeroObjVar"));
    EXPECT_EQ(set.getDouble("Default", "hyper_para_strategy.max_rho"), 0.0);
    EXPECT_EQ(set.getInt("Default", "iter_budge.iter_num_limit"), 0);
    EXPECT_EQ(set.getString("Default", "verbose_strategy.log_name"), "");
}

TEST(BeforeDefinition, RecordKeepsItsOwnDefaults) {
    if (op::optionsDefined()) GTEST_SKIP() << "options already defined in this process";
    SolverParams p;
    EXPECT_EQ(p.iter_num_limit, 100000);
    EXPECT_EQ(p.iter_time_limit, 2000.0);
    EXPECT_EQ(p.iter_print_iter_gap, 1);
    EXPECT_EQ(p.iter_num_per_print_header, 200);
    EXPECT_EQ(p.print_precision, -1);
    EXPECT_EQ(p.statistics_info_collect_iter_gap, 5);
    EXPECT_EQ(p.anderson_acceleration_regularization, 1e-6);
    EXPECT_EQ(p.anderson_acceleration_safeguard_factor, 1.0);
    EXPECT_EQ(p.sub_opt_gap, 1e-6);
}

}  // namespace
