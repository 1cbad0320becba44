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

// One section of the document. The names are compared as text with the registered option names, so
// they have to be spelled exactly as registered, and their order here is the order of the entries
// under the section's heading.
struct Group {
    const char* title;
    const char* intro;
    std::vector<const char*> names;
};

// The sections in the order they are printed; the registry order plays no part in it. A new option
// needs its name in exactly one of these lists, and a removed or renamed one has to be changed
// here too, or EveryOptionHasExactlyOneGroup fails. Figures inside the intros, such as the default
// precision 2 or the lookback 0, are plain text that does not follow the registry and has to be
// edited by hand when a default changes.
const Group kGroups[] = {
    {"Termination",
     "A solve ends with status 1 when the residuals and the gaps fall below these thresholds and the point meets the "
     "caller's rows and bounds to the same tolerances: \"What status 1 guarantees\" above says how each is used.",
     {"termination_absolute_error_threshold", "termination_relative_error_threshold",
      "termination_relative_primal_dual_gap", "strict_constraint_tol"}},
    {"Iteration limits",
     "The budgets of a solve: when one is spent the solve ends with status 4 (iterations) or 5 (time).  "
     "`solver_max_time_limit` counts wall-clock seconds (a steady clock, not processor time) over the whole "
     "`zorv_optimize` call from its start: the checks of the bindings, the copy of the model, the passes, the "
     "presolve and the solver's set-up count as well as the iterations, and a call that reaches the limit before "
     "the solver has a point ends with status 5 and no values.  \"solvertime\" reads the same clock.",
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
     "What the solver prints, and where (the README lists what each verbosity level prints on which stream).  "
     "The rows of the iteration log print each figure with `solver_output_precision` digits after the decimal "
     "point, never fewer than 2 (2 by default; -1, 0 and 1 also give 2): in fixed notation from 0.01 to "
     "1e12 and in exponent notation outside, while a figure within 1e-9 of an integer (up to 1e12) prints as that "
     "integer.  The closing summary prints its figures with 6 significant digits whatever the option says.",
     {"solver_verbosity_level", "solver_output_precision", "solver_message_print_interval",
      "message_lines_per_header", "display_sub_solver_details", "log_iteration_details_to_file"}},
};

// The shortest text that reads back as the same double; whole numbers below
// 10^6 in full, exponents without "+" and leading zeros (1e-06 -> 1e-6).
std::string number(double v) {
    // Large enough for both formats: a whole number below 10^6 takes at most 7 characters with its
    // sign, and 17 significant digits with sign, point and exponent take about 24.
    char text[64];
    // Without this branch 10000 would come out of the loop below as 1e+04, since one digit already
    // reads back exactly. The limit is strict: 999999 prints in full, while 1000000 goes on to the
    // loop and ends as 1e6.
    if (v == std::floor(v) && std::fabs(v) < 1e6) {
        std::snprintf(text, sizeof text, "%.0f", v);
        return text;
    }
    // Tries one more significant digit each time and stops at the first text that parses back to
    // v. For 1.618 the tries are 2, 1.6, 1.62 and 1.618, and the fourth matches. Seventeen digits
    // identify every finite double, so the loop cannot end with a text that stands for another
    // finite value.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    std::string out = text;
    const size_t e = out.find('e');
    // The %g format uses an exponent only below 1e-4 or when the exponent reaches the precision,
    // so 0.001, 0.0001 and 1.618 leave here unchanged.
    if (e == std::string::npos) return out;
    // The part after the e starts with a sign and has at least two digits: for 1e-06 it is -06,
    // for 1e+10 it is +10. The sign is remembered and cut off first, so that the zeros to strip
    // stand at the front.
    std::string exponent = out.substr(e + 1);
    const bool negative = exponent[0] == '-';
    exponent = exponent.substr(exponent[0] == '-' || exponent[0] == '+' ? 1 : 0);
    // Strips leading zeros but keeps at least one digit. For 06 the first nonzero is at 1 and the
    // size less one is 1, so one character goes and 6 remains; for 10 nothing goes. If all digits
    // were zero the search would give npos, and the minimum would still leave the last zero.
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    // Only a minus is put back, so 1e-06 becomes 1e-6 and 1e+10 becomes 1e10.
    return out.substr(0, e) + "e" + (negative ? "-" : "") + exponent;
}

