/*
 * Fills the plain fields of a parameter record from its option set. A constant table ties option
 * keys to pointers to the members they feed, and a map over that table lets applyOptions match a
 * whole option list in one walk. The constructor loads the options and applies them; later changes
 * to options reach the fields only when applyOptions is called again. Two precedence rules meet
 * here: for the stop thresholds the last listed option wins, for the table's fields the first one
 * of the default category.
 */
#include "runtime/SolverParams.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace {

const char* const kDefaultCategory = "Default";

// One keyed field: the option key and the member it feeds.
struct KeyedField {
    const char* key;
    // The alternative held records the field's type, which takeFrom compares with the type it is
    // called for. A field of a fifth type would need a new alternative here and one more takeFrom
    // call in applyOptions.
    std::variant<int32_t SolverParams::*, double SolverParams::*, bool SolverParams::*,
                 std::string SolverParams::*>
        member;
};

// Keyed fields in record order (the three stop thresholds are taken first,
// by their full keys, and are not listed here).
constexpr KeyedField kKeyedFields[] = {
    {"tolerance.strict_constraint_tol", &SolverParams::strict_constraint_tol},
    {"subp_strategy.numer_sub_problem", &SolverParams::numer_sub_problem},
    {"subp_strategy.iter_sub_solve_method", &SolverParams::iter_sub_solve_method},
    {"subp_strategy.per_iter_change_subp", &SolverParams::per_iter_change_subp},
    {"subp_strategy.sub_solver_setting.linsys_solve_method", &SolverParams::linsys_solve_method},
    {"subp_strategy.sub_solver_setting.max_iter", &SolverParams::sub_solver_max_iter},
    {"subp_strategy.sub_solver_setting.eps_abs", &SolverParams::sub_solver_eps_abs},
    {"subp_strategy.sub_solver_setting.eps_rel", &SolverParams::sub_solver_eps_rel},
    {"iter_budge.iter_num_limit", &SolverParams::iter_num_limit},
    {"iter_budge.iter_time_limit", &SolverParams::iter_time_limit},
    {"verbose_strategy.verbose_level", &SolverParams::verbose_level},
    {"verbose_strategy.print_sub_solver_info", &SolverParams::print_sub_solver_info},
    {"verbose_strategy.print_precision", &SolverParams::print_precision},
    {"verbose_strategy.iter_num_per_print_header", &SolverParams::iter_num_per_print_header},
    {"verbose_strategy.iter_print_iter_gap", &SolverParams::iter_print_iter_gap},
    {"verbose_strategy.log_name", &SolverParams::log_name},
    {"hyper_para_strategy.statistics_info_collect_iter_gap", &SolverParams::statistics_info_collect_iter_gap},
    {"hyper_option_strategy.constr_penalty_is_constr_wise", &SolverParams::constr_penalty_is_constr_wise},
    {"hyper_option_strategy.adjust_constr_penalty_para", &SolverParams::adjust_constr_penalty_para},
    {"hyper_para_strategy.init_constr_penalty", &SolverParams::init_constr_penalty},
    {"hyper_para_strategy.constr_penalty_update_count_bound", &SolverParams::constr_penalty_update_count_bound},
    {"hyper_para_strategy.Ax_relaxation_update_count_bound", &SolverParams::Ax_relaxation_update_count_bound},
    {"hyper_para_strategy.min_update_iter_sep", &SolverParams::min_update_iter_sep},
    {"hyper_para_strategy.residual_balance_method.mu", &SolverParams::residual_balance_mu},
    {"hyper_para_strategy.residual_balance_method.inc_tau", &SolverParams::residual_balance_inc_tau},
    {"hyper_para_strategy.residual_balance_method.dec_tau", &SolverParams::residual_balance_dec_tau},
    {"hyper_para_strategy.max_rho", &SolverParams::max_rho},
    {"hyper_para_strategy.min_rho", &SolverParams::min_rho},
    {"hyper_option_strategy.using_over_relaxation", &SolverParams::using_over_relaxation},
    {"hyper_para_strategy.init_over_relaxation_alpha", &SolverParams::init_over_relaxation_alpha},
    {"hyper_para_strategy.min_alpha", &SolverParams::min_alpha},
    {"hyper_para_strategy.max_alpha", &SolverParams::max_alpha},
    {"hyper_option_strategy.spectral_radius_appr_method.using_spectral_radius_appr_method",
     &SolverParams::using_spectral_radius_appr_method},
    {"hyper_para_strategy.spectral_radius_appr_method.iter_gap", &SolverParams::spectral_iter_gap},
    {"hyper_para_strategy.spectral_radius_appr_method.inc_tau", &SolverParams::spectral_inc_tau},
    {"hyper_para_strategy.spectral_radius_appr_method.dec_tau", &SolverParams::spectral_dec_tau},
    {"hyper_option_strategy.anderson_acceleration_lookback", &SolverParams::anderson_acceleration_lookback},
    {"hyper_option_strategy.anderson_acceleration_interval", &SolverParams::anderson_acceleration_interval},
    {"hyper_option_strategy.anderson_acceleration_type1", &SolverParams::anderson_acceleration_type1},
    {"hyper_option_strategy.anderson_acceleration_regularization", &SolverParams::anderson_acceleration_regularization},
    {"hyper_option_strategy.anderson_acceleration_relaxation", &SolverParams::anderson_acceleration_relaxation},
    {"hyper_option_strategy.anderson_acceleration_safeguard_factor", &SolverParams::anderson_acceleration_safeguard_factor},
    {"hyper_option_strategy.anderson_acceleration_max_weight_norm", &SolverParams::anderson_acceleration_max_weight_norm},
    {"iter_metric_history_store_length", &SolverParams::iter_metric_history_store_length},
    {"hyper_para_strategy.solve_strategy.solve_use_base_type", &SolverParams::solve_use_base_type},
    {"solve_strategy.solve_method", &SolverParams::solve_method},
    {"solve_strategy.hardware_type", &SolverParams::hardware_type},
    {"solve_strategy.computer_num", &SolverParams::computer_num},
    {"ZORV_construct_strategy", &SolverParams::zorv_construct_strategy},
};

}  // namespace

