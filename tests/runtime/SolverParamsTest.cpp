/*
 * Checks how the solver parameter record takes its fields from the option table it carries. Fields
 * start at the option defaults; after a change to the table, applyOptions() copies the new values
 * into them. The main test walks tables that pair an option name with the member it feeds, so a
 * missing or crossed link shows up by name. The rest covers copying, the ownership of the log
 * stream and the shared default record.
 */
#include "runtime/SolverParams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <variant>

#include "runtime/OptionTable.h"

namespace {

class SolverParamsTest : public testing::Test {
protected:
    // Runs ahead of each test body, so the options are defined before a SolverParams is built.
    // With several tests in one process it is called repeatedly and has to allow that.
    void SetUp() override { op::defineOptions(); }
};

TEST_F(SolverParamsTest, FieldsStartAtTheOptionDefaults) {
    SolverParams p;
    EXPECT_EQ(p.iter_num_limit, 1000);
    EXPECT_EQ(p.iter_time_limit, 1000.0);
    EXPECT_EQ(p.iter_print_iter_gap, 1000);
    EXPECT_EQ(p.iter_num_per_print_header, 20);
    EXPECT_EQ(p.print_precision, 2);
    EXPECT_EQ(p.statistics_info_collect_iter_gap, 10);
    EXPECT_EQ(p.anderson_acceleration_regularization, 1e-8);
    EXPECT_EQ(p.anderson_acceleration_safeguard_factor, 1.5);
    EXPECT_EQ(p.sub_opt_gap, 1e-4);
    // No option feeds these.
    EXPECT_EQ(p.solve_method, 0);
    EXPECT_EQ(p.hardware_type, 0);
    EXPECT_EQ(p.computer_num, 0);
    EXPECT_EQ(p.iter_metric_history_store_length, 30);
    EXPECT_FALSE(p.per_iter_change_subp);
    EXPECT_EQ(p.zorv_construct_strategy, 0);
    EXPECT_EQ(p.unkeyed_int, 65536);
    EXPECT_EQ(p.callback, nullptr);
    EXPECT_EQ(p.log_file, nullptr);
    EXPECT_TRUE(p.log_name.empty());
}

using IntField = int32_t SolverParams::*;
using DoubleField = double SolverParams::*;
using BoolField = bool SolverParams::*;

// A row names the option, a value unlike its default and the member expected to receive it. The
// member pointer lets one loop read different fields through p.*field.
struct IntCase { const char* name; int32_t value; IntField field; };
struct DoubleCase { const char* name; double value; DoubleField field; };
struct BoolCase { const char* name; BoolField field; };  // set to the opposite of its default

// Looks an option up by its name, which is not the same as its category and key. The result is an
// index into that one list and must only be used with the setter of the same type.
template <class List>
size_t positionOf(const List& list, const char* name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (std::strcmp(list[i].name(), name) == 0) return i;
    // ADD_FAILURE marks the test as failed but does not leave the function, so a valid index has
    // to follow. The caller then goes on with the first option, and later messages may be mere
    // consequences of this one.
    ADD_FAILURE() << "no option " << name;
    return 0;
}

// Every option set by position to a value other than its default reaches the
// field it feeds once the record takes the options over again.
TEST_F(SolverParamsTest, EveryOptionFeedsItsField) {
    // Option and member names often differ, as with zorv_max_iteration and iter_num_limit, so the
    // pairing has to be spelled out. Apart from 1, which occurs twice, the values differ from one
    // another, so two crossed fields would show.
    const IntCase ints[] = {
        {"sub_problem_count_upper_bound", 12, &SolverParams::numer_sub_problem},
        {"sub_problem_solving_order", 1, &SolverParams::iter_sub_solve_method},
        {"linear_system_solver", 2, &SolverParams::linsys_solve_method},
        {"sub_problem_max_iteration", 33, &SolverParams::sub_solver_max_iter},
        {"zorv_max_iteration", 4321, &SolverParams::iter_num_limit},
        {"solver_verbosity_level", 5, &SolverParams::verbose_level},
        {"solver_output_precision", 6, &SolverParams::print_precision},
        {"solver_message_print_interval", 7, &SolverParams::iter_print_iter_gap},
        {"message_lines_per_header", 80, &SolverParams::iter_num_per_print_header},
        {"hyper_param_info_collection_interval", 9, &SolverParams::statistics_info_collect_iter_gap},
        {"penalty_param_update_upper_bound", 21, &SolverParams::constr_penalty_update_count_bound},
        {"over_relaxation_param_update_upper_bound", 22, &SolverParams::Ax_relaxation_update_count_bound},
        {"hyper_param_update_min_interval", 23, &SolverParams::min_update_iter_sep},
        {"spectral_radius_tuning_interval", 24, &SolverParams::spectral_iter_gap},
        {"computational_data_type_preference", 1, &SolverParams::solve_use_base_type},
        {"anderson_acceleration_lookback", 25, &SolverParams::anderson_acceleration_lookback},
        {"anderson_acceleration_interval", 26, &SolverParams::anderson_acceleration_interval},
    };
    // The values are compared later without a tolerance, so they have to reach the field
    // unchanged. Only 3.5 occurs twice.
    const DoubleCase doubles[] = {
        {"sub_solver_absolute_tol", 0.25, &SolverParams::sub_solver_eps_abs},
        {"sub_solver_relative_tol", 0.125, &SolverParams::sub_solver_eps_rel},
        {"solver_max_time_limit", 42.0, &SolverParams::iter_time_limit},
        {"initial_penalty_param_value", 3.5, &SolverParams::init_constr_penalty},
        {"residual_balance_tuning_mu", 11.0, &SolverParams::residual_balance_mu},
        {"residual_balance_inc_tau", 2.5, &SolverParams::residual_balance_inc_tau},
        {"residual_balance_dec_tau", 3.5, &SolverParams::residual_balance_dec_tau},
        {"max_penalty_param", 5e5, &SolverParams::max_rho},
        {"min_penalty_param", 2e-5, &SolverParams::min_rho},
        {"initial_over_relaxation_param", 1.25, &SolverParams::init_over_relaxation_alpha},
        {"min_over_relaxation_param", 0.5, &SolverParams::min_alpha},
        {"max_over_relaxation_param", 1.5, &SolverParams::max_alpha},
        {"spectral_radius_approximation_inc_tau", 12.0, &SolverParams::spectral_inc_tau},
        {"spectral_radius_approximation_dec_tau", 13.0, &SolverParams::spectral_dec_tau},
        {"termination_absolute_error_threshold", 3e-3, &SolverParams::abs_epsilon},
        {"termination_relative_error_threshold", 4e-3, &SolverParams::rel_epsilon},
        {"termination_relative_primal_dual_gap", 5e-3, &SolverParams::sub_opt_gap},
        {"strict_constraint_tol", 6e-3, &SolverParams::strict_constraint_tol},
        {"anderson_acceleration_regularization", 1e-12, &SolverParams::anderson_acceleration_regularization},
        {"anderson_acceleration_relaxation", 0.75, &SolverParams::anderson_acceleration_relaxation},
        {"anderson_acceleration_safeguard_factor", 2.75, &SolverParams::anderson_acceleration_safeguard_factor},
        {"anderson_acceleration_max_weight_norm", 1e12, &SolverParams::anderson_acceleration_max_weight_norm},
    };
    // No value column is needed: the only value other than a bool's default is its opposite.
    const BoolCase bools[] = {
        {"display_sub_solver_details", &SolverParams::print_sub_solver_info},
        {"constraint_specific_penalty_enable", &SolverParams::constr_penalty_is_constr_wise},
        {"penalty_param_auto", &SolverParams::adjust_constr_penalty_para},
        {"over_relaxation_usage", &SolverParams::using_over_relaxation},
        {"spectral_radius_tuning_application", &SolverParams::using_spectral_radius_appr_method},
        {"anderson_acceleration_type1", &SolverParams::anderson_acceleration_type1},
    };

    SolverParams p;
    // Makes the two tables complete: a new int or double option without a row fails here. The bool
    // list has no such check, since it also holds options without a row, such as the presolve
    // switches and the log switch below.
    ASSERT_EQ(std::size(ints), p.options.ints.size());
    ASSERT_EQ(std::size(doubles), p.options.doubles.size());
    for (const IntCase& c : ints) {
        size_t i = positionOf(p.options.ints, c.name);
        // A row whose value equals the default would prove nothing, because the final comparison
        // would pass even if the option fed no field. The next check asks the same of the field
        // itself.
        ASSERT_NE(p.options.intAt(i).defaultValue, c.value) << c.name;
        ASSERT_NE(p.*c.field, c.value) << c.name;
        p.options.setInt(i, c.value);
    }
    for (const DoubleCase& c : doubles) {
        size_t i = positionOf(p.options.doubles, c.name);
        ASSERT_NE(p.options.doubleAt(i).defaultValue, c.value) << c.name;
        ASSERT_NE(p.*c.field, c.value) << c.name;
        p.options.setDouble(i, c.value);
    }
    for (const BoolCase& c : bools) {
        size_t i = positionOf(p.options.bools, c.name);
        // The field has to start at the default, or the flip below could not be told from a field
        // that was wrong all along.
        ASSERT_EQ(p.*c.field, p.options.boolAt(i).defaultValue) << c.name;
        p.options.setBool(i, !p.options.boolAt(i).defaultValue);
    }
    // The three presolve switches are read by category and key.
    for (const char* name : {"merge_linobj_enable", "rescale_by_constr_kind_enable", "merge_zero_obj_var_enable"}) {
        size_t i = positionOf(p.options.bools, name);
        p.options.setBool(i, !p.options.boolAt(i).defaultValue);
    }
    // One call has to carry over all the changes made above; the fields are compared only after
    // it.
    p.applyOptions();
    for (const IntCase& c : ints) EXPECT_EQ(p.*c.field, c.value) << c.name;
    for (const DoubleCase& c : doubles) EXPECT_EQ(p.*c.field, c.value) << c.name;
    for (const BoolCase& c : bools) {
        // The expected value is worked out from defaultValue again, which relies on setBool()
        // changing the current value and leaving the default alone.
        size_t i = positionOf(p.options.bools, c.name);
        EXPECT_EQ(p.*c.field, !p.options.boolAt(i).defaultValue) << c.name;
    }
    // The options flipped by name above are read back by category and key, which shows that both
    // ways reach the same entry. After the flip the results are true, true and false, so the
    // defaults are the reverse.
    EXPECT_TRUE(p.options.getBool("ModelTransfer", "MergeLinObjTrans"));
    EXPECT_TRUE(p.options.getBool("ModelTransfer", "ReScaleByConstrKind"));
    EXPECT_FALSE(p.options.getBool("ModelTransfer", "MergeZeroObjVar"));
}

TEST_F(SolverParamsTest, LogToFileSwitchFeedsNoField) {
    SolverParams p;
    // A snapshot taken before the switch is set, to compare the fields with afterwards.
    SolverParams before = p;
    p.options.setBool(positionOf(p.options.bools, "log_iteration_details_to_file"), true);
    p.applyOptions();
    EXPECT_EQ(p.print_sub_solver_info, before.print_sub_solver_info);
    EXPECT_EQ(p.print_by_time, before.print_by_time);
    EXPECT_EQ(p.unkeyed_flag, before.unkeyed_flag);
    EXPECT_EQ(p.callback_enabled, before.callback_enabled);
    // Turning the switch on opens no file and sets no name; the log fields are left for the caller
    // to fill.
    EXPECT_EQ(p.log_file, nullptr);
    EXPECT_TRUE(p.log_name.empty());
}

TEST_F(SolverParamsTest, CopyKeepsOptionsAndRunFieldsAndDestructionLeavesTheLogOpen) {
    // A real stream is needed, because the test writes to it after the records are gone. The
    // system removes the file once it is closed.
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    {
        SolverParams p;
        p.options.setDouble(positionOf(p.options.doubles, "max_penalty_param"), 5e5);
        p.applyOptions();
        p.log_name = "run.log";
        p.log_file = log;
        SolverParams copy(p);
        EXPECT_EQ(copy.max_rho, 5e5);
        // This is the option set above as max_penalty_param, now reached by category and key. The
        // copy has to carry the option table as well as the field, or a later applyOptions() on it
        // would bring back the default.
        EXPECT_EQ(copy.options.getDouble("Default", "hyper_para_strategy.max_rho"), 5e5);
        EXPECT_EQ(copy.log_name, "run.log");
        // Both records now point to the same stream and neither owns it. Closing it in a
        // destructor would close it twice at the end of this scope.
        EXPECT_EQ(copy.log_file, log);
    }
    // Both records are destroyed by now, so the write succeeds only if neither closed the stream.
    // The flush and the position above 0 confirm that the bytes went out.
    EXPECT_GE(std::fputs("still open", log), 0);
    EXPECT_EQ(std::fflush(log), 0);
    EXPECT_GT(std::ftell(log), 0);
    // Closing is left to the code that opened the stream.
    std::fclose(log);
}

TEST_F(SolverParamsTest, DefaultRecordIsBuiltOnce) {
    const SolverParams& a = defaultSolverParams();
    const SolverParams& b = defaultSolverParams();
    EXPECT_EQ(&a, &b);
    // The same 17 that the table of int cases above has as rows; a new int option changes both.
    EXPECT_EQ(a.options.ints.size(), 17u);
    EXPECT_EQ(a.iter_num_limit, 1000);
}

}  // namespace