// The help text as a quoted block: its own line breaks kept, each line
// trimmed of the blanks around it.
std::string quoted(const std::string& help) {
    // Empty help gives an empty string, not an empty quote line, and a line break at the very end
    // adds no further line because getline then finds nothing more to read.
    std::string out, line;
    std::istringstream in(help);
    while (std::getline(in, line)) {
        // Only spaces are trimmed, not tabs. A help line such as " * 0: Gauss-Seidel sequential
        // execution " turns into "> * 0: Gauss-Seidel sequential execution", without the blanks
        // the registry text has on both sides.
        const size_t a = line.find_first_not_of(' ');
        const size_t b = line.find_last_not_of(' ');
        // A line of blanks only gives npos for both positions and is replaced by empty text before
        // the length b - a + 1 is used. It still prints its quote mark, so the paragraphs of one
        // help text stay in a single block.
        line = a == std::string::npos ? "" : line.substr(a, b - a + 1);
        out += "> " + line + "\n";
    }
    return out;
}

// One entry of the reference: the option's heading, its facts and its help.
struct Entry {
    // Texts already formatted for printing; the three loops of entries() fill them in this order,
    // so a field inserted here has to be inserted in their initialisers as well.
    std::string type, def, bounds, table;
    // Not owned: it points into a vector of the OptionSet that was given to entries(), and is
    // valid only while that set lives and its vectors do not grow.
    const op::Option* option = nullptr;
};

// Turns a set into name and entry pairs: ints first, then bools, then doubles. The position texts
// come from counting along each vector, so they are right only if the set keeps the registration
// order. The caller has to keep the set alive for as long as it follows the option pointers.
std::vector<std::pair<std::string, Entry>> entries(const op::OptionSet& set) {
    std::vector<std::pair<std::string, Entry>> out;
    // Shared by the int and the bool loop, because both kinds sit in one int table. With 17 int
    // options the ints take entries 0 to 16 and the first bool is int entry 17.
    size_t intIndex = 0;
    for (const op::IntOption& o : set.ints) {
        Entry e{"int", std::to_string(o.defaultValue),
                "[" + std::to_string(o.range.lower) + ", " + std::to_string(o.range.upper) + "]",
                "int entry " + std::to_string(intIndex++), &o};
        out.emplace_back(o.name(), e);
    }
    // The counter is deliberately not reset here; starting again at 0 would give bools the
    // positions of the int options.
    for (const op::BoolOption& o : set.bools) {
        // A bool option has no range to read, so its bounds are a fixed text, and its default is
        // shown as the 0 or 1 that the int export takes.
        Entry e{"bool", o.defaultValue ? "1 (on)" : "0 (off)", "0 or 1", "int entry " + std::to_string(intIndex++),
                &o};
        out.emplace_back(o.name(), e);
    }
    // Doubles have a table of their own, so their positions start at 0 again.
    size_t doubleIndex = 0;
    for (const op::DoubleOption& o : set.doubles) {
        const auto& r = o.range;
        // A square bracket marks a bound that belongs to the range, a round one a bound that does
        // not. For max_penalty_param, with both bounds included, this gives [10000, 1e8].
        Entry e{"double", number(o.defaultValue),
                std::string(r.lowerInclusive ? "[" : "(") + number(r.lower) + ", " + number(r.upper) +
                    (r.upperInclusive ? "]" : ")"),
                "double entry " + std::to_string(doubleIndex++), &o};
        out.emplace_back(o.name(), e);
    }
    return out;
}