// The field defaults are in place before the body runs, so applyOptions overwrites them, and a
// field without a matching option keeps its default.
SolverParams::SolverParams() : options(op::OptionSet::fromOptionList()) { applyOptions(); }

// Memberwise, so a copy holds the same log_file and callback_data pointers as its source.
SolverParams::SolverParams(const SolverParams& other) = default;
SolverParams& SolverParams::operator=(const SolverParams& other) = default;
SolverParams::~SolverParams() = default;

namespace {

// The keyed fields by key, built once: a solve takes its options in one pass
// over each option list instead of one search of the lists per field.
const std::unordered_map<std::string_view, const KeyedField*>& keyedFieldsByKey() {
    static const std::unordered_map<std::string_view, const KeyedField*> byKey = [] {
        std::unordered_map<std::string_view, const KeyedField*> m;
        // emplace keeps the first entry on a duplicate key, so a repeated key in the table would
        // leave its second field unfed. The views and pointers stay valid because the table lives
        // as long as the program.
        for (const KeyedField& field : kKeyedFields) m.emplace(field.key, &field);
        return m;
    }();
    return byKey;
}

bool isDefaultCategory(const char* category) {
    return category != nullptr && std::strcmp(category, kDefaultCategory) == 0;
}

// Feeds every member of type T from `list`: the first option of the default
// category with the member's key, as a lookup by (category, key) finds it.
template <class T, class OptionT>
void takeFrom(SolverParams& params, const std::vector<OptionT>& list, std::vector<bool>& taken) {
    const auto& byKey = keyedFieldsByKey();
    for (const OptionT& o : list) {
        // The null test comes first because the lookup below builds a string_view from the key,
        // which a null pointer does not allow.
        if (o.key() == nullptr || !isDefaultCategory(o.category())) continue;
        const auto it = byKey.find(o.key());
        if (it == byKey.end()) continue;
        const KeyedField& field = *it->second;
        const auto m = std::get_if<T SolverParams::*>(&field.member);
        // The key is known but its member has another type, as when an integer option carries the
        // key of a double field; the slot stays free for the list of the right type.
        if (m == nullptr) continue;
        // The entry's index in the table: iter_sub_solve_method, the third entry, has slot 2.
        const auto slot = static_cast<std::size_t>(&field - kKeyedFields);
        // A later option with the same key is ignored: values 5 and then 9 leave the field at 5.
        if (taken[slot]) continue;
        taken[slot] = true;
        // m points to a member pointer, so it is dereferenced once to get that pointer, which .*
        // then applies to params.
        params.**m = o.value;
    }
}

}  // namespace

// Overwrites each field that has a matching option, direct assignments included: the 1 that
// SolveReport::prepare may put into iter_print_iter_gap gives way to the option's value. Fields
// without a match are left as they are.
void SolverParams::applyOptions() {
    // The stop thresholds by their full keys, in any category; the last one
    // listed wins.
    for (const op::DoubleOption& o : options.doubles) {
        const char* key = o.key();
        if (key == nullptr) continue;
        // Unlike in takeFrom, a later match overwrites an earlier one: 1e-4 and then 1e-8 leave
        // 1e-8.
        if (std::strcmp(key, "hyper_para_strategy.stop_strategy.abs_epsilon") == 0) abs_epsilon = o.value;
        else if (std::strcmp(key, "hyper_para_strategy.stop_strategy.rel_epsilon") == 0) rel_epsilon = o.value;
        else if (std::strcmp(key, "hyper_para_strategy.stop_strategy.sub_opt_gap") == 0) sub_opt_gap = o.value;
    }
    std::vector<bool> taken(std::size(kKeyedFields), false);
    // A table field has one type, so just one of these four calls can fill it and their order does
    // not matter.
    takeFrom<int32_t>(*this, options.ints, taken);
    takeFrom<double>(*this, options.doubles, taken);
    takeFrom<bool>(*this, options.bools, taken);
    takeFrom<std::string>(*this, options.strings, taken);
}

const SolverParams& defaultSolverParams() {
    // Built by the first caller while other threads wait for it, and not refreshed later, so
    // options defined after that call do not show in it.
    static const SolverParams params;
    return params;
}
