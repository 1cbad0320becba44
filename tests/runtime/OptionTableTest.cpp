/*
 * Compares the registered options with a second copy of the table kept in this file, so that an
 * unintended change of a name, key, default, bound or position is caught. The fixture registers
 * the options before each test; one test then walks the global option list, and the others read an
 * OptionSet built from it. A deliberate change to the registry has to be repeated in the row
 * arrays, and an added or removed option also changes the totals written into the tests.
 */
#include "runtime/OptionTable.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/Option.h"
#include "runtime/OptionSet.h"

namespace {

// Expected values, with lo and hi both belonging to the range. Int rows have no category because
// the test expects Default for each of them, whereas bool rows name theirs since they are split
// over two categories.
struct IntRow { const char* name; const char* key; int32_t def, lo, hi; };
struct DoubleRow { const char* name; const char* key; double def, lo, hi; };
struct BoolRow { const char* name; const char* category; const char* key; bool def; };

// The order of the rows is part of the test, because positions are how the options are addressed
// elsewhere: row 4, zorv_max_iteration with default 1000, is the entry that intAt(4) gives.
const IntRow kInts[] = {
    {"sub_problem_count_upper_bound", "subp_strategy.numer_sub_problem", -1, -1, 100000},
    {"sub_problem_solving_order", "subp_strategy.iter_sub_solve_method", 0, 0, 1},
    {"linear_system_solver", "subp_strategy.sub_solver_setting.linsys_solve_method", 1, 0, 2},
    {"sub_problem_max_iteration", "subp_strategy.sub_solver_setting.max_iter", 10, 1, 10000},
    {"zorv_max_iteration", "iter_budge.iter_num_limit", 1000, 1, 1000000000},
    {"solver_verbosity_level", "verbose_strategy.verbose_level", 2, 0, 6},
    {"solver_output_precision", "verbose_strategy.print_precision", 2, -1, 100},
    {"solver_message_print_interval", "verbose_strategy.iter_print_iter_gap", 1000, 1, 10000},
    {"message_lines_per_header", "verbose_strategy.iter_num_per_print_header", 20, 20, 1000},
    {"hyper_param_info_collection_interval", "hyper_para_strategy.statistics_info_collect_iter_gap", 10, 1, 100},
    {"penalty_param_update_upper_bound", "hyper_para_strategy.constr_penalty_update_count_bound", 20, 0, 10000},
    {"over_relaxation_param_update_upper_bound", "hyper_para_strategy.Ax_relaxation_update_count_bound", 10, 0, 10000},
    {"hyper_param_update_min_interval", "hyper_para_strategy.min_update_iter_sep", 300, 1, 100000},
    {"spectral_radius_tuning_interval", "hyper_para_strategy.spectral_radius_appr_method.iter_gap", 5, 1, 10000},
    {"computational_data_type_preference", "hyper_para_strategy.solve_strategy.solve_use_base_type", 0, -1, 1},
    {"anderson_acceleration_lookback", "hyper_option_strategy.anderson_acceleration_lookback", 0, 0, 100},
    {"anderson_acceleration_interval", "hyper_option_strategy.anderson_acceleration_interval", 10, 1, 1000},
};
// These rows follow the 17 int rows, so row 0 is position 17 of the list. Within the doubles alone
// row 7 is max_penalty_param, the entry that doubleAt(7) gives.
const DoubleRow kDoubles[] = {
    {"sub_solver_absolute_tol", "subp_strategy.sub_solver_setting.eps_abs", 0.001, 1e-8, 1},
    {"sub_solver_relative_tol", "subp_strategy.sub_solver_setting.eps_rel", 0.001, 1e-8, 1},
    {"solver_max_time_limit", "iter_budge.iter_time_limit", 1000, 0, 1e7},
    {"initial_penalty_param_value", "hyper_para_strategy.init_constr_penalty", 1, 0, 1e8},
    {"residual_balance_tuning_mu", "hyper_para_strategy.residual_balance_method.mu", 30, 1e-4, 10000},
    {"residual_balance_inc_tau", "hyper_para_strategy.residual_balance_method.inc_tau", 1.5, 1, 1000},
    {"residual_balance_dec_tau", "hyper_para_strategy.residual_balance_method.dec_tau", 1.5, 1, 1000},
    {"max_penalty_param", "hyper_para_strategy.max_rho", 1e6, 10000, 1e8},
    {"min_penalty_param", "hyper_para_strategy.min_rho", 1e-6, 1e-8, 1e-4},
    {"initial_over_relaxation_param", "hyper_para_strategy.init_over_relaxation_alpha", 1.6, 0, 1.618},
    {"min_over_relaxation_param", "hyper_para_strategy.min_alpha", 0, 0, 1},
    {"max_over_relaxation_param", "hyper_para_strategy.max_alpha", 1.618, 1, 1.618},
    {"spectral_radius_approximation_inc_tau", "hyper_para_strategy.spectral_radius_appr_method.inc_tau", 10, 1, 1000},
    {"spectral_radius_approximation_dec_tau", "hyper_para_strategy.spectral_radius_appr_method.dec_tau", 10, 1, 1000},
    {"termination_absolute_error_threshold", "hyper_para_strategy.stop_strategy.abs_epsilon", 1e-6, 1e-16, 0.1},
    {"termination_relative_error_threshold", "hyper_para_strategy.stop_strategy.rel_epsilon", 1e-6, 1e-16, 0.1},
    {"termination_relative_primal_dual_gap", "hyper_para_strategy.stop_strategy.sub_opt_gap", 1e-4, 1e-16, 0.1},
    {"strict_constraint_tol", "tolerance.strict_constraint_tol", 1e-8, 1e-18, 1},
    {"anderson_acceleration_regularization", "hyper_option_strategy.anderson_acceleration_regularization", 1e-8, 1e-15, 0.001},
    {"anderson_acceleration_relaxation", "hyper_option_strategy.anderson_acceleration_relaxation", 1, 0, 2},
    {"anderson_acceleration_safeguard_factor", "hyper_option_strategy.anderson_acceleration_safeguard_factor", 1.5, 0.1, 10},
    {"anderson_acceleration_max_weight_norm", "hyper_option_strategy.anderson_acceleration_max_weight_norm", 1e10, 1, 1e15},
};
// The last part of the list, positions 39 to 50 after 17 ints and 22 doubles. A bool has no bounds
// to compare.
const BoolRow kBools[] = {
    {"merge_linobj_enable", "ModelTransfer", "MergeLinObjTrans", false},
    {"rescale_by_constr_kind_enable", "ModelTransfer", "ReScaleByConstrKind", false},
    {"merge_zero_obj_var_enable", "ModelTransfer", "MergeZeroObjVar", true},
    {"display_sub_solver_details", "Default", "verbose_strategy.print_sub_solver_info", false},
    {"log_iteration_details_to_file", "Default", "verbose_strategy.record_in_file", false},
    {"constraint_specific_penalty_enable", "Default", "hyper_option_strategy.constr_penalty_is_constr_wise", false},
    {"penalty_param_auto", "Default", "hyper_option_strategy.adjust_constr_penalty_para", true},
    {"over_relaxation_usage", "Default", "hyper_option_strategy.using_over_relaxation", false},
    {"spectral_radius_tuning_application", "Default", "hyper_option_strategy.spectral_radius_appr_method.using_spectral_radius_appr_method", true},
    {"anderson_acceleration_type1", "Default", "hyper_option_strategy.anderson_acceleration_type1", true},
    {"coupling_equilibration_enable", "Default", "hyper_option_strategy.equilibrate_couplings", true},
    {"frequent_adaptation_enable", "Default", "hyper_option_strategy.frequent_adaptation", false},
};

class OptionTable : public testing::Test {
protected:
    void SetUp() override { op::defineOptions(); }
};

TEST_F(OptionTable, ListHoldsThe51OptionsInTableOrder) {
    op::defineOptions();  // a second call changes nothing
    std::vector<op::Option*> table;
    // Keeps only the two categories of the solver table. Options registered under another category
    // would otherwise raise the count and shift every position after them.
    for (op::Option* o : op::optionList())
        if (std::strcmp(o->category(), "Default") == 0 || std::strcmp(o->category(), "ModelTransfer") == 0)
            table.push_back(o);
    // Has to stop the test, not just report, because the loops below index the table without
    // checking its size. The rows add up to the same number: 17 + 22 + 12 = 51.
    ASSERT_EQ(table.size(), 51u);
    // Runs on through all three loops, which is what ties the ints, doubles and bools to one
    // common order.
    size_t at = 0;
    for (const IntRow& row : kInts) {
        // Gives null when the option at this position is of another class, so a misplaced option
        // stops the test with the name of the expected row before the pointer is used.
        auto* o = dynamic_cast<op::IntOption*>(table[at++]);
        ASSERT_NE(o, nullptr) << row.name;
        EXPECT_STREQ(o->name(), row.name);
        EXPECT_STREQ(o->key(), row.key);
        EXPECT_STREQ(o->typeTag(), "<int32>");
        EXPECT_STREQ(o->category(), "Default");
        EXPECT_EQ(o->defaultValue, row.def) << row.name;
        // Besides the default, the current value must be untouched. This holds only while no code
        // in the same process writes to the registered option itself; tests that change values do
        // so in a set, which is a copy.
        EXPECT_EQ(o->value, row.def) << row.name;
        EXPECT_EQ(o->range.lower, row.lo) << row.name;
        EXPECT_EQ(o->range.upper, row.hi) << row.name;
    }
    for (const DoubleRow& row : kDoubles) {
        auto* o = dynamic_cast<op::DoubleOption*>(table[at++]);
        ASSERT_NE(o, nullptr) << row.name;
        EXPECT_STREQ(o->name(), row.name);
        EXPECT_STREQ(o->key(), row.key);
        EXPECT_STREQ(o->typeTag(), "<double>");
        // Exact comparison without a tolerance: the literals in the rows and in the registry have
        // to give the same double.
        EXPECT_EQ(o->defaultValue, row.def) << row.name;
        EXPECT_EQ(o->range.lower, row.lo) << row.name;
        EXPECT_EQ(o->range.upper, row.hi) << row.name;
        EXPECT_TRUE(o->range.lowerInclusive && o->range.upperInclusive) << row.name;
    }
    for (const BoolRow& row : kBools) {
        auto* o = dynamic_cast<op::BoolOption*>(table[at++]);
        ASSERT_NE(o, nullptr) << row.name;
        EXPECT_STREQ(o->name(), row.name);
        EXPECT_STREQ(o->category(), row.category);
        EXPECT_STREQ(o->key(), row.key);
        EXPECT_EQ(o->defaultValue, row.def) << row.name;
    }
}

TEST_F(OptionTable, EveryOptionHasBothHelpTextsAndAnExample) {
    op::OptionSet set = op::OptionSet::fromOptionList();
    // Pointers into the three vectors of the set, which therefore has to stay alive and unchanged
    // during the loop. The other classes are left out because OptionSetCountsPerClass requires
    // them to be empty.
    std::vector<const op::Option*> all;
    for (const auto& o : set.ints) all.push_back(&o);
    for (const auto& o : set.doubles) all.push_back(&o);
    for (const auto& o : set.bools) all.push_back(&o);
    for (const op::Option* o : all) {
        EXPECT_FALSE(o->primaryHelp().text.empty()) << o->name();
        EXPECT_FALSE(o->secondaryHelp().text.empty()) << o->name();
        EXPECT_TRUE(o->primaryHelp().headings.empty() && o->primaryHelp().code.empty());
        // Stops here on a missing example, since strncmp must not be given a null pointer.
        ASSERT_NE(o->example(), nullptr) << o->name();
        // 30 is the length of the expected opening, from the quote up to and including the dot
        // after Options. What follows it, the option and its value, is not compared here.
        EXPECT_EQ(std::strncmp(o->example(), "'model.setOption(zorv.Options.", 30), 0) << o->name();
    }
}

// Searches ints, then doubles, then bools for the exact name, and returns null when none has it.
// The result points into the set, so the set must not be a temporary.
const op::Option* byName(const op::OptionSet& set, const char* name) {
    for (const auto& o : set.ints) if (std::strcmp(o.name(), name) == 0) return &o;
    for (const auto& o : set.doubles) if (std::strcmp(o.name(), name) == 0) return &o;
    for (const auto& o : set.bools) if (std::strcmp(o.name(), name) == 0) return &o;
    return nullptr;
}

TEST_F(OptionTable, HelpTextsAreTheUtf8Texts) {
    op::OptionSet set = op::OptionSet::fromOptionList();
    struct Case { const char* name; const char* en; const char* zh; };
    // The texts are compared byte by byte, so the blanks around the line breaks in
    // sub_problem_solving_order count too. The first Chinese text is written as escaped bytes and
    // does not depend on how the compiler reads the source; the others match only if the file is
    // read and its strings are stored as UTF-8.
    const Case cases[] = {
        {"sub_problem_count_upper_bound",
         "Specifies the maximum number of sub-problems generated by the algorithm, with -1 indicating no maximum limit.",
         "\xE6\x8C\x87\xE5\xAE\x9A\xE7\x94\x9F\xE6\x88\x90\xE5\xAD\x90\xE9\x97\xAE\xE9\xA2\x98\xE6\x95\xB0\xE9\x87\x8F"
         "\xE7\x9A\x84\xE4\xB8\x8A\xE9\x99\x90\xEF\xBC\x8C\xE5\x85\xB6\xE4\xB8\xAD -1 \xE8\xA1\xA8\xE7\xA4\xBA\xE6\xB2"
         "\xA1\xE6\x9C\x89\xE4\xB8\x8A\xE9\x99\x90\xE3\x80\x82"},
        {"sub_problem_solving_order",
         "Specifies the order to solve sub-problems. \n * 0: Gauss-Seidel sequential execution \n * 1: Jacobi parallel execution",
         "指定子问题的求解顺序。 \n * Gauss-Seidel序列执行 \n * Jacobi并行执行"},
        {"strict_constraint_tol", "Specifies the tolerance value for strict constraint.", "指定约束中比零的大的最小值。"},
        {"penalty_param_auto", "Specifies whether to enable the penalty parameter be tunable automatically.",
         "指明惩罚参数是否可自动调整。"},
        {"anderson_acceleration_max_weight_norm",
         "Maximum norm of Anderson acceleration weights. If exceeded, AA step is rejected.",
         "Anderson 加速权重的最大范数。如果超过，AA 步骤将被拒绝。"},
    };
    for (const Case& c : cases) {
        const op::Option* o = byName(set, c.name);
        ASSERT_NE(o, nullptr) << c.name;
        EXPECT_EQ(o->primaryHelp().text, c.en);
        EXPECT_EQ(o->secondaryHelp().text, c.zh);
    }
    const op::Option* merge = byName(set, "merge_zero_obj_var_enable");
    ASSERT_NE(merge, nullptr);
    // The doubled backslash is C++ escaping: the help text itself has a single one before each
    // cdot.
    EXPECT_NE(merge->primaryHelp().text.find("(0 \\cdot x) and (0 \\cdot y)"), std::string::npos);
    EXPECT_STREQ(byName(set, "solver_max_time_limit")->example(),
                 "'model.setOption(zorv.Options.solver_maximum_time_limit, 1000)' sets the solver time limit to 1000 seconds.");
}

TEST_F(OptionTable, ValueLabels) {
    op::OptionSet set = op::OptionSet::fromOptionList();
    // Looks the option up anew on each call and uses the result without a null test, so the name
    // has to be a registered one.
    auto labels = [&](const char* name) { return byName(set, name)->valueLabels(); };
    // The size is asserted first because the next line reads index 6, the last of the seven labels
    // for the values 0 to 6.
    ASSERT_EQ(labels("solver_verbosity_level").size(), 7u);
    EXPECT_EQ(labels("solver_verbosity_level")[6].label, "FATAL");
    ASSERT_EQ(labels("computational_data_type_preference").size(), 3u);
    // The position in the list is not the value: index 2 carries the value -1. Code that wants the
    // label of a value has to compare the value field.
    EXPECT_EQ(labels("computational_data_type_preference")[2].value, -1);
    EXPECT_EQ(labels("computational_data_type_preference")[2].label, "default setting");
    // One label for a range from -1 to 100, so labels need not cover each allowed value.
    ASSERT_EQ(labels("solver_output_precision").size(), 1u);
    EXPECT_EQ(labels("linear_system_solver")[1].label, "DIRECT linear solver");
    // An option without labels gives an empty list, whether it is an int or a double.
    EXPECT_TRUE(labels("zorv_max_iteration").empty());
    EXPECT_TRUE(labels("max_penalty_param").empty());
}

// Pins the number of options per class; 22 + 17 + 12 gives the same 51 as the list. The classes
// expected to be empty matter as well: code that walks only ints, doubles and bools, such as the
// help text test above, would pass over an option of another class.
TEST_F(OptionTable, OptionSetCountsPerClass) {
    op::OptionSet set = op::OptionSet::fromOptionList();
    EXPECT_EQ(set.doubles.size(), 22u);
    EXPECT_EQ(set.ints.size(), 17u);
    EXPECT_EQ(set.int64s.size(), 0u);
    EXPECT_EQ(set.strings.size(), 0u);
    EXPECT_EQ(set.bools.size(), 12u);
    EXPECT_EQ(set.enums.size(), 0u);
    EXPECT_EQ(set.stringVectors.size(), 0u);
    // Entry 0 of each vector is the first row of its array above, so positions count within a
    // class and not over the whole list.
    EXPECT_STREQ(set.intAt(0).name(), "sub_problem_count_upper_bound");
    EXPECT_STREQ(set.doubleAt(0).name(), "sub_solver_absolute_tol");
}

}  // namespace