// Linear search by exact name. The result points into the given vector and is null for an unknown
// name, which the caller has to test before using it.
const Entry* find(const std::vector<std::pair<std::string, Entry>>& all, const char* name) {
    // n is a std::string, so the comparison with the C string is by content, not by address.
    for (const auto& [n, e] : all)
        if (n == name) return &e;
    return nullptr;
}

// Builds the whole document as one string and touches no file. The options have to be registered
// before the call, which both tests do through defineOptions().
std::string renderOptionDoc() {
    // Kept in a local variable and not passed on as a temporary, because the entries point into it
    // and key() and primaryHelp() are read through those pointers further down.
    const op::OptionSet set = op::OptionSet::fromOptionList();
    const auto all = entries(set);
    std::ostringstream out;
    // Everything up to the loop is literal text. Defaults, status numbers and worked figures
    // quoted in it do not come from the registry, and the comparison with the file cannot notice
    // when they fall behind, so a changed default has to be carried over by hand. The row examples
    // follow from abs + rel * size: 1e-6 + 1e-6 * 1 = 2e-6 for size 1, and 1e-6 + 1e-6 * 1e4,
    // about 1e-2, for size 1e4.
    out << "# Solver options\n\n"
           "<!-- Generated by the test OptionReferenceDoc.MatchesTheRegistry\n"
           "     (tests/runtime/OptionReferenceDocTest.cpp) from the option registry\n"
           "     (runtime/OptionTable.cpp); rewrite it with ZORV_UPDATE_DOCS=1. -->\n\n"
           "Options are set on a model by name and read back the same way:\n\n"
           "    zorv_set_int_opt(model, \"zorv_max_iteration\", 20000);     /* int and bool options */\n"
           "    zorv_set_double_opt(model, \"solver_max_time_limit\", 10.0); /* double options */\n\n"
           "A value outside the bounds is refused with 22 `ZORV_OPT_VAL_OUT_OF_BOUND` and the old value stays;\n"
           "an unknown name gives 21 `ZORV_OPT_NOT_FOUND`.  Names are matched exactly (case matters), and each\n"
           "export knows the options of its own type only: int and bool options go through `zorv_set_int_opt`\n"
           "and `zorv_get_int_opt`, double options through `zorv_set_double_opt` and `zorv_get_double_opt`, and\n"
           "an option of the other type gives 21 as an unknown name does (`zorv_set_int_opt(model,\n"
           "\"solver_max_time_limit\", 10)` is refused and the limit stays).  `zorv_reset_opts` puts every option\n"
           "back to its default.  The information exports list the same options by table entry:\n"
           "`zorv_get_int_opt_info` over the int entries (the int options, then the bool options) and\n"
           "`zorv_get_double_opt_info` over the double entries; each entry below names its table and position.\n\n"
           "## What status 1 guarantees\n\n"
           "Write abs, rel and gap for the three termination options below\n"
           "(`termination_absolute_error_threshold`, default 1e-6; `termination_relative_error_threshold`,\n"
           "1e-6; `termination_relative_primal_dual_gap`, 1e-4).  The solver iterates on a presolved copy of the\n"
           "model whose rows, variables and objective may be rescaled; every figure below is brought back to the\n"
           "model as written before it is judged.  A solve ends with status 1 only when, at the point it returns:\n\n"
           "1. Every element of every constraint and every variable bound holds to its own tolerance:\n"
           "   violation <= abs + rel * max(|a_i x|, |bound|), with a_i x the element's value (its constant part\n"
           "   included) and bound the side it is nearer.  At the defaults a row of size 1 holds to 2e-6, one of\n"
           "   size 1e4 to 1e-2 and one of size 1e-3 to about 1e-6.  The bounds a model declares on single\n"
           "   elements (the nonneg and nonpos attributes, constraints that bound one element) then hold exactly:\n"
           "   after statuses 1, 3, 4 and 5 the values are moved onto them before they are returned, and \"objval\"\n"
           "   is the objective at the moved values.\n"
           "2. The dual residual (how far the pieces' gradients are from balancing the multipliers) is small:\n"
           "   its largest element, in the gradient's units, is at most abs + rel * T, with T the largest element\n"
           "   of the multipliers' terms and of the quadratic pieces' gradient parts (P x and q).  Where the\n"
           "   primal-dual gap of point 4 is read, a residual up to abs + sqrt(rel) * T (1e-3 * T at the defaults)\n"
           "   is left to that gap, which is then held to the smaller of gap and rel.\n"
           "3. The objective p and the augmented Lagrangian a (\"dualobjval\") agree:\n"
           "   |p - a| <= abs + gap * max(|p|, |a|, 1).  Their difference is the multipliers' and the penalty's\n"
           "   terms on the rows' residual: it vanishes with that residual and says nothing of the multipliers.\n"
           "4. For a convex model whose every piece is linear, quadratic or a bound (linear and quadratic\n"
           "   programmes, least squares with bounds), the primal-dual gap is small:\n"
           "   |G| + ||e o u||_2 <= abs + gap * max(|p|, |d|, 1), with d the dual objective at the multipliers, G\n"
           "   the complementarity of the pieces and rows and e o u the dual residual times the point, element by\n"
           "   element.  The left side is the solver's estimate of p - p*, the distance of the objective from the\n"
           "   optimum.  A model with any other piece (a norm, exp, log, entropy, kl_div, huber, ...) has no gap\n"
           "   read: its objective is held only through points 2 and 3.\n\n"
           "A model that may be non-convex gets status 1 at a local minimum only (the README's limits say\n"
           "more); a success whose point lies along a ray the objective falls on is reported as unbounded\n"
           "(status 3) instead.\n\n"
           "## Why a status-1 objective can sit 1e-5 to 1e-4 from the optimum\n\n"
           "The two error thresholds (1e-6 by default) bound the rows and the dual residual, not the objective.\n"
           "The objective is held by the gap option, 1e-4 by default, and its denominator max(|p|, |d|, 1) makes\n"
           "that threshold absolute below an objective of about 1: at the defaults an objective of 0.01 may end\n"
           "up to about 1e-4 from the optimum (1 % of it), one of 1 likewise, one of 1000 up to about 0.1.  A model\n"
           "without a read gap (point 4) can end further off than the gap option says: its objective is\n"
           "accurate only as far as its dual residual makes it, and lowering the gap option tightens only\n"
           "point 3.\n\n"
           "## For an accuracy of 1e-6\n\n"
           "The defaults stop at 1e-6 on the rows and the dual residual but 1e-4 on the gap, within 1000\n"
           "iterations.  For a point whose rows and objective are accurate to about 1e-6, set the three\n"
           "termination options and give the solve room:\n\n"
           "    zorv_set_double_opt(model, \"termination_absolute_error_threshold\", 1e-6);\n"
           "    zorv_set_double_opt(model, \"termination_relative_error_threshold\", 1e-6);\n"
           "    zorv_set_double_opt(model, \"termination_relative_primal_dual_gap\", 1e-6);\n"
           "    zorv_set_int_opt(model, \"zorv_max_iteration\", 100000);\n"
           "    zorv_set_double_opt(model, \"solver_max_time_limit\", 60.0);\n\n"
           "What the numbers mean: the absolute threshold is absolute in each row's own units, in the gradient's\n"
           "units and in the objective's units (it is added to every test above); the relative threshold is\n"
           "relative to each row's larger of |a_i x| and |bound| and, for the dual residual, to T; the gap is\n"
           "relative to max(|p|, |d|, 1), so it is absolute while the objective is below about 1 in magnitude.\n"
           "100000 is a count of iterations and 60.0 seconds of wall-clock time for the whole call.  For an\n"
           "objective of size s below 1, 1e-6 relative to it needs `termination_relative_primal_dual_gap` (and\n"
           "`termination_absolute_error_threshold`) lowered to about 1e-6 * s, for example 1e-8 for an objective\n"
           "of 0.01; multiplying the objective by a constant that brings it near 1 does the same.  For a model\n"
           "with pieces other than linear, quadratic and bounds (point 4), lower\n"
           "`termination_relative_error_threshold` and `termination_absolute_error_threshold` instead: the gap\n"
           "option does not bound its objective.\n\n"
           "A solve that spends its iterations ends with status 4 (its values are readable but are not an optimum\n"
           "to the tolerances); check the \"status\" attribute before trusting a point.  Linear programmes and\n"
           "badly scaled models often need more than the default 1000 iterations.\n\n"
           "## What `computational_data_type_preference` chooses\n\n"
           "The precision of the graph-form solver (solve method 1): 0 computes in single precision (float),\n"
           "1 and -1 in double.  The decomposition solver, which `zorv_optimize` runs, always computes in\n"
           "double, so through the exports this option changes nothing today.\n";
    // Walks the groups, not the registry, so an option without a group would simply be left out of
    // the text; EveryOptionHasExactlyOneGroup is what reports that case.
    for (const Group& g : kGroups) {
        out << "\n## " << g.title << "\n\n" << g.intro << "\n";
        for (const char* name : g.names) {
            const Entry* e = find(all, name);
            // A listed name that is not registered becomes a visible heading instead of a null
            // dereference, so the difference to the committed file shows which name is wrong. The
            // continue is needed because the lines below use e.
            if (e == nullptr) {
                out << "\n### `" << name << "`: NOT IN THE REGISTRY\n";
                continue;
            }
            // For zorv_max_iteration the facts line reads: int, default 1000, bounds [1,
            // 1000000000]; int entry 4; key `iter_budge.iter_num_limit`. No line break is added
            // after the help, since quoted() ends each of its lines with one and the next heading
            // starts with another.
            out << "\n### `" << name << "`\n\n"
                << e->type << ", default " << e->def << ", bounds " << e->bounds << "; " << e->table
                << "; key `" << e->option->key() << "`\n\n"
                << quoted(e->option->primaryHelp().text);
        }
    }
    return out.str();
}

