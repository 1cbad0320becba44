// docs/options.md, the reference of the solver options, is rendered here
// from the option registry (name, type, default, bounds, help text, position
// in the exported tables) and the groups below, and compared with the
// committed file.  An option added to or changed in the registry fails this
// test until it has a group and the file is rewritten (ZORV_UPDATE_DOCS=1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/Option.h"
#include "runtime/OptionSet.h"
#include "runtime/OptionTable.h"
#include "tests/support/GeneratedDoc.h"

namespace {

struct Group {
    const char* title;
    const char* intro;
    std::vector<const char*> names;
};

const Group kGroups[] = {
    {"Termination",
     "A solve ends with status 1 when the residuals and the gap fall below these thresholds (and the point meets the "
     "caller's rows and bounds to the same tolerances).",
     {"termination_absolute_error_threshold", "termination_relative_error_threshold",
      "termination_relative_primal_dual_gap", "strict_constraint_tol"}},
    {"Iteration limits",
     "The budgets of a solve: when one is spent the solve ends with status 4 (iterations) or 5 (time).",
     {"zorv_max_iteration", "solver_max_time_limit"}},
    {"Penalty and over-relaxation",
     "The penalty of the coupling constraints and the over-relaxation, and the strategies that adapt them during the "
     "solve.  A callback passed to `zorv_optimize` replaces these strategies for that solve.",
     {"initial_penalty_param_value", "penalty_param_auto", "constraint_specific_penalty_enable",
      "max_penalty_param", "min_penalty_param", "penalty_param_update_upper_bound",
      "hyper_param_update_min_interval", "hyper_param_info_collection_interval", "residual_balance_tuning_mu",
      "residual_balance_inc_tau", "residual_balance_dec_tau", "spectral_radius_tuning_application",
      "spectral_radius_tuning_interval", "spectral_radius_approximation_inc_tau",
      "spectral_radius_approximation_dec_tau", "over_relaxation_usage", "initial_over_relaxation_param",
      "min_over_relaxation_param", "max_over_relaxation_param", "over_relaxation_param_update_upper_bound",
      "frequent_adaptation_enable"}},
    {"Acceleration",
     "Anderson acceleration of the iteration, off by default (lookback 0).",
     {"anderson_acceleration_lookback", "anderson_acceleration_interval", "anderson_acceleration_type1",
      "anderson_acceleration_regularization", "anderson_acceleration_relaxation",
      "anderson_acceleration_safeguard_factor", "anderson_acceleration_max_weight_norm"}},
    {"Linear systems and sub-problems",
     "How the sub-problems of an iteration are split, ordered and solved.",
     {"linear_system_solver", "sub_problem_count_upper_bound", "sub_problem_solving_order",
      "sub_problem_max_iteration", "sub_solver_absolute_tol", "sub_solver_relative_tol",
      "computational_data_type_preference"}},
    {"Presolve and scaling",
     "Steps of the presolve that the options switch, and the scaling of the model the decomposition solver "
     "iterates on.",
     {"merge_linobj_enable", "rescale_by_constr_kind_enable", "merge_zero_obj_var_enable",
      "coupling_equilibration_enable"}},
    {"Output",
     "What the solver prints, and where.",
     {"solver_verbosity_level", "solver_output_precision", "solver_message_print_interval",
      "message_lines_per_header", "display_sub_solver_details", "log_iteration_details_to_file"}},
};

// The shortest text that reads back as the same double; whole numbers below
// 10^6 in full, exponents without "+" and leading zeros (1e-06 -> 1e-6).
std::string number(double v) {
    char text[64];
    if (v == std::floor(v) && std::fabs(v) < 1e6) {
        std::snprintf(text, sizeof text, "%.0f", v);
        return text;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    std::string out = text;
    const size_t e = out.find('e');
    if (e == std::string::npos) return out;
    std::string exponent = out.substr(e + 1);
    const bool negative = exponent[0] == '-';
    exponent = exponent.substr(exponent[0] == '-' || exponent[0] == '+' ? 1 : 0);
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return out.substr(0, e) + "e" + (negative ? "-" : "") + exponent;
}

// The help text as a quoted block: its own line breaks kept, each line
// trimmed of the blanks around it.
std::string quoted(const std::string& help) {
    std::string out, line;
    std::istringstream in(help);
    while (std::getline(in, line)) {
        const size_t a = line.find_first_not_of(' ');
        const size_t b = line.find_last_not_of(' ');
        line = a == std::string::npos ? "" : line.substr(a, b - a + 1);
        out += "> " + line + "\n";
    }
    return out;
}

// One entry of the reference: the option's heading, its facts and its help.
struct Entry {
    std::string type, def, bounds, table;
    const op::Option* option = nullptr;
};

std::vector<std::pair<std::string, Entry>> entries(const op::OptionSet& set) {
    std::vector<std::pair<std::string, Entry>> out;
    size_t intIndex = 0;
    for (const op::IntOption& o : set.ints) {
        Entry e{"int", std::to_string(o.defaultValue),
                "[" + std::to_string(o.range.lower) + ", " + std::to_string(o.range.upper) + "]",
                "int entry " + std::to_string(intIndex++), &o};
        out.emplace_back(o.name(), e);
    }
    for (const op::BoolOption& o : set.bools) {
        Entry e{"bool", o.defaultValue ? "1 (on)" : "0 (off)", "0 or 1", "int entry " + std::to_string(intIndex++),
                &o};
        out.emplace_back(o.name(), e);
    }
    size_t doubleIndex = 0;
    for (const op::DoubleOption& o : set.doubles) {
        const auto& r = o.range;
        Entry e{"double", number(o.defaultValue),
                std::string(r.lowerInclusive ? "[" : "(") + number(r.lower) + ", " + number(r.upper) +
                    (r.upperInclusive ? "]" : ")"),
                "double entry " + std::to_string(doubleIndex++), &o};
        out.emplace_back(o.name(), e);
    }
    return out;
}

const Entry* find(const std::vector<std::pair<std::string, Entry>>& all, const char* name) {
    for (const auto& [n, e] : all)
        if (n == name) return &e;
    return nullptr;
}

std::string renderOptionDoc() {
    const op::OptionSet set = op::OptionSet::fromOptionList();
    const auto all = entries(set);
    std::ostringstream out;
    out << "# Solver options\n\n"
           "<!-- Generated by the test OptionReferenceDoc.MatchesTheRegistry\n"
           "     (tests/runtime/OptionReferenceDocTest.cpp) from the option registry\n"
           "     (runtime/OptionTable.cpp); rewrite it with ZORV_UPDATE_DOCS=1. -->\n\n"
           "Options are set on a model by name and read back the same way:\n\n"
           "    zorv_set_int_opt(model, \"zorv_max_iteration\", 20000);     /* int and bool options */\n"
           "    zorv_set_double_opt(model, \"solver_max_time_limit\", 10.0); /* double options */\n\n"
           "A value outside the bounds is refused with 22 `ZORV_OPT_VAL_OUT_OF_BOUND` and the old value stays;\n"
           "an unknown name gives 21 `ZORV_OPT_NOT_FOUND`.  `zorv_reset_opts` puts every option back to its\n"
           "default.  The information exports list the same options by table entry: `zorv_get_int_opt_info`\n"
           "over the int entries (the int options, then the bool options) and `zorv_get_double_opt_info` over\n"
           "the double entries; each entry below names its table and position.\n\n"
           "## For an accuracy of 1e-6\n\n"
           "The defaults stop at 1e-6 on the residuals but 1e-4 on the relative gap, within 1000 iterations.\n"
           "For a point accurate to about 1e-6 in objective and rows, set the three termination options and give\n"
           "the solve room:\n\n"
           "    zorv_set_double_opt(model, \"termination_absolute_error_threshold\", 1e-6);\n"
           "    zorv_set_double_opt(model, \"termination_relative_error_threshold\", 1e-6);\n"
           "    zorv_set_double_opt(model, \"termination_relative_primal_dual_gap\", 1e-6);\n"
           "    zorv_set_int_opt(model, \"zorv_max_iteration\", 100000);\n"
           "    zorv_set_double_opt(model, \"solver_max_time_limit\", 60.0);\n\n"
           "A solve that spends its iterations ends with status 4 (its values are readable but are not an optimum\n"
           "to the tolerances); check the \"status\" attribute before trusting a point.  Linear programmes and\n"
           "badly scaled models often need more than the default 1000 iterations.\n\n"
           "## What `computational_data_type_preference` chooses\n\n"
           "The precision of the graph-form solver (solve method 1): 0 computes in single precision (float),\n"
           "1 and -1 in double.  The decomposition solver, which `zorv_optimize` runs, always computes in\n"
           "double, so through the exports this option changes nothing today.\n";
    for (const Group& g : kGroups) {
        out << "\n## " << g.title << "\n\n" << g.intro << "\n";
        for (const char* name : g.names) {
            const Entry* e = find(all, name);
            if (e == nullptr) {
                out << "\n### `" << name << "`: NOT IN THE REGISTRY\n";
                continue;
            }
            out << "\n### `" << name << "`\n\n"
                << e->type << ", default " << e->def << ", bounds " << e->bounds << "; " << e->table
                << "; key `" << e->option->key() << "`\n\n"
                << quoted(e->option->primaryHelp().text);
        }
    }
    return out.str();
}

TEST(OptionReferenceDoc, EveryOptionHasExactlyOneGroup) {
    op::defineOptions();
    const auto all = entries(op::OptionSet::fromOptionList());
    for (const auto& [name, e] : all) {
        int count = 0;
        for (const Group& g : kGroups)
            for (const char* n : g.names) count += name == n;
        EXPECT_EQ(count, 1) << name;
    }
    size_t grouped = 0;
    for (const Group& g : kGroups) grouped += g.names.size();
    EXPECT_EQ(grouped, all.size());
}

TEST(OptionReferenceDoc, MatchesTheRegistry) {
    op::defineOptions();
    const std::string rendered = renderOptionDoc();
    const std::string committed = docs::committedText("options.md", rendered);
    EXPECT_EQ(rendered, committed) << docs::firstDifference(rendered, committed);
}

}  // namespace