// Checks in two steps that groups and registry hold the same names: the loop finds options with no
// group or with several, and the sum finds group names that no option has.
TEST(OptionReferenceDoc, EveryOptionHasExactlyOneGroup) {
    op::defineOptions();
    // The set is a temporary that ends with this statement, so the option pointers in these
    // entries must not be followed afterwards. The loop reads only the names, which are copies.
    const auto all = entries(op::OptionSet::fromOptionList());
    for (const auto& [name, e] : all) {
        // Each match adds 1, so an option left out of the groups gives 0 and one listed twice
        // gives 2, even if both are in the same group.
        int count = 0;
        for (const Group& g : kGroups)
            for (const char* n : g.names) count += name == n;
        EXPECT_EQ(count, 1) << name;
    }
    // Once every option is known to be listed once, a larger sum can only come from a name that is
    // not registered: 51 options with one misspelled extra name would give 52.
    size_t grouped = 0;
    for (const Group& g : kGroups) grouped += g.names.size();
    EXPECT_EQ(grouped, all.size());
}

TEST(OptionReferenceDoc, MatchesTheRegistry) {
    // Done in each test and not once for the file, so that a test also works when it is run alone
    // or in another order.
    op::defineOptions();
    const std::string rendered = renderOptionDoc();
    const std::string committed = docs::committedText("options.md", rendered);
    // The texts are compared byte by byte, so a changed blank or line break fails as well; the
    // message shows the first place where they part, because the full texts are long.
    EXPECT_EQ(rendered, committed) << docs::firstDifference(rendered, committed);
}

}  // namespace
